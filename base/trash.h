#pragma once
// The user's freedesktop Trash: every item lives at T/files/N and is described
// by T/info/N.trashinfo (its former path, percent-encoded, and its deletion
// date in local time). T is the home Trash, or a volume's "$topdir/.Trash/$uid"
// (only when ".Trash" is a sticky folder and not a link), else
// "$topdir/.Trash-$uid".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::base::trash {

struct TrashItem {
  std::filesystem::path record;  // T/info/N.trashinfo
  std::filesystem::path former;  // absolute
  int64_t deleted = 0;           // seconds since 1970-01-01 UTC
};

// "$XDG_DATA_HOME/Trash", else "$HOME/.local/share/Trash"; none without either.
std::optional<std::filesystem::path> home_trash();

// Every Trash folder of the user that exists: the home Trash first, then the
// volumes' in mount order.
std::vector<std::filesystem::path> trash_folders();

// Every item with a readable record in every Trash folder. Records that cannot
// be parsed are skipped; a home Trash that cannot be read is an error.
IoResult<std::vector<TrashItem>> list_items();

// Moves `path` (not following a final link) to the Trash of its volume and
// returns its place there (T/files/N).
IoResult<std::filesystem::path> put(const std::filesystem::path& path);
// Tests: every no-replace rename of `put` is refused as a file system
// without RENAME_NOREPLACE refuses it for a folder.
void refuse_noreplace_for_tests(bool refuse);

// The absolute form a record stores: the canonical parent joined with the file
// name (the item itself may be gone). None without a file name or when the
// parent cannot be resolved.
std::optional<std::filesystem::path> canonical_place(const std::filesystem::path& path);

// RFC 2396 escaping of everything but unreserved characters and "/".
std::string percent_encode(std::string_view bytes);
// None for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

// The record's text for `former` deleted at `deleted` (local time).
std::string record_text(const std::filesystem::path& former_as_stored, int64_t deleted);
// Parses a record's "Path" (decoded, not yet resolved) and "DeletionDate".
struct RecordFields {
  std::string path;
  int64_t deleted = 0;
};
std::optional<RecordFields> parse_record(std::string_view text);

}  // namespace quibra::base::trash
