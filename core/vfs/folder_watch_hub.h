#pragma once
// One watch of the disk files behind a git revision or a ZIP archive, shared
// by every open folder of that provider: any change of those files makes
// each subscribed folder look modified, and its receiver lists it again.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vfs/fs_event.h"
#include "core/vfs/fswatch.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

// What to watch on the local disk so that a provider notices that its
// content changed, and what to call it in messages.
struct WatchTargets {
  std::vector<std::pair<Path, bool>> folders;  // (folder, recursive)
  std::string label;
};

struct FolderWatchSubscriber {
  uint64_t id = 0;
  Path folder;  // inside the provider
  SideId side;
  FsEventSender sender;
};

struct FolderWatchState {
  std::optional<fswatch::FolderWatcher> watcher;
  // Counts the watchers made, so that a handler of a replaced one sends nothing.
  uint64_t generation = 0;
  std::vector<FolderWatchSubscriber> subscribers;
  uint64_t next_id = 0;
};

namespace detail {
struct FolderWatchShared {
  std::mutex mutex;
  FolderWatchState state;
};
}  // namespace detail

// A subscriber's guard; dropping it unsubscribes, and the last one out stops
// the shared watch.
class FolderWatchSubscription final : public WatchGuard {
 public:
  FolderWatchSubscription(std::shared_ptr<detail::FolderWatchShared> shared, uint64_t id)
      : shared_(std::move(shared)), id_(id) {}
  ~FolderWatchSubscription() override;
  FolderWatchSubscription(const FolderWatchSubscription&) = delete;
  FolderWatchSubscription& operator=(const FolderWatchSubscription&) = delete;

  uint64_t id() const { return id_; }

 private:
  std::shared_ptr<detail::FolderWatchShared> shared_;
  uint64_t id_;
};

// Copies share one state. Lock order: the hub's lock, then the facility's.
class FolderWatchHub {
 public:
  FolderWatchHub() : shared_(std::make_shared<detail::FolderWatchShared>()) {}

  // Joins the shared watch, starting it with `targets` when nobody is
  // subscribed (an active hub ignores `targets`). None when the watch cannot
  // start; "cannot watch {label}: {reason}" then goes to `sender` alone.
  std::unique_ptr<FolderWatchSubscription> subscribe(const WatchTargets& targets, const Path& folder, SideId side,
                                                     const FsEventSender& sender) const;

  // How many subscribe and whether a watch runs (for tests and debug texts).
  std::size_t subscriber_count() const;
  bool active() const;

 private:
  std::shared_ptr<detail::FolderWatchShared> shared_;
};

}  // namespace quibra::core::vfs
