/*
 * Renames without ever replacing an existing target, returning 0 or an errno value. renameat2 does
 * it in one step; where that answers EINVAL or ENOSYS, a hard link followed by an unlink takes
 * over.
 */
#include "base/rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quibra::base {

namespace {

// linkat fails with EEXIST if the target exists, which gives the no-replace rule. For a moment
// both names exist.
int fallback_at(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat st;
  if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // Directories cannot be hard-linked.
  if (S_ISDIR(st.st_mode)) return EOPNOTSUPP;
  // No flags: a link is linked itself, never its target.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  if (::unlinkat(from_dir, from, 0) != 0) {
    // Saved first, as undoing the link may overwrite errno.
    int err = errno;
    ::unlinkat(to_dir, to, 0);
    return err;
  }
  return 0;
}

}  // namespace

int rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return fallback_at(from_dir, from, to_dir, to);
}

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_noreplace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int rename_noreplace_fallback(const std::filesystem::path& from, const std::filesystem::path& to) {
  return fallback_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

}  // namespace quibra::base
