// The root view's scroll areas as a user meets them: panels with the overlay
// chrome in a window of the test platform, the wheel, the pointer and the
// virtual clock that drives the pump and the settle.
#include "ui/compare_view/smooth_scroll.h"

#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/components/look.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using toolkit::Bounds;
using toolkit::Point;
using toolkit::px;
using Unit = toolkit::ScrollDelta::Unit;

// A scrolling box with its chrome, and what it holds inside.
struct BoxSpec {
  ScrollAreaId id;
  Bounds at;  // relative to its parent
  float content = 0;
  // Filled in order by the tests: the row grid in px that the area settles on, or none, then
  // whether the bar is hidden.
  ScrollChromeOptions options;
  // Boxes nested in this one, placed relative to it.
  std::vector<BoxSpec> inner;
  // A press on the content lands here.
  std::function<void()> pressed;
};

// Builds the box and, by recursion, those inside it. Scroller and chrome share one handle, so both
// speak of the same position. The chrome is the last child, after the content and the nested
// boxes.
toolkit::AnyElement box(UiRoot& r, const BoxSpec& spec) {
  toolkit::ScrollHandle h = r.scroll_handle(spec.id);
  auto content = toolkit::div().w_full().h(px(spec.content)).flex_none();
  if (spec.pressed)
    content.on_mouse_down(toolkit::MouseButton::Left,
                          [f = spec.pressed](const toolkit::MouseDownEvent&, toolkit::Window&) { f(); });
  auto d = toolkit::div()
               .absolute()
               .left(px(spec.at.origin.x))
               .top(px(spec.at.origin.y))
               .w(px(spec.at.size.width))
               .h(px(spec.at.size.height))
               .overflow_y_scroll()
               .track_scroll(h)
               .child(std::move(content));
  for (const BoxSpec& in : spec.inner) d.child(box(r, in));
  d.child(r.scroll_chrome_with(spec.id, h, spec.options));
  return toolkit::into_any(std::move(d));
}

// A list of `rows` rows of 20 px in a 300 by 400 panel, with its chrome.
toolkit::AnyElement list(UiRoot& r, const ScrollAreaId& id, size_t rows, ScrollChromeOptions options) {
  // The id decides which area the list belongs to; a hundred rows make 2000 px, 1600 px more than
  // the panel shows.
  toolkit::ScrollHandle h = r.scroll_handle(id);
  auto l = toolkit::uniform_list("rows", rows,
                                 [](size_t begin, size_t end, toolkit::Window&) {
                                   std::vector<toolkit::AnyElement> out;
                                   for (size_t i = begin; i < end; ++i)
                                     out.push_back(toolkit::into_any(toolkit::div().w_full().h(px(20))));
                                   return out;
                                 })
               .track_scroll(h)
               .size_full();
  return toolkit::into_any(toolkit::div()
                               .absolute()
                               .left(px(0))
                               .top(px(0))
                               .w(px(300))
                               .h(px(400))
                               .child(std::move(l))
                               .child(r.scroll_chrome_with(id, h, options)));
}

// Drives a real root view through simulated input. A test calls start or start_box first, then
// sends events through the helpers, which run the platform until idle, and lets time pass only
// through wait. Nothing depends on real time, so tick counts and delays can be checked exactly.
class Scrolling : public testing::ShellTest {
 protected:
  using Panel = std::function<toolkit::AnyElement(UiRoot&)>;

  // A window whose root view draws `panel`, as the frame routine would:
  // the sweep first, the latch's probe ahead of every scroller.
  void start(Panel panel = nullptr, const std::string& settings = "{}") {
    install(settings);
    // The window must be open before the root can be created, yet its draw function needs the
    // root. The shared slot bridges this: it is empty at first, and the window draws a bare div
    // until it is filled.
    auto slot = std::make_shared<std::optional<toolkit::Entity<UiRoot>>>();
    toolkit::WindowOptions options;
    options.bounds = toolkit::WindowBounds{toolkit::WindowBoundsKind::Windowed, {{0, 0}, {800, 600}}};
    window_id = application->open_window(options, [slot, panel](toolkit::Window&) -> toolkit::AnyElement {
      if (!*slot) return toolkit::into_any(toolkit::div());
      UiRoot& r = (*slot)->get();
      r.scroll_areas.borrow()->sweep();
      auto root = toolkit::div().size_full().relative().child(
          toolkit::scroll_latch_probe(r.scroll_latch, [&r] { return r.now(); }));
      if (panel) root.child(panel(r));
      return toolkit::into_any(std::move(root));
    });
    root = UiRoot::create(*shell, shell->get().settings, *application->window(window_id), *application, {}, 16, 14);
    *slot = root;
    // Draws once with the root in place, so that the areas are laid out before the first event.
    frame(r());
  }
  void start_box(BoxSpec spec, const std::string& settings = "{}") {
    start([spec](UiRoot& r) { return box(r, spec); }, settings);
  }
  UiRoot& r() { return root->get(); }
  toolkit::TestWindow& window() { return platform_window(r()); }

  // A negative dy scrolls towards the end: -13 px moves the position from 0 to 13.
  void wheel(Point at, float dy, Unit unit, toolkit::Modifiers mods = {}) {
    window().simulate_input(toolkit::ScrollWheelEvent{at, {unit, {0, dy}}, mods, toolkit::TouchPhase::Moved});
    platform.run_until_idle();
  }
  // A drag is only simulated faithfully when the move reports the held button, hence the flag.
  void move(Point at, bool left_held = false) {
    window().simulate_input(toolkit::MouseMoveEvent{
        at, left_held ? std::optional(toolkit::MouseButton::Left) : std::nullopt, {}});
    platform.run_until_idle();
  }
  void press(Point at) {
    window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  void release(Point at) {
    window().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  void wait(std::chrono::milliseconds ms) {
    platform.advance_clock(ms);
    platform.run_until_idle();
  }
  // The toolkit's offset is negative once scrolled down, so the sign is turned to give a distance
  // from the top.
  double position(const ScrollAreaId& id) { return -double(r().scroll_handle(id).offset().y); }
  // Hands out a copy, so no borrow of the areas outlives the call. An unknown id fails the test
  // and yields a default Area.
  Area area(const ScrollAreaId& id) {
    auto areas = r().scroll_areas.borrow();
    Area* a = areas->find(id);
    EXPECT_TRUE(a) << id.name;
    return a ? *a : Area{};
  }
  // The quads painted in the bar strip of a 300 px wide box at the origin.
  std::vector<Bounds> bar_quads() {
    std::vector<Bounds> out;
    float w = 8 * r().effective_zoom();
    // Picks quads by exact left edge and width, in painting order: the track comes first, then the
    // thumb.
    for (const auto& item : window().last_scene().items())
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (q->bounds.origin.x == 300 - w && q->bounds.size.width == w) out.push_back(q->bounds);
    return out;
  }

  toolkit::WindowId window_id = 0;
  std::optional<toolkit::Entity<UiRoot>> root;
  const ScrollAreaId log{"panel-log", 0};
};

// ---------------------------------------------------------------------------
// The pump

TEST_F(Scrolling, ACompareTabEasesToExactlyItsTargetAndThePumpStopsOnThatTick) {
  start();
  struct Case {
    double rows;
    int ticks;
  } cases[] = {{1, 21}, {20, 42}, {10, 37}, {-3, 29}};
  // Each tick keeps exp(-0.144) of the distance, and the glide ends within 0.05. For 20 rows that
  // is ln(20 / 0.05) / 0.144 = 41.6, so 42 ticks; for 1 row it is 20.8, so 21. The negative case
  // shows that only the distance counts, not the direction.
  for (const Case& c : cases) {
    CompareTabState& tab = r().compare_tabs[app::TabId{7}];
    tab.scroll_shown = 0;
    tab.scroll_target = c.rows;
    tab.scroll_animating = true;
    r().ensure_smooth_scroll_pump();
    r().ensure_smooth_scroll_pump();  // a second pump would halve the ticks
    ASSERT_TRUE(r().smooth_scroll_pump_running);
    int ticks = 0;
    // The bound keeps a glide that never arrives from hanging the test.
    while (tab.scroll_animating && ticks < 200) {
      // Checked before each tick: an animation still marked as running has to be farther away than
      // the arrival distance.
      EXPECT_GT(std::abs(tab.scroll_target - tab.scroll_shown), smooth_scroll::kArrived) << c.rows;
      wait(8ms);
      ++ticks;
    }
    EXPECT_EQ(ticks, c.ticks) << c.rows;
    EXPECT_EQ(tab.scroll_shown, c.rows) << c.rows;  // exactly
    EXPECT_FALSE(r().smooth_scroll_pump_running) << c.rows;
    // Time passing after the stop must not move anything, which a timer left over would do.
    wait(100ms);
    EXPECT_EQ(tab.scroll_shown, c.rows);
  }
}

TEST_F(Scrolling, ThePumpStartsOnlyForSomethingThatEases) {
  struct Panels : ExplorerScrolls {
    EasedScroll scroll;
    std::vector<double> applied;
    std::vector<Panel> panels() override {
      // The panel points at the member scroll, so the pump changes the very object the test reads,
      // and every applied position is recorded.
      return {Panel{&scroll, [this](double y) { applied.push_back(y); }}};
    }
  };
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000});
  auto panels = std::make_shared<Panels>();
  r().explorer_scrolls = panels;
  // Indexing creates the tab at rest, so the pump has a tab to look at and still finds no reason
  // to start.
  r().compare_tabs[app::TabId{7}];
  r().ensure_smooth_scroll_pump();
  EXPECT_FALSE(r().smooth_scroll_pump_running);  // nothing eases

  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<bool()> settled;
  } cases[] = {
      {"a compare tab",
       [&] {
         auto& t = r().compare_tabs[app::TabId{7}];
         t.scroll_target = t.scroll_shown + 5;
         t.scroll_animating = true;
       },
       [&] { return !r().compare_tabs[app::TabId{7}].scroll_animating; }},
      {"an explorer panel",
       [&] {
         // Besides the flag, the check below wants the last applied position to equal the target,
         // so the arriving tick must reach the panel too.
         panels->scroll.target = panels->scroll.shown + 100;
         panels->scroll.animating = true;
       },
       [&] { return !panels->scroll.animating && panels->applied.back() == panels->scroll.target; }},
      {"a scroll area",
       [&] {
         // The borrow ends with this lambda, before ensure_smooth_scroll_pump borrows the areas
         // again.
         auto areas = r().scroll_areas.borrow();
         areas->find(log)->wheel(true, 100);
       },
       [&] { return position(log) == 100; }},
  };
  for (const Case& c : cases) {
    c.set();
    r().ensure_smooth_scroll_pump();
    EXPECT_TRUE(r().smooth_scroll_pump_running) << c.what;
    // Room for 125 ticks. The longest glide here, 100 px, needs ln(100 / 0.05) / 0.144 = 52.8, so
    // 53 of them.
    wait(1000ms);
    EXPECT_TRUE(c.settled()) << c.what;
    EXPECT_FALSE(r().smooth_scroll_pump_running) << c.what;
  }
}

TEST_F(Scrolling, TasksEndQuietlyWhenTheRootViewIsGone) {
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000, {20, false}});
  // Leaves the settle poll pending, while the lines below start the pump, so both kinds of timer
  // are outstanding when the root goes.
  wheel({100, 100}, -7, Unit::Pixels);  // a follow: the settle task runs
  r().compare_tabs[app::TabId{7}].scroll_target = 50;
  r().compare_tabs[app::TabId{7}].scroll_animating = true;
  r().ensure_smooth_scroll_pump();
  ASSERT_TRUE(r().smooth_scroll_pump_running);
  toolkit::WeakEntity<UiRoot> weak = r().weak_self;
  // The application and its windows go; the timers stay with the platform.
  root.reset();
  shell.reset();
  application.reset();
  // Proves that neither waiting timer keeps the root alive; otherwise the wait below would test
  // nothing.
  ASSERT_FALSE(weak.alive());
  // Far longer than the 8 ms and 40 ms periods, so both timers are sure to fire.
  wait(500ms);  // both timers fire and find nobody
}

// ---------------------------------------------------------------------------
// Follow, settle, nesting

TEST_F(Scrolling, AFollowAtTheEndChangesNothingAndStartsNoTask) {
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000, {20, false}});
  // The end of the range: 2000 px of content less the 400 px in view.
  r().scroll_handle(log).set_offset({0, -1600});
  EXPECT_FALSE(r().scroll_area_follow(log, std::nullopt, 30));
  EXPECT_FALSE(r().scroll_areas.borrow()->settle_pending);
  // An id without an area is refused in the same way as a follow that moves nothing.
  EXPECT_FALSE(r().scroll_area_follow({"nobody", 0}, std::nullopt, 30));
  EXPECT_TRUE(r().scroll_area_follow(log, std::nullopt, -30));
  EXPECT_TRUE(r().scroll_areas.borrow()->settle_pending);
  // 1600 - 30. A follow goes where the fingers go, though 1570 is off the 20 px grid; only the
  // settle brings it back onto it.
  EXPECT_EQ(position(log), 1570);
}

TEST_F(Scrolling, ATouchpadSettleStartsBetween120And160MsAfterTheLastEvent) {
  // Chosen around the 40 ms poll, which starts with the first event. An event at 10 ms has been
  // quiet for 120 ms at 130, but the next poll comes at 160, so 150 ms pass; one at 40 ms is met
  // exactly by the poll at 160, after 120 ms.
  for (auto last : {0ms, 10ms, 39ms, 40ms, 70ms}) {
    SCOPED_TRACE(last.count());
    start([](UiRoot& r) { return list(r, {"panel-log", 0}, 100, {20, false}); });
    wheel({100, 100}, -13, Unit::Pixels);
    EXPECT_EQ(position(log), 13);  // directly with the fingers
    if (last > 0ms) {
      wait(last);
      wheel({100, 100}, -2, Unit::Pixels);
    }
    std::chrono::milliseconds quiet{0};
    // Steps by a single millisecond so that the moment of settling is measured to that precision;
    // last_follow is empty once the settle has happened.
    while (area(log).last_follow && quiet < 300ms) {
      wait(1ms);
      ++quiet;
    }
    EXPECT_GE(quiet, 120ms);
    EXPECT_LE(quiet, 160ms);
    EXPECT_TRUE(area(log).animating);  // off the row grid by more than 0.05
    wait(1000ms);
    // Both 13 and 15 px lie nearest to 20 on the grid.
    EXPECT_EQ(position(log), 20);
    root.reset();
    // Each case needs a fresh platform and clock. The closing SetUp also matters after the last
    // case, because the framework runs its own TearDown when the test ends.
    TearDown();
    SetUp();
  }
}

TEST_F(Scrolling, OverANestedAreaOnlyTheInnerOneScrolls) {
  const ScrollAreaId inner{"filters-editor", 0};
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000, {}, {BoxSpec{inner, {{50, 50}, {100, 100}}, 500}}});
  // This point lies in both boxes, as the inner one covers 50 to 150 each way. Two lines of 20 px
  // make the 40 expected below.
  wheel({80, 80}, -2, Unit::Lines);
  wait(1000ms);
  EXPECT_EQ(position(inner), 40);
  EXPECT_EQ(position(log), 0);
  wheel({250, 300}, -2, Unit::Lines);  // beside it, the outer one
  wait(1000ms);
  EXPECT_EQ(position(log), 40);
  EXPECT_EQ(position(inner), 40);
}

// ---------------------------------------------------------------------------
// The chrome

TEST_F(Scrolling, TheThumbIsAtLeast24PxAndThereIsNoBarWithoutOverflow) {
  int presses = 0;
  struct Case {
    float content;
    bool hide_bar;
    size_t quads;  // track and thumb
  } cases[] = {{10000, false, 2}, {400, false, 0}, {100, false, 0}, {10000, true, 0}};
  // By proportion the thumb of 10000 px would be 400 * 400 / 10000 = 16 px, below the minimum of
  // 24. Content of exactly 400 px fits and gets no bar.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    start_box(BoxSpec{log, {{0, 0}, {300, 400}}, c.content, {std::nullopt, c.hide_bar}, {}, [&] { ++presses; }});
    std::vector<Bounds> quads = bar_quads();
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(quads.size(), c.quads);
    if (c.quads) {
      EXPECT_EQ(quads[0].size.height, 400);  // the track
      EXPECT_EQ(quads[1].size.height, 24);   // 16 px by proportion
    }
    // A press at the bar's place: the bar takes it, or the content does.
    presses = 0;
    // Inside the 8 px bar at the right edge. The press at y = 5 also falls on content only 100 px
    // high, so without a bar the content receives it.
    const float edge = 300 - 2;
    press({edge, 5});
    release({edge, 5});
    EXPECT_EQ(presses, c.quads ? 0 : 1);
    // The release must end any drag the press on the bar began.
    EXPECT_FALSE(r().scroll_areas.borrow()->drag);
    // The wheel still reaches the area: it joins the gesture's scrollers.
    wheel({100, 100}, -5, Unit::Pixels);
    ASSERT_FALSE(r().scroll_latch->scrollers().empty());
    EXPECT_EQ(r().scroll_latch->scrollers().front().name, "panel-log");
    root.reset();
    TearDown();
    SetUp();
  }
}

TEST_F(Scrolling, AHiddenBarStillEasesAndSnaps) {
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000, {20, true}});
  EXPECT_TRUE(bar_quads().empty());
  wheel({100, 100}, -1, Unit::Lines);
  EXPECT_TRUE(area(log).animating);
  // A notch of the wheel only sets a target; the position moves with the first tick, not with the
  // event.
  EXPECT_EQ(position(log), 0);
  wait(1000ms);
  EXPECT_EQ(position(log), 20);
  // Touchpad: direct, then onto the grid.
  wheel({100, 100}, -7, Unit::Pixels);
  EXPECT_EQ(position(log), 27);
  wait(1000ms);
  // 27 lies nearer to 20 than to 40, so the settle goes back.
  EXPECT_EQ(position(log), 20);
}

TEST_F(Scrolling, DraggingTheThumb) {
  // 400 px over 3200: a 50 px thumb on 350 px of travel, 2800 px of range.
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 3200});
  ASSERT_EQ(bar_quads().at(1).size.height, 50);
  const float x = 300 - 2;
  {
    SCOPED_TRACE("a press on the track centres the thumb on the pointer");
    press({x, 250});
    ASSERT_TRUE(r().scroll_areas.borrow()->drag);
    // Half of the 50 px thumb.
    EXPECT_EQ(r().scroll_areas.borrow()->drag->grab, 25);
    // The top of the thumb goes to 250 - 25 = 225, and 225 / 350 * 2800 = 1800.
    EXPECT_EQ(position(log), 1800);  // thumb top at 225 of 350
    release({x, 250});
    EXPECT_FALSE(r().scroll_areas.borrow()->drag);
  }
  {
    SCOPED_TRACE("a press on the thumb keeps its grab point under the pointer");
    r().scroll_handle(log).set_offset({0, 0});
    // Draws the thumb at its new place, so that the next press meets it at the top of the track.
    frame(r());
    press({x, 10});
    EXPECT_EQ(r().scroll_areas.borrow()->drag->grab, 10);
    EXPECT_EQ(position(log), 0);
    move({x, 110}, true);
    // The grab of 10 puts the thumb's top at 110 - 10 = 100, and 100 / 350 * 2800 = 800.
    EXPECT_EQ(position(log), 800);
    move({x, -300}, true);  // above the track
    EXPECT_EQ(position(log), 0);
    move({x, 5000}, true);  // below it
    // Beyond either end of the track the position stops at the range's limit, 3200 - 400 here.
    EXPECT_EQ(position(log), 2800);
    release({x, 5000});
    // The button is still reported as held, so it is the ended drag and not the button state that
    // keeps the content still.
    move({x, 110}, true);  // released: nothing follows
    EXPECT_EQ(position(log), 2800);
  }
  {
    SCOPED_TRACE("a track no longer than its thumb drags nothing");
    // Sets up the drag by hand and calls the handler directly, with a travel of zero first and
    // then of -10 px; the position must survive both.
    r().scroll_areas.borrow()->drag = AreaDrag{log, 0};
    r().scroll_area_dragged(log, 10, 30, 30);
    r().scroll_area_dragged(log, 10, 30, 20);
    EXPECT_EQ(position(log), 2800);
  }
}

TEST_F(Scrolling, TheHoverIsLiveUntilTheContentMoves) {
  start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000});
  EXPECT_FALSE(r().scroll_hover_live(log));
  move({100, 100});
  EXPECT_TRUE(r().scroll_hover_live(log));
  r().scroll_handle(log).set_offset({0, -100});  // a program scroll
  // The pointer has not moved, but other content now lies under it, so the hover no longer holds.
  frame(r());
  EXPECT_FALSE(r().scroll_hover_live(log));
  // One pixel of real pointer movement is enough to make it live again.
  move({101, 100});
  EXPECT_TRUE(r().scroll_hover_live(log));
  move({500, 500});  // outside: the mark stays
  EXPECT_TRUE(r().scroll_hover_live(log));
  EXPECT_FALSE(r().scroll_hover_live({"nobody", 0}));
}

TEST_F(Scrolling, WhatTheChromeLeavesToThePanel) {
  struct Case {
    const char* what;
    const char* settings;
    toolkit::Modifiers mods;
    bool eases;
    double right_after;  // the toolkit's own scrolling moves 20 px a line
  } cases[] = {
      {"smooth scrolling on", "{}", {}, true, 0},
      {"smooth scrolling off", R"({"workbench": {"smooth_scrolling": false}})", {}, false, 20},
      {"Shift held", "{}", {.shift = true}, false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_box(BoxSpec{log, {{0, 0}, {300, 400}}, 2000}, c.settings);
    // Where the chrome does not ease the notch, the toolkit scrolls by itself and is at 20 at
    // once; the eased case is still at 0.
    wheel({100, 100}, -1, Unit::Lines, c.mods);
    EXPECT_EQ(area(log).animating, c.eases);
    EXPECT_EQ(r().smooth_scroll_pump_running, c.eases);
    EXPECT_EQ(position(log), c.right_after);
    wait(1000ms);
    // All three cases end at the same place and differ only in how they get there.
    EXPECT_EQ(position(log), 20);
    root.reset();
    TearDown();
    SetUp();
  }
}

TEST_F(Scrolling, TheWheelSwitchFollowsTheSetting) {
  start(nullptr, R"({"workbench": {"smooth_scrolling": false}})");
  EXPECT_FALSE(WHEEL_EASES.load());
  // No wait follows: the switch has to be up to date as soon as update returns.
  shell->get().settings.update([](app::settings::Settings& s) { s.workbench.smooth_scrolling = true; });
  EXPECT_TRUE(WHEEL_EASES.load());
  shell->get().settings.update([](app::settings::Settings& s) { s.workbench.smooth_scrolling = false; });
  // Off again, so the true expected at the end can only come from the file.
  EXPECT_FALSE(WHEEL_EASES.load());
  // An edit of the file from outside counts as well.
  std::ofstream(dir / "settings.json") << R"({"workbench": {"smooth_scrolling": true}})";
  // The temporary stream above closes at the end of its statement, so the text is on disk before
  // this reads it. Reloading by hand spares the test from waiting for a watcher.
  ASSERT_TRUE(shell->get().settings.reload_if_changed_on_disk());
  EXPECT_TRUE(WHEEL_EASES.load());
}

}  // namespace
}  // namespace quibra::ui
