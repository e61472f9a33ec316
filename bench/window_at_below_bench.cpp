// The window under the pointer, asked every tick of a tear-off: 100 mapped
// top-level windows on a private Xvfb with openbox.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "toolkit/xtest/harness.h"
#include "ui/tab_strip/x11/tab_drag_os.h"

namespace {

namespace drag = quibra::ui::tab_drag_os::x11;

constexpr int kWindows = 100;

struct Screen {
  quibra::toolkit::xtest::XSession session{1000, 1000};
  xcb_connection_t* c = nullptr;
  uint32_t root = 0;

  Screen() {
    if (!session.ok()) return;
    setenv("DISPLAY", session.display().c_str(), 1);
    c = xcb_connect(session.display().c_str(), nullptr);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  // Override-redirect: mapped at once, stacked in the order made.
  uint32_t window(int x, int y, int w, int h, bool empty_input) {
    uint32_t id = xcb_generate_id(c);
    const uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    if (empty_input)
      xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
    xcb_map_window(c, id);
    return id;
  }
  void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  void clear() {
    xcb_disconnect(c);
    c = xcb_connect(session.display().c_str(), nullptr);
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

// A 10 × 10 grid: the point lies in one window, the first made (the bottom).
void BM_WindowAtBelowGrid(benchmark::State& state) {
  Screen& s = screen();
  if (!s.c) return state.SkipWithError("no X server");
  s.clear();
  uint32_t bottom = 0;
  for (int i = 0; i < kWindows; ++i) {
    uint32_t w = s.window((i % 10) * 100, (i / 10) * 100, 90, 90, false);
    if (i == 0) bottom = w;
  }
  s.sync();
  if (drag::window_at_below(std::nullopt, 45, 45) != bottom) return state.SkipWithError("wrong window");
  for (auto _ : state) benchmark::DoNotOptimize(drag::window_at_below(std::nullopt, 45, 45));
}
BENCHMARK(BM_WindowAtBelowGrid)->Unit(benchmark::kMicrosecond);

// All stacked over the point, the 99 above the bottom one see-through: one
// input-region request per window, the worst the list can ask.
void BM_WindowAtBelowThroughEmptyInputs(benchmark::State& state) {
  Screen& s = screen();
  if (!s.c) return state.SkipWithError("no X server");
  s.clear();
  uint32_t bottom = s.window(0, 0, 500, 500, false);
  for (int i = 1; i < kWindows; ++i) s.window(i, i, 500, 500, true);
  s.sync();
  if (drag::window_at_below(std::nullopt, 250, 250) != bottom) return state.SkipWithError("wrong window");
  for (auto _ : state) benchmark::DoNotOptimize(drag::window_at_below(std::nullopt, 250, 250));
}
BENCHMARK(BM_WindowAtBelowThroughEmptyInputs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
