// One folder of 100,000 files listed for an explorer panel through the local
// disk: the read and the preparation as the background task does them, then
// the merge in slices of the interface thread's 2 ms budget. Reports the
// largest slice, the slices' sum, request to fully merged, and `find` over
// the same folder in the same run for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/explorer_roots.h"
#include "core/vfs/local_fs.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/roots.h"
#include "view/explorer.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 100'000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Made once per process, removed at exit.
const fs::path& big_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quibra-explorer-listing-" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (int i = 0; i < kFiles; ++i) std::ofstream(d / ("file-" + std::to_string(i) + ".txt")) << "x";
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("quibra-explorer-listing-" + std::to_string(::getpid())), ec);
    });
    return d;
  }();
  return dir;
}

void BM_ExplorerListing100k(benchmark::State& state) {
  const fs::path& dir = big_folder();
  const auto vfs = core::vfs::LocalFs::arc();
  const auto meta = vfs->metadata(dir);
  const core::filter::FileFilter quiet = explorer_view::quiet_filter();
  std::atomic<bool> dropped{false};
  double largest = 0, sum = 0, total = 0, find_ms = 0;
  size_t slices = 0, runs = 0;
  for (auto _ : state) {
    view::explorer::ExplorerPanel panel(dir, *meta, core::filter::FileFilter::empty());
    panel.set_quiet_filter(quiet);
    const auto requests = panel.pending_requests();
    const Clock::time_point start = Clock::now();
    // The background task.
    explorer_view::ListingRead read = explorer_view::read_listing(*vfs, requests[0].path, panel.root_path, dropped);
    view::explorer::PreparedListing prepared = view::explorer::ExplorerPanel::prepare_listing(
        panel.root_path, requests[0].path, requests[0].serial, std::move(read.outcome), read.ignored, panel.filter,
        panel.quiet_filter);
    // The interface thread, one slice a frame.
    double run_sum = 0;
    for (;;) {
      const Clock::time_point s = Clock::now();
      const auto carry = panel.apply_prepared(
          requests[0].folder, prepared,
          view::explorer::MergeBudget{.entries = SIZE_MAX, .time = ExplorerListings::kFrameBudget});
      const double slice = ms(Clock::now() - s);
      largest = std::max(largest, slice);
      run_sum += slice;
      ++slices;
      if (carry) break;
    }
    total += ms(Clock::now() - start);
    sum += run_sum;
    ++runs;
    if (panel.folder(panel.root).files.size() != size_t(kFiles)) state.SkipWithError("not every file merged");

    const Clock::time_point f = Clock::now();
    const std::string command = "find '" + dir.string() + "' -maxdepth 1 -printf '%s %T@\\n' >/dev/null";
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    find_ms += ms(Clock::now() - f);
  }
  if (runs == 0) return;
  state.counters["largest_slice_ms"] = largest;
  state.counters["slices_sum_ms"] = sum / double(runs);
  state.counters["slices_per_listing"] = double(slices) / double(runs);
  state.counters["request_to_merged_ms"] = total / double(runs);
  state.counters["find_ms"] = find_ms / double(runs);
  state.counters["vs_find"] = total / find_ms;
}
BENCHMARK(BM_ExplorerListing100k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
