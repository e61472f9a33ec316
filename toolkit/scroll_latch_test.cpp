/*
 * Drives the latch first on its own, then through real toolkit scrollers in a headless window.
 * Pass plays the part of the window: it calls begin, admit and close in the order the latch needs
 * and advances a clock of its own, so quiet spells are exact and need no waiting. Its result tells
 * an event swallowed by begin() from one that got in but moved nothing, which is an empty string.
 */
#include "toolkit/scroll_latch.h"

#include <gtest/gtest.h>

#include "toolkit/headless.h"

namespace quibra::toolkit {
namespace {

using namespace std::chrono_literals;
using Clock = ScrollLatch::Clock;

ScrollWheelEvent pad(TouchPhase phase, float dy = -5, float dx = 0) {
  return ScrollWheelEvent{{}, {ScrollDelta::Unit::Pixels, {dx, dy}}, {}, phase};
}
ScrollWheelEvent mouse_wheel() { return ScrollWheelEvent{{}, {ScrollDelta::Unit::Lines, {0, -1}}, {}, TouchPhase::Moved}; }

// The two differ only in `kind`, which is enough to make them unequal.
const Scroller inner{1, 7, 0, {}}, outer{2, 7, 0, {}};

// One event through the latch: begin, then the scrollers that want it, then
// the closing check. Returns which scrollers acted ("" when swallowed).
struct Pass {
  // Keeps the clock between calls, so each event comes `after` milliseconds later than the last;
  // the default of 16 is well within the quiet limit.
  ScrollLatch& latch;
  Clock::time_point now{};
  std::string operator()(const ScrollWheelEvent& e, std::vector<Scroller> wanting, std::chrono::milliseconds after = 16ms) {
    now += after;
    // A swallowed event reaches neither the scrollers nor close().
    if (latch.begin(e, now)) return "swallowed";
    std::string acted;
    for (auto& s : wanting)
      if (latch.admit(s)) acted += s == inner ? "inner " : "outer ";
      else break;  // a refused scroller stops the event
    latch.close();
    return acted;
  }
};

TEST(ScrollLatch, MomentumStaysOnTheScrollerThatHadTheGesture) {
  ScrollLatch latch;
  Pass pass{latch};
  EXPECT_EQ(pass(pad(TouchPhase::Started), {inner}), "inner ");
  EXPECT_EQ(pass(pad(TouchPhase::Moved), {inner}), "inner ");
  // No scroller wants this event, yet it must not refuse the gesture; the next momentum event
  // still reaches `inner`.
  pass(pad(TouchPhase::Ended, 0), {});
  EXPECT_TRUE(latch.latched());
  EXPECT_EQ(pass(pad(TouchPhase::Moved), {inner}), "inner ");
  // The pointer drifts over the outer panel: its admit fails, and from the
  // next event on the probe swallows the rest of the gesture.
  EXPECT_EQ(pass(pad(TouchPhase::Moved), {outer}), "");
  EXPECT_TRUE(latch.refused());
  // Even the scroller that held the gesture gets nothing more, because a refusal covers the whole
  // gesture and not just the newcomer.
  EXPECT_EQ(pass(pad(TouchPhase::Moved), {inner}), "swallowed");
  // A new gesture frees it.
  EXPECT_EQ(pass(pad(TouchPhase::Started), {outer}), "outer ");
  EXPECT_FALSE(latch.refused());
}

TEST(ScrollLatch, EdgeCases) {
  {
    SCOPED_TRACE("a mouse wheel resets a latched gesture and goes to whoever is under the pointer");
    ScrollLatch latch;
    Pass pass{latch};
    // No Started event is needed: a plain Moved one already puts `inner` on the list.
    pass(pad(TouchPhase::Moved), {inner});
    pass(pad(TouchPhase::Ended, 0), {});
    EXPECT_EQ(pass(mouse_wheel(), {outer}), "outer ");
    EXPECT_FALSE(latch.latched());
  }
  {
    SCOPED_TRACE("a latched event nobody admits refuses at the closing check");
    ScrollLatch latch;
    Pass pass{latch};
    pass(pad(TouchPhase::Moved), {inner});
    pass(pad(TouchPhase::Ended, 0), {});
    // Empty rather than "swallowed": begin() let the event in, and only close() found that nobody
    // had taken it.
    EXPECT_EQ(pass(pad(TouchPhase::Moved), {}), "");
    EXPECT_TRUE(latch.refused());
  }
  {
    SCOPED_TRACE("a latched event without movement counts as admitted");
    ScrollLatch latch;
    Pass pass{latch};
    pass(pad(TouchPhase::Moved), {inner});
    pass(pad(TouchPhase::Ended, 0), {});
    pass(pad(TouchPhase::Moved, 0, 0), {});
    EXPECT_FALSE(latch.refused());
  }
  {
    SCOPED_TRACE("a gesture that ended with an empty list opens the latch to anyone");
    ScrollLatch latch;
    Pass pass{latch};
    pass(pad(TouchPhase::Moved), {});
    pass(pad(TouchPhase::Ended, 0), {});
    // The first event after the end finds an empty list, so `outer` is admitted and recorded. From
    // then on the list is no longer empty, and `inner` counts as a stranger.
    EXPECT_EQ(pass(pad(TouchPhase::Moved), {outer}), "outer ");
    EXPECT_EQ(latch.scrollers(), std::vector<Scroller>{outer});
    EXPECT_EQ(pass(pad(TouchPhase::Moved), {inner}), "") << "closed again after the first event";
  }
  {
    SCOPED_TRACE("more than 120 ms of quiet releases the latch; that event is unlatched");
    ScrollLatch latch;
    Pass pass{latch};
    pass(pad(TouchPhase::Moved), {inner});
    pass(pad(TouchPhase::Ended, 0), {});
    // The limit is strict: 121 ms is more than 120 and releases the latch, while exactly 120 would
    // keep it.
    EXPECT_EQ(pass(pad(TouchPhase::Moved), {outer}, 121ms), "outer ");
    EXPECT_FALSE(latch.latched());
    EXPECT_FALSE(latch.refused());
  }
}

TEST(ScrollLatch, ToolkitScrollersTakePartThroughTheProbe) {
  auto latch = std::make_shared<ScrollLatch>();
  ScrollHandle outer_h, inner_h;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().flex_col()
                        .child(scroll_latch_probe(latch))
                        .child(div().id("outer").w(px(200)).h(px(100)).flex_col().overflow_y_scroll().track_scroll(outer_h)
                                   .child(div().id("inner").h(px(50)).shrink_0().flex_col().overflow_y_scroll().track_scroll(inner_h)
                                              .child(div().h(px(80)).shrink_0()))
                                   .child(div().h(px(300)).shrink_0())));
  });
  // The window's scrollers must ask the same latch that the probe feeds, or their admit() calls
  // would not see its state.
  h.window().set_scroll_latch(latch);
  Point in = h.center_of("inner");
  h.wheel(in, {0, -10}, ScrollDelta::Unit::Pixels, TouchPhase::Started);
  h.wheel(in, {0, 0}, ScrollDelta::Unit::Pixels, TouchPhase::Ended);
  EXPECT_EQ(inner_h.offset().y, -10);
  // Momentum: the inner box reaches its end, and the gesture ends there
  // instead of carrying the outer box along.
  for (int i = 0; i < 5; ++i) h.wheel(in, {0, -10});
  // The inner box shows 50 of 80 pixels, so it can scroll by 30. Two of the five events use that
  // up, and the other three must move nothing.
  EXPECT_EQ(inner_h.offset().y, -30);
  EXPECT_EQ(outer_h.offset().y, 0);
  // A fresh gesture at the end moves the outer box.
  h.wheel(in, {0, -10}, ScrollDelta::Unit::Pixels, TouchPhase::Started);
  // Started has released the latch, and the inner box has no room left, so the outer one takes the
  // event.
  EXPECT_EQ(outer_h.offset().y, -10);
}

}  // namespace
}  // namespace quibra::toolkit
