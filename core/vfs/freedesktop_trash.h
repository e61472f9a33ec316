#pragma once
// Finding where items went in the freedesktop Trash, and putting them back,
// for undoing a delete to the Trash.
#include <filesystem>
#include <optional>
#include <span>

#include "base/io_error.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs::freedesktop_trash {

// For every path, in order, the place of the item deleted from it at or after
// `since` (the latest such deletion). None when any path has no single match.
std::optional<TrashedPlaces> trashed_since(std::span<const std::filesystem::path> paths, SystemTime since);

// Moves `trashed` back to `former` without replacing anything there, then
// removes its record.
base::IoResult<void> untrash(const std::filesystem::path& trashed, const std::filesystem::path& former);

// The canonical parent joined with the file name, as a record stores it.
std::optional<std::filesystem::path> canonical_place(const std::filesystem::path& path);

// T/info/N.trashinfo gives T/files/N.
std::optional<std::filesystem::path> entry_of_record(const std::filesystem::path& record);

}  // namespace quibra::core::vfs::freedesktop_trash
