// File-name search over a session of many file pairings, on one thread:
// the median time of a search for a few kinds of query, and how long a
// search goes on after its flag is set (it reads the flag once per 4096
// pairings).
//   name_search [PAIRINGS]
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/name_pairings.h"
#include "core/compare/name_search.h"

using namespace quibra::core;
using Clock = std::chrono::steady_clock;

namespace {

// This thread's processor time: steadier than the wall clock on a busy machine.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t pairings = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1'000'000;
  const model::Session session = quibra::bench::name_pairings(pairings);
  std::printf("data: %u file pairings, two names each; one thread\n", pairings);
  double zzzz_cpu_ms = 0;
  for (const char* query : {"notes-4711.txt", "readme", "überblick-50", "rpt9", "zzzz"}) {
    std::vector<double> runs, cpu;
    name_search::NameSearch last;
    for (int r = 0; r < 7; ++r) {
      const quibra::base::CancellationToken cancel;
      const auto t0 = Clock::now();
      const double c0 = cpu_ms();
      auto result = name_search::search_file_names(session, query, 50, cancel);
      cpu.push_back(cpu_ms() - c0);
      runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (result) last = *result;
    }
    const double ms = median_ms(runs);
    if (std::string_view(query) == "zzzz") zzzz_cpu_ms = median_ms(cpu);
    std::printf("%-16s median %7.1f ms wall, %7.1f ms processor  (%zu shown, %zu more)\n", query, ms,
                median_ms(cpu), last.matches.size(), last.more);
  }
  // A cancel from another thread, seen at the next 4096th pairing: the
  // processor time the search spends after the flag is set, read on its own
  // clock, in pairings at the pace of a full search for the same query.
  std::vector<double> after_wall, after_pairings;
  const double zzzz_ns_per_pairing = zzzz_cpu_ms * 1e6 / pairings;
  for (int r = 0; r < 7; ++r) {
    const quibra::base::CancellationToken cancel;
    Clock::time_point ended;
    double ended_cpu = 0;
    std::thread search([&] {
      (void)name_search::search_file_names(session, "zzzz", 50, cancel);
      ended_cpu = cpu_ms();
      ended = Clock::now();
    });
    clockid_t clock{};
    pthread_getcpuclockid(search.native_handle(), &clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timespec at{};
    clock_gettime(clock, &at);
    const auto set = Clock::now();
    cancel.cancel();
    search.join();
    const double set_cpu = double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
    after_wall.push_back(std::chrono::duration<double, std::milli>(ended - set).count());
    after_pairings.push_back((ended_cpu - set_cpu) * 1e6 / zzzz_ns_per_pairing);
  }
  std::sort(after_pairings.begin(), after_pairings.end());
  std::printf("after a cancel: median %.3f ms wall; processor time of %.0f pairings at the median, %.0f at most\n",
              median_ms(after_wall), after_pairings[after_pairings.size() / 2], after_pairings.back());
  return 0;
}
