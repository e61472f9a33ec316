// Replace All over loaded files on the real root view of the test platform
// with the real coordinator: FILES pairs of MB-megabyte files, each left
// file holding one "alpha" per line (10,000 lines of 500 bytes a file at 5
// MB), all open inline in the active compare tab. Times every pass of the
// interface thread (the loop run until idle: the frames asked for, back to
// back, with what ran around them) and every frame on its own, from the
// press to the notice, then to the publication of every edited file, and
// `sed -i 's/alpha/beta/g'` on copies of the same files in the same run.
//   replace_all [FILES] [MB]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "base/invariant.h"
#include "bench/replace_bench.h"
#include "ui/compare_view/aligned_view.h"

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20;
  const int mb = argc > 2 ? std::atoi(argv[2]) : 5;
  // 500-byte lines.
  ui::bench_support::ReplaceBench b(files, size_t(mb) * 1'000'000 / 500, 500, "f{:02}.txt");
  ui::bench_support::ShellWindow& w = b.w;
  ui::UiRoot& r = b.r();
  const uint64_t matches = b.matches;
  const auto until = [&](const std::function<bool()>& done) { return b.until(done); };
  if (!b.open_tab()) {
    fmt::print(stderr, "the comparison never got ready\n");
    return 1;
  }
  const app::TabId tab = b.tab;
  std::vector<core::model::FileAlignId> pairs;
  {
    const ui::ReadyCompare ready = *r.ready_compare(tab);
    for (uint32_t i = 0; i < ready.session->file_aligns.size(); ++i)
      if (ready.session->file_align(core::model::FileAlignId{i}).sides[0]) pairs.push_back(core::model::FileAlignId{i});
  }
  for (core::model::FileAlignId p : pairs)
    if (!r.compare_tabs.at(tab).stage.aligned.is_expanded(p)) r.aligned_toggle_pair(tab, p);
  if (!until([&] {
        const auto ready = r.ready_compare(tab);
        return ready && std::ranges::all_of(pairs, [&](auto p) {
                 const auto c = ui::aligned_view::pair_render_context(*ready, p);
                 return c && c->rich;
               });
      })) {
    fmt::print(stderr, "the pairs never opened\n");
    return 1;
  }
  r.find_request = 1;
  r.refresh();
  w.platform.run_until_idle();
  r.find_input.set_text("alpha");
  r.replace_input.set_text("beta");
  auto& search = r.compare_tabs.at(tab).stage.aligned.search;
  if (!until([&] { return search.compiled() && !search.pending_bytes() && search.total_hits() > 0; })) {
    fmt::print(stderr, "the loaded files were never searched\n");
    return 1;
  }

  std::vector<core::rope::FileContentRevision> before;
  for (core::model::FileAlignId p : pairs)
    before.push_back(r.ready_compare(tab)->snapshot->content(core::model::SideId{0},
                                                             *r.ready_compare(tab)->session->file_align(p).sides[0])
                         ->revision);
  // Each frame's own time, as well as each pass's: a pass of the test
  // platform's loop draws every frame asked for back to back, where the real
  // loop draws one a tick and handles input between them.
  QUIBRA_INVARIANT(w.platform.windows().size() == 1, "the benchmark draws one window");
  std::vector<double> frames;
  // Beside each frame's time on the clock, the processor time the interface
  // thread spent in it: under load the thread waits for a core in the middle
  // of a frame, which the clock counts and the thread's own time does not.
  std::vector<double> frame_cpu;
  std::vector<std::string> long_frames;
  const auto thread_ms = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  };
  // How long the thread has sat runnable waiting for a core (the kernel's
  // schedstat). What a long frame spends neither on the processor nor
  // there is the thread asleep (a lock) or, in a virtual machine, its core
  // taken by the host (steal).
  const auto queued_ms = [] {
    std::ifstream in("/proc/thread-self/schedstat");
    uint64_t run = 0, wait = 0;
    in >> run >> wait;
    return double(wait) / 1e6;
  };
  // Times the thread went to sleep (a lock, a wait): none in a long frame
  // with little queueing leaves the host (steal) as what took the time.
  const auto sleeps = [] {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
  };
  // The machine's steal time in clock ticks (all cores), from /proc/stat.
  const auto steal_ticks = [] {
    std::ifstream in("/proc/stat");
    std::string cpu;
    uint64_t v[8] = {};
    in >> cpu;
    for (uint64_t& x : v) in >> x;
    return v[7];
  };
  bool timing_frames = false;
  // Within the current pass: its frames' count and time, and the longest
  // stretch between two draws (the tasks the loop ran there, and refresh).
  int pass_frames = 0;
  double pass_frame_ms = 0, pass_gap_ms = 0, pass_gap_cpu = 0, last_draw_end_cpu = 0;
  Clock::time_point last_draw_end, pass_gap_from;
  const auto timed_from = Clock::now();
  toolkit::Window& window = r.window();
  w.platform.windows().front()->on_frame([&](toolkit::Scene& scene) {
    const double q0 = timing_frames ? queued_ms() : 0;
    const long s0 = timing_frames ? sleeps() : 0;
    const auto t0 = Clock::now();
    const double c0 = thread_ms();
    window.draw(scene);
    if (!timing_frames) return;
    const auto t1 = Clock::now();
    const double cpu = thread_ms() - c0, queued = queued_ms() - q0;
    const long slept = sleeps() - s0;
    frames.push_back(ms(t1 - t0));
    ++pass_frames;
    pass_frame_ms += frames.back();
    if (ms(t0 - last_draw_end) > pass_gap_ms) {
      pass_gap_ms = ms(t0 - last_draw_end);
      pass_gap_cpu = c0 - last_draw_end_cpu;
      pass_gap_from = last_draw_end;
    }
    last_draw_end = t1;
    last_draw_end_cpu = c0 + cpu;
    frame_cpu.push_back(cpu);
    // The steady clock's own reading too, to pick the frame out of a profile
    // recorded on the same clock (perf record -k CLOCK_MONOTONIC).
    if (frames.back() > 16 || frame_cpu.back() > 16)
      long_frames.push_back(
          fmt::format("{:.1f} ms ({:.1f} ms on the thread, {:.1f} ms waiting for a core, asleep {} times) at {:.0f} ms "
                      "(clock {:.6f} s)",
                      frames.back(), cpu, queued, slept, ms(t0 - timed_from),
                      std::chrono::duration<double>(t0.time_since_epoch()).count()));
  });
  const size_t logged = w.shell->get().log.entries().size();
  std::vector<double> passes;
  // Until the notice: the Replace All's own passes; after it, the passes
  // that draw the published edits.
  std::vector<double> own;
  // The long passes, with when they began and what had happened by then.
  std::vector<std::string> long_passes;
  const auto start = Clock::now();
  double told = -1, published = -1;
  const auto pass = [&](const std::function<void()>& f) {
    const auto t0 = Clock::now();
    pass_frames = 0;
    pass_frame_ms = pass_gap_ms = pass_gap_cpu = 0;
    last_draw_end = t0;
    last_draw_end_cpu = thread_ms();
    f();
    if (ms(Clock::now() - last_draw_end) > pass_gap_ms) {
      pass_gap_ms = ms(Clock::now() - last_draw_end);
      pass_gap_cpu = thread_ms() - last_draw_end_cpu;
      pass_gap_from = last_draw_end;
    }
    passes.push_back(ms(Clock::now() - t0));
    if (told < 0) own.push_back(passes.back());
    if (passes.back() > 16)
      long_passes.push_back(fmt::format("{:.1f} ms at {:.0f} ms ({}): {} frames, {:.1f} ms in them, longest stretch "
                                        "without drawing {:.1f} ms ({:.1f} ms on the thread, from clock {:.6f} s)",
                                        passes.back(), ms(t0 - start),
                                        published >= 0 ? "published" : told >= 0 ? "told" : "before the notice",
                                        pass_frames, pass_frame_ms, pass_gap_ms, pass_gap_cpu,
                                        std::chrono::duration<double>(pass_gap_from.time_since_epoch()).count()));
  };
  const uint64_t steal0 = steal_ticks();
  timing_frames = true;
  pass([&] { r.replace_all_now(tab, 0); });
  while (published < 0 && Clock::now() - start < std::chrono::minutes(10)) {
    pass([&] {
      r.refresh();
      w.platform.run_until_idle();
    });
    if (told < 0 && w.shell->get().log.entries().size() > logged) told = ms(Clock::now() - start);
    if (told >= 0) {
      const auto ready = r.ready_compare(tab);
      bool all = ready.has_value();
      for (size_t i = 0; all && i < pairs.size(); ++i) {
        const auto c = ready->snapshot->content(core::model::SideId{0}, *ready->session->file_align(pairs[i]).sides[0]);
        all = c && c->revision != before[i];
      }
      if (all) published = ms(Clock::now() - start);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Then the passes that draw every edited pair at its new revision.
  double drawn = -1;
  const auto all_drawn = [&] {
    const auto ready = r.ready_compare(tab);
    if (!ready) return false;
    for (core::model::FileAlignId p : pairs) {
      const auto c = ready->snapshot->content(core::model::SideId{0}, *ready->session->file_align(p).sides[0]);
      const auto* v = r.compare_tabs.at(tab).stage.aligned.pair_view(p);
      if (!c || !v || v->inputs.revisions[0] != c->revision) return false;
    }
    return true;
  };
  while (published >= 0 && !all_drawn() && Clock::now() - start < std::chrono::minutes(10)) {
    pass([&] {
      r.refresh();
      w.platform.run_until_idle();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (all_drawn()) drawn = ms(Clock::now() - start);
  timing_frames = false;
  const double steal_s = double(steal_ticks() - steal0) / double(::sysconf(_SC_CLK_TCK));
  const double run_s = ms(Clock::now() - start) / 1e3;
  const std::string message = w.shell->get().log.entries().size() > logged ? *w.shell->get().log.entries()[logged].text : std::string();

  std::ranges::sort(passes);
  std::ranges::sort(own);
  const auto at = [&](double q) { return passes.empty() ? 0.0 : passes[size_t(q * double(passes.size() - 1))]; };

  int sed = 0;
  const double sed_ms = b.sed(sed);

  fmt::print("files {} x {} MB, {} matches: \"{}\"\n", files, mb, matches, message);
  fmt::print("interface passes {}: p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms, over 16 ms: {}\n", passes.size(),
             at(0.5), at(0.99), passes.empty() ? 0.0 : passes.back(),
             std::ranges::count_if(passes, [](double p) { return p > 16; }));
  std::ranges::sort(frames);
  const auto frame_at = [&](double q) { return frames.empty() ? 0.0 : frames[size_t(q * double(frames.size() - 1))]; };
  fmt::print("frames drawn {}: p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms, over 16 ms: {}\n", frames.size(),
             frame_at(0.5), frame_at(0.99), frames.empty() ? 0.0 : frames.back(),
             std::ranges::count_if(frames, [](double f) { return f > 16; }));
  std::ranges::sort(frame_cpu);
  const auto cpu_at = [&](double q) {
    return frame_cpu.empty() ? 0.0 : frame_cpu[size_t(q * double(frame_cpu.size() - 1))];
  };
  fmt::print("frames on the interface thread's processor time: p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms, over 16 ms: {}\n",
             cpu_at(0.5), cpu_at(0.99), frame_cpu.empty() ? 0.0 : frame_cpu.back(),
             std::ranges::count_if(frame_cpu, [](double f) { return f > 16; }));
  fmt::print("of them until the notice {}: p50 {:.2f} ms, max {:.2f} ms\n", own.size(),
             own.empty() ? 0.0 : own[own.size() / 2], own.empty() ? 0.0 : own.back());
  fmt::print("told after {:.0f} ms, every file published after {:.0f} ms, drawn after {:.0f} ms; sed -i {:.0f} ms (exit {})\n",
             told, published, drawn, sed_ms, sed);
  fmt::print("steal (the host running others on this machine's cores) over the {:.2f} s: {:.2f} core-seconds\n", run_s,
             steal_s);
  for (const std::string& l : long_passes) fmt::print("  a pass of {}\n", l);
  for (const std::string& l : long_frames) fmt::print("  a frame of {}\n", l);
  w.close();
  return told < 0 ? 1 : 0;
}
