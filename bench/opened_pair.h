#pragma once
// A real comparison in a bench shell: the real coordinator reads two files
// (or two folders around one pair), the pair is opened in a compare tab
// that the window does not show, and the fixture waits until the pair's
// differences are in the snapshot and the session's refinement and
// verification are done (a later refinement would replace the regions a
// benchmark's view was built from). Benchmarks draw the tab's compare view
// in a headless window of their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "bench/shell_window.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui::bench_support {

struct OpenedPair : ShellWindow {
  OpenedPair(const std::filesystem::path& left, const std::filesystem::path& right, const char* settings = "{}")
      : ShellWindow(settings) {
    app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    app::QuibraURI blank{app::QuibraURI::Start{}};
    r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    r().ensure_compare_tab(tab, {left, right});
    ok = until([&] {
      auto s = state().handle->snapshot();
      return s->load.ready() && s->statuses_final() && r().ready_compare(tab).has_value();
    });
    if (!ok) return;
    r().refresh();
    platform.run_until_idle();
    const ReadyCompare held = *r().ready_compare(tab);
    for (uint32_t i = 0; i < held.session->file_aligns.size(); ++i) {
      const auto& sides = held.session->file_align(core::model::FileAlignId{i}).sides;
      if (sides[0] && sides[1]) {
        pair = core::model::FileAlignId{i};
        break;
      }
    }
    if (!state().stage.aligned.is_expanded(pair)) r().aligned_toggle_pair(tab, pair);
    ok = until([&] {
      auto ready = r().ready_compare(tab);
      if (!ready || !aligned_view::pair_render_context(*ready, pair)) return false;
      const auto& w = ready->snapshot->work;
      return ready->snapshot->scan_done && w.phalanx_queued == 0 && w.phalanx_running == 0 &&
             w.rearguard_queued == 0 && w.rearguard_running == 0;
    });
  }
  ~OpenedPair() { close(); }

  CompareTabState& state() { return r().compare_tabs.at(tab); }
  ReadyCompare ready() { return *r().ready_compare(tab); }
  // Runs the interface thread until `done`, for at most ten minutes.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  app::TabId tab;
  core::model::FileAlignId pair;
  bool ok = false;
};

}  // namespace quibra::ui::bench_support
