// Dragging tabs as a user does it, with the pointer in headless windows:
// the start threshold, reordering, pinning and unpinning, detaching past the
// strip, Escape, moving a tab with its session into another window (the
// window under the pointer told by a stand-in for the window system), the
// previews that shows, the pills of pinned tabs and the trace file.
#include "ui/tab_strip/tab_drag.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "app/shorten.h"
#include "toolkit/theme/color.h"
#include "ui/shell/shell_testing.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_pins.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using app::TabId;
using toolkit::Point;

// Sets an environment variable for a scope.
class EnvFor {
 public:
  // A null value removes the variable for the scope. The old value is copied into a string before
  // the change, because the pointer getenv returns may no longer hold after setenv or unsetenv.
  EnvFor(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Puts back what the constructor found; a variable that was not set before is removed rather
  // than left behind as an empty string, which getenv would report as set.
  ~EnvFor() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Not owned: the name must live as long as this object, which the string literals passed here
  // do.
  const char* name_;
  // Empty when the variable was not set at all, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

// Drives the tab strip through simulated pointer events and looks elements up by their ids. Bounds
// exist for what the last frame built, so a test that changes the state directly calls frame()
// before it asks for positions, while press(), move() and release() run the platform until it is
// idle.
class TabDragTest : public testing::ShellTest {
 protected:
  void TearDown() override {
    tab_drag::set_window_under({});
    ShellTest::TearDown();
  }
  // A window with comparisons of folders l0/r0 … besides nothing else.
  toolkit::Entity<UiRoot> window_with(size_t n, const std::string& tag = "") {
    // The first comparison comes from opening the window, so the loop below starts at 1 and n = 3
    // gives tabs 0, 1 and 2. With n = 0 there would still be one tab. The tag keeps the folder
    // names of several windows in one test apart.
    auto root = open({.start = compare(tag + "l0", tag + "r0"), .geometry = {}, .launch = false});
    for (size_t i = 1; i < n; ++i) {
      auto link = compare(tag + "l" + std::to_string(i), tag + "r" + std::to_string(i));
      root->state.add_tab(link, app::SessionContext::from_uri(link));
    }
    // Draws once so that callers can ask for the bounds of the new rows straight away.
    frame(root.get());
    return root;
  }
  // The ids in the order of the state, pinned tabs included; the pinning tests below expect those
  // at the front.
  std::vector<TabId> ids(const UiRoot& root) {
    std::vector<TabId> out;
    for (const app::Tab& t : root.state.tabs().tabs()) out.push_back(t.id);
    return out;
  }
  static std::string row(TabId id) { return "tab-row[" + std::to_string(id.value) + "]"; }
  static std::string pill(TabId id) { return "tab-pin[" + std::to_string(id.value) + "]"; }
  // A missing element fails the test but does not stop it, since an ASSERT cannot be used in a
  // function that returns a value. The caller then goes on with empty bounds at the origin, so
  // failures after a "no element" message are mostly its consequences.
  toolkit::Bounds bounds(UiRoot& root, const std::string& id) {
    auto b = root.window().element_bounds(id);
    EXPECT_TRUE(b) << "no element " << id;
    return b ? *b : toolkit::Bounds{};
  }
  static Point centre(const toolkit::Bounds& b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  // The pointer first moves to the spot with no button held, so that the window knows what lies
  // under it before the button goes down.
  void press(UiRoot& root, Point at) {
    auto& w = platform_window(root);
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Points are in the coordinates of the window that was pressed, even when they lie outside it:
  // the tests keep sending events to that window while the pointer is over another one.
  void move(UiRoot& root, Point at) {
    platform_window(root).simulate_input(toolkit::MouseMoveEvent{at, toolkit::MouseButton::Left, {}});
    platform.run_until_idle();
  }
  void release(UiRoot& root, Point at) {
    platform_window(root).simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // Presses at `from`, moves there in a few steps with a frame after each,
  // and lets go unless `hold`.
  void drag(UiRoot& root, Point from, Point to, bool hold = false) {
    press(root, from);
    for (int i = 1; i <= 4; ++i)
      move(root, {from.x + (to.x - from.x) * float(i) / 4, from.y + (to.y - from.y) * float(i) / 4});
    // The loop's fourth step already comes to `to`, apart from rounding in the float arithmetic.
    // This move lands exactly on it and lets the drag look once more at a layout that the earlier
    // moves may have changed, for instance by showing a placeholder.
    move(root, to);
    if (!hold) release(root, to);
  }
  size_t window_count() { return shell->get().windows.size(); }
};

// The move of 3 and 4 is 5 away in a straight line, under the threshold of 6, though its parts add
// up to 7. So the test also tells a straight-line distance from a sum of both directions.
TEST_F(TabDragTest, APressLetGoWithinSixPixelsIsAClickThatMovesNothing) {
  install();
  auto root = window_with(3);
  const std::vector<TabId> order = ids(root.get());
  const Point at = centre(bounds(root.get(), row(ids(root.get())[1])));
  press(root.get(), at);
  ASSERT_TRUE(shell->get().tab_drag) << "a press records a drag that has not started";
  move(root.get(), {at.x + 3, at.y + 4});  // 5 away
  EXPECT_FALSE(shell->get().tab_drag->started);
  release(root.get(), {at.x + 3, at.y + 4});
  EXPECT_FALSE(shell->get().tab_drag);
  EXPECT_EQ(ids(root.get()), order);
  EXPECT_EQ(root->state.tabs().active_tab().id, order[1]) << "the click selected the tab";
}

// The threshold itself counts as a drag: 3 pixels away is still a press, 6 is not. The first tab
// is activated beforehand, so that the third being active at the end must come from the pointer.
TEST_F(TabDragTest, AMoveOfExactlySixPixelsStartsTheDragAndMakesTheTabActive) {
  install();
  auto root = window_with(3);
  const TabId third = ids(root.get())[2];
  root->state.activate_tab(ids(root.get())[0]);
  frame(root.get());
  const Point at = centre(bounds(root.get(), row(third)));
  press(root.get(), at);
  move(root.get(), {at.x + 3, at.y});
  EXPECT_FALSE(shell->get().tab_drag->started);
  move(root.get(), {at.x + 6, at.y});  // 6 away
  ASSERT_TRUE(shell->get().tab_drag);
  EXPECT_TRUE(shell->get().tab_drag->started);
  EXPECT_EQ(root->state.tabs().active_tab().id, third);
  EXPECT_EQ(shell->get().tab_drag->origin_window, root->window_id()) << "the drag is this window's";
}

// The drop index refers to the row as it is once the dragged tab has been taken out, so a tab
// moving right lands one place lower than a count of all tabs would say.
TEST_F(TabDragTest, DroppingInTheStripReordersWithTheIndexCountedWithoutTheTab) {
  install();
  struct Case {
    const char* name;
    size_t from;
    // Where to let go: the centre of the tab at this position, moved by a
    // part of its width.
    size_t over;
    float by;
    // Old positions in their new order; they are turned into ids below, since the ids themselves
    // are known only once the window is open.
    std::vector<size_t> want;
  };
  // In the second case the third tab is let go 0.6 of a width right of the fifth's centre. Without
  // it the row is 0, 1, 3, 4, the drop comes after all four, at index 4, and the result is 0, 1,
  // 3, 4, 2. In the last case the first tab passes the second's centre by 0.1 of a width and lands
  // at index 1, not 2.
  const Case cases[] = {
      {"on its own place", 2, 2, 0, {0, 1, 2, 3, 4}},
      {"the third right of the fifth", 2, 4, 0.6f, {0, 1, 3, 4, 2}},
      {"the fourth left of the first", 3, 0, -0.45f, {3, 0, 1, 2, 4}},
      {"the first onto the second", 0, 1, 0.1f, {1, 0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = window_with(5, std::to_string(&c - cases));
    // The place in the array serves as the tag, because the windows of the earlier cases stay open
    // in the same shell.
    const std::vector<TabId> before = ids(root.get());
    const toolkit::Bounds over = bounds(root.get(), row(before[c.over]));
    const Point from = centre(bounds(root.get(), row(before[c.from])));
    // The height stays that of the press, so the pointer never leaves the row and no pin area or
    // tearing off comes into play.
    drag(root.get(), from, {centre(over).x + over.size.width * c.by, from.y});
    std::vector<TabId> want;
    for (size_t i : c.want) want.push_back(before[i]);
    EXPECT_EQ(ids(root.get()), want);
    EXPECT_FALSE(shell->get().tab_drag);
    for (const app::Tab& t : root->state.tabs().tabs()) EXPECT_FALSE(t.pinned);
  }
}

TEST_F(TabDragTest, AStripTabDroppedInThePinAreaIsPinnedThereAndAPillDroppedInTheStripIsUnpinned) {
  install();
  auto root = window_with(4);
  const std::vector<TabId> t = ids(root.get());
  // Into the empty pin area: the placeholder shows once the drag begins.
  const Point from = centre(bounds(root.get(), row(t[2])));
  // The button stays down here because the placeholder's bounds can be looked up only while the
  // drag goes on; the drop on it follows as a separate move and release.
  drag(root.get(), from, {from.x, from.y - 20}, true);
  const toolkit::Bounds placeholder = bounds(root.get(), "tab-pin-placeholder");
  EXPECT_TRUE(painted(root.get(), "Drop here to pin"));
  move(root.get(), centre(placeholder));
  release(root.get(), centre(placeholder));
  ASSERT_TRUE(root->state.tabs().tabs()[0].pinned);
  EXPECT_EQ(root->state.tabs().tabs()[0].id, t[2]);
  frame(root.get());
  EXPECT_TRUE(root->window().element_bounds(pill(t[2])));
  EXPECT_FALSE(root->window().element_bounds("tab-pin-placeholder"));

  // A second pin to the left of the first pill.
  const toolkit::Bounds first_pill = bounds(root.get(), pill(t[2]));
  // Two pixels inside the pill's left edge is before its centre, so the new pin goes in front of
  // it. The pinned part becomes t0, t2 and the strip keeps t1, t3.
  drag(root.get(), centre(bounds(root.get(), row(t[0]))), {first_pill.origin.x + 2, centre(first_pill).y});
  ASSERT_EQ(root->state.tabs().pinned_count(), 2u);
  EXPECT_EQ(ids(root.get()), (std::vector<TabId>{t[0], t[2], t[1], t[3]}));

  // The first pill back into the strip, right of the last tab.
  frame(root.get());
  const toolkit::Bounds last = bounds(root.get(), row(t[3]));
  // Right of the last tab means the end of the strip: t0 leaves the pinned part, which keeps t2,
  // and comes after t1 and t3.
  drag(root.get(), centre(bounds(root.get(), pill(t[0]))), {last.right() + 10, centre(last).y});
  EXPECT_EQ(root->state.tabs().pinned_count(), 1u);
  EXPECT_EQ(ids(root.get()), (std::vector<TabId>{t[2], t[1], t[3], t[0]}));
}

// The cases lie one unit to either side of the limit of 40. At scale 1.5 the limit is 60 pixels:
// 41 gives 61.5 and detaches, 39 gives 58.5 and does not. A limit that ignored the scale would let
// the tab go at 58.5.
TEST_F(TabDragTest, LetGoFortyTimesTheScaleBelowTheStripTheTabOpensInANewWindowUnderThePointer) {
  struct Case {
    const char* settings;
    float scale;
    float below;  // times the scale
    bool detaches;
  };
  for (const Case& c : {Case{"{}", 1, 41, true}, Case{"{}", 1, 39, false},
                        Case{R"({"font": {"scale": 1.5}})", 1.5f, 41, true},
                        Case{R"({"font": {"scale": 1.5}})", 1.5f, 39, false}}) {
    SCOPED_TRACE(std::to_string(c.scale) + " at " + std::to_string(c.below));
    {
      install(c.settings);
      auto root = window_with(3);
      const std::vector<TabId> t = ids(root.get());
      const TabId moved = t[1];
      const auto link = root->state.tabs().tabs()[1].link;
      const toolkit::Bounds strip = bounds(root.get(), "tab-strip");
      const toolkit::Bounds tab = bounds(root.get(), row(moved));
      // A grab point away from the centre, 30 right and 12 down in the tab, so that a new window
      // placed by the tab's corner or centre would be noticed.
      const Point from{tab.origin.x + 30, tab.origin.y + 12};
      const Point to{from.x + 15, strip.bottom() + c.below * c.scale};
      drag(root.get(), from, to);
      EXPECT_FALSE(shell->get().tab_drag);
      if (!c.detaches) {
        EXPECT_EQ(window_count(), 1u);
        EXPECT_EQ(ids(root.get()), t);
      } else {
        ASSERT_EQ(window_count(), 2u);
        auto other = shell->get().root_of(shell->get().windows[1].window);
        ASSERT_TRUE(other);
        ASSERT_EQ((*other)->state.tabs().tabs().size(), 1u);
        EXPECT_EQ((*other)->state.tabs().tabs()[0].link, link);
        EXPECT_EQ(root->state.tabs().tabs().size(), 2u);
        frame(other->get());
        // The new window's first tab lies under the pointer, held where it
        // was grabbed.
        const toolkit::Point a = platform_window(root.get()).bounds().origin;
        const toolkit::Point b = platform_window(other->get()).bounds().origin;
        const toolkit::Bounds first = bounds(other->get(), row((*other)->state.tabs().tabs()[0].id));
        // The source window's first tab shows where the lone tab of a new window will lie, before
        // that window has been laid out.
        const toolkit::Bounds strip_start = bounds(root.get(), row(t[0]));
        const Point grab{from.x - tab.origin.x, from.y - tab.origin.y};
        // The new origin is the pointer on the screen, less the first tab's place in the window
        // and the grab offset, rounded to whole pixels. Say the old window is at x 100, the
        // pointer at 245 in it, the first tab at 8 and the grab at 30: 100 + 245 - (8 + 30) = 307.
        EXPECT_NEAR(b.x, std::round(a.x + to.x - (strip_start.origin.x + grab.x)), 0.01);
        EXPECT_NEAR(b.y, std::round(a.y + to.y - (strip_start.origin.y + grab.y)), 0.01);
        // The same seen from the result: the tab as really laid out in the new window has its grab
        // point at the pointer. The tolerance is wider because the origin was rounded, which can
        // shift it by half a pixel.
        EXPECT_NEAR(b.x + first.origin.x + grab.x, a.x + to.x, 1.0);
        EXPECT_NEAR(b.y + first.origin.y + grab.y, a.y + to.y, 1.0);
      }
    }
    // The inner block has ended, so the handles to the windows are gone before the shell and then
    // the application are dropped. The next case installs both anew with its own settings.
    shell.reset();
    application.reset();
  }
}

TEST_F(TabDragTest, InASideListOf200TabsScrolledToTheMiddleADraggedRowLandsWhereItWasLetGo) {
  struct Case {
    const char* name;
    // Let go with the dragged row's centre on the centre of the row at
    // `over`, moved by a part of a row's height; or past the list's right.
    size_t over;
    float by;
    bool out = false;
    // Counted in the list without the dragged tab; not read when the tab leaves the window.
    size_t want_at = 0;  // the dragged tab's place after
  };
  const Case cases[] = {
      {"three down", 103, 0.2f, false, 103},
      {"two up", 98, -0.2f, false, 98},
      {"just short of the next row's middle", 100, 0.45f, false, 100},
      {"out past the list's right", 100, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      install(R"({"workbench": {"vertical_tabs": true}})");
      auto root = window_with(200, std::to_string(&c - cases));
      const std::vector<TabId> before = ids(root.get());
      const TabId moved = before[100];
      root->state.activate_tab(moved);
      frame(root.get());
      // The dragged row in the middle of the list, rows built on both sides.
      const toolkit::Bounds list = bounds(root.get(), "tab-sidebar-list");
      // The offset is negative when the list is scrolled down, so adding half the list's height
      // moves the rows down by that much. The asserts below make sure that the dragged row is
      // still wholly in view.
      root->side_list_scroll.set_offset(
          {0, root->side_list_scroll.offset().y + list.size.height / 2});
      frame(root.get());
      // More than 3000 pixels of rows lie above the view, so a drop place worked out without the
      // scroll offset would come out far too low in number.
      ASSERT_GT(-root->side_list_scroll.offset().y, 3000);
      const toolkit::Bounds grabbed = bounds(root.get(), row(moved));
      const toolkit::Bounds over = bounds(root.get(), row(before[c.over]));
      ASSERT_GT(grabbed.top(), list.top());
      ASSERT_LT(grabbed.bottom(), list.bottom());
      EXPECT_FALSE(root->window().element_bounds(row(before[0]))) << "rows out of view are not built";
      const Point from{grabbed.origin.x + 30, grabbed.origin.y + 12};
      // The pointer moves by the distance between the two rows' tops plus the share of a row,
      // which carries the dragged row's centre to that spot whatever its grab point. Leaving takes
      // 41 pixels past the right edge, one more than the limit at scale 1.
      const Point to = c.out ? Point{list.right() + 41, from.y}
                             : Point{from.x, from.y + (over.top() - grabbed.top()) + over.size.height * c.by};
      drag(root.get(), from, to);
      EXPECT_FALSE(shell->get().tab_drag);
      if (c.out) {
        ASSERT_EQ(window_count(), 2u);
        auto other = shell->get().root_of(shell->get().windows[1].window);
        ASSERT_TRUE(other);
        ASSERT_EQ((*other)->state.tabs().tabs().size(), 1u);
        EXPECT_EQ(root->state.tabs().tabs().size(), 199u);
        EXPECT_FALSE(root->state.tabs().index_of(moved));
      } else {
        std::vector<TabId> want = before;
        // Removing place 100 first shifts the later tabs up by one. For the case of three down,
        // the old 101 to 103 then stand at 100 to 102, and inserting at 103 puts the tab right
        // after the old 103.
        want.erase(want.begin() + 100);
        want.insert(want.begin() + ptrdiff_t(c.want_at), moved);
        EXPECT_EQ(ids(root.get()), want);
        EXPECT_EQ(window_count(), 1u);
      }
    }
    shell.reset();
    application.reset();
  }
}

TEST_F(TabDragTest, AnEmptyTabReordersAndPinsButNeverLeavesAndUnderWaylandNoTabLeaves) {
  install();
  {
    auto root = window_with(2);
    root->state.open_fresh_explorer_tab();  // last and active
    frame(root.get());
    std::vector<TabId> t = ids(root.get());
    const Point from = centre(bounds(root.get(), row(t[2])));
    drag(root.get(), from, {from.x, from.y + 300});
    EXPECT_EQ(window_count(), 1u) << "far below the strip an empty tab stays";
    EXPECT_EQ(ids(root.get()), t);
    const toolkit::Bounds first = bounds(root.get(), row(t[0]));
    // The press point is used again, as the tab did not move in the first drag. Five pixels inside
    // the first row is left of its centre, hence index 0.
    drag(root.get(), from, {first.origin.x + 5, centre(first).y});
    EXPECT_EQ(ids(root.get()), (std::vector<TabId>{t[2], t[0], t[1]})) << "but it reorders";
  }
  {
    // Holds until the end of this block, so the variable is set for the whole drag and put back
    // afterwards.
    EnvFor wayland("WAYLAND_DISPLAY", "wayland-0");
    auto root = window_with(2, "w");
    const std::vector<TabId> t = ids(root.get());
    const Point from = centre(bounds(root.get(), row(t[1])));
    press(root.get(), from);
    move(root.get(), {from.x, from.y + 150});
    move(root.get(), {from.x, from.y + 300});
    // Checked while the button is down, because letting go ends the drag and its value with it. At
    // 300 pixels down the distance alone would be enough to tear the tab off.
    EXPECT_FALSE(shell->get().tab_drag->tear_armed);
    release(root.get(), {from.x, from.y + 300});
    EXPECT_EQ(window_count(), 2u) << "only the two windows of this test";
    EXPECT_EQ(ids(root.get()), t);
  }
}

TEST_F(TabDragTest, EscapeDropsAStartedDragAndTakesTheKeyButAfterAMerePressTheKeyGoesOn) {
  install();
  auto root = window_with(3);
  int went_on = 0;
  // Counts the Escape keys that get past the drag's own hook, which stops the key while a drag has
  // started.
  auto hook = toolkit::KeyHooks::of(application->app()).intercept([&](const toolkit::KeystrokeEvent& e, toolkit::Window&) {
    if (e.keystroke.key == "escape") ++went_on;
  });
  const std::vector<TabId> t = ids(root.get());
  const Point from = centre(bounds(root.get(), row(t[0])));
  const toolkit::Bounds last = bounds(root.get(), row(t[2]));
  drag(root.get(), from, {last.right() - 2, from.y}, true);
  ASSERT_TRUE(shell->get().tab_drag->started);
  platform_window(root.get()).simulate_keystroke("escape");
  platform.run_until_idle();
  EXPECT_FALSE(shell->get().tab_drag);
  EXPECT_EQ(went_on, 0) << "the key was taken";
  // The button is still down when Escape drops the drag, so its release arrives with no drag
  // recorded and must not move the tab.
  release(root.get(), {last.right() - 2, from.y});
  EXPECT_EQ(ids(root.get()), t) << "the tab stays where it was";
  EXPECT_EQ(root->state.tabs().active_tab().id, t[0]) << "and stays active";

  // Here no move follows the press, so the drag is recorded but not started: Escape still clears
  // the record, but the key is passed on and counted.
  press(root.get(), from);
  platform_window(root.get()).simulate_keystroke("escape");
  platform.run_until_idle();
  EXPECT_EQ(went_on, 1);
  EXPECT_FALSE(shell->get().tab_drag);
}

// Two windows side by side; the stand-in for the window system tells which
// window holds a screen point.
class CrossWindow : public TabDragTest {
 protected:
  // Sets where the window is on the screen and draws it again, because a new size lays the strip
  // out anew and older element bounds would no longer hold.
  void place(UiRoot& root, toolkit::Bounds b) {
    platform_window(root).set_bounds(b);
    platform.run_until_idle();
    frame(root);
  }
  void under_from_bounds() {
    // The right and bottom edges do not belong to a window, so two that touch never both claim a
    // point. Windows whose root is gone are skipped, and a point over none gives nothing.
    tab_drag::set_window_under([this](int16_t x, int16_t y) -> std::optional<toolkit::WindowId> {
      for (const WindowEntry& e : shell->get().windows)
        if (auto r = e.root.upgrade()) {
          const toolkit::Bounds b = platform_window(r->get()).bounds();
          if (x >= b.origin.x && x < b.right() && y >= b.origin.y && y < b.bottom()) return e.window;
        }
      return std::nullopt;
    });
  }
  // `p` of window `to` in window `from`'s coordinates.
  Point in(UiRoot& from, UiRoot& to, Point p) {
    const auto a = platform_window(from).bounds().origin, b = platform_window(to).bounds().origin;
    // With A at (0, 0) and B at (950, 100), the point (20, 10) of B is (970, 110) for A. The
    // pressed window receives the whole drag, so targets in other windows have to be given in its
    // coordinates.
    return {p.x + b.x - a.x, p.y + b.y - a.y};
  }
};

TEST_F(CrossWindow, ATabDraggedOntoAnotherWindowsStripPreviewsThereAndMovesWithItsSession) {
  install();
  auto a = window_with(3, "a");
  auto b = window_with(2, "b");
  place(a.get(), {{0, 0}, {900, 700}});
  place(b.get(), {{950, 100}, {900, 700}});
  under_from_bounds();
  const std::vector<TabId> ta = ids(a.get()), tb = ids(b.get());
  const TabId moving = ta[1];
  const auto link = a->state.tabs().tabs()[1].link;
  // Activating the tab and drawing it makes its comparison live in A. The handle kept below is
  // compared after the drop, to tell a moved session from one opened again for the same link.
  a->state.activate_tab(moving);
  frame(a.get());
  ASSERT_TRUE(a->compare_tabs.contains(moving));
  const auto handle = a->compare_tabs.at(moving).handle;

  const toolkit::Bounds b_first = bounds(b.get(), row(tb[0]));
  const Point from = centre(bounds(a.get(), row(moving)));
  // Eight pixels inside the left edge of B's first tab is before its centre, so the drop index
  // there is 0.
  const Point target = in(a.get(), b.get(), {b_first.origin.x + 8, centre(b_first).y});
  drag(a.get(), from, target, true);
  ASSERT_TRUE(shell->get().tab_drag);
  ASSERT_TRUE(shell->get().tab_drag->drop_target);
  EXPECT_EQ(shell->get().tab_drag->drop_target->window, b->window_id());
  EXPECT_EQ(shell->get().tab_drag->drop_target->index, 0u);
  EXPECT_FALSE(shell->get().tab_drag->tear_armed);
  platform.run_until_idle();
  // B shows the incoming tab first, active and dimmed; A shows it no more.
  const std::string placeholder = row(tab_bar::kPlaceholder);
  ASSERT_TRUE(b->window().element_bounds(placeholder));
  EXPECT_LT(bounds(b.get(), placeholder).origin.x, bounds(b.get(), row(tb[0])).origin.x);
  EXPECT_EQ(b->tab_frame_now.dragged, tab_bar::kPlaceholder);
  EXPECT_FALSE(a->window().element_bounds(row(moving)));
  EXPECT_FALSE(a->window().element_bounds("tab-drag-card")) << "the picture is drawn where the pointer is";
  ASSERT_TRUE(b->window().element_bounds("tab-drag-card"));

  // The release goes to A although the pointer is over B, as it was A that took the press.
  release(a.get(), target);
  platform.run_until_idle();
  EXPECT_EQ(ids(a.get()), (std::vector<TabId>{ta[0], ta[2]}));
  ASSERT_EQ(b->state.tabs().tabs().size(), 3u);
  EXPECT_EQ(b->state.tabs().tabs()[0].link, link) << "landed at the drop index";
  // The tab is found by its place and not by its old id: the link and the session's handle show
  // that it is the same one, whatever id it has in B.
  const TabId there = b->state.tabs().tabs()[0].id;
  EXPECT_EQ(b->state.tabs().active_tab().id, there);
  ASSERT_TRUE(b->compare_tabs.contains(there));
  EXPECT_EQ(b->compare_tabs.at(there).handle, handle) << "the same live session";
  EXPECT_TRUE(shell->get().closed_groups.empty()) << "a moved tab is not a closed one";
  frame(b.get());
  EXPECT_FALSE(b->window().element_bounds(placeholder));
}

TEST_F(CrossWindow, OverAThirdWindowThePointerLeavesTheSecondsPreviewAndAnEmptyTabNeverCrosses) {
  install();
  auto a = window_with(2, "a");
  auto b = window_with(1, "b");
  auto c = window_with(1, "c");
  place(a.get(), {{0, 0}, {600, 500}});
  place(b.get(), {{620, 0}, {600, 500}});
  place(c.get(), {{1240, 0}, {600, 500}});
  under_from_bounds();
  const std::vector<TabId> ta = ids(a.get());
  const Point from = centre(bounds(a.get(), row(ta[0])));
  const toolkit::Bounds b_tab = bounds(b.get(), row(ids(b.get())[0]));
  const toolkit::Bounds c_tab = bounds(c.get(), row(ids(c.get())[0]));
  drag(a.get(), from, in(a.get(), b.get(), {b_tab.right() + 10, centre(b_tab).y}), true);
  ASSERT_TRUE(b->window().element_bounds(row(tab_bar::kPlaceholder)));
  // A single move goes from B's strip to C's. B gets no pointer event of its own, so its preview
  // vanishes only if the drag itself has the window it leaves drawn again.
  move(a.get(), in(a.get(), c.get(), {c_tab.right() + 10, centre(c_tab).y}));
  EXPECT_EQ(shell->get().tab_drag->drop_target->window, c->window_id());
  EXPECT_EQ(shell->get().tab_drag->drop_target->index, 1u);
  EXPECT_FALSE(b->window().element_bounds(row(tab_bar::kPlaceholder))) << "the window left redrew";
  EXPECT_TRUE(c->window().element_bounds(row(tab_bar::kPlaceholder)));
  release(a.get(), in(a.get(), c.get(), {c_tab.right() + 10, centre(c_tab).y}));
  ASSERT_EQ(c->state.tabs().tabs().size(), 2u);
  EXPECT_EQ(a->state.tabs().tabs().size(), 1u);

  // The empty tab over B finds no target there, and letting go leaves it.
  // Opened now: an unused blank tab goes when another tab closes.
  const TabId empty = a->state.open_fresh_explorer_tab();
  frame(a.get());
  drag(a.get(), centre(bounds(a.get(), row(empty))), in(a.get(), b.get(), {b_tab.right() + 10, centre(b_tab).y}),
       true);
  // Being over another window counts neither as a drop there nor as being outside: with no target,
  // no hovered window and no tearing armed, the release has nothing to do.
  EXPECT_FALSE(shell->get().tab_drag->drop_target);
  EXPECT_FALSE(shell->get().tab_drag->hover_window);
  EXPECT_FALSE(shell->get().tab_drag->tear_armed);
  release(a.get(), in(a.get(), b.get(), {b_tab.right() + 10, centre(b_tab).y}));
  EXPECT_EQ(ids(a.get()).back(), empty);
  EXPECT_EQ(window_count(), 3u);
}

TEST_F(TabDragTest, TheFloatingPictureKeepsTheGrabPointUnderThePointer) {
  install();
  auto root = window_with(3);
  const TabId t = ids(root.get())[1];
  const toolkit::Bounds tab = bounds(root.get(), row(t));
  const Point from{tab.origin.x + 20, tab.origin.y + 10};
  // Within the window but no drop area: the slot stays, dimmed, and its
  // picture follows.
  const Point to{from.x + 50, from.y + 45};
  drag(root.get(), from, to, true);
  ASSERT_FALSE(shell->get().tab_drag->drop_target);
  ASSERT_FALSE(shell->get().tab_drag->tear_armed);
  const toolkit::Bounds picture = bounds(root.get(), "tab-drag-picture");
  // The picture's corner is the pointer less the grab offset of (20, 10). After a move of (50, 45)
  // it therefore lies 50 right and 45 below the tab's own place.
  EXPECT_NEAR(picture.origin.x, to.x - 20, 0.5);
  EXPECT_NEAR(picture.origin.y, to.y - 10, 0.5);
  EXPECT_NEAR(picture.size.width, tab.size.width, 0.5);
  EXPECT_TRUE(root->window().element_bounds(row(t))) << "the slot stays in place";
  release(root.get(), to);
  EXPECT_FALSE(root->window().element_bounds("tab-drag-picture"));
}

// --- pills ---

LabelLines lines_of(std::vector<std::string> mains, std::optional<std::pair<std::string, uint8_t>> mark = {}) {
  LabelLines out;
  // Every text becomes a main line of one name span; the false says that the line is not a
  // secondary one.
  for (auto& m : mains) out.push_back({{{m, SegmentKind::Name, 0}}, false});
  // The mark goes in front of the first line's name. Without any line there is nowhere to put it
  // and it is dropped.
  if (mark && !out.empty()) out[0].segments.insert(out[0].segments.begin(), {mark->first, SegmentKind::Mark, mark->second});
  return out;
}

TEST(PillText, OneOrTwoMainLinesMakeTheTextAndTheFirstMarkItsMark) {
  struct Case {
    const char* name;
    LabelLines caption;
    PillSpec want;
  };
  LabelLines secondary = lines_of({"alpha", "beta"});
  secondary.push_back({{{"detail", SegmentKind::Name, 0}}, true});
  // The name is split by a separator span, which must not show in the pill: "al", "/" and "pha"
  // give "alpha".
  LabelLines spans = {{{{"al", SegmentKind::Name, 0}, {"/", SegmentKind::Separator, 0}, {"pha", SegmentKind::Name, 0}},
                       false}};
  const Case cases[] = {
      {"two folders", lines_of({"alpha", "beta"}), {std::nullopt, "alpha \u2194 beta"}},
      {"a secondary line does not count", secondary, {std::nullopt, "alpha \u2194 beta"}},
      {"one line, plain spans only", spans, {std::nullopt, "alpha"}},
      {"a mark", lines_of({"alpha"}, std::pair{std::string("W"), uint8_t(3)}), {std::pair{std::string("W"), uint8_t(3)}, "alpha"}},
      {"three lines", lines_of({"a", "b", "c"}), {std::nullopt, ""}},
      {"no lines", {}, {std::nullopt, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tab_pins::pill_text(c.caption), c.want);
  }
  // Two long names are shortened together.
  const PillSpec long_pair = tab_pins::pill_text(lines_of({"a-very-long-folder-name-left", "a-very-long-folder-name-right"}));
  // The expected halves come from the same shortening function, so this checks that the pill uses
  // it on both names together with the limit of 14, not how the function cuts.
  const auto [l, r] = app::shorten::cut_shared("a-very-long-folder-name-left", "a-very-long-folder-name-right", 14);
  EXPECT_EQ(long_pair.text, l + " \u2194 " + r);
}

TEST(PillWidths, TheEstimateIsBasePlusCharactersCappedAt220AndEachReservesFourMore) {
  struct Case {
    PillSpec spec;
    float want;
  };
  // Five letters, a space, the arrow, a space and four letters. The arrow takes three bytes in
  // UTF-8, so counting bytes would give 14 and too wide a pill.
  const std::string pair = "alpha \u2194 beta";  // 12 characters
  // The pair gives 40 + 75.6 + 4 = 119.6. A mark without text counts as two characters, 40 + 12.6
  // + 4 = 56.6. Sixty characters would need 422 and are held at 220, and a pill with neither mark
  // nor text is 30 wide.
  const Case cases[] = {
      {{std::nullopt, pair}, 40 + 6.3f * 12 + 4},
      {{std::nullopt, ""}, 30},
      {{std::pair{std::string("W"), uint8_t(0)}, ""}, 40 + 6.3f * 2 + 4},
      {{std::nullopt, std::string(60, 'x')}, 220},
  };
  for (const Case& c : cases) EXPECT_NEAR(tab_pins::pill_width(c.spec), c.want, 1e-3) << c.spec.text;

  // The second tab has no caption and stands for the empty pill. It is also the active one, so the
  // active index has to be its position, 1, and not its id, 6.
  std::vector<std::pair<app::Tab, TabCaptionRecord>> pinned(2);
  pinned[0].first.id = TabId{5};
  pinned[0].second.caption = lines_of({"alpha", "beta"});
  pinned[1].first.id = TabId{6};
  const PillSpecs specs = tab_pins::pill_specs(pinned, TabId{6}, 2);
  EXPECT_EQ(specs.active, 1u);
  ASSERT_EQ(specs.widths.size(), 2u);
  // The four reserved pixels are added before scaling: (119.6 + 4) * 2 = 247.2, and (30 + 4) * 2 =
  // 68 for the empty pill. The width of a single pill, checked last, has no such reserve: 119.6 *
  // 1.5 = 179.4.
  EXPECT_NEAR(specs.widths[0], (40 + 6.3f * 12 + 4 + 4) * 2, 1e-3);
  EXPECT_NEAR(specs.widths[1], 34 * 2, 1e-3) << "an empty pill reserves 34 at scale 1";
  EXPECT_NEAR(tab_pins::pill_width_of(pinned[0].second.caption, 1.5f), (40 + 6.3f * 12 + 4) * 1.5f, 1e-3);
}

TEST(PillMarks, TonesSixApartShareTheirHue) {
  const toolkit::Rgba light{0.95f, 0.95f, 0.95f, 1};
  // The three tones leave the same remainder when divided by six. Fill and ink must both have the
  // hue of 86 degrees; to_hsla gives it as a part of a full turn, hence the factor of 360.
  for (uint8_t tone : {0, 6, 12}) {
    auto [fill, ink] = tab_bar::mark_colors(tone, light);
    EXPECT_NEAR(toolkit::to_hsla(fill).h * 360, 86, 0.5) << int(tone);
    EXPECT_NEAR(toolkit::to_hsla(ink).h * 360, 86, 0.5) << int(tone);
  }
}

TEST_F(TabDragTest, PinnedTabsShowAsPillsAndADraggedPillStaysDimmedWithItsPictureAtThePointer) {
  install();
  auto root = window_with(3);
  const std::vector<TabId> t = ids(root.get());
  root->state.set_tab_pinned(t[0], true);
  root->state.set_tab_pinned(t[1], true);
  frame(root.get());
  const toolkit::Bounds p0 = bounds(root.get(), pill(t[0]));
  EXPECT_NEAR(p0.size.height, 26, 0.01);
  EXPECT_LE(p0.size.width, 220.01f);
  EXPECT_TRUE(painted(root.get(), "l0 \u2194 r0"));
  EXPECT_FALSE(root->window().element_bounds(row(t[0]))) << "pinned tabs are not in the strip";

  // A pill dragged over no drop area stays in place at 0.35, its picture at
  // the pointer.
  const Point from = centre(p0);
  // Twenty pixels below the strip is past every drop area but short of the 40 that would tear the
  // tab off, so the drag has nowhere to go.
  const Point to{from.x + 40, bounds(root.get(), "tab-strip").bottom() + 20};
  drag(root.get(), from, to, true);
  ASSERT_TRUE(shell->get().tab_drag->started);
  ASSERT_FALSE(shell->get().tab_drag->drop_target);
  EXPECT_TRUE(root->window().element_bounds(pill(t[0])));
  EXPECT_TRUE(root->window().element_bounds("tab-pin-image[" + std::to_string(t[0].value) + "]"));
  const toolkit::Bounds image = bounds(root.get(), "tab-drag-picture");
  // The picture is as wide as the pill's estimate; the pointer holds it at
  // the same fraction of its width.
  EXPECT_NEAR(image.origin.x, to.x - image.size.width * (from.x - p0.origin.x) / p0.size.width, 0.5);
  // Across, the grab is kept as a fraction because the picture may be wider or narrower than the
  // pill; here the press at the centre makes it a half. Down, it is kept in pixels, 13 for a pill
  // 26 high.
  EXPECT_NEAR(image.origin.y, to.y - (from.y - p0.origin.y), 0.5);
  bool dimmed = false;
  // The scene holds no element ids, so the pill's own background is recognised by having exactly
  // the bounds measured before the drag. That works because the pill stays in its place.
  for (const auto& item : platform_window(root.get()).last_scene().items())
    if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
      if (q->bounds == p0) dimmed |= std::abs(q->background.a - 0.35f) < 0.01f;
  EXPECT_TRUE(dimmed) << "the active pill in its place is drawn at 0.35";
  release(root.get(), to);
  EXPECT_EQ(ids(root.get()), t) << "let go over nothing, it stays";
}

TEST_F(TabDragTest, ALongCaptionMakesAPillOf220TimesTheScaleEndingInAnEllipsis) {
  install(R"({"font": {"scale": 1.25}})");
  const std::string name(40, 'n');
  auto root = open({.start = compare(name + "-left", name + "-right"), .geometry = {}, .launch = false});
  const TabId t = ids(root.get())[0];
  root->state.set_tab_pinned(t, true);
  frame(root.get());
  // The cap grows with the font scale: 220 * 1.25 = 275.
  EXPECT_NEAR(bounds(root.get(), pill(t)).size.width, 220 * 1.25f, 0.5);
  EXPECT_TRUE(painted(root.get(), "\u2026"));
}

// --- the trace file ---

TEST_F(TabDragTest, TheTraceGoesOnlyIntoARegularFileOfTheUsersWithMode0600) {
  install();
  const fs::path file = dir / "trace.log";
  {
    // A null value removes the variable even if the tests were started with it set, so that the
    // call really runs without a trace file.
    EnvFor unset("QUIBC_TAB_DRAG_TRACE", nullptr);
    tab_drag::trace("ev=nothing");
    EXPECT_FALSE(fs::exists(file));
  }
  {
    EnvFor set("QUIBC_TAB_DRAG_TRACE", file.c_str());
    // With no bits masked, the mode of the new file is what trace() itself asks for. Under a usual
    // umask a wider mode could be narrowed and pass unnoticed. The old mask is put back right
    // after the file has been created.
    const mode_t old = ::umask(0);
    tab_drag::trace("ev=one");
    ::umask(old);
    // The file exists by now, so this line has to be added after the first and not replace it;
    // both are read back below.
    tab_drag::trace("ev=two");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_THAT(a, ::testing::MatchesRegex("t=[0-9]+ ev=one"));
    EXPECT_THAT(b, ::testing::MatchesRegex("t=[0-9]+ ev=two"));
  }
  {
    const fs::path target = dir / "target.txt", link = dir / "link.log";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before trace() runs.
    std::ofstream(target) << "kept";
    fs::create_symlink(target, link);
    EnvFor set("QUIBC_TAB_DRAG_TRACE", link.c_str());
    tab_drag::trace("ev=through-link");
    std::ifstream in(target);
    // The whole content is compared, so a line added through the link fails as surely as a file
    // cut to nothing.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  }
  {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EnvFor set("QUIBC_TAB_DRAG_TRACE", fifo.c_str());
    // Opened for writing without a reader a FIFO would block; refused, it
    // does not.
    tab_drag::trace("ev=into-fifo");
  }
}

TEST_F(TabDragTest, ADetachWritesTheWindowPlacedLineAndAnUnwritableTraceChangesNothing) {
  const fs::path file = dir / "placed.log";
  // The second path lies in folders that do not exist, so its trace cannot be opened; the tab must
  // detach all the same.
  for (const fs::path& path : {file, dir / "missing" / "folder" / "trace.log"}) {
    SCOPED_TRACE(path.string());
    {
      EnvFor set("QUIBC_TAB_DRAG_TRACE", path.c_str());
      install();
      auto root = window_with(2);
      const TabId t = ids(root.get())[1];
      const toolkit::Bounds strip = bounds(root.get(), "tab-strip");
      const Point from = centre(bounds(root.get(), row(t)));
      // Sixty pixels below the strip is well past the limit of 40 at scale 1.
      drag(root.get(), from, {from.x, strip.bottom() + 60});
      EXPECT_EQ(window_count(), 2u);
      EXPECT_EQ(root->state.tabs().tabs().size(), 1u);
    }
    shell.reset();
    application.reset();
  }
  std::ifstream in(file);
  std::string line;
  // Only the first line is looked at, so an event traced earlier in the drag would make this fail.
  // The coordinates may carry a minus sign.
  std::getline(in, line);
  EXPECT_THAT(line, ::testing::MatchesRegex("t=[0-9]+ ev=window-placed at=\\(-?[0-9]+,-?[0-9]+\\)"));
}

}  // namespace
}  // namespace quibra::ui
