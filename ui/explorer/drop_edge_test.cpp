// A row drag resting at a panel's edge, driven through the window of the
// test platform, with the virtual clock running the edge task: the zones,
// the wait, the speeds, the ends and the pointer replayed after each step.
#include <gmock/gmock.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using toolkit::Bounds;
using toolkit::Point;

// Public: the cases of a table reach the fixture from their lambdas.
class DropEdgeTest : public ExplorerShellTest {
 public:
  using ExplorerShellTest::r;
  // One folder of `files` files, listed, its rows built and drawn.
  void open_long(const std::string& settings = "{}") {
    for (int i = 0; i < 200; ++i) write(dir / "L" / fmt::format("f{:03}.txt", i), "f");
    open_explorer(dir / "L", std::nullopt, settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    for (int i = 0; i < 3; ++i) {
      build_rows(0);
      frame(r());
    }
    tree = r().window().element_bounds("explorer-tree[0]").value_or(Bounds{});
    ASSERT_GT(tree.size.height, 300) << "room for both zones and a middle";
    ASSERT_GT(model().rows->total(), 2 * tree.size.height) << "room to scroll";
  }
  float top() const { return tree.origin.y; }
  float bottom() const { return tree.origin.y + tree.size.height; }
  Point at_y(float y) const { return {tree.origin.x + tree.size.width / 2, y}; }
  float zone() { return std::max(r().entry_row_height(), 24.0f) * 1.5f; }

  // A drag of the row under the middle of the panel, past the threshold.
  void start_drag() {
    const Point from = at_y(top() + tree.size.height / 2);
    toolkit::TestWindow& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{from, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, from, {}, 1});
    drag_to({from.x + 10, from.y});
    ASSERT_TRUE(r().window().active_drag<ExplorerRowDrag>());
  }
  void drag_to(Point at) {
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, toolkit::MouseButton::Left, {}});
    platform.run_until_idle();
  }
  void release(Point at) {
    platform_window(r()).simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  void wait(std::chrono::milliseconds ms) { platform.advance_clock(ms); }
  double scroll() { return *r().explorer_scroll_y(tab, 0); }
  void scroll_to(double y) {
    r().explorer_set_scroll(tab, 0, y);
    frame(r());
  }
  double largest() {
    return model().rows->total() + 0.5 * double(r().entry_row_height()) - double(ex().panels[0]->viewport_height);
  }
  // Steps the clock a task period at a time until the view moves; the
  // milliseconds that took, or none within `limit`.
  std::optional<int> ms_until_scrolled(int limit = 1500) {
    const double before = scroll();
    for (int ms = 0; ms <= limit; ms += 16) {
      if (scroll() != before) return ms;
      wait(16ms);
    }
    return std::nullopt;
  }

  Bounds tree;
};

// ---------------------------------------------------------------------------
// Zones

TEST_F(DropEdgeTest, ZonesAreOneAndAHalfRowsOfAtLeast24PixelsOrAThirdOfAShortPanel) {
  // Smaller text: rows under the 24 px floor, so the zone is 36 px.
  open_long(R"({"font": {"scale": 0.8}})");
  ASSERT_LT(r().entry_row_height(), 24);
  struct Case {
    const char* what;
    float top, bottom, y;
    std::optional<float> speed;  // none: no edge state
  } cases[] = {
      // 600 px: 36 px zones.
      {"the top edge itself", 100, 700, 100, -1.0f},
      {"half way into the top zone", 100, 700, 118, -0.5f},
      {"just inside the top zone", 100, 700, 135.5f, -0.5f / 36},
      {"the top zone's inner boundary", 100, 700, 136, std::nullopt},
      {"the middle", 100, 700, 400, std::nullopt},
      {"the bottom zone's inner boundary", 100, 700, 664, std::nullopt},
      {"just inside the bottom zone", 100, 700, 664.5f, 0.5f / 36},
      {"the bottom edge itself", 100, 700, 700, 1.0f},
      {"above the panel", 100, 700, 99.5f, std::nullopt},
      {"below the panel", 100, 700, 700.5f, std::nullopt},
      // 60 px: a third, 20 px.
      {"a short panel's top zone", 0, 60, 10, -0.5f},
      {"a short panel's top boundary", 0, 60, 20, std::nullopt},
      {"a short panel's middle", 0, 60, 30, std::nullopt},
      {"a short panel's bottom zone", 0, 60, 55, 0.75f},
      {"a panel with no height", 50, 50, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A state of the other zone first: every case starts its own.
    r().explorer_drop_edge_at(tab, 1, 0, 0, 600);
    r().explorer_drop_edge_at(tab, 0, c.y, c.top, c.bottom);
    ASSERT_EQ(r().explorer_drop_edge.has_value(), c.speed.has_value());
    if (!c.speed) continue;
    EXPECT_NEAR(r().explorer_drop_edge->speed, *c.speed, 1e-5);
    EXPECT_EQ(r().explorer_drop_edge->tab, tab);
    EXPECT_EQ(r().explorer_drop_edge->side, 0);
    EXPECT_EQ(r().explorer_drop_edge->started, r().now());
    EXPECT_FALSE(r().explorer_drop_edge->last_tick);
    EXPECT_TRUE(r().drop_edge_pump_running);
  }
}

// ---------------------------------------------------------------------------
// The wait

TEST_F(DropEdgeTest, ScrollingWaits350MsFromEnteringAZoneAndOnlyTheOtherZoneOrPanelRestartsIt) {
  open_long();
  enum Where { Middle, TopShallow, TopDeep, BottomDeep };
  struct Move {
    int at_ms;
    Where to;
  };
  struct Case {
    const char* what;
    std::vector<Move> moves;
    // When the wait that scrolls began (ms after the first move); none:
    // nothing scrolls.
    std::optional<int> wait_began;
  } cases[] = {
      {"held in the zone", {{0, TopDeep}}, 0},
      {"crossed in 300 ms", {{0, TopShallow}, {150, TopDeep}, {300, Middle}}, std::nullopt},
      {"deeper into the same zone keeps the wait", {{0, TopShallow}, {200, TopDeep}}, 0},
      {"back out and in again starts it again", {{0, TopDeep}, {200, Middle}, {250, TopDeep}}, 250},
      {"the other zone starts it again", {{0, TopDeep}, {200, BottomDeep}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroll_to(largest() / 2);
    start_drag();
    const double from = scroll();
    const auto y_of = [&](Where w) {
      switch (w) {
        case TopShallow: return top() + zone() - 4;
        case TopDeep: return top() + 4;
        case BottomDeep: return bottom() - 4;
        case Middle: break;
      }
      return top() + tree.size.height / 2;
    };
    int now = 0;
    std::optional<int> scrolled_at;
    for (size_t i = 0; i < c.moves.size() && !scrolled_at; ++i) {
      for (; now < c.moves[i].at_ms && !scrolled_at; now += 2) {
        wait(2ms);
        if (scroll() != from) scrolled_at = now + 2;
      }
      if (!scrolled_at) drag_to(at_y(y_of(c.moves[i].to)));
    }
    for (; now < 2000 && !scrolled_at; now += 2) {
      wait(2ms);
      if (scroll() != from) scrolled_at = now + 2;
    }
    if (!c.wait_began) {
      EXPECT_FALSE(scrolled_at) << *scrolled_at;
    } else {
      ASSERT_TRUE(scrolled_at);
      // The task steps every 16 ms from its start: the first step past the wait.
      EXPECT_GE(*scrolled_at, *c.wait_began + 350);
      EXPECT_LE(*scrolled_at, *c.wait_began + 350 + 16);
    }
    release(at_y(top() - 40));
    wait(100ms);
    EXPECT_FALSE(r().drop_edge_pump_running);
  }
}

// ---------------------------------------------------------------------------
// Speed

TEST_F(DropEdgeTest, TheSpeedRunsFrom90PixelsASecondAtTheInnerBoundaryTo900AtTheEdge) {
  open_long();
  struct Case {
    const char* what;
    std::function<float(DropEdgeTest&)> y;
    double pixels_per_second;
  } cases[] = {
      {"the top edge", [](DropEdgeTest& t) { return t.top(); }, -900},
      {"next to the bottom edge", [](DropEdgeTest& t) { return t.bottom() - 0.01f; }, 900},
      {"just inside the bottom zone", [](DropEdgeTest& t) { return t.bottom() - t.zone() + 0.01f; }, 90},
      {"half way into the top zone", [](DropEdgeTest& t) { return t.top() + t.zone() / 2; }, -495},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroll_to(largest() / 2);
    start_drag();
    drag_to(at_y(c.y(*this)));
    ASSERT_TRUE(ms_until_scrolled());
    // Ten steps of 16 ms after the first.
    const double from = scroll();
    wait(160ms);
    EXPECT_NEAR((scroll() - from) / 0.16, c.pixels_per_second, 1.5);
    release(at_y(top() - 40));
    wait(100ms);
  }
}

TEST_F(DropEdgeTest, AStepAfterAStallMovesAtMostATenthOfASecondsWorth) {
  open_long();
  scroll_to(largest() / 2);
  start_drag();
  drag_to(at_y(top()));
  ASSERT_TRUE(ms_until_scrolled());
  // The last step as if it were half a second ago: the timer ran late.
  r().explorer_drop_edge->last_tick = r().now() + 16ms - 500ms;
  const double from = scroll();
  wait(16ms);
  EXPECT_NEAR(scroll() - from, -90.0, 1e-6);
  release(at_y(top() - 40));
}

// ---------------------------------------------------------------------------
// Ends

TEST_F(DropEdgeTest, ThePanelsEndStopsTheScrollingAndAMoveInTheZoneStartsANewWait) {
  open_long();
  struct Case {
    const char* what;
    double start;
    bool bottom_zone;
    double end;
  };
  const Case cases[] = {
      {"the bottom", largest() - 40, true, largest()},
      {"the top", 40, false, 0},
      {"already at the top", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroll_to(c.start);
    start_drag();
    const float y = c.bottom_zone ? bottom() - 2 : top() + 2;
    drag_to(at_y(y));
    wait(1500ms);
    EXPECT_DOUBLE_EQ(scroll(), c.end);
    EXPECT_FALSE(r().explorer_drop_edge) << "cleared at the end";
    EXPECT_FALSE(r().drop_edge_pump_running);
    // A move in the zone: a new wait, from now.
    drag_to(at_y(y + (c.bottom_zone ? 1 : -1)));
    ASSERT_TRUE(r().explorer_drop_edge);
    EXPECT_EQ(r().explorer_drop_edge->started, r().now());
    EXPECT_TRUE(r().drop_edge_pump_running);
    release(at_y(top() - 40));
    wait(100ms);
  }
}

TEST_F(DropEdgeTest, LeavingThePanelOrEndingTheDragStopsTheScrollingWithinOneStep) {
  open_long();
  struct Case {
    const char* what;
    std::function<void(DropEdgeTest&)> act;
    bool state_cleared_at_once;
  } cases[] = {
      {"out of the panel", [](DropEdgeTest& t) { t.drag_to(t.at_y(t.top() - 40)); }, true},
      {"released outside the panels", [](DropEdgeTest& t) { t.release(t.at_y(t.top() - 40)); }, false},
      {"dropped on the panel", [](DropEdgeTest& t) { t.release(t.at_y(t.bottom() - 2)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroll_to(largest() / 2);
    start_drag();
    drag_to(at_y(bottom() - 2));
    ASSERT_TRUE(ms_until_scrolled());
    c.act(*this);
    EXPECT_EQ(!r().explorer_drop_edge, c.state_cleared_at_once);
    wait(16ms);
    EXPECT_FALSE(r().explorer_drop_edge);
    EXPECT_FALSE(r().drop_edge_pump_running);
    const double stopped = scroll();
    wait(500ms);
    EXPECT_EQ(scroll(), stopped);
    if (r().window().has_active_drag()) release(at_y(top() - 40));
  }
}

// ---------------------------------------------------------------------------
// The replayed pointer

TEST_F(DropEdgeTest, TheRowUnderTheRestingPointerIsTakenUpAgainAsRowsScrollPast) {
  open_long();
  scroll_to(0);
  start_drag();
  const Point rest = at_y(bottom() - 3);
  drag_to(rest);
  ASSERT_TRUE(ms_until_scrolled());
  // The file whose row lies under the pointer in the frame drawn now.
  const auto under_pointer = [&]() -> std::optional<uint32_t> {
    for (const explorer_view::RowFacts& f : panel_window(0).rows)
      if (rest.y >= top() + f.top && rest.y < top() + f.top + f.height) return f.index;
    return std::nullopt;
  };
  std::vector<uint32_t> seen;
  for (int step = 0; step < 12; ++step) {
    wait(16ms);
    const std::optional<uint32_t> row = under_pointer();
    ASSERT_TRUE(row);
    ASSERT_TRUE(r().explorer_hovered_row);
    EXPECT_EQ(r().explorer_hovered_row->index, *row) << step;
    if (seen.empty() || seen.back() != *row) seen.push_back(*row);
  }
  EXPECT_GE(seen.size(), 5u) << "rows passed under the pointer";
  // The drop is still judged here, and the row is drawn as hovered. Rows
  // dropped on their own folder do nothing, so no highlight is drawn.
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_EQ(r().explorer_drop_target->side, 0);
  EXPECT_FALSE(r().explorer_drop_mark(tab, 0));
  EXPECT_EQ(r().explorer_hover_place, r().explorer_scroll_place(tab, 0));
  release(at_y(top() - 40));
}

}  // namespace
}  // namespace quibra::ui::testing
