#pragma once
// Renames that never replace what is already at the new name.
#include <filesystem>

namespace quibra::base {

// Moves `from` to `to` only while nothing is at `to`: 0, or the errno
// (EEXIST when something is there). Where the file system refuses
// RENAME_NOREPLACE, a file or link is hard-linked to the new name and then
// unlinked, which refuses a taken name just as well; a folder cannot be
// linked, and a check before a plain rename could replace what appears in
// between, so a folder gets EOPNOTSUPP there.
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);
// The same for names relative to folder descriptors (or AT_FDCWD).
int rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to);
// The form used where the flag is refused, on its own.
int rename_noreplace_fallback(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quibra::base
