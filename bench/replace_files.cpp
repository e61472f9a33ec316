// Replace All written directly to disk, on the real root view of the test
// platform with the real coordinator, search in all files and replace job:
// FILES left files of MB megabytes in all, each line of 1 KiB holding one
// "alpha", none open; the right files hold none. Times every pass of the
// interface thread (a frame with what the loop ran around it) from the
// confirming press to the job's notice, the job's wall time, and
// `sed -i 's/alpha/beta/g'` on copies of the same files in the same run.
//   replace_files [FILES] [MB]
#include <time.h>

#include "bench/replace_bench.h"
#include "ui/editing/multi_search.h"

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int mb = argc > 2 ? std::atoi(argv[2]) : 100;
  // Lines of 1 KiB.
  ui::bench_support::ReplaceBench b(files, std::max<size_t>(1, size_t(mb) * 1'000'000 / size_t(files) / 1024), 1024,
                                    "f{:04}.txt");
  ui::bench_support::ShellWindow& w = b.w;
  ui::UiRoot& r = b.r();
  const uint64_t matches = b.matches;
  const auto step = [&] {
    r.refresh();
    w.platform.run_until_idle();
  };
  const auto until = [&](const std::function<bool()>& done) { return b.until(done); };
  if (!b.open_tab()) {
    fmt::print(stderr, "the comparison never got ready\n");
    return 1;
  }
  const app::TabId tab = b.tab;
  r.find_request = 1;
  step();
  r.find_input.set_text("alpha");
  r.replace_input.set_text("beta");
  step();
  // The search in all files: settled on the virtual clock, then to its end.
  ui::CompareTabState& s = r.compare_tabs.at(tab);
  if (!until([&] {
        if (!s.multi_search || s.multi_search->scan.progress().state == 0) {
          w.platform.advance_clock(ui::multi_search::kSettle);
          return false;
        }
        return s.multi_search->cursor == s.multi_search->scan.results_from(0).size() &&
               s.stage.aligned.found_files().size() == size_t(files);
      })) {
    fmt::print(stderr, "the files were never counted\n");
    return 1;
  }
  r.replace_all(tab);
  step();
  if (!r.replace_all_plan || !r.replace_all_plan->writes_files) {
    fmt::print(stderr, "no direct write planned\n");
    return 1;
  }

  const size_t logged = w.shell->get().log.entries().size();
  const view::stage::AlignedStage& stage = s.stage.aligned;
  const uint64_t projections = stage.projections, taken = stage.taken_over;
  std::vector<double> passes;
  const auto start = Clock::now();
  r.replace_all_confirmed();
  const double confirm = ms(Clock::now() - start);
  // The thread's own CPU time beside the wall time: on a shared machine a
  // pass also waits for a processor.
  std::vector<double> cpu;
  const auto thread_cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  // The passes that took a new snapshot's rows (projected or kept), and of
  // those and the others how many went over 4 ms of CPU.
  uint64_t with_snapshot = 0, over_with = 0, over_without = 0;
  while (r.replace_job && Clock::now() - start < std::chrono::minutes(10)) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu();
    const uint64_t rows_before = stage.projections + stage.taken_over;
    step();
    passes.push_back(ms(Clock::now() - t0));
    cpu.push_back(thread_cpu() - c0);
    const bool took = stage.projections + stage.taken_over != rows_before;
    with_snapshot += took;
    if (cpu.back() > 4) ++(took ? over_with : over_without);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double wall = ms(Clock::now() - start);
  const uint64_t projected = stage.projections - projections, kept = stage.taken_over - taken;
  const std::string message = w.shell->get().log.entries().size() > logged ? *w.shell->get().log.entries().back().text : std::string();

  std::ranges::sort(passes);
  std::ranges::sort(cpu);
  const auto at = [&](double q) { return passes.empty() ? 0.0 : passes[size_t(q * double(passes.size() - 1))]; };
  const auto cpu_at = [&](double q) { return cpu.empty() ? 0.0 : cpu[size_t(q * double(cpu.size() - 1))]; };

  int sed = 0;
  const double sed_ms = b.sed(sed);

  fmt::print("files {} ({} MB in all), {} matches: \"{}\"\n", files, mb, matches, message);
  fmt::print("confirming pass {:.2f} ms (plan of the targets and the job's start)\n", confirm);
  fmt::print("interface passes while the job ran {}: p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms, over 4 ms: {}\n",
             passes.size(), at(0.5), at(0.99), passes.empty() ? 0.0 : passes.back(),
             std::ranges::count_if(passes, [](double p) { return p > 4; }));
  fmt::print("their CPU time on the interface thread: p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms, over 4 ms: {}\n",
             cpu_at(0.5), cpu_at(0.99), cpu.empty() ? 0.0 : cpu.back(),
             std::ranges::count_if(cpu, [](double p) { return p > 4; }));
  fmt::print("snapshots' rows during the job: {} projected, {} kept as they were\n", projected, kept);
  fmt::print("passes taking a snapshot's rows: {}; over 4 ms of CPU: {} of them, {} of the others\n", with_snapshot,
             over_with, over_without);
  fmt::print("direct write {:.0f} ms; sed -i {:.0f} ms (exit {}); ratio {:.2f}\n", wall, sed_ms, sed,
             sed_ms > 0 ? wall / sed_ms : 0.0);
  w.close();
  return message.empty() ? 1 : 0;
}
