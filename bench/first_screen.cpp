// Times a comparison's first screen on the real root view of the recording
// platform with the real coordinator: from the frame that first shows the
// new tab to the first frame whose rows fill the compare view's body. Two
// files: content rows of their pair; two folders: header rows. Between,
// the stages a miss points at: the session's first Ready snapshot, the
// pair's first difference (its rich comparison in the snapshot) and the
// frame that built the pair view. One warm-up run, then RUNS runs, each in
// a fresh shell and profile; prints each run and the medians. Folders also
// report the snapshot that ends the scan. A run gives up after
// FIRST_SCREEN_LIMIT seconds (300) and prints its last frame's element dump
// to standard error.
//   first_screen LEFT RIGHT [RUNS] [--wrap]
#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "bench/shell_window.h"
#include "ui/compare_view/aligned_view.h"

namespace {

using namespace quibra;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Run {
  double ready = -1, difference = -1, view = -1, full = -1;
  double view_frame = -1;  // the interface thread's pass that built the pair view
  double view_frame_cpu = -1;  // its CPU time
  double cpu = -1;             // the interface thread's CPU time up to the full screen
  double scanned = -1;     // folders: the snapshot that ends the scan, after the first screen
  int frames = 0;
  size_t rows = 0;
};

// The rows the last frame laid out directly in the compare view's body,
// and whether they reach its bottom without a gap.
struct Filled {
  bool full = false;
  size_t rows = 0;
};

Filled body_rows(const toolkit::Window& window, bool text) {
  auto doc = base::json::parse(window.debug_dump_json());
  if (!doc) return {};
  std::string body;
  float body_top = 0, body_bottom = 0;
  struct Row {
    float top, bottom;
  };
  std::vector<Row> rows;
  // A folder pair's rows are header rows and the runs of matching items
  // between them.
  const auto counts = [&](std::string_view child) {
    return text ? child.starts_with("content-row-") : child.starts_with("aligned-row[") || child.starts_with("aligned-run[");
  };
  for (const auto& e : doc->find("elements")->items()) {
    const std::string path = e.find("path")->text();
    const float y = e.find("y")->as_f32().value_or(0), h = e.find("height")->as_f32().value_or(0);
    if (body.empty()) {
      if (path.ends_with("/aligned-body")) {
        body = path + "/";
        body_top = y;
        body_bottom = y + h;
      }
      continue;
    }
    if (!path.starts_with(body) || path.find('/', body.size()) != std::string::npos) continue;
    if (counts(std::string_view(path).substr(body.size()))) rows.push_back({y, y + h});
  }
  if (rows.empty() || body_bottom - body_top < 1) return {};
  std::ranges::sort(rows, {}, &Row::top);
  float reach = rows.front().top;
  for (const Row& r : rows) {
    if (r.top > reach + 0.5f) return {false, rows.size()};
    reach = std::max(reach, r.bottom);
  }
  // The first rows may sit below a header; the rest must reach the bottom.
  return {reach >= body_bottom - 0.5f && rows.front().top < body_top + (body_bottom - body_top) / 4, rows.size()};
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The thread's CPU time: the machine is shared, and a wall-clock stage
// also holds the time this thread waited for a core.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::optional<Run> one_run(const fs::path& left, const fs::path& right, bool wrap) {
  const bool text = fs::is_regular_file(left);
  ui::bench_support::ShellWindow shell(wrap ? R"({"editor": {"soft_wrap": true}})"
                                            : R"({"editor": {"soft_wrap": false}})");
  ui::UiRoot& r = shell.r();
  auto& window = static_cast<toolkit::TestWindow&>(r.window().platform_window());
  window.simulate_resize({1920, 1080}, 1);
  shell.platform.run_until_idle();

  app::QuibraURI link{app::QuibraURI::Compare{left, right}};
  const app::TabId tab = r.state.add_tab(link, app::SessionContext::from_uri(link));
  r.state.activate_tab(tab);
  r.refresh();

  Run run;
  double cpu = 0;  // of the passes only
  const Clock::time_point start = Clock::now();
  Clock::duration excluded{};  // the checks below, which a user's frame does not do
  int seen_frame = window.frame_count();
  std::optional<core::model::FileAlignId> pair;
  const Clock::time_point deadline = start + std::chrono::seconds(std::getenv("FIRST_SCREEN_LIMIT") ? std::atoi(std::getenv("FIRST_SCREEN_LIMIT")) : 300);
  // What the snapshot alone tells, looked at before and after every pass so
  // that a pass's frame is not counted in the stage it follows.
  const auto snapshot_stages = [&](double at) {
    auto it = r.compare_tabs.find(tab);
    if (it == r.compare_tabs.end()) return;
    std::optional<ui::ReadyCompare> ready = r.ready_compare(tab);
    if (!ready) return;
    if (run.ready < 0) run.ready = at;
    if (text && !pair && !it->second.stage.aligned.expanded().empty()) pair = it->second.stage.aligned.expanded().front();
    if (pair && run.difference < 0 && ui::aligned_view::pair_render_context(*ready, *pair)) run.difference = at;
  };
  const auto state_scanned = [](const ui::CompareTabState& s) { return s.handle && s.handle->snapshot()->scan_done; };
  while (Clock::now() < deadline) {
    Clock::time_point checks = Clock::now();
    if (run.difference < 0) snapshot_stages(ms(checks - start - excluded));
    excluded += Clock::now() - checks;
    const Clock::time_point pass = Clock::now();
    const double pass_cpu = thread_cpu_ms();
    shell.platform.run_until_idle();
    const Clock::duration pass_time = Clock::now() - pass;
    const double pass_cpu_time = thread_cpu_ms() - pass_cpu;
    cpu += pass_cpu_time;
    checks = Clock::now();
    const double at = ms(checks - start - excluded);
    const bool drew = window.frame_count() != seen_frame;
    seen_frame = window.frame_count();
    run.frames += drew;
    snapshot_stages(at);
    if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end() && run.ready >= 0) {
      if (pair && run.view < 0 && it->second.stage.aligned.pair_view(*pair)) {
        run.view = at;
        run.view_frame = ms(pass_time);
        run.view_frame_cpu = pass_cpu_time;
      }
      if (drew && run.full < 0 && (!text || run.view >= 0)) {
        const Filled f = body_rows(r.window(), text);
        if (f.full && run.full < 0) {
          run.full = at;
          run.cpu = cpu;
          run.rows = f.rows;
        }
      }
      if (run.full >= 0) {
        if (text) return run;
        if (state_scanned(it->second)) {
          run.scanned = at;
          return run;
        }
      }
    }
    excluded += Clock::now() - checks;
    if (!drew) {
      const Clock::time_point nap = Clock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      excluded += Clock::now() - nap - std::chrono::microseconds(50);  // oversleep only
    }
  }
  std::fprintf(stderr, "%s\n", r.window().debug_dump_json().c_str());
  return std::nullopt;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::ranges::sort(v);
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_screen LEFT RIGHT [RUNS] [--wrap]\n");
    return 2;
  }
  const fs::path left = argv[1], right = argv[2];
  const bool text = fs::is_regular_file(left);
  int runs = 7;
  bool wrap = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wrap") == 0)
      wrap = true;
    else
      runs = std::atoi(argv[i]);
  }
  std::vector<Run> all;
  for (int i = 0; i <= runs; ++i) {
    auto run = one_run(left, right, wrap);
    if (!run) {
      std::fprintf(stderr, "first_screen: no full first screen in time\n");
      return 1;
    }
    if (i == 0) continue;  // warm-up
    if (text)
      std::printf("run %d: ready %.1f ms, first difference %.1f ms, view built %.1f ms (its pass %.1f ms, CPU %.1f ms), "
                  "full screen %.1f ms (interface CPU %.1f ms), %d frames, %zu rows\n",
                  i, run->ready, run->difference, run->view, run->view_frame, run->view_frame_cpu, run->full, run->cpu,
                  run->frames, run->rows);
    else
      std::printf("run %d: ready %.1f ms, full screen %.1f ms (interface CPU %.1f ms), scan done %.1f ms, %d frames, "
                  "%zu rows\n",
                  i, run->ready, run->full, run->cpu, run->scanned, run->frames, run->rows);
    all.push_back(*run);
  }
  const auto med = [&](double Run::*field) {
    std::vector<double> v;
    for (const Run& r : all) v.push_back(r.*field);
    return median(v);
  };
  if (text)
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", wrap ? "soft wrap on" : "soft wrap off",
                med(&Run::ready), med(&Run::difference), med(&Run::view), med(&Run::view_frame),
                med(&Run::view_frame_cpu), med(&Run::full), med(&Run::cpu));
  else
    std::printf("| folders | %.1f | %.1f | %.1f | %.1f |\n", med(&Run::ready), med(&Run::full), med(&Run::cpu),
                med(&Run::scanned));
  return 0;
}
