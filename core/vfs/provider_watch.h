#pragma once
// The watch of a git or ZIP provider: a watcher on the disk folders behind
// it whose handler only posts a refresh to the reload thread. The handler
// holds the provider weakly, so a watch never keeps it alive.
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/vfs/folder_watch_hub.h"
#include "core/vfs/fsreload.h"
#include "core/vfs/fswatch.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs::detail {

template <class Provider, class State>
struct ProviderWatchRun {
  std::weak_ptr<const Provider> self;
  Path root;
  SideId side;
  FsEventSender sender;
  // The reading this watcher last reported; touched on the reload thread only.
  std::shared_ptr<const State> reported;
  std::shared_ptr<fsreload::Ticket> ticket;
  std::atomic<bool> stopped{false};
};

// Stops the refreshes first, so that a refresh still queued sends nothing.
class ProviderWatchGuard final : public WatchGuard {
 public:
  ProviderWatchGuard(fswatch::FolderWatcher watcher, std::shared_ptr<std::atomic<bool>> stopped)
      : watcher_(std::move(watcher)), stopped_(std::move(stopped)) {}
  ~ProviderWatchGuard() override { stopped_->store(true, std::memory_order_release); }

 private:
  fswatch::FolderWatcher watcher_;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

inline void send_watch_failure(const FsEventSender& sender, const Path& root, SideId side, std::string_view label,
                               std::string_view why) {
  FsEventSender(sender).send(FsEvent{.kind = FsEventKind::WatchFailure,
                                     .path = root,
                                     .message = fmt::format("cannot watch {}: {}", label, why),
                                     .side = side});
}

// `Provider` has self_ref(), state(), display() and
// refresh(root, side, sender, reported).
template <class Provider, class State>
WatchGuardBox watch_provider(const Provider& provider, const std::optional<WatchTargets>& targets, const Path& root,
                             SideId side, const FsEventSender& sender) {
  if (!targets) return nullptr;
  using Run = ProviderWatchRun<Provider, State>;
  auto run = std::make_shared<Run>();
  run->self = provider.self_ref();
  run->root = root;
  run->side = side;
  run->sender = sender;
  run->reported = provider.state();
  run->ticket = std::make_shared<fsreload::Ticket>();
  run->ticket->label = provider.display();
  // The guard's flag lives in the run.
  auto stopped = std::shared_ptr<std::atomic<bool>>(run, &run->stopped);
  auto watcher = fswatch::FolderWatcher::create([run](const fswatch::WatchResult& result) {
    if (!result || run->stopped.load(std::memory_order_acquire)) return;
    fsreload::post(run->ticket, [run] {
      if (run->stopped.load(std::memory_order_acquire)) return;
      auto self = run->self.lock();
      if (!self) return;
      self->refresh(run->root, run->side, run->sender, run->reported);
    });
  });
  if (!watcher) {
    send_watch_failure(sender, root, side, targets->label, watcher.error().message);
    return nullptr;
  }
  for (const auto& [folder, recursive] : targets->folders) {
    if (auto added = watcher->watch(folder, recursive); !added) {
      send_watch_failure(sender, root, side, targets->label, added.error().message);
      return nullptr;
    }
  }
  return std::make_unique<ProviderWatchGuard>(*std::move(watcher), std::move(stopped));
}

}  // namespace quibra::core::vfs::detail
