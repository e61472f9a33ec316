#pragma once
// Staged copies of the host program. Hosts run from a private copy named
// after the version and the program's digest, so an update of the
// application never replaces the file under a running host. A running host
// keeps a shared lock on its copy; the sweep removes only what it can lock.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "base/unique_fd.h"

namespace quibra::terminal::host::copy {

inline constexpr std::string_view kProgramName = "quibc-terminal";
// Making folders older than this belong to a writer that died.
inline constexpr std::chrono::seconds kMakingLeftover{600};

// The file opened read-only under a shared, non-blocking lock; a refused
// lock closes it again and is the error.
base::IoResult<base::UniqueFd> hold(const std::filesystem::path& path);

// True when `path` is a regular file of exactly these bytes. Never follows
// a final link; any error is false.
bool holds(const std::filesystem::path& path, std::span<const std::byte> bytes);

// "<version>-<FNV-1a 64 of the bytes in 16 hex digits>".
std::string staged_name(std::span<const std::byte> bytes);

// The staged program holding exactly `bytes`, written if needed. Every
// folder made is 0700 and checked to be the user's and private.
base::IoResult<std::filesystem::path> stage_bytes(std::span<const std::byte> bytes,
                                                  const std::filesystem::path& copies_dir);

// Removes the copies no running host holds, except the one of `staged`
// (this process's), and making folders left over; the count of folders
// removed. Works through descriptors and never follows a link out.
std::size_t sweep(const std::filesystem::path& copies_dir, const std::filesystem::path& staged);

// Runs `sweep` once on a detached thread "quibc-terminal-sweep", after the
// first staging of a process; `done`, when given, gets the count on that
// thread. A failure to start the thread is dropped.
void sweep_in_background(std::filesystem::path copies_dir, std::filesystem::path staged,
                         std::function<void(std::size_t)> done = {});

}  // namespace quibra::terminal::host::copy
