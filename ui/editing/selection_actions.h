#pragma once
// The row selection turned into targets against one session model: what a
// copy or delete acts on, the counts and single targets the menus read, the
// two items a compare in a new tab opens, and the manual pairing to make or
// undo. Pure functions; an id beyond the session's tables is a programming
// error. The request codes the commands, keys and menus leave for the frame
// are here too, so that setters and the dispatch agree.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/compare/model.h"
#include "view/selection.h"
#include "ui/editing/state.h"

namespace quibra::ui::selection_actions {

using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::Session;
using core::model::SideId;
using view::selection::SelectionItem;

// The pending selection request of the window: one byte per row action.
namespace code {
inline constexpr uint8_t kOpenInVsCode = 0, kOpenInCursor = 1, kOpenInZed = 2, kOpenInTerminal = 3,
                         kOpenInFourth = 4, kOpenInDefaultApp = 5;
inline constexpr uint8_t kCopyToRight = 6, kCopyToLeft = 7, kDelete = 8, kRename = 9, kRenameThisSide = 10,
                         kPaste = 11, kDismiss = 12, kRestoreDismissed = 13, kCompareInNewTab = 14, kAlign = 15,
                         kUnalign = 16, kGoToCounterpart = 17;
inline constexpr uint8_t kCopyPath = 18, kCopyRelativePath = 19, kCopyName = 20, kReveal = 21;
inline constexpr uint8_t kUpdateRight = 23, kUpdateLeft = 24, kMirrorRight = 25, kMirrorLeft = 26, kNoEffect = 27;
}  // namespace code

// Whether the pairing is in force: not a ghost, and the pairing its members
// belong to now. A pairing replaced by a later one (a manual pairing, a
// rescan of its folder) is retired.
bool file_pair_in_force(const Session& session, FileAlignId id);
bool folder_pair_in_force(const Session& session, FolderAlignId id);

// The distinct pairings the items name, ascending.
std::vector<FileAlignId> selected_pairs(std::span<const SelectionItem> items);
std::vector<FolderAlignId> selected_folder_aligns(std::span<const SelectionItem> items);

enum class ItemsRequest : uint8_t { CopyFromLeft, CopyFromRight, Delete };

// One side's files and folders, folders first, each ascending by id.
struct SideItems {
  SideId side;
  std::vector<FileOrFolderId> items;
  bool operator==(const SideItems&) const = default;
};

// A copy takes the source-side members of every selected row; a delete takes
// the selected halves. Left group first; an empty side has no group.
std::vector<SideItems> resolve_selection_items(std::span<const SelectionItem> items, ItemsRequest request,
                                               const Session& session);

struct SelectionTargets {
  size_t folder_pairs_left = 0;
  size_t folder_pairs_right = 0;
  size_t file_pairs_left = 0;
  size_t file_pairs_right = 0;
  size_t folder_rows = 0;
  // The distinct halves, ascending by side, then id.
  std::vector<std::pair<SideId, FileId>> file_halves;
  std::vector<std::pair<SideId, FolderId>> folder_halves;
  std::optional<std::pair<SideId, FileId>> single_file;
  std::optional<std::pair<SideId, FolderId>> single_folder;
  bool operator==(const SelectionTargets&) const = default;
};

SelectionTargets resolve_selection_targets(std::span<const SelectionItem> items, const Session& session);

struct CompareSelectedRefusal {
  enum class Kind : uint8_t { WrongCount, EmptyItem, KindMismatch };
  Kind kind = Kind::WrongCount;
  size_t left = 0;   // WrongCount: the distinct items on each side
  size_t right = 0;
  SideId side{0};    // EmptyItem: the side whose item is empty
  std::string message() const;
  bool operator==(const CompareSelectedRefusal&) const = default;
};

std::expected<CompareTargets, CompareSelectedRefusal> resolve_compare_selected(std::span<const SelectionItem> items,
                                                                              const Session& session);

struct AlignmentTargets {
  std::optional<std::pair<FileOrFolderId, FileOrFolderId>> pair;  // left, right
  std::optional<AlignId> unpair;
  std::optional<AlignId> counterpart;
  bool operator==(const AlignmentTargets&) const = default;
};

AlignmentTargets resolve_alignment_targets(std::span<const SelectionItem> items, const Session& session);

}  // namespace quibra::ui::selection_actions
