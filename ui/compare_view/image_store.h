#pragma once
// The window's decoded images, heat maps and hex fall-backs of image pairs.
// Files come from compared folders, so nothing is trusted: the size in the
// header is checked before a decoder reserves a byte, a decoder's error is
// a value, and an entry nobody shows any more is dropped with its texture.
// The maps are touched on the interface thread only; decoding, heat maps
// and fall-backs run on the background executor and come back through it.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "base/cancel.h"
#include "core/compare/analysis.h"
#include "core/compare/rich.h"
#include "core/text/snapshot.h"
#include "core/vfs/ids.h"
#include "core/vfs/rope.h"
#include "toolkit/executor.h"
#include "toolkit/scene.h"

namespace quibra::ui::image_store {

using core::model::FileAlignId;
using core::model::FileId;
using core::rich::FileContentAlignRich;
using core::rope::FileContentRevision;
using core::vanguard::ImageFormat;

// One GPU texture's side.
inline constexpr uint32_t kTextureLimit = 8192;
inline constexpr uint32_t kSideLimit = 65535;
inline constexpr uint64_t kPixelBytesLimit = uint64_t{1} << 30;

// What this process may hold: the smallest of its address-space and data
// limits, its control group's limit and the machine's memory.
uint64_t process_memory_limit();
// The most one decode may reserve for its pixels: 1 GiB, or a quarter of
// `memory` when that is less.
uint64_t decode_budget(uint64_t memory);
// The failure text for a picture too large to decode; none when it fits.
std::optional<std::string> size_refusal(uint64_t width, uint64_t height, uint64_t budget);

struct DecodedPixels {
  std::shared_ptr<const toolkit::Image> image;
  bool downscaled = false;
};
// Decodes `bytes` as `format` (never another) into BGRA, scaled down with
// a triangle filter to fit the texture limit. The header's size is checked
// against `budget` first. A cancelled token stops between stages.
std::expected<DecodedPixels, std::string> decode(std::string_view bytes, ImageFormat format, uint64_t budget,
                                                 const base::CancellationToken* token = nullptr);

// The pixels of either image that differ from the other's, in one colour
// (c0 20 ff b0 in BGRA), the rest transparent; as large as the larger of
// the two, at least 1 × 1. None when cancelled.
std::shared_ptr<const toolkit::Image> heat_map(const toolkit::Image& left, const toolkit::Image& right,
                                               const base::CancellationToken* token = nullptr);
inline constexpr uint8_t kHeatMark[4] = {0xc0, 0x20, 0xff, 0xb0};

// Who shows an image: a compare tab's side, or an explorer tab's entry.
struct ImageOwner {
  enum class Kind : uint8_t { Compare, Explorer };
  Kind kind = Kind::Compare;
  app::TabId tab;
  uint32_t detail = 0;  // the side of a compare tab, the entry of an explorer
  static ImageOwner compare(app::TabId tab, uint8_t side) { return {Kind::Compare, tab, side}; }
  static ImageOwner explorer(app::TabId tab, uint32_t entry) { return {Kind::Explorer, tab, entry}; }
  auto operator<=>(const ImageOwner&) const = default;
};

struct ImageKey {
  ImageOwner owner;
  FileId file;
  FileContentRevision revision;
  auto operator<=>(const ImageKey&) const = default;
};

// A pair of one tab, at both sides' revisions.
struct PairKey {
  app::TabId tab;
  FileAlignId pair;
  auto operator<=>(const PairKey&) const = default;
};
struct PairRevisions {
  PairKey pair;
  FileContentRevision left;
  FileContentRevision right;
  auto operator<=>(const PairRevisions&) const = default;
};

struct Pending {};
struct Ready {
  std::shared_ptr<const toolkit::Image> image;
  bool downscaled = false;
};
struct Failed {
  std::string error;
};
using DecodedImage = std::variant<Pending, Ready, Failed>;

// What the store's tasks need: where to run and whom to wake when a result
// lands.
struct StoreContext {
  toolkit::Executor& executor;
  std::function<void()> redraw;
};

class ImageStore {
 public:
  ImageStore();
  ~ImageStore();
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // Starts decoding unless the key has an entry.
  void ensure(const ImageKey& key, const core::content::ContentSnapshot& content, ImageFormat format,
              const StoreContext& context);
  const DecodedImage* image(const ImageKey& key) const;
  // Starts the heat map once both images are ready; asks again next frame
  // while one is not.
  void ensure_heat_map(const PairKey& pair, const ImageKey& left, const ImageKey& right, const StoreContext& context);
  std::shared_ptr<const toolkit::Image> heat_map(const PairKey& pair, const ImageKey& left,
                                                 const ImageKey& right) const;
  // The hex comparison of both sides' bytes; the first call for a key
  // starts it and gives none.
  std::shared_ptr<const FileContentAlignRich> hex_fallback(const PairKey& pair,
                                                           const std::array<core::content::ContentSnapshot, 2>& contents,
                                                           const StoreContext& context);
  // Drops what no view of `kind` shows and hands their images to `release`.
  // Fall-backs and heat maps belong to compare views only.
  void retain(const std::set<ImageKey>& images, const std::set<PairKey>& pairs, ImageOwner::Kind kind,
              const std::function<void(toolkit::ImageId)>& release);

  size_t image_count() const;
  size_t heat_map_count() const;
  size_t fallback_count() const;

 private:
  struct Maps;
  std::shared_ptr<Maps> maps_;
};

}  // namespace quibra::ui::image_store
