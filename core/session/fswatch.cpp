/*
 * Starts the disk watches of a session's two sides and bundles them into one guard, whose
 * destruction releases them together. The two factories do no watching when built; they capture
 * their inputs, and calling them with a sender runs install. The mounting variant asks for its
 * mounts only at that call.
 */
#include "core/session/fswatch.h"

#include <utility>
#include <vector>

namespace quibra::core::coordinator::fswatch {

namespace {

class Guards final : public vfs::WatchGuard {
 public:
  explicit Guards(std::vector<vfs::WatchGuardBox> guards) : guards_(std::move(guards)) {}

 private:
  std::vector<vfs::WatchGuardBox> guards_;
};

}  // namespace

vfs::WatchGuardBox install(const std::array<vfs::SharedVfs, 2>& providers, const std::array<Path, 2>& roots,
                           const FsEventSender& sender, Depth depth) {
  std::vector<vfs::WatchGuardBox> kept;
  for (uint8_t s = 0; s < 2; ++s) {
    if (!providers[s]) continue;
    const SideId side(s);
    vfs::WatchGuardBox guard = depth == Depth::Tree ? providers[s]->watch(roots[s], side, sender)
                                                    : providers[s]->watch_folder(roots[s], side, sender);
    // A missing watch leaves the other side's in place, so the result can hold two, one or zero
    // guards but is itself non-null.
    if (guard) kept.push_back(std::move(guard));
  }
  return std::make_unique<Guards>(std::move(kept));
}

Factory sides_watcher(std::array<vfs::SharedVfs, 2> providers, std::array<Path, 2> roots, Depth depth) {
  return [providers = std::move(providers), roots = std::move(roots), depth](const FsEventSender& sender) {
    return install(providers, roots, sender, depth);
  };
}

Factory mounted_sides_watcher(std::shared_ptr<const vfs::SideMounts> mounts) {
  return [mounts = std::move(mounts)](const FsEventSender& sender) -> vfs::WatchGuardBox {
    auto both = mounts->get();
    // Failed mounts also yield an empty guard rather than null.
    if (!both) return std::make_unique<Guards>(std::vector<vfs::WatchGuardBox>{});
    return install(both->providers, both->paths, sender);
  };
}

}  // namespace quibra::core::coordinator::fswatch
