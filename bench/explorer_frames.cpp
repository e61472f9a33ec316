// Every frame of an explorer tab over a folder of 100,000 files, in the
// processor time of the interface thread, on the recording platform (the
// real element build, layout and paint): from the root's change through the
// listing's merge, 150 eased line notches and 150 pixel deltas of the wheel,
// a jump of the bar to the end and back, and 50 frames of a resting hover.
// Prints the median, the 99th percentile and the largest frame of each
// stretch and of all, and the time from the root's change to fully listed.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "bench/shell_window.h"
#include "ui/explorer/listing.h"
#include "view/explorer.h"

namespace quibra::ui {
std::vector<std::string> file_names();
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 100'000;

}  // namespace

// Names of 8 to 40 characters with runs of digits, so that the natural
// order has numbers to compare.
std::vector<std::string> file_names() {
  std::mt19937 random(20261228);
  std::uniform_int_distribution<int> length(8, 40), letter(0, 25), digit(0, 9), kind(0, 3);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < size_t(kFiles)) {
    const int n = length(random);
    std::string name;
    while (int(name.size()) < n) name += kind(random) == 0 ? char('0' + digit(random)) : char('a' + letter(random));
    name += std::to_string(out.size() % 1000);
    if (seen.insert(name).second) out.push_back(std::move(name));
  }
  return out;
}

namespace {

struct Stretch {
  std::string name;
  std::vector<double> ms;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

struct Frames : bench_support::ShellWindow {
  Frames() {
    start = dir / "start";
    folder = dir / "many";
    fs::create_directories(start);
    fs::create_directories(folder);
    std::ofstream(start / "one.txt") << "x";
    for (const std::string& n : file_names()) std::ofstream(folder / n) << "x";
    const app::QuibraURI link{app::QuibraURI::Explore{start, std::nullopt}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    until([&] { return listed(1); });
    tw = platform.windows().front();
  }
  bool listed(size_t at_least) {
    auto it = r().explorer_tabs.find(tab);
    if (it == r().explorer_tabs.end() || !it->second.panels[0] || it->second.pending_roots[0]) return false;
    const ExplorerPanel& p = *it->second.panels[0];
    const auto& m = *p.panel;
    return m.list_states[m.cwd.index()].kind == view::explorer::ListState::Kind::Listed &&
           (!p.listings || p.listings->merges.empty()) && m.folder(m.cwd).files.size() >= at_least;
  }
  void until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!done() && Clock::now() < deadline) {
      r().refresh();
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // What the window drew since the last call, in milliseconds.
  std::vector<double> take() {
    std::vector<double> out;
    for (auto d : tw->frame_cpu) out.push_back(std::chrono::duration<double, std::milli>(d).count());
    tw->frame_cpu.clear();
    return out;
  }
  // Frames until nothing more is asked, the clock moving a frame's worth.
  void settle() {
    for (int i = 0; i < 120; ++i) {
      platform.run_until_idle();
      if (!tw->frame_requested()) {
        platform.advance_clock(std::chrono::milliseconds(16));
        platform.run_until_idle();
        if (!tw->frame_requested() && r().scroll_latch) break;
      }
    }
  }
  toolkit::Bounds tree() {
    auto doc = base::json::parse(r().window().debug_dump_json());
    for (const auto& e : doc->find("elements")->items())
      if (e.find("id")->text() == "explorer-tree" && e.find("index") && *e.find("index")->as_u64() == 0) {
        auto num = [&](const char* k) { return *e.find(k)->as_f32(); };
        return {{num("x"), num("y")}, {num("width"), num("height")}};
      }
    return {{0, 0}, {0, 0}};
  }
  void wheel(toolkit::Point at, toolkit::ScrollDelta::Unit unit, float y) {
    toolkit::ScrollWheelEvent e;
    e.position = at;
    e.delta = {unit, {0, y}};
    tw->simulate_input(e);
    settle();
  }

  fs::path start, folder;
  app::TabId tab{0};
  toolkit::TestWindow* tw = nullptr;
};

int run(bool trace) {
  Frames f;
  std::vector<Stretch> stretches;
  f.tw->time_frames = true;
  f.take();

  // The root's change, through the listing's merge.
  const Clock::time_point set = Clock::now();
  f.r().explorer_set_root(f.tab, 0, f.folder, std::nullopt);
  f.until([&] { return f.listed(size_t(kFiles)); });
  const double listed_ms = std::chrono::duration<double, std::milli>(Clock::now() - set).count();
  f.settle();
  stretches.push_back({"listing", f.take()});
  if (trace)
    for (size_t i = 0; i < stretches.back().ms.size(); ++i)
      if (stretches.back().ms[i] > 4) std::printf("listing frame %zu: %.3f ms\n", i, stretches.back().ms[i]);

  const toolkit::Bounds t = f.tree();
  const toolkit::Point at{t.origin.x + t.size.width / 3, t.origin.y + t.size.height / 2};
  f.tw->simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  f.settle();
  f.take();

  for (int i = 0; i < 150; ++i) f.wheel(at, toolkit::ScrollDelta::Unit::Lines, -1);
  stretches.push_back({"line notches", f.take()});
  for (int i = 0; i < 150; ++i) f.wheel(at, toolkit::ScrollDelta::Unit::Pixels, -37);
  stretches.push_back({"pixel deltas", f.take()});

  f.r().explorer_set_scroll(f.tab, 0, 1e12);
  f.settle();
  f.r().explorer_set_scroll(f.tab, 0, 0);
  f.settle();
  stretches.push_back({"bar jump", f.take()});

  // The pointer rests on a row; the window redraws under it.
  f.tw->simulate_input(toolkit::MouseMoveEvent{{at.x + 1, at.y}, std::nullopt, {}});
  f.settle();
  f.take();
  for (int i = 0; i < 50; ++i) {
    f.r().refresh();
    f.platform.run_until_idle();
  }
  stretches.push_back({"resting hover", f.take()});

  std::vector<double> all;
  std::printf("%-14s %7s %9s %9s %9s %7s\n", "stretch", "frames", "median", "p99", "max", ">4ms");
  for (const Stretch& s : stretches) {
    all.insert(all.end(), s.ms.begin(), s.ms.end());
    const auto over = std::count_if(s.ms.begin(), s.ms.end(), [](double v) { return v > 4; });
    std::printf("%-14s %7zu %9.3f %9.3f %9.3f %7ld\n", s.name.c_str(), s.ms.size(), percentile(s.ms, 0.5),
                percentile(s.ms, 0.99), percentile(s.ms, 1), long(over));
  }
  const auto over = std::count_if(all.begin(), all.end(), [](double v) { return v > 4; });
  std::printf("%-14s %7zu %9.3f %9.3f %9.3f %7ld\n", "all", all.size(), percentile(all, 0.5), percentile(all, 0.99),
              percentile(all, 1), long(over));
  std::printf("set root to fully listed: %.1f ms (wall)\n", listed_ms);
  const double y = f.r().explorer_tabs.at(f.tab).panels[0]->panel->scroll_y;
  std::printf("rows in the panel: %zu, scrolled back to %.1f px\n",
              f.r().explorer_tabs.at(f.tab).panels[0]->panel->folder(
                  f.r().explorer_tabs.at(f.tab).panels[0]->panel->cwd).files.size(), y);
  return 0;
}

}  // namespace
}  // namespace quibra::ui

// `explorer_frames --folder DIR` writes the folder alone, for the window run;
// `explorer_frames --trace` also names each listing frame over 4 ms.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--folder") {
    std::filesystem::create_directories(argv[2]);
    for (const std::string& n : quibra::ui::file_names()) std::ofstream(std::filesystem::path(argv[2]) / n) << "x";
    return 0;
  }
  return quibra::ui::run(argc == 2 && std::string(argv[1]) == "--trace");
}
