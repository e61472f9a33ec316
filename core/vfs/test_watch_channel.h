#pragma once
// A watcher's channel for tests, with the events reduced to "kind path" lines.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/channel.h"
#include "core/vfs/fs_event.h"

namespace quibra::core::testing {

inline constexpr auto kWatchPatience = std::chrono::seconds(60);

inline std::string event_line(const FsEvent& e) {
  const char* kind = "?";
  switch (e.kind) {
    case FsEventKind::Created: kind = "created"; break;
    case FsEventKind::Removed: kind = "removed"; break;
    case FsEventKind::Modified: kind = "modified"; break;
    case FsEventKind::WatchFailure: return "failure " + e.path.string() + " " + e.message;
    default: kind = "other"; break;
  }
  return std::string(kind) + " " + e.path.string();
}

struct EventChannel {
  EventChannel() {
    auto [tx, rx] = base::unbounded<FsEvent>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  // The next `n` events, or fewer with a test failure when they do not come.
  std::vector<std::string> take(std::size_t n) {
    std::vector<std::string> got;
    while (got.size() < n) {
      auto e = receiver.recv_until(std::chrono::steady_clock::now() + kWatchPatience);
      if (!e) {
        ADD_FAILURE() << "only " << got.size() << " of " << n << " events came";
        break;
      }
      got.push_back(event_line(*e));
    }
    return got;
  }
  std::vector<std::string> drain() {
    std::vector<std::string> got;
    while (auto e = receiver.try_recv()) got.push_back(event_line(*e));
    return got;
  }
  base::Sender<FsEvent> sender;
  base::Receiver<FsEvent> receiver;
};

}  // namespace quibra::core::testing
