// The registry of scroll areas over real toolkit scroll handles, laid out by
// a headless window.
#include "ui/compare_view/scroll_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/headless.h"
#include "ui/compare_view/smooth_scroll.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using toolkit::px;
using Outcome = Area::Outcome;

// Scrolling boxes at fixed places, each over a column of content.
struct Box {
  toolkit::Bounds at;
  float content = 0;
  toolkit::ScrollHandle handle{};
};

class Boxes {
 public:
  explicit Boxes(std::vector<Box> boxes)
      : boxes_(std::move(boxes)), window_([this](toolkit::Window&) { return render(); }) {
    window_.settle();
  }
  toolkit::ScrollHandle& handle(size_t i) { return boxes_[i].handle; }
  void frame() {
    window_.window().refresh();
    window_.settle();
  }
  // Registers box i as an area.
  void add(ScrollAreas& areas, const ScrollAreaId& id, size_t i, std::optional<float> step = std::nullopt) {
    areas.register_area(id, std::make_shared<ToolkitScroll>(boxes_[i].handle), step);
  }

 private:
  toolkit::AnyElement render() {
    auto root = toolkit::div().size_full().relative();
    for (Box& b : boxes_)
      root.child(toolkit::div()
                     .absolute()
                     .left(px(b.at.origin.x))
                     .top(px(b.at.origin.y))
                     .w(px(b.at.size.width))
                     .h(px(b.at.size.height))
                     .overflow_y_scroll()
                     .track_scroll(b.handle)
                     .child(toolkit::div().w_full().h(px(b.content)).flex_none()));
    return toolkit::into_any(std::move(root));
  }
  std::vector<Box> boxes_;
  toolkit::HeadlessWindow window_;
};

double position(const toolkit::ScrollHandle& h) { return -double(h.offset().y); }

// One 400 px box over 2000 px of content.
class OneArea : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes.add(areas, id, 0, step);
    area = areas.find(id);
    ASSERT_TRUE(area);
    ASSERT_EQ(area->max_y(), 1600);
  }
  void put_at(float y) { boxes.handle(0).set_offset({0, -y}); }
  // Ticks the animation to its end; the number of ticks.
  int run_out() {
    int ticks = 0;
    while (areas.tick(smooth_scroll::kStep) && ticks < 1000) ++ticks;
    return ticks + 1;
  }
  std::optional<float> step;
  Boxes boxes{{Box{{{0, 0}, {300, 400}}, 2000}}};
  ScrollAreas areas;
  ScrollAreaId id{"panel-log", 0};
  Area* area = nullptr;
};

class RowArea : public OneArea {
 protected:
  void SetUp() override {
    step = 20;
    OneArea::SetUp();
  }
};

TEST_F(RowArea, AWheelMovesWholeRowsAndLandsOnTheGrid) {
  struct Case {
    float at;
    double delta;
    double lands;
  } cases[] = {
      {35, 7, 60},     // at least one row, then onto the grid
      {35, -7, 20},
      {40, 30, 80},    // 1.5 rows round to 2
      {40, 9, 60},     // under half a row is still one
      {1590, 40, 1600},  // clamped at the end
      {10, -40, 0},
  };
  for (const Case& c : cases) {
    put_at(c.at);
    EXPECT_EQ(area->wheel(false, c.delta), Outcome::Moved) << c.at << " by " << c.delta;
    EXPECT_EQ(position(boxes.handle(0)), c.lands) << c.at << " by " << c.delta;
    EXPECT_EQ(area->current, c.lands);
  }
}

TEST_F(RowArea, EasedNotchesAddUpFromTheTargetInFlight) {
  put_at(0);
  ASSERT_EQ(area->wheel(true, 20), Outcome::Animating);
  EXPECT_EQ(position(boxes.handle(0)), 0);  // the pump moves it, not the wheel
  areas.tick(smooth_scroll::kStep);
  ASSERT_EQ(area->wheel(true, 20), Outcome::Animating);
  EXPECT_EQ(area->target, 40);
  run_out();
  EXPECT_EQ(position(boxes.handle(0)), 40);
  EXPECT_FALSE(area->animating);
  EXPECT_FALSE(area->written);
}

TEST_F(OneArea, WheelEdgeCases) {
  {
    SCOPED_TRACE("an eased target within 0.05 px is no animation but is kept");
    put_at(100);
    EXPECT_EQ(area->wheel(true, 0.03), Outcome::Unchanged);
    EXPECT_FALSE(area->animating);
    EXPECT_DOUBLE_EQ(area->target, 100.03);
  }
  {
    SCOPED_TRACE("a wheel without ease at the bottom leaves the handle alone");
    put_at(1600);
    toolkit::Point before = boxes.handle(0).offset();
    EXPECT_EQ(area->wheel(false, 50), Outcome::Unchanged);
    EXPECT_EQ(boxes.handle(0).offset(), before);
  }
  {
    SCOPED_TRACE("an eased wheel past the top aims at the top");
    put_at(30);
    EXPECT_EQ(area->wheel(true, -200), Outcome::Animating);
    EXPECT_EQ(area->target, 0);
  }
  {
    SCOPED_TRACE("a jump clamps");
    area->jump(-5);
    EXPECT_EQ(position(boxes.handle(0)), 0);
    area->jump(1e6);
    EXPECT_EQ(position(boxes.handle(0)), 1600);
  }
}

TEST_F(OneArea, AMoveFromElsewhereStopsTheAnimationWhereItIs) {
  put_at(0);
  ASSERT_EQ(area->wheel(true, 400), Outcome::Animating);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(areas.tick(smooth_scroll::kStep));
  ASSERT_GT(position(boxes.handle(0)), 0);
  put_at(50);  // the content dragged by other means
  EXPECT_FALSE(areas.tick(smooth_scroll::kStep));
  EXPECT_FALSE(area->animating);
  EXPECT_EQ(position(boxes.handle(0)), 50);  // no jump back
  EXPECT_EQ(area->current, 50);
  EXPECT_EQ(area->target, 50);
}

TEST_F(OneArea, TheAnimationTakesTheSameTicksWhateverTheDistanceStartsAt) {
  struct Case {
    double distance;
    int ticks;
  } cases[] = {{1, 21}, {20, 42}, {0.06, 2}};
  for (const Case& c : cases) {
    put_at(0);
    area->animating = false;
    ASSERT_EQ(area->wheel(true, c.distance), Outcome::Animating) << c.distance;
    EXPECT_EQ(run_out(), c.ticks) << c.distance;
    EXPECT_EQ(position(boxes.handle(0)), float(c.distance)) << c.distance;
  }
}

TEST_F(RowArea, ASettleWaitsForQuietAndSnapsToTheGrid) {
  const ScrollClock::time_point t0{};
  {
    SCOPED_TRACE("a wheel after a follow owes no settle");
    put_at(40);
    ASSERT_EQ(area->follow(t0, 7), Outcome::Moved);
    EXPECT_TRUE(area->last_follow);
    area->wheel(true, 20);
    EXPECT_FALSE(area->last_follow);
    SettleOutcome s = areas.settle_due(t0 + 500ms);
    EXPECT_FALSE(s.still_pending);
    area->animating = false;
  }
  {
    SCOPED_TRACE("two follows: the quiet counts from the second");
    put_at(40);
    area->follow(t0, 3);
    area->follow(t0 + 100ms, 3);
    EXPECT_TRUE(areas.settle_due(t0 + 219ms).still_pending);
    EXPECT_EQ(position(boxes.handle(0)), 46);
    SettleOutcome s = areas.settle_due(t0 + 220ms);
    EXPECT_FALSE(s.still_pending);
    EXPECT_TRUE(s.needs_pump);
    EXPECT_EQ(area->target, 40);
    run_out();
    EXPECT_EQ(position(boxes.handle(0)), 40);
  }
  {
    SCOPED_TRACE("a clock that runs backwards waits");
    put_at(40);
    area->follow(t0 + 1s, 3);
    EXPECT_TRUE(areas.settle_due(t0).still_pending);
    area->last_follow.reset();
  }
  struct Case {
    float at;
    bool animates;
    double after;  // where the handle is right after the settle
  } cases[] = {
      {40.03f, false, 40},       // close: set directly
      {40.5f, true, 40.5},       // far: eased there
      {40.008f, false, 40.008},  // within the dead zone: left alone
      {1599.5f, true, 1599.5},   // the grid beyond the end is clamped
  };
  for (const Case& c : cases) {
    put_at(c.at);
    area->last_follow = t0;
    SettleOutcome s = areas.settle_due(t0 + 120ms);
    EXPECT_EQ(s.needs_pump, c.animates) << c.at;
    EXPECT_EQ(area->animating, c.animates) << c.at;
    EXPECT_NEAR(position(boxes.handle(0)), c.after, 1e-4) << c.at;
    EXPECT_FALSE(area->last_follow) << c.at;
    run_out();
  }
}

TEST_F(OneArea, AFollowMovesAtOnceAndAtTheEndChangesNothing) {
  put_at(1590);
  EXPECT_EQ(area->follow({}, 7), Outcome::Moved);
  EXPECT_EQ(position(boxes.handle(0)), 1597);
  EXPECT_EQ(area->follow({}, 7), Outcome::Moved);
  EXPECT_EQ(position(boxes.handle(0)), 1600);
  area->last_follow.reset();
  EXPECT_EQ(area->follow({}, 7), Outcome::Unchanged);
  EXPECT_FALSE(area->last_follow);
}

TEST(ScrollAreas, OnlyASmallerScrollableAreaInsideCountsAsNested) {
  Boxes boxes({
      Box{{{0, 0}, {400, 400}}, 2000},      // 0 the outer area
      Box{{{50, 50}, {100, 100}}, 500},     // 1 nested, scrolls
      Box{{{200, 50}, {100, 100}}, 80},     // 2 nested, cannot scroll
      Box{{{0, 0}, {400, 400}}, 900},       // 3 the outer's exact bounds
      Box{{{300, 300}, {500, 100}}, 900},   // 4 wider than the outer
  });
  ScrollAreas areas;
  const ScrollAreaId outer{"outer", 0};
  boxes.add(areas, outer, 0);
  for (size_t i = 1; i < 5; ++i) boxes.add(areas, {"inner", i}, i);
  struct Case {
    toolkit::Point at;
    bool nested;
  } cases[] = {
      {{60, 60}, true},
      {{149, 149}, true},
      {{150, 60}, false},   // the right edge is outside
      {{10, 10}, false},    // only the same-bounds area
      {{210, 60}, false},   // nothing to scroll
      {{350, 350}, false},  // too wide to be inside
  };
  for (const Case& c : cases) EXPECT_EQ(areas.inner_area_at(outer, c.at), c.nested) << c.at.x << "," << c.at.y;
  EXPECT_FALSE(areas.inner_area_at({"unknown", 0}, {60, 60}));

  // An area the current frame did not register does not count.
  areas.sweep();
  boxes.add(areas, outer, 0);
  EXPECT_FALSE(areas.inner_area_at(outer, {60, 60}));
}

TEST(ScrollAreas, TheSweepDropsWhatTheLastFrameDidNotRegister) {
  Boxes boxes({Box{{{0, 0}, {100, 100}}, 500}});
  ScrollAreas areas;
  const ScrollAreaId a{"a", 0}, b{"a", 1};
  boxes.add(areas, a, 0, 20);
  boxes.add(areas, b, 0);
  areas.find(a)->current = 33;
  toolkit::ScrollHandle kept = areas.handle(a);
  areas.handle(b);
  areas.drag = AreaDrag{b, 4};
  areas.sweep();  // both were registered in the frame that ended
  ASSERT_TRUE(areas.find(a) && areas.find(b));
  boxes.add(areas, a, 0);  // b is not drawn again
  EXPECT_EQ(areas.handle(a), kept);
  areas.sweep();
  EXPECT_TRUE(areas.find(a));
  EXPECT_FALSE(areas.find(b));
  EXPECT_FALSE(areas.drag);
  EXPECT_EQ(areas.find(a)->current, 33);  // position state survives
  EXPECT_FALSE(areas.find(a)->row_step);  // the step is the last registration's
  EXPECT_EQ(areas.handles.size(), 1u);
}

TEST(ScrollAreas, ThumbGeometry) {
  struct Case {
    double track, range, position;
    double top, length;
  } cases[] = {
      {400, 9600, 0, 0, 24},          // 16 px by proportion, 24 at least
      {400, 9600, 9600, 376, 24},
      {400, 400, 200, 100, 200},
      {400, 400, 800, 200, 200},      // past the end: at the end
      {400, 0, 0, 0, 400},            // nothing to scroll: fills the track
      {10, 100, 50, 0, 10},           // never longer than its track
      {0, 100, 50, 0, 0},
  };
  for (const Case& c : cases) {
    Thumb t = thumb_geometry(c.track, c.range, c.position);
    EXPECT_DOUBLE_EQ(t.length, c.length) << c.track << " " << c.range;
    EXPECT_DOUBLE_EQ(t.top, c.top) << c.track << " " << c.range;
  }
}

TEST(ScrollAreasCell, ANestedBorrowIsAProgrammingError) {
  ScrollAreasCell cell;
  { auto first = cell.borrow(); }
  { auto again = cell.borrow(); }  // one after the other is fine
  EXPECT_DEATH(
      {
        auto first = cell.borrow();
        auto second = cell.borrow();
      },
      "invariant: the scroll areas are already borrowed");
}

}  // namespace
}  // namespace quibra::ui
