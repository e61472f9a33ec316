// The workbench recording's two costs on the interface thread: an autosave
// pass that finds nothing changed, over 10 windows of 10 comparisons, and the
// launch restore's block with 20 recorded terminals whose hosts are gone
// (no socket at all, and a socket nobody listens on). Real shell and root
// views on the toolkit's test platform, in a fresh profile folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/shell_window.h"
#include "bench/timed.h"
#include "ipc/endpoint.h"
#include "ipc/stream.h"
#include "ui/shell/workbench_recording.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;

using bench_support::timed;

void add_comparisons(UiRoot& root, const fs::path& dir, int window, int count) {
  for (int i = 0; i < count; ++i) {
    fs::path l = dir / fmt::format("w{}l{}", window, i), r = dir / fmt::format("w{}r{}", window, i);
    fs::create_directories(l);
    fs::create_directories(r);
    app::QuibraURI link{app::QuibraURI::Compare{l, r}};
    root.state.add_tab(link, app::SessionContext::from_uri(link));
  }
}

void BM_AutosaveUnchanged10x10(benchmark::State& state) {
  bench_support::ShellWindow w;
  std::vector<toolkit::Entity<UiRoot>> more;
  add_comparisons(w.r(), w.dir, 0, 10);
  for (int i = 1; i < 10; ++i) {
    auto root = app_shell::open_workbench(*w.application, *w.shell, {});
    if (!root) return state.SkipWithError("no window");
    add_comparisons(root->get(), w.dir, i, 10);
    more.push_back(*root);
  }
  w.platform.run_until_idle();
  shell::autosave_workbench(w.shell->get());  // the one that writes
  const uint64_t writes = w.shell->get().workbench_writes;
  timed(state, [&] { shell::autosave_workbench(w.shell->get()); });
  if (w.shell->get().workbench_writes != writes) state.SkipWithError("an unchanged pass wrote");
  if (!w.shell->get().last_workbench || w.shell->get().last_workbench->tab_count() != 100)
    state.SkipWithError("the record does not hold 100 tabs");
  more.clear();
}
BENCHMARK(BM_AutosaveUnchanged10x10)->Unit(benchmark::kMicrosecond);

// arg 0: no socket at the hosts' endpoints; 1: a socket file nobody listens on.
void BM_LaunchRestoreGoneTerminals20(benchmark::State& state) {
  bench_support::ShellWindow w;
  ::setenv("XDG_RUNTIME_DIR", (w.dir / "run").c_str(), 1);
  std::string terminals;
  for (int i = 0; i < 20; ++i) {
    std::string id = fmt::format("{:016x}", 0xabc000 + i);
    terminals += fmt::format(R"({}{{"id": "{}", "key": "{}"}})", i ? ", " : "", id, std::string(32, 'a'));
    if (state.range(0) == 1) {
      auto endpoint = ipc::endpoint::Endpoint::for_scope("term-" + id);
      if (!endpoint) return state.SkipWithError("no endpoint");
      auto addr = ipc::unix_address(endpoint->socket_path);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      bool bound = addr && ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
      ::close(fd);  // the file stays behind its closed listener
      if (!bound) return state.SkipWithError("no stale socket");
    }
  }
  const std::string record = fmt::format(
      R"({{"version": 2, "written_by": "quit", "written_at": "2026-12-17T10:00:00Z", "windows": [{{"panel": {{"terminals": [{}]}}}}]}})",
      terminals);
  const fs::path path = w.dir / "workbench.json";
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(path) << record;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    w.r().restore_on_launch();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  if (fs::exists(path)) state.SkipWithError("the record was not read");
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}
BENCHMARK(BM_LaunchRestoreGoneTerminals20)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
