#pragma once
// Items of a comparison named by their paths below each side's root, which
// survive a new scan where ids do not, and the labels of history entries.
// Paths are walked one name at a time through each folder's byte-sorted
// children, so a look-up costs the path's depth times a binary search.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/stage_restore.h"
#include "base/io_error.h"
#include "core/compare/model.h"

namespace quibra::ui {
class UiRoot;
}  // namespace quibra::ui

namespace quibra::ui::history_view {

using core::model::FileOrFolderId;
using core::model::FolderAlignId;

// Nothing to wait for: no anchor, or its file was found.
struct Present {
  bool operator==(const Present&) const = default;
};
// The anchor's file is not there; the pairing of its nearest folder is.
struct Near {
  FolderAlignId folder;
  bool operator==(const Near&) const = default;
};
// Neither the file nor a paired folder on its way.
struct Missing {
  bool operator==(const Missing&) const = default;
};
using RestoreTarget = std::variant<Present, Near, Missing>;

// Paths below a side's root, names joined by "/"; the root's is "".
std::string folder_rel_path(const core::model::SessionSide& side, core::model::FolderId folder);
std::string entry_rel_path(const core::model::SessionSide& side, FileOrFolderId item);

struct Resolved {
  FileOrFolderId item;
  bool exact = false;  // false: `item` is the deepest folder on the way
};
// Empty segments are skipped; a folder wins over a file of the same name,
// and files are looked for with the last segment only.
Resolved resolve_rel_path_exact(const core::model::SessionSide& side, std::string_view path);
// The item the path names, else the deepest existing folder on the way.
FileOrFolderId resolve_rel_path(const core::model::SessionSide& side, std::string_view path);

// Whether the remembered view's anchor file is in the session yet: side 0
// first; an exact find on either side wins, else the first paired nearest
// folder.
RestoreTarget restore_target(const app::stage_restore::StageRestore& restore, const core::model::Session& session);

// Logs a failed write of history.json once, until a write (`wrote`) goes
// through or the error changes.
void note_save(UiRoot& root, const base::IoResult<void>& result, bool wrote = true);

// The title and detail a history entry, a closed tab or a palette row shows
// for a link: the paths' names, then their short forms.
std::pair<std::string, std::string> entry_labels(std::string_view link);
// An age in words: "just now", then whole minutes, hours or days.
std::string relative_time(uint64_t age_ms);

}  // namespace quibra::ui::history_view
