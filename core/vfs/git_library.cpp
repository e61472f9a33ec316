#include "core/vfs/git_library.h"

#include <git2.h>

#include <cstddef>
#include <mutex>

namespace quibra::core::vfs::git {

void init_git_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // Repositories set up by sparse checkouts and some worktrees carry this
    // extension; the library refuses to open them unless it is allowed.
    const char* extensions[] = {"worktreeconfig"};
    git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions, size_t{1});
    // Objects are read as git itself reads them, without hashing each one
    // again to check its name: that was a tenth of listing a revision. A
    // damaged object still fails its inflation's checksum.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    // A reading that can carry attributes reads its trees a second time into
    // an index: trees up to 4 KiB, the library's default, are cached, and a
    // folder of more than about a hundred files was inflated twice.
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, size_t{1} << 20);
  });
}

}  // namespace quibra::core::vfs::git
