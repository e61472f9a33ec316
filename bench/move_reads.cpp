// Times the print's move pass alone: each run scans and pairs the two folders
// untimed, then runs detect_moves_eager with the process's user and system
// time and the wall clock taken around it. Prints one line a run and the
// medians.
//   move_reads LEFT RIGHT [RUNS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/compare/align.h"
#include "core/compare/outrider_eager.h"
#include "core/vfs/local_fs.h"

namespace {

using namespace quibra::core;

double cpu_ms(const rusage& u, bool user) {
  const timeval& t = user ? u.ru_utime : u.ru_stime;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: move_reads LEFT RIGHT [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
  auto filter = filter::FileFilter::compile({});
  if (!filter) return 3;
  const auto shared = std::make_shared<const filter::FileFilter>(std::move(*filter));
  std::vector<double> user, sys, wall;
  for (int run = 0; run < runs; ++run) {
    auto out = align::run_pioneer_paired({vfs::LocalFs::arc(), vfs::LocalFs::arc()}, vfs::Path(argv[1]),
                                         vfs::Path(argv[2]), shared, true, std::nullopt);
    if (!out) {
      std::fprintf(stderr, "move_reads: %s\n", out.error().message.c_str());
      return 3;
    }
    rusage a, b;
    getrusage(RUSAGE_SELF, &a);
    const auto t0 = std::chrono::steady_clock::now();
    const auto report = outrider::detect_moves_eager(*out, {}, quibra::base::CancellationToken());
    const auto t1 = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &b);
    user.push_back(cpu_ms(b, true) - cpu_ms(a, true));
    sys.push_back(cpu_ms(b, false) - cpu_ms(a, false));
    wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("run %d: %u moves, user %.1f ms, sys %.1f ms, wall %.1f ms\n", run, report.applied, user.back(),
                sys.back(), wall.back());
  }
  std::printf("median: user %.1f ms, sys %.1f ms, wall %.1f ms\n", median(user), median(sys), median(wall));
  return 0;
}
