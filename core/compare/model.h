#pragma once
// The model of one folder comparison: two sides as flat tables of folders
// and files, and the pairings that join them into one tree under the root
// folder pairing. Everything is addressed by 32-bit indices into the tables.
// Only the coordinator thread changes a session (copy-on-write); everyone
// else reads it through a snapshot.
#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <unordered_map>
#include <vector>

#include "base/chunked_table.h"
#include "base/invariant.h"
#include "base/optional_box.h"
#include "core/compare/analysis.h"
#include "core/compare/roll.h"
#include "core/text/highlight_cache.h"
#include "core/vfs/ids.h"
#include "core/vfs/vfs.h"

namespace quibra::core::rich {
class AlignRichCache;
}

namespace quibra::core::model {

// An item of one side.
struct FileOrFolderId {
  std::variant<FileId, FolderId> value;
  auto operator<=>(const FileOrFolderId&) const = default;
  std::string debug() const;  // "Folder(FolderId(3))"
};

// Seconds and nanoseconds since the Unix epoch.
struct Timestamp {
  int64_t secs = 0;
  uint32_t nanos = 0;
  auto operator<=>(const Timestamp&) const = default;
  static Timestamp from(vfs::SystemTime t);
};

using Digest = std::array<uint8_t, 32>;

enum class LinkState : uint8_t { Plain, Link, Followed };

// The records of a side's tables are many (one per file of a large tree):
// what few of them hold is kept out of line, and the fields are ordered so
// that little is lost to padding.
struct FolderStat {
  // A write after a publish clones a chunk, child lists and all.
  static constexpr size_t kTableChunk = 4;
  FolderId id;
  std::optional<FolderId> parent;
  std::string name;
  std::vector<FolderId> folders;  // name order (bytes)
  std::vector<FileId> files;      // name order (bytes)
  std::optional<uint64_t> total_size;
  base::OptionalBox<std::filesystem::path> link_target;
  Timestamp created;
  Timestamp modified;
  bool via_link = false;
  // Its listing failed or left entries out: what it holds is not fully known.
  bool incomplete = false;
  // The name's bytes when they are not valid UTF-8 (`name` is then the
  // repaired text, for display only); none otherwise.
  base::OptionalBox<std::string> raw_name;
  const std::string& name_bytes() const { return raw_name ? *raw_name : name; }
};

struct FileStat {
  static constexpr size_t kTableChunk = 32;
  FileId id;
  std::optional<FolderId> parent;
  std::string name;
  std::optional<uint64_t> size;
  Timestamp created;
  Timestamp modified;
  std::optional<vfs::FileIdentity> identity;
  std::optional<Digest> digest;
  std::optional<bool> target_exists;  // of a link's target; none: unknown or not a link
  bool executable = false;
  LinkState link_state = LinkState::Plain;
  std::optional<bool> provider_flag;
  base::OptionalBox<std::filesystem::path> link_target;
  std::vector<RegionId> regions;
  base::OptionalBox<vanguard::FileAnalysis> analysis;  // none until the file is first analysed
  // As in FolderStat: the name's bytes when they are not valid UTF-8.
  base::OptionalBox<std::string> raw_name;
  const std::string& name_bytes() const { return raw_name ? *raw_name : name; }
};

struct RegionStat {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::optional<Digest> hash;
};

// The tables are chunked so that copying a side for a change shares all but
// the chunks the change writes.
struct SessionSide {
  base::ChunkedTable<FolderStat> folders;
  base::ChunkedTable<FileStat> files;
  base::ChunkedTable<RegionStat> regions;
  FolderId root{0};

  const FolderStat& folder(FolderId id) const;
  const FileStat& file(FileId id) const;
  FolderStat& folder(FolderId id);
  FileStat& file(FileId id);
};

struct FolderAlign {
  // As FolderStat: a chunk's clone copies every child list in it.
  static constexpr size_t kTableChunk = 4;
  FolderAlignId id;
  std::array<std::optional<FolderId>, 2> sides;
  std::optional<FolderAlignId> parent;
  std::vector<FolderAlignId> folders;  // display order
  std::vector<FileAlignId> files;      // display order
  bool ghost = false;
};

struct FileAlign {
  static constexpr size_t kTableChunk = 32;
  FileAlignId id;
  std::array<std::optional<FileId>, 2> sides;
  std::optional<FolderAlignId> parent;
  std::vector<RegionAlignId> regions;
  bool ghost = false;
};

// Same: the two regions are identical; Changed: a differing window with a
// region on both sides; OneSided: a differing window on one side only.
enum class RegionAlignKind : uint8_t { Same = 0, Changed = 1, OneSided = 2 };

struct RegionAlign {
  std::array<std::optional<RegionId>, 2> sides;
  RegionAlignKind kind = RegionAlignKind::Same;
  FileAlignId file;  // the file pairing that holds the region
};

enum class PairStatus : uint8_t { Identical = 0, Different = 1, LeftOnly = 2, RightOnly = 3, Moved = 4 };

// "identical", "different", "left only", "right only", "moved".
std::string_view pair_status_word(PairStatus status);

// ---- Overrides: pairings forced by the user, the system or move detection.

enum class OverrideKind : uint8_t { File = 0, Folder = 1 };

struct OverrideOrigin {
  enum class Tag : uint16_t {
    RootPair = 0,
    Manual = 1,
    Renamed = 2,
    SameIdentity = 3,
    SameDigest = 4,
    SimilarFolder = 5,
    SimilarContent = 6,  // payload: similarity in per mille
  };
  Tag tag = Tag::Manual;
  uint16_t payload = 0;
  bool operator==(const OverrideOrigin&) const = default;

  static OverrideOrigin similar_content(uint16_t per_mille) { return {Tag::SimilarContent, per_mille}; }
};

struct OverridePlace {
  FolderId folder;
  std::string name;
  auto operator<=>(const OverridePlace&) const = default;
};

struct OverrideKey {
  OverrideKind kind;
  std::array<OverridePlace, 2> places;
  auto operator<=>(const OverrideKey&) const = default;
};

struct AlignOverride {
  std::array<OverridePlace, 2> places;  // left, right
  OverrideOrigin origin;
  OverrideKind kind = OverrideKind::File;

  OverrideKey key() const { return OverrideKey{kind, places}; }
  bool operator==(const AlignOverride&) const = default;
};

// The limit a user lifts to let move detection go on.
enum class OutriderLift : uint8_t { ReadBudget = 0, PairLimit = 1 };

struct SeedOverride {
  std::array<std::filesystem::path, 2> paths;  // relative to each side's root
  OverrideKind kind = OverrideKind::File;
  bool operator==(const SeedOverride&) const = default;
};

class AlignOverrides {
 public:
  // Appends and indexes; returns the override's number.
  size_t insert(AlignOverride o);
  // The first override of that kind whose place on that side is (folder, name).
  std::optional<std::pair<size_t, const AlignOverride*>> holding(OverrideKind kind, SideId side, FolderId folder,
                                                                 std::string_view name) const;
  // Rebuilds the index after `list` changed, renumbering densely.
  void reindex();

  const std::vector<AlignOverride>& list() const { return list_; }
  std::vector<AlignOverride>& mutable_list() { return list_; }
  const std::array<std::vector<std::vector<uint32_t>>, 2>& by_folder() const { return by_folder_; }
  // Swapping sides exchanges the two places of every override and the indexes.
  void swap_sides();

 private:
  static uint64_t place_key(OverrideKind kind, FolderId folder, std::string_view name);

  std::vector<AlignOverride> list_;
  std::array<std::vector<std::vector<uint32_t>>, 2> by_folder_;
  // By a hash of (kind, folder, name): thousands of overrides in one folder
  // (a renamed folder of identical files) made a scan of its list per look-up.
  std::array<std::unordered_multimap<uint64_t, uint32_t>, 2> by_place_;
};

// ---- The session.

struct Session {
  std::array<SessionSide, 2> sides;
  base::ChunkedTable<FolderAlign> folder_aligns;  // [0] is the root pairing
  base::ChunkedTable<FileAlign> file_aligns;
  base::ChunkedTable<RegionAlign> region_aligns;
  AlignOverrides overrides;
  std::array<base::ChunkedTable<std::optional<FolderAlignId>>, 2> folder_align_of;
  std::array<base::ChunkedTable<std::optional<FileAlignId>>, 2> file_align_of;
  bool swapped = false;
  bool roots_identical = false;
  // The aligned roll; a copy of the session shares it.
  AlignedRoll roll;
  // Internally synchronised and written without copying the session; a copy
  // of the session shares them.
  std::shared_ptr<rich::AlignRichCache> rich_cache = new_rich_cache();
  highlight::HighlightCache highlights;

  const SessionSide& side(SideId s) const;
  SessionSide& side(SideId s);
  const FolderAlign& root_align() const;
  const FolderAlign& folder_align(FolderAlignId id) const;
  const FileAlign& file_align(FileAlignId id) const;
  FolderAlign& folder_align(FolderAlignId id);
  FileAlign& file_align(FileAlignId id);

  // The folder's path below its side's root, from the names' bytes (what
  // is on disk); empty for the root.
  std::filesystem::path folder_relative_path(SideId side, FolderId folder) const;
  // The same with the names as shown, "/"-separated: what filters match,
  // as the scan that listed the folder matched them.
  std::string folder_display_path(SideId side, FolderId folder) const;
  // Ghost to real pairing of a moved item and back; none otherwise.
  std::optional<AlignId> ghost_counterpart(AlignId align) const;
  // The user's overrides, as paths that survive a new scan.
  std::vector<SeedOverride> manual_seeds() const;

  static std::shared_ptr<rich::AlignRichCache> new_rich_cache();
};

}  // namespace quibra::core::model

// Hashes as (variant, index), matching its equality.
template <>
struct std::hash<quibra::core::model::FileOrFolderId> {
  size_t operator()(const quibra::core::model::FileOrFolderId& id) const noexcept {
    const uint64_t index = std::visit([](auto i) { return i.value; }, id.value);
    return std::hash<uint64_t>{}((static_cast<uint64_t>(id.value.index()) << 32) | index);
  }
};
