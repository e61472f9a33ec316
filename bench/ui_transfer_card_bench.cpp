// The transfer dialog's card for an explorer paste of 256 files, drawn in a
// headless window: a frame with nothing changed (next to the same window
// without the card), and the frames drawn while the typed destination is
// planned again on a provider that pauses 50 ms in every metadata call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/shell_window.h"
#include "core/vfs/test_vfs.h"
#include "ui/transfers/state.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 256;

// The local disk, with a pause in every metadata call while `slow` holds.
class SlowFs final : public core::testing::FaultyFs {
 public:
  std::atomic<bool> slow{false};
  std::string debug_text() const override { return "SlowFs"; }
  base::IoResult<core::vfs::VfsMetadata> entry_metadata(const core::vfs::Path& p) const override {
    if (slow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return FaultyFs::entry_metadata(p);
  }
};

// 256 files to paste, and an empty folder to paste them into.
struct PasteCard {
  PasteCard() {
    src = w.dir / "src";
    fs::create_directories(src);
    fs::create_directories(w.dir / "into");
    for (int i = 0; i < kFiles; ++i) {
      fs::path p = src / ("file-" + std::to_string(i) + ".txt");
      std::ofstream(p) << "line " << i << "\n";
      paths.push_back(p);
    }
  }
  ~PasteCard() { w.close(); }

  void open() {
    TransferDialog d;
    d.tab = app::TabId{};
    d.explorer_job = ExplorerJob{.paths = paths, .provider = provider, .paste = true};
    d.existing = core::transfer::Existing::KeepBoth;
    d.destination_field.emplace();
    d.destination_field->input.set_text((w.dir / "into").string() + "/");
    w.r().open_transfer_dialog(std::move(d));
  }
  void frame() {
    w.r().refresh();
    w.platform.run_until_idle();
  }
  // Frames until the re-plan settles.
  void settle() {
    for (int i = 0; i < 100000 && w.r().transfer_typed_plan().pending; ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    frame();
  }

  bench_support::ShellWindow w;
  fs::path src;
  std::vector<fs::path> paths;
  std::shared_ptr<SlowFs> provider = std::make_shared<SlowFs>();
};

void BM_WindowFrameWithoutCard(benchmark::State& state) {
  PasteCard p;
  p.frame();
  for (auto _ : state) p.frame();
}
BENCHMARK(BM_WindowFrameWithoutCard)->Unit(benchmark::kMicrosecond);

void BM_PasteCardUnchangedFrame(benchmark::State& state) {
  PasteCard p;
  p.open();
  p.settle();
  if (!p.w.r().transfer_dialog) state.SkipWithError("the dialog did not open");
  for (auto _ : state) p.frame();
}
BENCHMARK(BM_PasteCardUnchangedFrame)->Unit(benchmark::kMicrosecond);

// Each iteration types a new destination on the slow provider and draws
// frames for 0.5 s of its re-plan; the counters are the frames' own times.
void BM_PasteCardFramesWhileSlowReplan(benchmark::State& state) {
  PasteCard p;
  p.open();
  p.settle();
  std::vector<double> frames;
  int n = 0;
  for (auto _ : state) {
    p.provider->slow = true;
    fs::path into = p.w.dir / ("into-" + std::to_string(n++));
    fs::create_directories(into);
    p.w.r().transfer_dialog->destination_field->input.set_text(into.string() + "/");
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < until) {
      const auto t0 = Clock::now();
      p.frame();
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    if (!p.w.r().transfer_typed_plan().pending) state.SkipWithError("the re-plan was not pending");
    state.PauseTiming();
    p.provider->slow = false;
    p.settle();
    state.ResumeTiming();
  }
  std::sort(frames.begin(), frames.end());
  state.counters["frames"] = double(frames.size());
  state.counters["median_ms"] = frames[frames.size() / 2];
  state.counters["p99_ms"] = frames[frames.size() * 99 / 100];
  state.counters["max_ms"] = frames.back();
}
BENCHMARK(BM_PasteCardFramesWhileSlowReplan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
