#include "core/vfs/folder_watch_hub.h"

#include <fmt/format.h>

namespace quibra::core::vfs {

std::unique_ptr<FolderWatchSubscription> FolderWatchHub::subscribe(const WatchTargets& targets, const Path& folder,
                                                                   SideId side, const FsEventSender& sender) const {
  std::lock_guard lock(shared_->mutex);
  FolderWatchState& st = shared_->state;
  if (!st.watcher) {
    uint64_t generation = ++st.generation;
    std::weak_ptr<detail::FolderWatchShared> weak = shared_;
    auto watcher = fswatch::FolderWatcher::create([weak, generation](const fswatch::WatchResult& result) {
      // The facility's errors are of no use to the hub, and a file closed
      // after writing was already reported as modified.
      if (!result || result->kind == fswatch::NotifyKind::Access) return;
      auto shared = weak.lock();
      if (!shared) return;
      std::lock_guard lock(shared->mutex);
      FolderWatchState& st = shared->state;
      if (!st.watcher || st.generation != generation) return;
      for (auto& sub : st.subscribers)
        (void)sub.sender.send(FsEvent{.kind = FsEventKind::Modified, .path = sub.folder, .side = sub.side});
    });
    base::IoResult<void> watched = watcher ? base::IoResult<void>{} : std::unexpected(watcher.error());
    for (const auto& [path, recursive] : targets.folders) {
      if (!watched) break;
      watched = watcher->watch(path, recursive);
    }
    if (!watched) {
      FsEventSender(sender).send(
          FsEvent{.kind = FsEventKind::WatchFailure,
                  .path = folder,
                  .message = fmt::format("cannot watch {}: {}", targets.label, watched.error().message),
                  .side = side});
      return nullptr;  // the new watcher, if any, goes here
    }
    st.watcher = std::move(*watcher);
  }
  uint64_t id = st.next_id++;
  st.subscribers.push_back(FolderWatchSubscriber{id, folder, side, sender});
  return std::make_unique<FolderWatchSubscription>(shared_, id);
}

std::size_t FolderWatchHub::subscriber_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.subscribers.size();
}

bool FolderWatchHub::active() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.watcher.has_value();
}

FolderWatchSubscription::~FolderWatchSubscription() {
  std::optional<fswatch::FolderWatcher> stopped;
  std::vector<FolderWatchSubscriber> gone;  // their senders die after the lock
  {
    std::lock_guard lock(shared_->mutex);
    FolderWatchState& st = shared_->state;
    for (auto it = st.subscribers.begin(); it != st.subscribers.end();) {
      if (it->id == id_) {
        gone.push_back(std::move(*it));
        it = st.subscribers.erase(it);
      } else {
        ++it;
      }
    }
    if (st.subscribers.empty()) stopped = std::exchange(st.watcher, std::nullopt);
    // Dropped under the lock: it never waits for the handler, and the
    // handler's generation check keeps a late call from sending.
    stopped.reset();
  }
}

}  // namespace quibra::core::vfs
