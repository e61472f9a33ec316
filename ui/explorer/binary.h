#pragma once
// Inline binary files of an explorer panel: whether one shows as a picture
// or as hex rows, how many bytes a hex row holds in the panel's width, and
// the note above the hex rows of a picture that did not decode.
#include <cstdint>
#include <optional>
#include <string>

#include "core/compare/analysis.h"
#include "core/text/snapshot.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/state.h"
#include "view/solo_binary.h"

namespace quibra::ui::explorer_binary {

// Nothing divides by a character width below this.
inline constexpr float kMinCharWidth = 1.1920929e-7f;

struct BinaryLayout {
  // The panel's content width; none before it was measured.
  std::optional<float> width;
  const GutterMetrics* gutter = nullptr;
  float char_width = 0;
  float row_height = 0;
  bool soft_wrap = false;
};

// The offset gutter's width for `digits` offset digits.
float hex_gutter_width(const GutterMetrics& gutter, uint32_t digits);
// Whole groups of 8 bytes that fit, at least one; 16 without soft wrap or
// a measured width.
uint32_t hex_bytes_per_row(const BinaryLayout& layout, float gutter_width);
// What one row's hex and printable columns take.
float hex_row_width(uint32_t bytes_per_row, float char_width);

// The owner of an explorer panel's pictures in the window's image store.
image_store::ImageOwner image_owner(app::TabId tab, uint8_t side);

// A picture the analysis recognised is asked of the store (which reads the
// header's size before it decodes) and shown as an image, pending included;
// one the store failed on, and every other file, shows as hex.
view::solo_binary::SoloBinary binary_leaf_view(image_store::ImageStore* store, const image_store::StoreContext* context,
                                               image_store::ImageOwner owner, core::model::FileId file,
                                               const core::content::ContentSnapshot& content,
                                               const core::vanguard::FileAnalysis& analysis,
                                               const BinaryLayout& layout);

// "not decoded as an image: {error}" for a failed entry; none otherwise.
std::optional<std::string> decode_note(const image_store::ImageStore* store, image_store::ImageOwner owner,
                                       core::model::FileId file, core::rope::FileContentRevision revision);

}  // namespace quibra::ui::explorer_binary
