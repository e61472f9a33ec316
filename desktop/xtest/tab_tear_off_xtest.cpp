// Tearing tabs off in the real program under openbox: a tab pulled down out
// of its strip with the button held moves in a window of its own, which
// docks into another window's strip, goes home when the move stops, and
// never keeps the desktop's pointer when the interface stalls.
#include <xcb/xcb.h>

#include <set>
#include <sstream>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class TabTearOffWindows : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    trace = dir + "/trace.txt";
    for (const char* side : {"fourth-left", "fourth-right"}) {
      fs::create_directories(dir + "/" + side);
      std::ofstream(dir + "/" + side + "/notes.txt") << side << "\n";
    }
  }
  void launch() { start_with_jig({dir + "/left", dir + "/right"}, {"QUIBC_TAB_DRAG_TRACE=" + trace}); }
  std::string link_of(const std::string& name) {
    return "quibc://compare?left=" + dir + "/" + name + "-left&right=" + dir + "/" + name + "-right";
  }
  // The trace's event lines, without their times.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    std::istringstream lines(file_text(trace));
    for (std::string line; std::getline(lines, line);)
      if (auto at = line.find(" ev="); at != std::string::npos) out.push_back(line.substr(at + 1));
    return out;
  }
  std::optional<std::string> event_named(const std::string& name) {
    for (const std::string& e : events())
      if (e == "ev=" + name || e.starts_with("ev=" + name + " ")) return e;
    return std::nullopt;
  }
  bool traced(const std::string& name) {
    return eventually([&] { return event_named(name).has_value(); });
  }
  std::vector<Element> dump_of_when(int n, const std::function<bool(const std::vector<Element>&)>& ok) {
    std::vector<Element> all;
    if (eventually([&] {
          all = fs::exists(dump_of(n)) ? elements_now(dump_of(n)) : std::vector<Element>{};
          return !all.empty() && ok(all);
        }))
      return all;
    return {};
  }
  static std::function<bool(const std::vector<Element>&)> rows_are(size_t n) {
    return [n](const std::vector<Element>& all) { return tab_rows(all).size() == n; };
  }
  bool pointer_to(int px, int py) { return xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py)}); }
  // Moves from `from` to `to` in steps with the button held.
  bool glide(std::pair<int, int> from, std::pair<int, int> to, int steps = 8) {
    for (int i = 1; i <= steps; ++i) {
      usleep(30000);
      if (!pointer_to(from.first + (to.first - from.first) * i / steps,
                      from.second + (to.second - from.second) * i / steps))
        return false;
    }
    return true;
  }
  bool press_and_glide(std::pair<int, int> from, std::pair<int, int> to) {
    return pointer_to(from.first, from.second) && xdotool({"mousedown", "1"}) && glide(from, to);
  }
  // Whether the element of window `w` lies under the screen point.
  static bool holds(const Placed& w, const Element& e, std::pair<int, int> at) {
    return at.first >= w.x + e.x && at.first < w.x + e.x + e.w && at.second >= w.y + e.y &&
           at.second < w.y + e.y + e.h;
  }
  static std::pair<int, int> centre_of(const Placed& w, const Element& e) {
    return {w.x + e.x + e.w / 2, w.y + e.y + e.h / 2};
  }
  // The program's visible windows other than those named.
  std::vector<std::string> other_windows(const std::vector<std::string>& known) {
    std::vector<std::string> out;
    auto found = x.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid), "--name", "Quibra$"});
    std::istringstream ids(found.value_or(""));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && std::ranges::find(known, id) == known.end()) out.push_back(id);
    return out;
  }
  std::string new_window(const std::vector<std::string>& known) {
    std::string id;
    eventually([&] {
      auto others = other_windows(known);
      if (!others.empty()) id = others.front();
      return !id.empty();
    });
    return id;
  }
  // The X11 window that shows the comparison of `name`, by the jig.
  std::string window_showing(const std::string& name) {
    for (const auto& [xid, link] : tab_windows())
      if (link.find(name + "-left") != std::string::npos) return xid;
    return {};
  }
  // A first window with three tabs, the middle one "third", at (0, 0).
  std::optional<Placed> window_of_three() {
    launch();
    auto w = find_window();
    if (!w || elements_with("aligned-body").empty()) return std::nullopt;
    jig("link " + link_of("third"), false);
    if (dump_of_when(1, rows_are(2)).empty()) return std::nullopt;
    jig("link " + link_of("fourth"), false);
    if (dump_of_when(1, rows_are(3)).empty()) return std::nullopt;
    if (!xdotool({"windowsize", "--sync", w->xid, "700", "560"}) || !xdotool({"windowmove", "--sync", w->xid, "0", "0"}))
      return std::nullopt;
    return placed(w->xid);
  }
  // The centre of the middle tab of window 1's three, on the screen.
  std::optional<std::pair<int, int>> middle_tab_centre(const Placed& w) {
    const auto three = dump_of_when(1, rows_are(3));
    if (three.empty()) return std::nullopt;
    return centre_of(w, *tab_rows(three)[1]);
  }
  // The index of the event named `name` in `all`, or -1.
  static int index_of_event(const std::vector<std::string>& all, const std::string& name) {
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == "ev=" + name || all[i].starts_with("ev=" + name + " ")) return int(i);
    return -1;
  }

  std::string trace;
};

TEST_F(TabTearOffWindows, ATabTornOutOfThreeMovesInANewWindowHeldAtItsFirstSlot) {
  auto a = window_of_three();
  ASSERT_TRUE(a);
  const auto middle = middle_tab_centre(*a);
  ASSERT_TRUE(middle);
  const auto from = *middle;
  const std::pair<int, int> away{from.first + 300, from.second + 260};
  ASSERT_TRUE(press_and_glide(from, away));
  ASSERT_TRUE(traced("tear-moving")) << file_text(trace);
  const std::string c = new_window({a->xid});
  ASSERT_FALSE(c.empty());
  // The window manager moves it with the pointer: its first tab stays under
  // the pointer at the point the tab was held.
  const std::pair<int, int> later{away.first + 60, away.second + 40};
  ASSERT_TRUE(glide(away, later, 4));
  const auto in_c = dump_of_when(2, rows_are(1));
  ASSERT_FALSE(in_c.empty());
  const Element first = *tab_rows(in_c)[0];
  std::optional<Placed> pc;
  // The window manager catches up with the last moves in its own time.
  EXPECT_TRUE(eventually(
      [&] {
        pc = placed(c);
        return pc && holds(*pc, first, later);
      },
      5s))
      << "the new window's first tab follows under the pointer\n" << file_text(trace);
  ASSERT_TRUE(pc);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(traced("tear-end")) << file_text(trace);

  const auto all = events();
  std::vector<int> order;
  for (const char* name : {"tear-start", "tear-opened", "tear-handed", "tear-moving", "tear-release", "tear-end"}) {
    order.push_back(index_of_event(all, name));
    EXPECT_GE(order.back(), 0) << name << " missing from\n" << file_text(trace);
  }
  EXPECT_TRUE(std::ranges::is_sorted(order)) << file_text(trace);
  EXPECT_NE(event_named("tear-handed")->find("begun=true"), std::string::npos) << *event_named("tear-handed");
  for (const char* name : {"tear-start", "tear-opened", "tear-handed", "tear-end"})
    EXPECT_NE(event_named(name)->find("generation=1 "), std::string::npos) << *event_named(name);
  EXPECT_EQ(index_of_event(all, "tear-cancel"), -1);

  // The tab took its live comparison along.
  ASSERT_TRUE(eventually([&] { return window_showing("third") == c; })) << tabs_reported();
  EXPECT_FALSE(dump_of_when(2, [](const auto& e) { return by_id(e, "aligned-body") != nullptr; }).empty());
  EXPECT_FALSE(dump_of_when(1, rows_are(2)).empty()) << "the first window lost the tab";
  pc = placed(c);
  ASSERT_TRUE(pc);
  ASSERT_EQ(pc->w, 700) << "the torn window has its origin's size\n" << file_text(trace);
  ASSERT_EQ(pc->h, 560);
  const std::string shot = dir + "/torn.png";
  ASSERT_TRUE(settled_shot(*pc, shot));
  expect_as_stored(shot, "tab-torn-off-window.png");
}

TEST_F(TabTearOffWindows, TheOnlyTabMovesItsWindowWhichGoesBackWhenTheMoveStopsWithTheButtonHeld) {
  launch();
  auto a = find_window();
  ASSERT_TRUE(a);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  ASSERT_TRUE(xdotool({"windowmove", "--sync", a->xid, "40", "30"}));
  a = placed(a->xid);
  const auto one = dump_of_when(1, rows_are(1));
  ASSERT_FALSE(one.empty());
  const auto from = centre_of(*a, *tab_rows(one)[0]);
  const std::pair<int, int> away{from.first + 200, from.second + 220};
  ASSERT_TRUE(press_and_glide(from, away));
  ASSERT_TRUE(traced("tear-moving")) << file_text(trace);
  EXPECT_NE(event_named("tear-start")->find("whole=true"), std::string::npos);
  EXPECT_EQ(other_windows({a->xid}).size(), 0u) << "no new window for the only tab";
  ASSERT_TRUE(glide(away, {away.first + 40, away.second + 30}, 4));
  ASSERT_TRUE(eventually([&] {
    auto p = placed(a->xid);
    return p && (p->x != a->x || p->y != a->y);
  })) << "the window follows the pointer";
  // Escape ends the window manager's move; the button stays down.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(traced("tear-end")) << file_text(trace);
  const auto cancel = event_named("tear-cancel");
  ASSERT_TRUE(cancel) << file_text(trace);
  EXPECT_NE(cancel->find("home=Some(Window { top_left: ("), std::string::npos) << *cancel;
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(eventually([&] {
    auto p = placed(a->xid);
    return p && p->x == a->x && p->y == a->y;
  })) << "back at its old corner";
  EXPECT_FALSE(dump_of_when(1, [](const auto& e) { return by_id(e, "aligned-body") != nullptr; }).empty());
}

TEST_F(TabTearOffWindows, AMaximizedWindowsTabOpensAWindowOfItsLastWindowedSize) {
  auto a = window_of_three();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->w, 700);
  // The windowed size counts once it has been kept a while.
  usleep(600000);
  ASSERT_TRUE(at_rest(400ms));
  ASSERT_TRUE(press_in(*a, "window-maximize"));
  ASSERT_TRUE(eventually([&] {
    auto p = placed(a->xid);
    return p && p->w > 1000;
  })) << "openbox maximizes the window";
  usleep(300000);
  const auto three = dump_of_when(1, rows_are(3));
  ASSERT_FALSE(three.empty());
  auto big = placed(a->xid);
  const auto from = centre_of(*big, *tab_rows(three)[1]);
  ASSERT_TRUE(press_and_glide(from, {from.first + 100, from.second + 300}));
  ASSERT_TRUE(traced("tear-handed")) << file_text(trace);
  const auto size = event_named("tear-size");
  ASSERT_TRUE(size) << file_text(trace);
  EXPECT_NE(size->find("last_windowed=700x560"), std::string::npos) << *size;
  EXPECT_NE(size->find("maximized=true"), std::string::npos) << *size;
  EXPECT_NE(size->find("chosen=700x560"), std::string::npos) << *size;
  const std::string c = new_window({a->xid});
  ASSERT_FALSE(c.empty());
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(traced("tear-end")) << file_text(trace);
  auto pc = placed(c);
  ASSERT_TRUE(pc);
  EXPECT_EQ(pc->w, 700);
  EXPECT_EQ(pc->h, 560);
  ASSERT_TRUE(eventually([&] { return window_showing("third") == c; })) << tabs_reported();
}

TEST_F(TabTearOffWindows, ReleasedBeforeTheNewWindowIsDrawnTheTabStaysInItWhereItWasPlaced) {
  auto a = window_of_three();
  ASSERT_TRUE(a);
  const auto middle = middle_tab_centre(*a);
  ASSERT_TRUE(middle);
  const auto from = *middle;
  const std::pair<int, int> to{from.first + 200, from.second + 250};
  // A start of the drag, one jump far below the strip and the release at
  // once: well within the hand-over's wait for the first drawing.
  ASSERT_TRUE(pointer_to(from.first, from.second) && xdotool({"mousedown", "1"}));
  ASSERT_TRUE(pointer_to(from.first, from.second + 12));
  usleep(60000);
  ASSERT_TRUE(pointer_to(to.first, to.second));
  // Let go as soon as the tear-off has begun, long before the new window
  // can be drawn and handed over.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!event_named("tear-start") && std::chrono::steady_clock::now() < until) usleep(2000);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(traced("tear-released-early")) << file_text(trace);
  EXPECT_FALSE(event_named("tear-handed")) << file_text(trace);
  EXPECT_FALSE(event_named("tear-end")) << "it never began to move";
  const std::string c = new_window({a->xid});
  ASSERT_FALSE(c.empty());
  ASSERT_TRUE(eventually([&] { return window_showing("third") == c; })) << tabs_reported();
  const auto in_c = dump_of_when(2, rows_are(1));
  ASSERT_FALSE(in_c.empty());
  auto pc = placed(c);
  ASSERT_TRUE(pc);
  EXPECT_TRUE(holds(*pc, *tab_rows(in_c)[0], to)) << "placed with its first tab under the pointer";
}

// Tears "third" out of a window of three and docks it into a second window.
class TabTearOffDocking : public TabTearOffWindows {
 protected:
  void two_windows() {
    a = window_of_three();
    ASSERT_TRUE(a);
    jig("request new_window_requested");
    ASSERT_FALSE(dump_of_when(2, rows_are(1)).empty());
    b_xid = new_window({a->xid});
    ASSERT_FALSE(b_xid.empty());
    ASSERT_TRUE(xdotool({"windowsize", "--sync", b_xid, "600", "500"}));
    ASSERT_TRUE(xdotool({"windowmove", "--sync", b_xid, "760", "0"}));
    b = placed(b_xid);
    ASSERT_TRUE(b);
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", a->xid}));
    const auto middle = middle_tab_centre(*a);
    ASSERT_TRUE(middle);
    from = *middle;
    const auto in_b = dump_of_when(2, rows_are(1));
    ASSERT_FALSE(in_b.empty());
    const Element b_tab = *tab_rows(in_b)[0];
    over_b = {b->x + b_tab.x + b_tab.w + 60, b->y + b_tab.y + b_tab.h / 2};
  }
  // Tears the tab off and brings it over B's strip, button held.
  void tear_and_dock() {
    const std::pair<int, int> away{from.first + 150, from.second + 300};
    ASSERT_TRUE(press_and_glide(from, away));
    ASSERT_TRUE(traced("tear-moving")) << file_text(trace);
    ASSERT_TRUE(glide(away, over_b, 10));
    ASSERT_TRUE(traced("tear-resumed")) << file_text(trace);
  }

  std::optional<Placed> a, b;
  std::string b_xid;
  std::pair<int, int> from, over_b;
};

TEST_F(TabTearOffDocking, ATornTabDocksIntoAnotherWindowsStripAndTheDragGoesOnThere) {
  two_windows();
  tear_and_dock();
  EXPECT_GE(index_of_event(events(), "tear-dock"), 0);
  EXPECT_NE(event_named("tear-resumed")->find("held=true"), std::string::npos) << *event_named("tear-resumed");
  // Still over the strip, within 24 px of where it resumed: no new tear-off.
  ASSERT_TRUE(glide(over_b, {over_b.first + 10, over_b.second + 10}, 3));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(traced("tear-end")) << file_text(trace);
  const auto all = events();
  EXPECT_EQ(std::ranges::count_if(all, [](const std::string& e) { return e.starts_with("ev=tear-start "); }), 1)
      << file_text(trace);
  // The release reaches B either through its own held pointer or from the
  // tick; the tab is dropped in B's strip both ways.

  ASSERT_TRUE(eventually([&] { return window_showing("third") == b_xid; })) << tabs_reported();
  EXPECT_FALSE(dump_of_when(1, rows_are(2)).empty()) << "A lost the tab";
  // The docked tab is B's active one with its comparison's verdict: its
  // session came along (B's idle empty tab has settled away). The torn
  // window closed: only A and B have tabs.
  std::istringstream lines(tabs_reported());
  bool docked_live = false;
  std::set<std::string> holders;
  for (std::string xid, active, verdict, link; lines >> xid >> active >> verdict && std::getline(lines, link);) {
    holders.insert(xid);
    if (link.find("third-left") != std::string::npos) docked_live = xid == b_xid && active == "1" && verdict != "-";
  }
  EXPECT_TRUE(docked_live) << tabs_reported();
  EXPECT_EQ(holders, (std::set<std::string>{a->xid, b_xid})) << tabs_reported();
}

TEST_F(TabTearOffDocking, TearingAResumedDragOffAgainEndsTheEarlierTearOff) {
  two_windows();
  tear_and_dock();
  // Far below B's strip: the docked drag tears off once more.
  ASSERT_TRUE(glide(over_b, {over_b.first, over_b.second + 320}, 8));
  ASSERT_TRUE(eventually([&] {
    for (const std::string& e : events())
      if (e.starts_with("ev=tear-start generation=2 ")) return true;
    return false;
  })) << file_text(trace);
  ASSERT_TRUE(traced("tear-handed")) << file_text(trace);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(eventually([&] {
    for (const std::string& e : events())
      if (e.starts_with("ev=tear-end generation=2 ")) return true;
    return false;
  })) << file_text(trace);
  const auto all = events();
  int second_start = -1, first_end = -1, first_ends = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].starts_with("ev=tear-start generation=2 ")) second_start = int(i);
    if (all[i].starts_with("ev=tear-end generation=1 ")) {
      first_end = int(i);
      ++first_ends;
    }
  }
  EXPECT_EQ(first_ends, 1) << file_text(trace);
  EXPECT_GT(first_end, second_start) << "the first tear-off ends at its tick after the second began";
  // B's idle empty tab settled away on the dock: the docked tab was B's
  // only one, and B itself was taken along.
  EXPECT_NE(event_named("tear-start")->find("whole=false"), std::string::npos);
  EXPECT_TRUE(std::ranges::any_of(all, [](const std::string& e) {
    return e.starts_with("ev=tear-start generation=2 ") && e.ends_with("whole=true");
  })) << file_text(trace);
  EXPECT_EQ(window_showing("third"), b_xid) << tabs_reported();
}

// While the docked drag holds the pointer, a stalled interface thread gives
// it back within the watchdog's second.
TEST_F(TabTearOffDocking, AStalledTickStillFreesTheHeldPointer) {
  two_windows();
  tear_and_dock();
  ASSERT_NE(event_named("tear-resumed")->find("held=true"), std::string::npos) << *event_named("tear-resumed");
  xcb_connection_t* other = xcb_connect(x.display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  auto grab_status = [&] {
    auto cookie = xcb_grab_pointer(other, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                                   XCB_CURSOR_NONE, XCB_CURRENT_TIME);
    xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(other, cookie, nullptr);
    const int status = r ? r->status : -1;
    std::free(r);
    if (status == XCB_GRAB_STATUS_SUCCESS) {
      xcb_ungrab_pointer(other, XCB_CURRENT_TIME);
      xcb_flush(other);
    }
    return status;
  };
  EXPECT_EQ(grab_status(), XCB_GRAB_STATUS_ALREADY_GRABBED) << "the docked drag holds the pointer";
  jig("request tear_off_ticks_stopped", false);
  // Without its watchdog the stalled program would hold the pointer for good;
  // how soon it lets go is the watchdog's own test's, not a loaded window's.
  ASSERT_TRUE(eventually([&] { return grab_status() == XCB_GRAB_STATUS_SUCCESS; })) << "the watchdog frees the pointer";
  xcb_disconnect(other);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
