// The bars' drags on the real root view: the compare view's horizontal bar
// and scroll map over real sessions of temporary folders, drawn in a
// headless window and driven by presses and moves; the explorer panels'
// bars over listed panels, read off the panels' offsets.
#include <memory>
#include <thread>

#include "fmt/format.h"
#include "toolkit/headless.h"
#include "toolkit/scroll_latch.h"
#include "ui/compare_view/opened_pair_testing.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using toolkit::Point;
using namespace std::chrono_literals;

constexpr const char* kBody = "aligned-view/aligned-main/aligned-body-frame/aligned-body";
constexpr const char* kHBar = "aligned-view/aligned-main/aligned-body-frame/aligned-body/h-scroll-bar-2";
constexpr const char* kMap = "aligned-view/aligned-main/aligned-scroll-map/scroll-map-strip";

class BarDrags : public testing::ShellTest {
 protected:
  void start() {
    install();
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    app::QuibraURI blank{app::QuibraURI::Start{}};
    r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    r().ensure_compare_tab(tab, {dir / "a", dir / "b"});
    ASSERT_TRUE(until(state().handle, [](const SessionSnapshot& s) { return s.load.ready() && s.statuses_final(); }));
    r().refresh();
    platform.run_until_idle();
  }
  UiRoot& r() { return root->get(); }
  CompareTabState& state() { return r().compare_tabs.at(tab); }
  view::stage::AlignedStage& stage() { return state().stage.aligned; }
  // Opens the only pair and waits until a frame would lay it out with its
  // lines.
  void open_only_pair() {
    const FileAlignId p{0};
    if (!stage().is_expanded(p)) r().aligned_toggle_pair(tab, p);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!testing::pair_laid_out(*r().ready_compare(tab), p)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  std::unique_ptr<toolkit::HeadlessWindow> draw(toolkit::Size size = {800, 500}) {
    auto w = std::make_unique<toolkit::HeadlessWindow>(
        [this](toolkit::Window& w) { return r().aligned_compare_view(tab, *r().ready_compare(tab), w, 300); }, size);
    w->settle();
    // The second frame lays out with the body the first one measured.
    w->window().refresh();
    w->settle();
    return w;
  }
  // Lines of 300 characters on both sides of one pair.
  void wide_pair() {
    write(dir / "a/t.txt", std::string(300, 'a') + "\nshort\n");
    write(dir / "b/t.txt", std::string(300, 'b') + "\nshort\n");
  }
  // Soft wrap is on by default: nothing would scroll sideways.
  void open_unwrapped() {
    state().stage.soft_wrap = false;
    open_only_pair();
  }
  static bool has(toolkit::HeadlessWindow& w, std::string_view id) {
    return w.window().debug_dump_json().find(std::string(id)) != std::string::npos;
  }
  // Presses at `from` along the bar, moves through `to`, releases; the
  // window redraws after each step.
  static void drag(toolkit::HeadlessWindow& w, Point from, std::vector<Point> to) {
    w.press(from);
    w.settle();
    for (Point p : to) {
      w.move_to(p, toolkit::MouseButton::Left);
      w.settle();
    }
    w.release(to.empty() ? from : to.back());
    w.settle();
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
};


TEST_F(BarDrags, TheHorizontalThumbScrollsTheTextSidewaysPinnedAtBothEnds) {
  wide_pair();
  start();
  open_unwrapped();
  auto w = draw();
  ASSERT_TRUE(has(*w, "h-scroll-bar-2")) << state().max_scroll_x << w->window().debug_dump_json().substr(0, 3000);
  const float max = state().max_scroll_x;
  ASSERT_GT(max, 0);
  const toolkit::Bounds bar = w->bounds_of(kHBar);
  EXPECT_FLOAT_EQ(bar.size.height, 8 * r().effective_zoom());
  EXPECT_EQ(bar.size.width, w->bounds_of(kBody).size.width);
  EXPECT_EQ(bar.bottom(), w->bounds_of(kBody).bottom());
  const h_scroll_bar::Thumb thumb = h_scroll_bar::thumb(bar.size.width, max, 0);
  const float y = bar.center().y;
  const float grab = bar.left() + thumb.length / 2;
  // Halfway: the thumb's centre in the middle of the track.
  drag(*w, {grab, y}, {{bar.left() + bar.size.width / 2, y}});
  EXPECT_NEAR(stage().scroll_x, max / 2, max * 0.01);
  EXPECT_FALSE(r().bar_drag(BarKind::Horizontal).active) << "the release ended it";
  // Past either end.
  const float now = stage().scroll_x;
  const h_scroll_bar::Thumb moved = h_scroll_bar::thumb(bar.size.width, max, now);
  drag(*w, {bar.left() + moved.start + 1, y}, {{bar.right() + 400, y}});
  EXPECT_FLOAT_EQ(stage().scroll_x, max);
  const h_scroll_bar::Thumb at_end = h_scroll_bar::thumb(bar.size.width, max, max);
  drag(*w, {bar.left() + at_end.start + 1, y}, {{bar.left() - 400, y}});
  EXPECT_FLOAT_EQ(stage().scroll_x, 0);
}

TEST_F(BarDrags, ATrackPressCentresTheThumbAtOnceAndTheDragOutlivesTheBar) {
  wide_pair();
  start();
  open_unwrapped();
  auto w = draw();
  const toolkit::Bounds bar = w->bounds_of(kHBar);
  const float max = state().max_scroll_x;
  const h_scroll_bar::Thumb thumb = h_scroll_bar::thumb(bar.size.width, max, 0);
  const float at = bar.left() + bar.size.width * 0.75f;
  w->press({at, bar.center().y});
  w->settle();
  // Before any move: the thumb's centre is under the pointer.
  const float travel = bar.size.width - thumb.length;
  EXPECT_NEAR(stage().scroll_x, max * (bar.size.width * 0.75f - thumb.length / 2) / travel, max * 1e-4);
  EXPECT_FLOAT_EQ(r().bar_drag(BarKind::Horizontal).grab, thumb.length / 2);
  // A move far above the bar still drags.
  w->move_to({bar.left() + thumb.length / 2, bar.top() - 300}, toolkit::MouseButton::Left);
  w->settle();
  EXPECT_FLOAT_EQ(stage().scroll_x, 0);
  w->release({0, 0});
  w->settle();
}

TEST_F(BarDrags, NoBarWithoutOverflowOrWithSoftWrap) {
  write(dir / "a/t.txt", "short\n");
  write(dir / "b/t.txt", "other\n");
  start();
  open_unwrapped();
  auto w = draw();
  EXPECT_EQ(state().max_scroll_x, 0);
  EXPECT_FALSE(has(*w, "h-scroll-bar-2"));
  EXPECT_FALSE(r().h_scroll_bar(tab, kCompareView, 0, 0));
  EXPECT_FALSE(r().h_scroll_bar(tab, kCompareView, 0, std::numeric_limits<float>::quiet_NaN()));
}

TEST_F(BarDrags, TheCompareViewsDragNeedsItsRecordTravelAndNoSoftWrap) {
  wide_pair();
  start();
  open_unwrapped();
  auto w = draw();
  const float max = state().max_scroll_x;
  ASSERT_GT(max, 0);
  // No record, or one of another target or tab: nothing.
  r().hscroll_dragged(tab, kCompareView, 50, 20, 100);
  EXPECT_EQ(stage().scroll_x, 0);
  r().bar_drag(BarKind::Horizontal) = BarDrag{true, tab, kRepositoryTree, 10};
  r().hscroll_dragged(tab, kCompareView, 50, 20, 100);
  EXPECT_EQ(stage().scroll_x, 0);
  r().bar_drag(BarKind::Horizontal) = BarDrag{true, app::TabId{tab.value + 99}, kCompareView, 10};
  r().hscroll_dragged(tab, kCompareView, 50, 20, 100);
  EXPECT_EQ(stage().scroll_x, 0);
  r().bar_drag(BarKind::Horizontal) = BarDrag{true, tab, kCompareView, 10};
  // A track as long as its thumb.
  r().hscroll_dragged(tab, kCompareView, 50, 100, 100);
  EXPECT_EQ(stage().scroll_x, 0);
  // Soft wrap: nothing scrolls sideways.
  state().stage.soft_wrap = true;
  r().hscroll_dragged(tab, kCompareView, 50, 20, 100);
  EXPECT_EQ(stage().scroll_x, 0);
  state().stage.soft_wrap = false;
  r().hscroll_dragged(tab, kCompareView, 50, 20, 100);
  EXPECT_FLOAT_EQ(stage().scroll_x, max / 2);
}

TEST_F(BarDrags, AMoveBelowTheEpsilonWritesNothingAndAsksForNoFrame) {
  wide_pair();
  start();
  open_unwrapped();
  auto w = draw();
  platform.run_until_idle();
  // A maximum of 1 px: half of it is 0.5, one step of a float below 2^-23 away.
  state().max_scroll_x = 1;
  const float near = std::nextafter(0.5f, 1.0f);
  stage().scroll_x = near;
  r().bar_drag(BarKind::Horizontal) = BarDrag{true, tab, kCompareView, 10};
  const uint64_t frames = platform_window(r()).frame_count();
  r().hscroll_dragged(tab, kCompareView, 50, 20, 100);
  EXPECT_EQ(stage().scroll_x, near);
  platform.run_until_idle();
  EXPECT_EQ(platform_window(r()).frame_count(), frames);
  r().hscroll_dragged(tab, kCompareView, 60, 20, 100);
  EXPECT_FLOAT_EQ(stage().scroll_x, 0.625f);
  platform.run_until_idle();
  EXPECT_GT(platform_window(r()).frame_count(), frames);
}

TEST_F(BarDrags, TheScrollMapsThumbPutsTheMiddleOfTheComparisonInView) {
  for (int i = 0; i < 200; ++i) write(dir / fmt::format("a/f{:03}.txt", i), fmt::format("{}", i));
  write(dir / "b/f000.txt", "x");
  start();
  auto w = draw();
  const toolkit::Bounds strip = w->bounds_of(kMap);
  const double row = aligned_view::divisor_height(r().content_row_height(), r().scale_factor);
  const double rows = stage().projected_roll().summary().rows +
                      aligned_view::extra_rows(r().view_soft_wrap(tab), 1.0f, r().effective_zoom(), float(row));
  const double top_limit = rows - double(state().viewport_height) / row;
  ASSERT_GT(top_limit, 10);
  // The thumb as the strip paints it.
  auto thumb = [&] {
    return scroll_map::thumb(strip.size.height, stage().scroll_rows * r().content_row_height(),
                             rows * r().content_row_height(), state().viewport_height);
  };
  const float x = strip.center().x, travel = strip.size.height - thumb().height;
  // Grabbed 1 px below its top and moved half its travel.
  drag(*w, {x, strip.top() + 1}, {{x, strip.top() + 1 + travel / 2}});
  EXPECT_NEAR(stage().scroll_rows, top_limit / 2, top_limit * 0.01);
  // Past the bottom: the end; above the top: the start.
  drag(*w, {x, strip.top() + thumb().top + 1}, {{x, strip.bottom() + 500}});
  EXPECT_NEAR(stage().scroll_rows, top_limit, 1e-6);
  drag(*w, {x, strip.top() + thumb().top + 1}, {{x, strip.top() - 500}});
  EXPECT_EQ(stage().scroll_rows, 0);
}

TEST_F(BarDrags, AScrollMapThumbFillingItsTrackStillGivesAPositionInRange) {
  for (int i = 0; i < 60; ++i) write(dir / fmt::format("a/f{:03}.txt", i), fmt::format("{}", i));
  write(dir / "b/f000.txt", "x");
  start();
  auto w = draw();
  r().bar_drag(BarKind::Map) = BarDrag{true, tab, kCompareView, 0};
  for (float pointer : {-10.0f, 0.0f, 300.0f, 1e6f}) {
    r().scrollmap_dragged(tab, kCompareView, pointer, 400, 400);
    EXPECT_GE(stage().scroll_rows, 0) << pointer;
    EXPECT_TRUE(std::isfinite(stage().scroll_rows)) << pointer;
  }
  r().scrollmap_dragged(tab, 1, 0, 10, 400);  // only the compare view has one
}

// ---------------------------------------------------------------------------
// The explorer panels' bars, over two listed panels of temporary folders

class ExplorerBars : public testing::ExplorerShellTest {
 protected:
  void SetUp() override {
    ExplorerShellTest::SetUp();
    for (const char* side : {"left", "right"})
      for (int i = 0; i < 200; ++i) write(dir / side / fmt::format("f{:03}.txt", i), "x");
    open_explorer(dir / "left", dir / "right");
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
    for (uint8_t side = 0; side < 2; ++side) {
      panel_window(side);
      // The frame lays the panels out in the test window: both sides alike.
      ASSERT_GT(panel(side).viewport_height, 200);
      ASSERT_EQ(panel(side).viewport_height, panel(0).viewport_height);
      // What a layout measures for rows wider than the panel.
      panel(side).max_scroll_x = 300;
    }
    ASSERT_GT(range(), 1000);
  }
  void TearDown() override {
    WHEEL_EASES.store(true);
    ExplorerShellTest::TearDown();
  }
  ExplorerPanel& panel(size_t side) { return *ex().panels[side]; }
  double y(size_t side) { return model(side).scroll_y; }
  float x(size_t side) { return model(side).scroll_x; }
  double range() { return model(0).rows->total() + r().entry_row_height() * 0.5 - panel(0).viewport_height; }
};

TEST_F(ExplorerBars, ATrackPressCentresTheThumbAndAThumbGrabKeepsItsOffset) {
  const float track = 400, thumb = 100;  // travel 300
  struct Drag {
    const char* what;
    float grab_at;    // where the press was
    float thumb_top;  // the thumb's top then
    std::vector<std::pair<float, double>> moves;  // pointer, wanted fraction of the range
  };
  const std::vector<Drag> drags{
      {"a press below the thumb takes half of it", 250, 0, {{250, 200 / 300.0}, {280, 230 / 300.0}}},
      {"a grab 5 px below the thumb's top keeps those 5 px",
       155,
       150,
       {{155, 150 / 300.0}, {205, 200 / 300.0}, {5, 0}, {900, 1}}},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.what);
    r().bar_drag(BarKind::Vertical) = BarDrag{true, tab, 0, h_scroll_bar::grab_offset(d.grab_at, d.thumb_top, thumb)};
    for (const auto& [pointer, fraction] : d.moves) {
      r().vscroll_dragged(tab, 0, pointer, thumb, track);
      EXPECT_NEAR(y(0), fraction * range(), 0.01) << pointer;
      EXPECT_EQ(y(1), 0) << "the other panel stays";
    }
  }
}

TEST_F(ExplorerBars, NothingMovesWithoutTravelOrForAnotherPanel) {
  r().explorer_set_scroll(tab, 0, 100);
  r().explorer_set_scroll_x_px(tab, 0, 20);
  r().bar_drag(BarKind::Vertical) = BarDrag{true, tab, 0, 10};
  r().vscroll_dragged(tab, 0, 200, 400, 400);  // a track as long as its thumb
  r().vscroll_dragged(tab, 1, 200, 50, 400);   // the right panel is not dragged
  r().bar_drag(BarKind::Horizontal) = BarDrag{true, tab, kExplorerLeft, 10};
  r().hscroll_dragged(tab, kExplorerLeft, 200, 400, 400);
  r().hscroll_dragged(tab, kExplorerRight, 200, 50, 400);
  EXPECT_EQ(y(0), 100);
  EXPECT_EQ(x(0), 20);
  EXPECT_EQ(y(1), 0);
  EXPECT_EQ(x(1), 0);
  r().hscroll_dragged(tab, kExplorerLeft, 185, 50, 400);  // half way
  EXPECT_EQ(x(0), 150);
  EXPECT_EQ(x(1), 0);
  // A panel that went away ends nothing but moves nothing.
  ex().panels[0].reset();
  r().hscroll_dragged(tab, kExplorerLeft, 300, 50, 400);
  r().bar_drag(BarKind::Vertical) = BarDrag{true, tab, 0, 10};
  r().vscroll_dragged(tab, 0, 300, 50, 400);
  EXPECT_EQ(y(1), 0);
  EXPECT_EQ(x(1), 0);
}

TEST_F(ExplorerBars, DraggingTheLeftPanelsBarNeverMovesTheRightPanel) {
  using toolkit::Bounds;
  auto w = std::make_unique<toolkit::HeadlessWindow>(
      [this](toolkit::Window&) {
        toolkit::Div panels = toolkit::div().id("panels").flex_row().size_full();
        for (uint8_t p = 0; p < 2; ++p)
          panels.child(toolkit::div()
                           .id(fmt::format("panel-{}", p))
                           .relative()
                           .w(toolkit::px(200))
                           .h(toolkit::px(400))
                           .child(std::move(*r().v_scroll_bar(tab, p, y(p), range()))));
        return toolkit::into_any(std::move(panels));
      },
      toolkit::Size{400, 400});
  w->settle();
  const Bounds left = w->bounds_of("panels/panel-0/v-scroll-bar-0");
  EXPECT_FLOAT_EQ(left.size.width, 8 * r().effective_zoom());
  EXPECT_EQ(left.right(), 200);
  w->press({left.center().x, 10});
  w->move_to({left.center().x, 200}, toolkit::MouseButton::Left);
  const double half_way = y(0);
  EXPECT_GT(half_way, 0);
  // Across the right panel's bar.
  w->move_to({w->bounds_of("panels/panel-1/v-scroll-bar-1").center().x, 300}, toolkit::MouseButton::Left);
  EXPECT_GT(y(0), half_way) << "the left panel follows the pointer down";
  w->release({390, 300});
  w->settle();
  EXPECT_EQ(y(1), 0);
  EXPECT_FALSE(r().bar_drag(BarKind::Vertical).active);
}

TEST_F(ExplorerBars, TheWheelOverTheBarGoesThroughTheLatch) {
  // The clock the latch's probe reads, stepped by hand.
  auto clock = std::make_shared<toolkit::ScrollLatch::Clock::time_point>();
  auto w = std::make_unique<toolkit::HeadlessWindow>(
      [this, clock](toolkit::Window&) {
        auto latch = r().scroll_latch;
        toolkit::Div all = toolkit::div().id("all").relative().flex_row().size_full();
        all.child(toolkit::scroll_latch_probe(latch, [clock] { return *clock; }));
        // Another scroller on the left half.
        all.child(toolkit::canvas<bool>(
                      [](const toolkit::Bounds& b, toolkit::Window& w) {
                        w.insert_hitbox(77, b, false);
                        return true;
                      },
                      [latch](const toolkit::Bounds&, bool&, toolkit::Window& w) {
                        w.on_mouse_event<toolkit::ScrollWheelEvent>(
                            [latch](const toolkit::ScrollWheelEvent&, toolkit::DispatchPhase p, toolkit::Window& w) {
                              if (p == toolkit::DispatchPhase::Bubble && w.is_hovered(77))
                                latch->admit(toolkit::Scroller{99, 0, 0, "other"});
                            });
                      })
                      .id("other")
                      .w(toolkit::px(200))
                      .h_full());
        all.child(toolkit::div()
                      .id("panel")
                      .relative()
                      .w(toolkit::px(200))
                      .h_full()
                      .child(std::move(*r().v_scroll_bar(tab, 0, y(0), range()))));
        return toolkit::into_any(std::move(all));
      },
      toolkit::Size{400, 400});
  w->settle();
  const Point bar = w->center_of("all/panel/v-scroll-bar-0");
  WHEEL_EASES.store(false);
  r().explorer_set_scroll(tab, 0, 100);
  // A touchpad gesture that the other scroller took, its fingers lifted:
  // its momentum is swallowed over the bar.
  w->wheel({50, 100}, {0, -10});
  *clock += 5ms;
  w->wheel({50, 100}, {0, 0}, toolkit::ScrollDelta::Unit::Pixels, toolkit::TouchPhase::Ended);
  *clock += 5ms;
  w->wheel(bar, {0, -10});
  EXPECT_EQ(y(0), 100);
  // After the gesture's quiet time, a new one over the bar scrolls the panel.
  *clock += 500ms;
  w->wheel(bar, {0, -10});
  EXPECT_EQ(y(0), 110);
  // A mouse wheel's lines count rows of entries; no delta, nothing.
  *clock += 500ms;
  w->wheel(bar, {0, 2}, toolkit::ScrollDelta::Unit::Lines);
  w->wheel(bar, {0, 0}, toolkit::ScrollDelta::Unit::Lines);
  EXPECT_DOUBLE_EQ(y(0), 110 - 2.0 * r().entry_row_height());
  EXPECT_EQ(y(1), 0);
}

}  // namespace
}  // namespace quibra::ui
