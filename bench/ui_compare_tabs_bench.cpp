// The frame's compare-tab steps (rebind, retired pairs, auto-open, pending
// records, matching-folder collapse, side swaps) for a window of 50 compare
// tabs over one comparison of 100,000 file pairs with nothing changed, and
// one carry resolved in that comparison. Real root view on the toolkit's
// test platform; the session is built in memory and published once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/compare/align.h"
#include "core/session/handle.h"
#include "fmt/format.h"
#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_tabs/open_in_tab.h"
#include "ui/compare_tabs/session_model.h"
#include "bench/shell_window.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::coordinator::snapshot::LoadProgress;
using core::coordinator::snapshot::SessionSnapshot;
using namespace core::model;

// 100 folders of 1,000 files each, names in byte order on both sides.
std::shared_ptr<const Session> hundred_thousand() {
  // Built on the first call and kept for the rest of the process, so the three benchmarks, and
  // each repeated setup of one, share a single comparison and pay for its 100,000 pairs once.
  static const auto session = [] {
    auto s = std::make_shared<Session>();
    // The root takes index 0 in both sides' folder lists and in the pair list. Ids here are
    // positions in those lists, so the order of the pushes decides them.
    for (auto& side : s->sides) side.folders.push_back(FolderStat{});
    for (auto& index : s->folder_align_of) index.push_back(FolderAlignId(0));
    FolderAlign root;
    root.sides = {FolderId(0), FolderId(0)};
    s->folder_aligns.push_back(root);
    for (int d = 0; d < 100; ++d) {
      // The size before the push is the id the folder is about to get: with the root at 0, "dir
      // 073" becomes folder pair 74.
      const FolderAlignId folder(uint32_t(s->folder_aligns.size()));
      FolderAlign fa;
      fa.id = folder;
      fa.parent = FolderAlignId(0);
      for (uint32_t side = 0; side < 2; ++side) {
        auto& t = s->sides[side];
        FolderStat f;
        f.id = FolderId(uint32_t(t.folders.size()));
        f.parent = FolderId(0);
        f.name = fmt::format("dir {:03}", d);
        t.folders.mut(0).folders.push_back(f.id);
        t.folders.push_back(f);
        fa.sides[side] = f.id;
        s->folder_align_of[side].push_back(folder);
      }
      s->folder_aligns.mut(0).folders.push_back(folder);
      s->folder_aligns.push_back(fa);
      for (int k = 0; k < 1000; ++k) {
        // Files have no root entry, so a pair's id is d * 1000 + k: "dir 073/file 0815.txt" is
        // pair 73,815.
        const FileAlignId id(uint32_t(s->file_aligns.size()));
        FileAlign pair;
        pair.id = id;
        pair.parent = folder;
        for (uint32_t side = 0; side < 2; ++side) {
          auto& t = s->sides[side];
          FileStat f;
          f.id = FileId(uint32_t(t.files.size()));
          f.parent = *fa.sides[side];
          f.name = fmt::format("file {:04}.txt", k);
          t.folders.mut(f.parent->index()).files.push_back(f.id);
          t.files.push_back(f);
          pair.sides[side] = f.id;
          s->file_align_of[side].push_back(id);
        }
        // The folder's own pair has to be in the list before this loop, because its files are
        // added through its index.
        s->folder_aligns.mut(folder.index()).files.push_back(id);
        s->file_aligns.push_back(pair);
      }
    }
    return std::shared_ptr<const Session>(std::move(s));
  }();
  return session;
}

// All 50 tabs share one SessionModel over one handle, whose snapshot is filled by hand instead of
// by a scan.
struct Window50 : bench_support::ShellWindow {
  Window50() {

    auto session = hundred_thousand();
    SessionSnapshot snap = SessionSnapshot::initial();
    auto statuses = std::make_shared<core::align::SessionStatuses>(core::align::compute_statuses_with_overrides(*session, {}));
    snap.load.value = LoadProgress::Ready{session, statuses};
    snap.scan_done = true;
    snap.generation = 1;
    auto shared = core::coordinator::handle::SessionShared::fresh();
    // The snapshot is stored complete before the model is made over this handle. Nothing here
    // stores another, so the timed passes meet the same generation.
    shared.snapshot->store(std::move(snap));
    auto [tx, rx] = base::bounded<core::coordinator::handle::SessionCmd>(256);
    // Keeps the receiving end of the command channel for as long as the fixture lives; nothing
    // here reads from it.
    commands.emplace(std::move(rx));
    handle = std::shared_ptr(core::coordinator::handle::SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
    auto model = SessionModel::create(handle, {dir / "l", dir / "r"}, {}, 1);
    UiRoot& r = root->get();
    for (int i = 0; i < 50; ++i) {
      app::QuibraURI link{app::QuibraURI::Compare{dir / "l", dir / "r"}};
      app::TabId tab = r.state.add_tab(link, app::SessionContext::from_uri(link));
      CompareTabState s = CompareTabState::create(model, {}, "", std::nullopt, false, false);
      // Expands a different pair in each tab, spread over the list: i = 1 gives pair 1,999 (dir
      // 001, file 0999) and i = 49 gives 97,951, still below 100,000.
      s.stage.aligned.toggle_expanded(FileAlignId(uint32_t(i * 1999)));
      r.compare_tabs.insert_or_assign(tab, std::move(s));
      tabs.push_back(tab);
    }
    // The first pass does the work of a new snapshot; the timed ones idle.
    r.follow_compare_tabs();
  }
  // The tab states go first, while the window is still open. The handle and the receiver outlast
  // both steps, since members are destroyed only after this body.
  ~Window50() {
    root->get().compare_tabs.clear();
    close();
  }
  std::shared_ptr<SessionHandle> handle;
  std::optional<base::Receiver<core::coordinator::handle::SessionCmd>> commands;
  std::vector<app::TabId> tabs;
};

// Reports the p99 of the iterations beside the mean.
template <class F>
void timed(benchmark::State& state, F step) {
  // The push_back lies outside the sample it stores but inside the benchmark loop, so it counts
  // towards the mean and not towards the p99.
  std::vector<double> us;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    step();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  // The index rounds down: 1,000 samples give us[990], the tenth largest.
  if (!us.empty()) state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_CompareTabStepsIdle50Tabs(benchmark::State& state) {
  Window50 w;
  UiRoot& r = w.root->get();
  timed(state, [&] { r.follow_compare_tabs(); });
}
BENCHMARK(BM_CompareTabStepsIdle50Tabs)->Unit(benchmark::kMicrosecond);

void BM_CarryResolves(benchmark::State& state) {
  Window50 w;
  UiRoot& r = w.root->get();
  // The fixture gives its 50 tabs equal links, so a link read from one of them also fits the tab
  // that receives the carry.
  const app::QuibraURI link = r.state.tabs().tabs()[1].link;
  app::TabId tab = w.tabs[7];
  timed(state, [&] {
    // A resolved carry leaves the map, so each iteration puts in a new one; that insertion is part
    // of the measured time.
    r.pending_carries[tab] = PendingCarry{link, "dir 073/file 0815.txt", 1};
    r.follow_compare_tabs();
  });
  if (r.pending_carries.contains(tab)) state.SkipWithError("the carry did not resolve");
}
BENCHMARK(BM_CarryResolves)->Unit(benchmark::kMicrosecond);

// The path look-up alone, without a window or a pass, to set against the time of BM_CarryResolves.
void BM_CarryLookUp(benchmark::State& state) {
  auto session = hundred_thousand();
  timed(state, [&] { benchmark::DoNotOptimize(compare_carry::align_at(*session, "dir 073/file 0815.txt")); });
}
BENCHMARK(BM_CarryLookUp)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
