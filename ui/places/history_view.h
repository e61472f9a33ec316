#pragma once
// A remembered view found again in a session: the folder it was rooted at
// and the items its paths name. Paths are walked one name at a time through
// each folder's byte-sorted children, so a look-up costs the path's depth.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/stage_restore.h"
#include "core/compare/model.h"

namespace quibra::ui::history_view {

using core::model::FileOrFolderId;
using core::model::FolderAlignId;

struct Found {
  FolderAlignId folder;
  bool operator==(const Found&) const = default;
};
struct NotFoundYet {
  bool operator==(const NotFoundYet&) const = default;
};
struct NeverFound {
  bool operator==(const NeverFound&) const = default;
};
using RestoreTarget = std::variant<Found, NotFoundYet, NeverFound>;

// Where the restore's root folder is in the session: found with its pairing,
// not listed yet, or a path no listing can hold.
RestoreTarget restore_target(const app::stage_restore::StageRestore& restore, const core::model::Session& session);

// The item at a "/"-joined relative path of the side; the empty path is the
// side's root folder.
std::optional<FileOrFolderId> resolve_rel_path(const core::model::SessionSide& side, std::string_view path);
// Whether every name of the path is a plain one (no "", "." or "..").
bool plain_rel_path(std::string_view path);

// The title and detail a history entry, a closed tab or a palette row shows
// for a link: the paths' names, then their short forms.
std::pair<std::string, std::string> entry_labels(std::string_view link);
// An age in words: "just now", then whole minutes, hours or days.
std::string relative_time(uint64_t age_ms);

}  // namespace quibra::ui::history_view
