/*
 * Takes the instance lock with a single non-blocking flock, retried only when a signal interrupts
 * it.
 */
#include "ipc/lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <fmt/format.h>

namespace quibra::ipc::lock {

base::IoResult<std::optional<LockGuard>> LockGuard::acquire(const std::filesystem::path& lock_path) {
  // O_NOFOLLOW refuses a symlink as the lock file; O_CLOEXEC keeps executed programs from
  // inheriting the lock.
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return base::errno_error(fmt::format("open {}", lock_path.native()));
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return LockGuard(std::move(fd));
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    return base::errno_error(fmt::format("lock {}", lock_path.native()));
  }
}

}  // namespace quibra::ipc::lock
