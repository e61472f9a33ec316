#pragma once
// The instance lock: an exclusive flock on the endpoint's lock file. Whoever
// holds it is the primary; the kernel drops it when the holder ends.
#include <filesystem>
#include <optional>

#include "base/io_error.h"
#include "ipc/unique_fd.h"

namespace quibra::ipc::lock {

class LockGuard {
 public:
  // The guard, nothing when another open file holds the lock, or an error.
  static base::IoResult<std::optional<LockGuard>> acquire(const std::filesystem::path& lock_path);

  LockGuard(LockGuard&&) noexcept = default;
  LockGuard& operator=(LockGuard&&) noexcept = default;

 private:
  explicit LockGuard(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace quibra::ipc::lock
