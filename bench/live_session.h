#pragma once
// A live folder session for benchmarks that time changes to the snapshot
// that shows them: each published generation with the instant it was
// published, and a wait until the session has settled.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/session/run.h"

namespace quibra::bench {

struct TimedSession {
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;
  std::condition_variable cv;
  std::map<uint64_t, Clock::time_point> published;  // generation -> when, under `mutex`
  std::atomic<core::coordinator::handle::SessionHandle*> handle_ptr{nullptr};
  std::unique_ptr<core::coordinator::handle::SessionHandle> handle;

  TimedSession(const std::string& left, const std::string& right) {
    handle = core::coordinator::run::SessionCoordinator::spawn_filtered(left, right, nullptr, [this] {
      const auto now = Clock::now();
      auto* h = handle_ptr.load();
      const uint64_t g = h ? h->snapshot()->generation : 0;
      std::lock_guard lock(mutex);
      published.emplace(g, now);
      cv.notify_all();
    });
    handle_ptr.store(handle.get());
  }

  // Scanned, content verification done and the watcher live; false when that
  // takes longer than a quarter of an hour.
  bool settle(const char* tool) {
    auto settled = [&] {
      auto s = handle->snapshot();
      return s->load.ready() && s->scan_done && s->work.rearguard_queued == 0 && s->work.rearguard_running == 0;
    };
    for (int waited = 0; !settled(); waited += 5) {
      std::unique_lock lock(mutex);
      if (cv.wait_for(lock, std::chrono::seconds(5), settled)) break;
      auto s = handle->snapshot();
      std::fprintf(stderr, "%s: %d s: ready %d, scan done %d, verification %u queued, %u running\n", tool, waited,
                   s->load.ready() != nullptr, s->scan_done, s->work.rearguard_queued, s->work.rearguard_running);
      if (waited > 900) return false;
    }
    while (core::coordinator::stats::CoordinatorStats::read(handle->stats()->watcher_live) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }

  // When generation `g`, or the first after it, was published; call under `mutex`.
  Clock::time_point published_at(uint64_t g) const {
    auto it = published.lower_bound(g);
    return it == published.end() ? Clock::now() : it->second;
  }
};

inline void print_latencies(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-10s none\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))]; };
  std::printf("%-10s n=%zu p50=%.1f ms p99=%.1f ms max=%.1f ms\n", what, ms.size(), at(0.5), at(0.99), ms.back());
}

}  // namespace quibra::bench
