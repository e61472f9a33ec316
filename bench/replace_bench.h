#pragma once
// What the Replace All benchmarks share: left files with one "alpha" a
// line, right files with none, copies of the left for `sed -i`, and a
// compare tab over the two folders, active and ready.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/shell_window.h"

namespace quibra::ui::bench_support {

struct ReplaceBench {
  using Clock = std::chrono::steady_clock;

  // `files` files of `lines` lines of `width` bytes each, named by
  // `name_format` from their number.
  ReplaceBench(int files, size_t lines, size_t width, std::string_view name_format) {
    for (const std::filesystem::path& p : {left, right, copies}) std::filesystem::create_directories(p);
    std::string line(width - 1, 'x');
    line.replace(100, 6, "alpha ");
    line += '\n';
    std::string other = line;
    other.replace(100, 6, "omega ");
    std::string l, r;
    for (size_t n = 0; n < lines; ++n) {
      l += line;
      r += other;
    }
    for (int i = 0; i < files; ++i) {
      const std::string name = fmt::vformat(name_format, fmt::make_format_args(i));
      std::ofstream(left / name) << l;
      std::ofstream(copies / name) << l;
      std::ofstream(right / name) << r;
    }
    matches = uint64_t(files) * lines;
  }
  static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

  UiRoot& r() { return w.r(); }
  // Frames until `done`, at most ten minutes.
  bool until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      r().refresh();
      w.platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The tab, active, until its comparison is ready and its statuses final.
  bool open_tab() {
    app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    r().state.activate_tab(tab);
    r().ensure_compare_tab(tab, {left, right});
    return until([&] {
      auto s = r().compare_tabs.at(tab).handle->snapshot();
      return s->load.ready() && s->statuses_final() && s->scan_done && r().ready_compare(tab).has_value();
    });
  }
  // `sed -i` on the copies: its time, and its exit status in `status`.
  double sed(int& status) {
    const auto start = Clock::now();
    status = std::system(fmt::format("sed -i 's/alpha/beta/g' '{}'/*.txt", copies.string()).c_str());
    return ms(Clock::now() - start);
  }

  ShellWindow w;
  std::filesystem::path left = w.dir / "left", right = w.dir / "right", copies = w.dir / "sed";
  uint64_t matches = 0;
  app::TabId tab;
};

}  // namespace quibra::ui::bench_support

// The short names both benchmarks' mains use.
namespace {

using namespace quibra;
using Clock = std::chrono::steady_clock;
using ui::bench_support::ReplaceBench;
constexpr auto ms = ReplaceBench::ms;

}  // namespace
