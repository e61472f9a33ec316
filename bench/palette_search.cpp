// The command palette's file search as the palette runs it: the name search
// handed to the shared pool through the interface's executor, its answer
// posted back to the main loop. Over a million file pairings, for a query
// that 100 names hold:
//   - time to the answer: the task submitted to its answer taken on the
//     main loop;
//   - cancel latency: the search's flag set to the task's return.
//   palette_search [PAIRINGS] [RUNS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "bench/name_pairings.h"
#include "core/compare/name_search.h"
#include "toolkit/executor.h"
#include "toolkit/test_platform.h"

using namespace quibra;
using Clock = std::chrono::steady_clock;
using Answer = std::optional<core::name_search::NameSearch>;

namespace {

// The palette shows this many names and counts the rest.
constexpr size_t kShown = 50;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median, p90, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

// Runs the main loop until `done` holds, as the window's loop would when the
// pool's post wakes it.
void pump_until(toolkit::TestPlatform& platform, const std::atomic<bool>& done) {
  while (!done.load(std::memory_order_acquire)) {
    platform.run_until_idle();
    if (!done.load(std::memory_order_acquire)) std::this_thread::yield();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t pairings = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1'000'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
  const auto session = std::make_shared<const core::model::Session>(bench::name_pairings(pairings, true));
  toolkit::TestPlatform platform;
  toolkit::Executor executor(platform);
  const std::string query = core::name_search::prepare_query("quasar");

  std::vector<double> answer_ms;
  size_t shown = 0, more = 0;
  for (int r = 0; r < runs; ++r) {
    base::CancellationToken cancel;
    std::atomic<bool> done{false};
    const auto t0 = Clock::now();
    Clock::time_point answered;
    toolkit::TaskHandle task = executor.background<Answer>(
        [session, query, cancel](const base::CancellationToken&) {
          return core::name_search::search_file_names(*session, query, kShown, cancel);
        },
        [&](Answer answer) {
          answered = Clock::now();
          if (answer) shown = answer->matches.size(), more = answer->more;
          done.store(true, std::memory_order_release);
        });
    pump_until(platform, done);
    task.detach();
    answer_ms.push_back(ms(answered - t0));
  }

  // The flag is set while the search is well under way, as when the user
  // types the next character; the task's return is stamped on the pool.
  std::vector<double> cancel_ms;
  for (int r = 0; r < runs; ++r) {
    base::CancellationToken cancel;
    std::atomic<bool> started{false}, returned{false};
    Clock::time_point ended;
    toolkit::TaskHandle task = executor.background<Answer>(
        [&, session, query, cancel](const base::CancellationToken&) {
          started.store(true, std::memory_order_release);
          Answer a = core::name_search::search_file_names(*session, query, kShown, cancel);
          ended = Clock::now();
          returned.store(true, std::memory_order_release);
          return a;
        },
        [](Answer) {});
    while (!started.load(std::memory_order_acquire)) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto set = Clock::now();
    cancel.cancel();
    while (!returned.load(std::memory_order_acquire)) std::this_thread::yield();
    platform.run_until_idle();
    task.detach();
    cancel_ms.push_back(ms(ended - set));
  }

  const Stats a = stats(answer_ms), c = stats(cancel_ms);
  std::printf("data: %u file pairings, two names each; query \"quasar\" held by %zu names (%zu shown, %zu more)\n",
              pairings, shown + more, shown, more);
  std::printf("time to the answer: median %.1f ms, p90 %.1f ms, max %.1f ms (%d runs)\n", a.median, a.p90, a.max,
              runs);
  std::printf("cancel latency:     median %.3f ms, p90 %.3f ms, max %.3f ms (%d runs)\n", c.median, c.p90, c.max, runs);
  return 0;
}
