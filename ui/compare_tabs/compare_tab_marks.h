#pragma once
// The marks of a header row's sides: unsaved edits in the file or below the
// folder, and what the tab's transfers are doing to the item. Nothing here
// grows with the comparison per row: the unsaved tables are rebuilt once per
// publication and each transfer's paths are sorted once per status change,
// so a row asks hash look-ups and binary searches.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "core/compare/model.h"
#include "core/session/snapshot.h"
#include "core/vfs/vfs_path.h"
#include "ui/compare_tabs/state.h"

namespace quibra::ui::compare_tab {

using core::model::AlignId;
using core::model::FileId;
using core::model::FolderId;
using core::model::Session;
using core::model::SideId;
using core::vfs::VfsPath;

// The unsaved mark of one row side: the file itself, or files inside the
// folder.
enum class UnsavedMark : uint8_t { Own, Inside };

// What a transfer does to a row side's item.
enum class RowMark : uint8_t { Waiting = 0, Copying = 1, NotCopied = 2, MovingAway = 3 };

PathKey path_key(const VfsPath& path);
// `path` is `base` or lies below it.
bool at_or_below(const PathKey& path, const PathKey& base);

// The (side, file)s with unsaved edits and the (side, folder)s holding one
// somewhere below, for one publication of the session.
class UnsavedTables {
 public:
  UnsavedTables() = default;
  // Walks each unsaved file's parent chain once; entries unknown to the
  // session are left out.
  static UnsavedTables build(const Session& session, std::span<const core::coordinator::snapshot::ContentKey> unsaved,
                             uint64_t publication);
  // From the snapshot's dirty contents.
  static UnsavedTables of(const Session& session, const core::coordinator::snapshot::SessionSnapshot& snapshot);

  uint64_t publication() const { return publication_; }
  bool file_unsaved(SideId side, FileId file) const;
  bool folder_holds_unsaved(SideId side, FolderId folder) const;

 private:
  static uint64_t key(SideId side, uint32_t index) { return (static_cast<uint64_t>(side.value) << 32) | index; }
  uint64_t publication_ = 0;
  std::unordered_set<uint64_t> files_;
  std::unordered_set<uint64_t> folders_;
};

// The marks of one side of a row.
struct SideMarks {
  std::optional<UnsavedMark> unsaved;
  // The side's root joined with the item's relative path; none without an
  // item there.
  std::optional<VfsPath> full_path;
  std::optional<RowMark> row_mark;
  bool operator==(const SideMarks&) const = default;
};

// What the marks are read from, lent for one row.
struct MarkSources {
  app::TabId tab;
  const Session* session = nullptr;
  const UnsavedTables* unsaved = nullptr;  // none: nothing is unsaved
  std::array<VfsPath, 2> roots;
  // The window's followed transfers in list order; other tabs' are passed
  // over.
  std::span<const FollowedTransfer> transfers;
};

// The item's path below its side's root; none without an item there.
std::optional<std::filesystem::path> item_relative_path(const Session& session, AlignId item, SideId side);

// The marks of one side of the row of `item` (a folder or file pairing).
// The first transfer that decides a row mark wins.
SideMarks header_marks(const MarkSources& sources, AlignId item, SideId side);

}  // namespace quibra::ui::compare_tab
