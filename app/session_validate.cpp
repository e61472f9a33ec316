#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/session.h"
#include "core/vfs/vfs_path.h"

namespace quibra::app {

std::expected<void, ResolveError> validate_path(const std::filesystem::path& path, Side side) {
  // Inside an archive or a revision: accepted as it is; mounting reports problems later.
  if (core::vfs::VfsPath::from_host(path).segments().size() >= 2) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return {};
  int err = errno;
  // A dangling link, or a missing parent, simply does not exist.
  if (err == ENOENT || err == ENOTDIR) return std::unexpected(ResolveError{ResolveError::Kind::PathMissing, side, path, {}});
  char buf[256];
  return std::unexpected(ResolveError{ResolveError::Kind::CheckFailed, side, path, strerror_r(err, buf, sizeof buf)});
}

}  // namespace quibra::app
