#pragma once
// Files of persisted state (settings, history, layout, workbench): read only
// when they are regular and of a sane size, written through a private
// temporary sibling that is synced and renamed over the target, and kept
// aside under a name of their own before an unusable one is replaced.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace quibra::base::state_file {

// Larger files are unusable: no state file of ours comes near it.
inline constexpr std::uint64_t kMaxStateFileBytes = 64ull << 20;

// Opens without blocking (a FIFO in the file's place never hangs the reader),
// follows links, and reads a regular file of at most kMaxStateFileBytes.
// NotFound when missing; InvalidInput "{path} is not a regular file";
// InvalidData "{path} is too large".
IoResult<std::string> read_bytes(const std::filesystem::path& path);
// The same with a limit of the caller's.
IoResult<std::string> read_bytes(const std::filesystem::path& path, std::uint64_t limit);

// Missing folders are made with mode 0700. The bytes go to
// "<name>.tmp.<pid>-<nanoseconds>" (created new, never through a link, mode
// 0600), are synced and renamed over `path`. On failure the temporary is
// removed and the system's error is returned. Something other than a regular
// file in the target's place is never replaced.
IoResult<void> write_bytes_atomically(const std::filesystem::path& path, std::string_view bytes);

// Keeps what lies at `path` as "<name>.invalid-<YYYYMMDDTHHMMSSZ>" (then -2,
// -3, ...), a copy made with O_EXCL, or a second hard link when the file
// cannot be read, and tells standard error "warning: the {noun} {path} could
// not be used; its contents were kept as {aside}". Nothing to keep is
// success; a failure is returned, and the caller then must not overwrite.
IoResult<void> keep_aside(const std::filesystem::path& path, std::string_view noun);

}  // namespace quibra::base::state_file
