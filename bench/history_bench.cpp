// The session history's per-frame and per-tick costs: finding a remembered
// file 12 folders deep in a 100,000-file session (the frame asks every frame
// while a restore waits), an autosave tick over 50 unchanged compare tabs,
// and the blank tab's list of 100 entries drawn as a whole frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/history.h"
#include "bench/shell_window.h"
#include "bench/timed.h"
#include "core/session/handle.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/places/history_view.h"

namespace quibra::ui {
namespace {

using core::model::FileId;
using core::model::FileStat;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::FolderStat;
using core::model::Session;
using core::model::SessionSide;

// Children are kept in byte order, as a scan leaves them.
struct Builder {
  SessionSide& side;
  FolderId folder(FolderId parent, std::string name) {
    FolderId id(uint32_t(side.folders.size()));
    FolderStat f;
    f.id = id;
    f.parent = parent;
    f.name = std::move(name);
    side.folders.push_back(std::move(f));
    side.folder(parent).folders.push_back(id);
    return id;
  }
  void file(FolderId parent, std::string name) {
    FileId id(uint32_t(side.files.size()));
    FileStat f;
    f.id = id;
    f.parent = parent;
    f.name = std::move(name);
    side.files.push_back(std::move(f));
    side.folder(parent).files.push_back(id);
  }
  void sort() {
    side.folders.mut_each([&](FolderStat& f) {
      std::sort(f.files.begin(), f.files.end(),
                [&](FileId a, FileId b) { return side.file(a).name < side.file(b).name; });
    });
  }
};

// Twelve levels of 20 folders each along the path, 100,000 files: most in
// the folders off the path, 400 in each folder on it.
std::shared_ptr<Session> deep_session(std::string& path) {
  auto session = std::make_shared<Session>();
  for (int s = 0; s < 2; ++s) {
    SessionSide& side = session->sides[s];
    FolderStat root;
    side.folders.push_back(root);
    Builder b{side};
    FolderId at(0);
    path.clear();
    size_t files = 0;
    for (int depth = 0; depth < 12; ++depth) {
      FolderId next = at;
      for (int i = 0; i < 20; ++i) {
        FolderId f = b.folder(at, fmt::format("d{:02}-{:02}", depth, i));
        if (i == 7) next = f;
        for (int k = 0; k < 300; ++k, ++files) b.file(f, fmt::format("f{:04}.txt", k));
      }
      for (int k = 0; k < 100; ++k, ++files) b.file(at, fmt::format("g{:04}.txt", k));
      path += fmt::format("d{:02}-07/", depth);
      at = next;
    }
    while (files < 100'000) b.file(at, fmt::format("h{:06}.txt", files++));
    b.sort();
    session->folder_align_of[s].resize(side.folders.size(), FolderAlignId(0));
  }
  path += "h099999.txt";
  return session;
}

void BM_RestoreTargetDeep(benchmark::State& state) {
  std::string path;
  auto session = deep_session(path);
  app::stage_restore::StageRestore restore;
  restore.anchor.emplace();
  restore.anchor->file_rel_path.right = path;
  restore.anchor->file_rel_path.left = path + ".gone";
  bench_support::timed(state, [&] {
    auto target = history_view::restore_target(restore, *session);
    benchmark::DoNotOptimize(target);
  });
  state.counters["files"] = double(session->sides[0].files.size());
}
BENCHMARK(BM_RestoreTargetDeep)->Unit(benchmark::kMicrosecond);

// Fifty compare tabs over one loaded snapshot, each already remembered
// with its current view.
struct FiftyTabs : bench_support::ShellWindow {
  std::vector<base::Receiver<core::coordinator::handle::SessionCmd>> sinks;
  FiftyTabs() {
    std::string path;
    std::shared_ptr<const Session> session = deep_session(path);
    auto snapshot = core::coordinator::snapshot::SessionSnapshot::initial();
    snapshot.load.value = core::coordinator::snapshot::LoadProgress::Ready{session, nullptr};
    for (uint64_t i = 0; i < 50; ++i) {
      auto shared = core::coordinator::handle::SessionShared::fresh();
      shared.snapshot->store(snapshot);
      auto [tx, rx] = core::coordinator::handle::command_queue();
      sinks.push_back(std::move(rx));
      CompareTabState s;
      s.handle = std::shared_ptr(
          core::coordinator::handle::SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
      s.link_text = fmt::format("quibc://compare?left=%2Fl{}&right=%2Fr{}", i, i);
      r().compare_tabs.insert_or_assign(app::TabId{1000 + i}, std::move(s));
    }
    r().record_all_tabs_in_history();
  }
  ~FiftyTabs() {
    r().compare_tabs.clear();
    close();
  }
};

void BM_RefreshFiftyUnchangedTabs(benchmark::State& state) {
  FiftyTabs w;
  const auto before = std::filesystem::last_write_time(w.dir / "history.json");
  bench_support::timed(state, [&] { w.r().refresh_all_tabs_in_history(); });
  state.counters["written"] = std::filesystem::last_write_time(w.dir / "history.json") != before ? 1 : 0;
}
BENCHMARK(BM_RefreshFiftyUnchangedTabs)->Unit(benchmark::kMicrosecond);

// A history of 100 entries of every kind, with the error line.
void fill_history(bench_support::ShellWindow& w) {
  auto& history = *w.shell->get().history;
  for (int i = 99; i >= 0; --i) {
    const std::string link =
        i % 3 == 0   ? fmt::format("quibc://compare?left=%2Fhome%2Fu%2Fprojects%2Fleft-{}&right=%2Fsrv%2Fbackup%2Fright-{}", i, i)
        : i % 3 == 1 ? fmt::format("quibc://explore?left=%2Fdata%2Fset-{}", i)
                     : fmt::format("quibc://repo?path=%2Fsrc%2Frepo-{}", i);
    (void)history.record(link, {});
  }
  w.shell->get().history_error = "left path does not exist: /gone";
}

// The list's element as the blank tab builds it each frame.
void BM_HistoryListElement(benchmark::State& state) {
  bench_support::ShellWindow w;
  fill_history(w);
  UiRoot& r = w.r();
  bench_support::timed(state, [&] {
    auto list = r.session_history_list(true, r.window());
    benchmark::DoNotOptimize(list);
  });
}
BENCHMARK(BM_HistoryListElement)->Unit(benchmark::kMicrosecond);

// The blank tab's whole frame with that list: layout, paint, the chrome.
void BM_HistoryListFrame(benchmark::State& state) {
  bench_support::ShellWindow w;
  fill_history(w);
  UiRoot& r = w.r();
  bench_support::timed(state, [&] {
    r.refresh();
    w.platform.run_until_idle();
  });
}
BENCHMARK(BM_HistoryListFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui
BENCHMARK_MAIN();
