// The tab drag's X11 calls against a real server: Xvfb with openbox, plain
// windows made here over XCB, the pointer driven by xdotool.
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/xtest/harness.h"
#include "ui/tab_strip/x11/tab_drag_os.h"
#include "ui/tab_strip/x11/tab_move_os.h"

namespace {

using namespace std::chrono_literals;
namespace drag = quibra::ui::tab_drag_os::x11;
namespace move = quibra::ui::tab_move_os::x11;
using quibra::toolkit::xtest::XSession;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

struct Rect {
  int x, y, w, h;
};

class X11Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new XSession();
    if (!session_->ok()) return;
    setenv("DISPLAY", session_->display().c_str(), 1);
    // openbox drops a map request that comes while it is still starting:
    // map a probe again until it is managed.
    xcb_connection_t* c = xcb_connect(session_->display().c_str(), nullptr);
    uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (int i = 0; i < 30 && !drag::has_wm_state(probe); ++i) {
      xcb_unmap_window(c, probe);
      xcb_map_window(c, probe);
      xcb_flush(c);
      eventually([&] { return drag::has_wm_state(probe); }, 1s);
    }
    xcb_disconnect(c);
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(session_->ok()) << session_->error();
    // Stands in for the toolkit's connection, which owns the windows.
    c_ = xcb_connect(session_->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c_));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // A toolkit announces its XInput 2 version before any XI2 request.
    free(xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 0), nullptr));
    // and has a client pointer, which the server picks on its first pointer request.
    free(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    xdo({"mousemove", "790", "590"});
  }
  void TearDown() override {
    xdo({"mouseup", "1"});
    if (c_) xcb_disconnect(c_);
  }

  void xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(session_->run(argv, 10s).has_value());
  }

  // A window at `r`; override-redirect ones stay out of openbox's hands.
  uint32_t window(Rect r, bool managed, bool map = true, int border = 0) {
    uint32_t w = xcb_generate_id(c_);
    const uint32_t values[] = {managed ? 0u : 1u, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, r.x, r.y, r.w, r.h, border,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (managed) {
      // Placed where asked: the user gave the position and size.
      const uint32_t hints[18] = {1 | 2, uint32_t(r.x), uint32_t(r.y), uint32_t(r.w), uint32_t(r.h)};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                          hints);
    }
    if (map) show(w);
    return w;
  }
  uint32_t child(uint32_t parent, Rect r) {
    uint32_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, r.x, r.y, r.w, r.h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c_, w);
    sync();
    return w;
  }
  void show(uint32_t w) {
    xcb_map_window(c_, w);
    sync();
  }
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  void set_wm_state(uint32_t w) {
    const char name[] = "WM_STATE";
    auto* a = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
    const uint32_t data[] = {1, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, a->atom, a->atom, 32, 2, data);
    free(a);
    sync();
  }
  // A window openbox frames, once it is managed and shown.
  uint32_t managed(Rect r) {
    uint32_t w = window(r, true);
    EXPECT_TRUE(eventually([&] { return drag::has_wm_state(w) && viewable(w); }));
    return w;
  }
  bool viewable(uint32_t w) {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return v;
  }
  uint32_t parent_of(uint32_t w) {
    auto* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
    uint32_t p = t ? t->parent : 0;
    free(t);
    return p;
  }
  std::pair<int, int> origin(uint32_t w) {
    auto o = move::server_origin(root_, w);
    EXPECT_TRUE(o.has_value());
    return o ? std::pair{int(o->first), int(o->second)} : std::pair{0, 0};
  }
  // Another client's test grab: whether the pointer is free.
  static bool pointer_free() {
    xcb_connection_t* other = xcb_connect(session_->display().c_str(), nullptr);
    uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    auto* r = xcb_grab_pointer_reply(other,
                                     xcb_grab_pointer(other, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                      XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
                                     nullptr);
    bool free_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    xcb_disconnect(other);
    return free_;
  }

  static XSession* session_;
  xcb_connection_t* c_ = nullptr;
  uint32_t root_ = 0;
};

XSession* X11Windows::session_ = nullptr;

TEST_F(X11Windows, ClientUnderFindsTheManagedClientInsideItsFrameOrTheMarkedTopLevel) {
  uint32_t framed = managed({100, 100, 120, 80});
  ASSERT_NE(parent_of(framed), root_) << "openbox reparents into a frame";
  auto [fx, fy] = origin(framed);
  EXPECT_EQ(drag::client_under(root_, fx + 10, fy + 10), framed);

  // No window manager's frame: the top-level carries the property itself.
  uint32_t marked = window({400, 50, 60, 60}, false);
  set_wm_state(marked);
  EXPECT_EQ(drag::client_under(root_, 410, 60), marked);

  // Unmarked nesting: the deepest window at the point; a marked grandchild wins.
  uint32_t outer = window({400, 300, 100, 100}, false);
  uint32_t mid = child(outer, {10, 10, 80, 80});
  uint32_t inner = child(mid, {10, 10, 40, 40});
  EXPECT_EQ(drag::client_under(root_, 425, 325), inner);
  EXPECT_EQ(drag::client_under(root_, 475, 375), mid);
  set_wm_state(inner);
  EXPECT_EQ(drag::client_under(root_, 425, 325), inner);
  EXPECT_EQ(drag::client_under(root_, 405, 305), outer) << "nothing deeper at the point";
  EXPECT_EQ(drag::client_under(root_, 700, 20), std::nullopt) << "no window at all";
}

TEST_F(X11Windows, WindowAtBelowSkipsEmptyInputUnmappedAndTheExcludedFrame) {
  uint32_t below = window({400, 100, 100, 100}, false, true, 5);
  // The border counts: [400, 510) on x, and the input region starts at the
  // outer edge too.
  EXPECT_EQ(drag::window_at_below(std::nullopt, 401, 150), below);
  EXPECT_EQ(drag::window_at_below(std::nullopt, 399, 150), std::nullopt);
  EXPECT_EQ(drag::window_at_below(std::nullopt, 510, 150), std::nullopt);
  EXPECT_EQ(drag::window_at_below(std::nullopt, 400.4, 99.6), below) << "rounded to (400, 100)";

  uint32_t see_through = window({400, 100, 100, 100}, false);
  EXPECT_EQ(drag::window_at_below(std::nullopt, 450, 150), see_through);
  xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, see_through, 0, 0, 0,
                       nullptr);
  sync();
  EXPECT_EQ(drag::window_at_below(std::nullopt, 450, 150), below);

  uint32_t unmapped = window({400, 100, 100, 100}, false, false);
  (void)unmapped;
  EXPECT_EQ(drag::window_at_below(std::nullopt, 450, 150), below);

  // The moving window's whole frame is left out, its title bar included.
  uint32_t under = managed({100, 100, 500, 400});
  uint32_t moving = managed({200, 200, 200, 150});
  auto [mx, my] = origin(moving);
  EXPECT_EQ(drag::window_at_below(std::nullopt, mx + 20, my + 20), moving);
  EXPECT_EQ(drag::window_at_below(moving, mx + 20, my + 20), under);
  EXPECT_EQ(drag::window_at_below(moving, mx + 20, my - 5), under);
}

TEST_F(X11Windows, PointsOutsideSixteenBitsFindNothing) {
  // Wrapped to 16 bits these would land on the window at the origin.
  window({0, 0, 20, 20}, false);
  ASSERT_TRUE(drag::window_at_below(std::nullopt, 5, 5).has_value());
  struct Case {
    double x, y;
  } cases[] = {{65541, 5}, {5, 65541}, {32768, 5}, {-32769, 5}, {-32768.5, 5}, {5, -65531}};
  for (const Case& c : cases)
    EXPECT_EQ(drag::window_at_below(std::nullopt, c.x, c.y), std::nullopt) << c.x << ", " << c.y;
}

TEST_F(X11Windows, MoveToRoundsHalvesAwayFromZeroAndIgnoresOutOfRange) {
  uint32_t w = window({10, 10, 50, 50}, false);
  struct Case {
    double x, y;
    int want_x, want_y;
  } cases[] = {{123.5, 40.4, 124, 40}, {-10.5, 7.5, -11, 8}, {40000, 5, -11, 8}, {5, -32769, -11, 8}};
  for (const Case& c : cases) {
    drag::move_to(w, c.x, c.y);
    (void)move::query();  // a round trip on the module's connection: the move is done
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::pair(int(g->x), int(g->y)), std::pair(c.want_x, c.want_y)) << c.x << ", " << c.y;
    free(g);
  }
  drag::hide(w);
  (void)move::query();
  EXPECT_FALSE(viewable(w));
  // Not an X11 window: nothing is sent, nothing breaks.
  drag::move_to(std::nullopt, 1, 1);
  drag::hide(std::nullopt);
}

TEST_F(X11Windows, MovingFollowsTheWindowManagersMoveUntilTheButtonIsReleased) {
  uint32_t w = managed({200, 200, 200, 120});
  auto [ox, oy] = origin(w);
  EXPECT_EQ(move::moving(w), false) << "nobody holds the pointer";
  xdo({"mousemove", std::to_string(ox + 40), std::to_string(oy + 30)});
  xdo({"mousedown", "1"});
  ASSERT_TRUE(eventually([] { return move::query() && move::query()->left_held(); }));
  ASSERT_TRUE(move::begin_move(w, c_, 40, 30));
  EXPECT_TRUE(eventually([&] { return move::moving(w) == true; }));
  xdo({"mousemove", std::to_string(ox + 120), std::to_string(oy + 90)});
  EXPECT_TRUE(eventually([&] { return origin(w).first >= ox + 60; })) << "openbox moves it with the pointer";
  EXPECT_EQ(move::moving(w), true);
  xdo({"mouseup", "1"});
  EXPECT_TRUE(eventually([&] { return move::moving(w) == false; }));
  EXPECT_EQ(move::begin_move(std::nullopt, c_, 0, 0), false);
  EXPECT_EQ(move::begin_move(w, nullptr, 0, 0), false);
  EXPECT_EQ(move::moving(std::nullopt), std::nullopt);
}

TEST_F(X11Windows, HoldPointerNeedsTheButtonAndReleasesOnceOrByItsWatchdog) {
  uint32_t w = window({600, 400, 100, 100}, false);
  // Like the toolkit's windows it takes its buttons as XInput 2 events, so
  // the press's own grab is this connection's.
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE};
  xcb_input_xi_select_events(c_, w, 1, &select.head);
  sync();
  xdo({"mousemove", "650", "450"});
  EXPECT_FALSE(move::hold_pointer(w, c_)) << "the left button is up";

  xdo({"mousedown", "1"});
  ASSERT_TRUE(eventually([] { return move::query() && move::query()->left_held(); }));
  EXPECT_FALSE(move::hold_pointer(std::nullopt, c_));
  EXPECT_FALSE(move::hold_pointer(w, nullptr));
  ASSERT_TRUE(move::hold_pointer(w, c_));
  EXPECT_FALSE(pointer_free());
  int before = move::ungrabs_sent();
  move::release_held();
  move::release_held();
  EXPECT_EQ(move::ungrabs_sent(), before + 1);
  EXPECT_TRUE(eventually([] { return pointer_free(); }));

  // A holder that keeps saying it is alive keeps the hold.
  ASSERT_TRUE(move::hold_pointer(w, c_));
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(200ms);
    move::hold_alive();
  }
  EXPECT_FALSE(pointer_free());

  // A silent one loses it to the watchdog, and a late release sends nothing.
  before = move::ungrabs_sent();
  EXPECT_TRUE(eventually([] { return pointer_free(); }, 5s));
  EXPECT_EQ(move::ungrabs_sent(), before + 1);
  move::release_held();
  EXPECT_EQ(move::ungrabs_sent(), before + 1);
}

bool all_inert() {
  bool inert = !move::query() && !move::server_origin(1, 1) && !move::send_moveresize(1, 1, move::kMove, 0, 0) &&
               !move::begin_move(1, nullptr, 0, 0) && !move::moving(1) && !move::hold_pointer(1, nullptr) &&
               !drag::has_wm_state(1) && !drag::client_under(1, 0, 0) && !drag::window_at_below(std::nullopt, 0, 0);
  drag::move_to(1, 0, 0);
  drag::hide(1);
  move::release_held();
  return inert;
}

// In a fresh process: the connection is made once and absence is for good.
TEST(X11Absent, EveryCallIsInertWithoutAnX11Display) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        bool first = all_inert();
        // A display named later changes nothing.
        setenv("DISPLAY", ":0", 1);
        std::exit(first && all_inert() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Run by the test below in a process of its own, beside a live X server.
TEST(X11Inert, UnderWayland) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!wayland) GTEST_SKIP() << "started by X11Windows.WaylandLeavesEveryCallInert";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c)) << "the X server is there";
  xcb_disconnect(c);
  if (*wayland)
    EXPECT_TRUE(all_inert());
  else
    EXPECT_TRUE(move::query().has_value()) << "an empty WAYLAND_DISPLAY is not Wayland";
}

TEST_F(X11Windows, WaylandLeavesEveryCallInert) {
  for (const char* wayland : {"WAYLAND_DISPLAY=wayland-0", "WAYLAND_DISPLAY="}) {
    auto child = session_->spawn({quibra::toolkit::xtest::self_path(), "--gtest_filter=X11Inert.UnderWayland"},
                                 {.env = {wayland}});
    EXPECT_EQ(child.wait_exit(60s), 0) << wayland;
  }
}

}  // namespace
