// A storm of 50,000 files created by a child process in one folder an
// explorer panel lists and watches over real inotify. Reports the longest
// update of the panel's event task (wall and processor time), the events and updates it took, how often
// the folder was listed from the storm's start, the files of the last
// listing, and the storm's length from the child's start to the panel
// showing every file.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bench/shell_window.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/test_vfs.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/watch.h"
#include "view/explorer.h"

extern char** environ;

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr size_t kFiles = 50'000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The local disk with its real watches, counting the reads of one folder.
class CountingDisk final : public core::testing::FaultyFs {
 public:
  explicit CountingDisk(fs::path counted) : counted_(std::move(counted)) {}
  base::IoResult<std::vector<base::IoResult<core::vfs::VfsEntry>>> read_dir(const core::vfs::Path& p) const override {
    if (p == counted_) ++reads;
    return FaultyFs::read_dir(p);
  }
  core::vfs::WatchGuardBox watch_folder(const core::vfs::Path& p, core::SideId side,
                                        const core::FsEventSender& sender) const override {
    return local->watch_folder(p, side, sender);
  }
  mutable std::atomic<int> reads{0};
  core::vfs::SharedVfs local = core::vfs::LocalFs::arc();

 private:
  fs::path counted_;
};

struct Storm : bench_support::ShellWindow {
  Storm() {
    folder = dir / "storm";
    fs::create_directories(folder);
    const app::QuibraURI link{app::QuibraURI::Explore{folder, std::nullopt}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    until([&] { return panel() && settled() && watches().watches_pending.empty(); });
    // From here on the panel reads and watches through the counting disk.
    disk = std::make_shared<CountingDisk>(folder);
    watches().folder_watches.clear();
    panel()->vfs = disk;
    r().reconcile_explorer_watchers(tab, 0);
    until([&] { return !watches().folder_watches.empty(); });
  }
  ExplorerPanel* panel() {
    auto it = r().explorer_tabs.find(tab);
    return it == r().explorer_tabs.end() || !it->second.panels[0] ? nullptr : &*it->second.panels[0];
  }
  view::explorer::ExplorerPanel& model() { return *panel()->panel; }
  ExplorerWatches& watches() { return panel()->listings->watches; }
  bool settled() {
    const auto& m = model();
    return m.list_states[m.root.index()].kind == view::explorer::ListState::Kind::Listed &&
           panel()->listing_in_flight.empty() && panel()->listings->merges.empty();
  }
  void turn() {
    r().refresh();
    platform.run_until_idle();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!done() && Clock::now() < deadline) turn();
  }

  fs::path folder;
  app::TabId tab{0};
  std::shared_ptr<CountingDisk> disk;
};

pid_t spawn_creator(const fs::path& folder) {
  const std::string script = "cd \"$0\" && seq -f 'file-%05g.txt' " + std::to_string(kFiles) + " | xargs touch";
  std::vector<std::string> args{"/bin/sh", "-c", script, folder.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void BM_ExplorerWatchStorm50k(benchmark::State& state) {
  double longest = 0, longest_cpu = 0, storm_ms = 0;
  size_t updates = 0, events = 0, reads = 0, shown = 0;
  for (auto _ : state) {
    Storm s;
    explorer_watch::update_timed = [&](Clock::duration took, std::chrono::nanoseconds cpu, size_t taken) {
      longest = std::max(longest, ms(took));
      longest_cpu = std::max(longest_cpu, ms(cpu));
      ++updates;
      events += taken;
    };
    const int before = s.disk->reads.load();
    const Clock::time_point start = Clock::now();
    const pid_t child = spawn_creator(s.folder);
    if (child < 0) {
      state.SkipWithError("cannot start the child");
      break;
    }
    bool exited = false;
    s.until([&] {
      if (!exited) {
        int status = 0;
        exited = ::waitpid(child, &status, WNOHANG) == child;
      }
      return exited && s.settled() && s.model().folder(s.model().root).files.size() == kFiles;
    });
    storm_ms = ms(Clock::now() - start);
    // Late events may still ask for a listing: a quiet second lets them.
    const Clock::time_point quiet = Clock::now() + std::chrono::seconds(1);
    s.until([&] { return Clock::now() > quiet && s.settled(); });
    explorer_watch::update_timed = nullptr;
    reads = size_t(s.disk->reads.load() - before);
    shown = s.model().folder(s.model().root).files.size();
  }
  state.counters["longest_update_ms"] = longest;
  state.counters["longest_update_cpu_ms"] = longest_cpu;
  state.counters["updates"] = double(updates);
  state.counters["events"] = double(events);
  state.counters["listings"] = double(reads);
  state.counters["files_shown"] = double(shown);
  state.counters["storm_ms"] = storm_ms;
  if (shown != kFiles) state.SkipWithError("the last listing lacks files");
}
BENCHMARK(BM_ExplorerWatchStorm50k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
