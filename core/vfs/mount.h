#pragma once
// Mounting a location: the chain of providers its segments need (the local
// disk, a git revision or the index, archives nested to any depth), ending
// in the innermost provider and the path inside it.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/vfs/vfs.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::vfs {

using Mounted = std::pair<SharedVfs, Path>;

// `mount_following(location, false)`.
base::IoResult<Mounted> mount(const VfsPath& location);
// A location of one host segment gets a local-disk provider with this setting.
base::IoResult<Mounted> mount_following(const VfsPath& location, bool follow_links);
// `host` is the provider returned for a location of one host segment.
base::IoResult<Mounted> mount_with(const VfsPath& location, const SharedVfs& host);

// Both sides of one comparison, mounted once on first use; later calls (from
// any thread) get the same providers, or the same error.
class SideMounts {
 public:
  SideMounts(VfsPath left, VfsPath right, bool follow_links)
      : sides_{std::move(left), std::move(right)}, follow_links_(follow_links) {}

  struct Both {
    std::array<SharedVfs, 2> providers;
    std::array<Path, 2> paths;
  };
  base::IoResult<Both> get() const;

 private:
  std::array<VfsPath, 2> sides_;
  bool follow_links_;
  mutable std::once_flag once_;
  mutable std::optional<base::IoResult<Both>> result_;
};

// A pair of files of which at least one lies in a revision or an archive, as
// (the text of its parent location, its name) per side.
std::optional<std::array<std::pair<Path, std::string>, 2>> mounted_file_pair(const Path& left, const Path& right);

// A pair of files of which at least one is in a revision or the index, as
// (left folder text, right folder text, the shared name).
std::optional<std::tuple<std::string, std::string, std::string>> git_file_pair_parents(const Path& left,
                                                                                        const Path& right);

}  // namespace quibra::core::vfs
