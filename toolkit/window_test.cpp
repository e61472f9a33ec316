/*
 * Drives a toolkit window without a display and checks what reaches its elements: mouse, drag,
 * wheel and key events, focus, text input, frames, element dumps and window hooks. The tests share
 * one shape: a render closure builds an element tree, synthetic input goes in through the window
 * wrapper or its platform window, and the recorded log, painted scene or bounds are compared.
 * Listeners write to locals captured by reference, so what the render closure captures is declared
 * before the window and outlives it. The closure runs anew for a frame, so a change to a local
 * that shapes the tree shows only after a refresh and a settle, or a direct draw.
 */
#include "toolkit/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "toolkit/headless.h"

namespace quibra::toolkit {
namespace {

using Log = std::vector<std::string>;

// The id is what lets a test find the box again through center_of, bounds_of, element_bounds or a
// click by name, so it has to be unique within the tree a test builds.
Div window_box(ElementId id, float w, float h) { return div().id(std::move(id)).w(px(w)).h(px(h)); }

// Both boxes listen in both phases. Capture runs from the outside in and bubble from the inside
// out, so stopping at the outermost capture listener leaves one entry of the four.
TEST(Dispatch, CaptureStopHidesTheEventFromTheBubblePhase) {
  Log log;
  bool stop = true;
  HeadlessWindow h([&](Window&) {
    return into_any(
        div()
            .id("outer")
            .size_full()
            .capture_mouse_down(MouseButton::Left,
                                [&](auto&, Window& w) {
                                  log.push_back("capture outer");
                                  if (stop) w.stop_propagation();
                                })
            .on_mouse_down(MouseButton::Left, [&](auto&, Window&) { log.push_back("bubble outer"); })
            .child(window_box("inner", 50, 50)
                       .capture_mouse_down(MouseButton::Left, [&](auto&, Window&) { log.push_back("capture inner"); })
                       .on_mouse_down(MouseButton::Left, [&](auto&, Window&) { log.push_back("bubble inner"); })));
  });
  h.press({10, 10});
  EXPECT_EQ(log, (Log{"capture outer"}));
  log.clear();
  // The listener reads this flag when it runs, not when the tree is built, so flipping it needs no
  // new frame.
  stop = false;
  h.press({10, 10});
  EXPECT_EQ(log, (Log{"capture outer", "capture inner", "bubble inner", "bubble outer"}));
}

// The two boxes are siblings of equal size, the second laid exactly over the first, so (10, 10)
// lies in both. Without blocking both hear the press, the topmost first.
TEST(Dispatch, BlockingHitBoxOccludesWhatIsBelow) {
  Log log;
  bool block = true;
  HeadlessWindow h([&](Window&) {
    return into_any(div()
                        .size_full()
                        .relative()
                        .child(window_box("below", 100, 100)
                                   .on_mouse_down(MouseButton::Left, [&](auto&, Window&) { log.push_back("below"); }))
                        .child(window_box("cover", 100, 100)
                                   .absolute()
                                   .top(px(0))
                                   .left(px(0))
                                   .when(block, [](Div& d) { d.block_mouse(); })
                                   .on_mouse_down(MouseButton::Left, [&](auto&, Window&) { log.push_back("cover"); })));
  });
  h.press({10, 10});
  EXPECT_EQ(log, (Log{"cover"}));
  block = false;
  // The flag is read while the tree is built, so the window has to draw again before a press can
  // meet the cover without its blocking hit box.
  h.window().refresh();
  h.settle();
  log.clear();
  h.press({10, 10});
  EXPECT_EQ(log, (Log{"cover", "below"}));
}

TEST(Dispatch, ClicksCarryTheirCountAndNeedPressAndReleaseOnTheElement) {
  std::vector<int> counts;
  HeadlessWindow h([&](Window&) {
    return into_any(div()
                        .size_full()
                        .child(window_box("button", 50, 20).on_click([&](const ClickEvent& e, Window&) {
                          counts.push_back(e.click_count());
                        }))
                        .child(window_box("elsewhere", 50, 20)));
  });
  Point b = h.center_of("button");
  // The second argument is the click count the window system would report; the wrapper passes it
  // in, and the listener sees what the window makes of it.
  h.click(b, 1);
  h.click(b, 2);
  EXPECT_EQ(counts, (std::vector<int>{1, 2}));
  // Pressed on the button, released elsewhere: no click.
  h.press(b);
  h.release(h.center_of("elsewhere"));
  // The size is still the two of the earlier clicks, so the press and release on different boxes
  // added nothing.
  EXPECT_EQ(counts.size(), 2u);
}

// A button that gives way to a row at the same place: the window system
// counts the next press as a double click, but it is the row's first.
TEST(Dispatch, ARunOfPressesCountsOnlyOnTheElementItBeganOn) {
  bool replaced = false;
  std::vector<std::pair<std::string, int>> clicks;
  HeadlessWindow h([&](Window&) {
    auto counted = [&](std::string name) {
      return [&clicks, name](const ClickEvent& e, Window&) { clicks.emplace_back(name, e.click_count()); };
    };
    // Only one of the two boxes exists in a frame. They have the same size and the same place in
    // the tree, so the row lands exactly where the button was.
    Div place = div().size_full();
    if (replaced)
      place.child(window_box("row", 50, 20).on_click(counted("row")));
    else
      place.child(window_box("button", 50, 20).on_click([&, f = counted("button")](const ClickEvent& e, Window& w) {
        // The click is recorded before the swap is asked for; the flag takes effect when the
        // closure next builds the tree.
        f(e, w);
        replaced = true;
        w.refresh();
      }));
    return into_any(std::move(place));
  });
  // Taken once and used for all three clicks, because after the swap there is no element named
  // button left to look up.
  const Point at = h.center_of("button");
  h.click(at, 1);
  // The row must be laid out before the next press, or that press would still meet the button.
  h.settle();
  h.click(at, 2);
  h.click(at, 3);
  // The window system counts 1, 2, 3 at this point. The row first appears at count 2, so its run
  // is counted from there: 2 becomes 1 and 3 becomes 2.
  EXPECT_EQ(clicks, (std::vector<std::pair<std::string, int>>{{"button", 1}, {"row", 1}, {"row", 2}}));
}

// Presses whose run began where the window did not see it keep the window
// system's count: a double click arriving first, or after a click elsewhere.
TEST(Dispatch, APressWhoseRunBeganUnseenKeepsItsCount) {
  std::vector<std::pair<std::string, int>> clicks;
  HeadlessWindow h([&](Window&) {
    auto counted = [&](std::string name) {
      return [&clicks, name](const ClickEvent& e, Window&) { clicks.emplace_back(name, e.click_count()); };
    };
    return into_any(div()
                        .size_full()
                        .child(window_box("a", 50, 20).on_click(counted("a")))
                        .child(window_box("b", 50, 20).on_click(counted("b"))));
  });
  h.click(h.center_of("b"), 2);
  h.click(h.center_of("a"), 1);
  // A count of 2 on b straight after a count of 1 on a. The two boxes lie at different places,
  // unlike the button and row above, so this run did not begin on a and the count stays 2.
  h.click(h.center_of("b"), 2);
  h.click(h.center_of("b"), 3);
  EXPECT_EQ(clicks, (std::vector<std::pair<std::string, int>>{{"b", 2}, {"a", 1}, {"b", 2}, {"b", 3}}));
}

// A drag payload. Listeners and active_drag are picked by the payload's type, so a type of its own
// keeps these drags apart from, say, a string drag; the row number shows that the value travels
// along.
struct RowDrag {
  int row = 0;
};

// Takes one element through a short press that stays a click, then through a full drag: start,
// ghost, hover over a target, drop. The target also accepts strings, to show that only the
// listener for the payload's own type runs.
TEST(Dispatch, DragsHonourTheThresholdAndThePayloadType) {
  Log log;
  bool saw_drag_in_render = false;
  HeadlessWindow h([&](Window& w) {
    // Accumulated with an or, since frames drawn before and after the drag see none and would
    // otherwise wipe out the answer.
    saw_drag_in_render |= w.active_drag<RowDrag>() != nullptr;
    return into_any(
        div()
            .size_full()
            .flex_col()
            .child(window_box("row", 100, 20)
                       .on_click([&](auto&, Window&) { log.push_back("click"); })
                       .on_drag<RowDrag>(RowDrag{7},
                                         [](const RowDrag& d, Point, Window&) {
                                           // The ghost gets an id so that its presence during the
                                           // drag and its absence afterwards can both be checked
                                           // through element_bounds.
                                           return into_any(div().id("ghost").w(px(40)).h(px(10)).child(
                                               "row " + std::to_string(d.row)));
                                         }))
            .child(window_box("target", 100, 50)
                       .drag_over<RowDrag>([](StyleBuilder& s) { s.bg(Rgba::hex(0x00ff00ff)); })
                       .on_drag_move<RowDrag>(
                           [&](const RowDrag& d, auto&, Window&) { log.push_back("over " + std::to_string(d.row)); })
                       .on_drop<RowDrag>(
                           [&](const RowDrag& d, Window&) { log.push_back("drop " + std::to_string(d.row)); })
                       .on_drop<std::string>([&](const std::string&, Window&) { log.push_back("string drop"); })));
  });
  Point start = h.center_of("row");
  h.move_to(start);
  h.press(start);
  // Two pixels do not start a drag and the five pixels further down do, so the threshold lies
  // between them.
  h.move_to(start + Point{2, 0}, MouseButton::Left);
  EXPECT_FALSE(h.window().has_active_drag()) << "started below the threshold";
  h.release(start + Point{2, 0});
  EXPECT_EQ(log, (Log{"click"})) << "a press that stays below the threshold is a click";
  log.clear();

  h.press(start);
  h.move_to(start + Point{5, 0}, MouseButton::Left);
  ASSERT_TRUE(h.window().has_active_drag());
  ASSERT_NE(h.window().active_drag<RowDrag>(), nullptr);
  EXPECT_EQ(h.window().active_drag<RowDrag>()->row, 7);
  // A drag is running, yet asking for it under another payload type gives null. Code that reads a
  // drag must therefore check the pointer and not only has_active_drag.
  EXPECT_EQ(h.window().active_drag<std::string>(), nullptr);
  EXPECT_TRUE(saw_drag_in_render);
  EXPECT_TRUE(h.window().element_bounds("ghost")) << "the ghost follows the mouse";
  Point target = h.center_of("target");
  h.move_to(target, MouseButton::Left);
  // The drag-over style leaves no trace in the log, so the painted quads are searched for the one
  // colour that only this style sets.
  bool green = false;
  for (auto& item : h.scene().items())
    if (auto* q = std::get_if<Quad>(&item.primitive)) green |= q->background == Rgba::hex(0x00ff00ff);
  EXPECT_TRUE(green) << "drag-over style";
  h.release(target);
  // The log was cleared before this press, so it also shows that a press which became a drag gives
  // no click on release, and that the string listener stays silent.
  EXPECT_EQ(log, (Log{"over 7", "drop 7"}));
  EXPECT_FALSE(h.window().has_active_drag());
  EXPECT_FALSE(h.window().element_bounds("ghost"));
}

TEST(Dispatch, ADragStartIsHeardOnceWithTheGrabPoint) {
  std::vector<Point> starts;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().child(
        window_box("row", 100, 20)
            .on_drag<RowDrag>(RowDrag{1}, [](const RowDrag&, Point, Window&) { return into_any(div()); })
            .on_drag_start([&](Point grab, Window&) { starts.push_back(grab); })));
  });
  // The bounds come back as an optional; the row is part of the tree from the first frame, so it
  // can be dereferenced here.
  const Bounds row = *h.window().element_bounds("row");
  const Point down = row.origin + Point{10, 5};
  h.move_to(down);
  h.press(down);
  h.move_to(down + Point{1, 0}, MouseButton::Left);
  EXPECT_TRUE(starts.empty()) << "below the threshold nothing starts";
  // The move to 5 crosses the threshold and starts the drag; those to 10 and 20 belong to the drag
  // already running.
  for (float x : {5.0f, 10.0f, 20.0f}) h.move_to(down + Point{x, 0}, MouseButton::Left);
  ASSERT_TRUE(h.window().has_active_drag());
  ASSERT_EQ(starts.size(), 1u) << "moves of a running drag start nothing";
  // The grab point is where the button went down, not where the threshold was crossed: x is 10,
  // although the drag only began with the mouse at 15.
  EXPECT_EQ(starts[0].x, 10);
  EXPECT_EQ(starts[0].y, 5);
  // The release ends the first drag. Without it the next press and move would not count as a new
  // start.
  h.release(down + Point{20, 0});
  h.press(down);
  h.move_to(down + Point{8, 0}, MouseButton::Left);
  EXPECT_EQ(starts.size(), 2u) << "the next drag starts again";
}

TEST(Dispatch, ADragLeavingTheWindowHandsItsPathsToTheWindowSystem) {
  // With the button held the window system reports moves past the edge and
  // no leave until the release: such a move is the leave, and so is one
  // under another program's window lying over this one.
  struct Case {
    const char* name;
    // A position is sent as a move with the left button still held; without one, the exit event is
    // sent instead.
    std::optional<Point> held_move;  // none: the window system's leave
    // Stands for another program's window lying over the mouse position, which makes a point well
    // inside the bounds count as having left.
    bool covered;
    bool with_paths;
    // The expected outcome: whether the paths end up with the platform window.
    bool handed;
  } cases[] = {
      {"leave", std::nullopt, false, true, true},
      {"past the right edge", Point{800, 10}, false, true, true},
      {"past the left edge", Point{-1, 10}, false, true, true},
      {"past the top edge", Point{30, -0.5f}, false, true, true},
      {"past the bottom edge", Point{30, 600}, false, true, true},
      {"under another window", Point{300, 10}, true, true, true},
      {"on the last pixel inside", Point{799, 599}, false, true, false},
      {"past the edge without paths", Point{800, 10}, false, false, false},
  };
  // The cases assume a headless window of 800 by 600 whose far edges are exclusive: x = 799 is
  // still inside and x = 800 is out, while at the near edges anything below 0, even -0.5, is out.
  // Each case gets a fresh window, so no drag or recorded hand-over carries on into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessWindow h([&](Window&) {
      Div row = window_box("row", 100, 20).on_drag<RowDrag>(RowDrag{1}, [](const RowDrag&, Point, Window&) {
        return into_any(div());
      });
      // The row is a named value rather than part of one chain so that the paths can be added for
      // some cases only, before it is moved into the tree.
      if (c.with_paths)
        row.drag_out([](Window&) { return std::vector<std::filesystem::path>{"/home/u/a.txt"}; });
      return into_any(div().size_full().child(std::move(row)));
    });
    h.move_to({10, 10});
    h.press({10, 10});
    // Twenty pixels to the right passes the threshold while staying on the row, so the drag is
    // under way before anything leaves the window.
    h.move_to({30, 10}, MouseButton::Left);
    ASSERT_TRUE(h.window().has_active_drag());
    // Set only now, so that the press and the start of the drag still happen with the window
    // uncovered.
    h.platform_window().covered = c.covered;
    if (c.held_move) h.move_to(*c.held_move, MouseButton::Left);
    else h.platform_window().simulate_input(MouseExitEvent{{-1, 10}, {}});
    if (!c.handed) {
      // Two cases come here: the mouse is still inside, or there are no paths to give. In both the
      // platform must not have been asked to start a drag.
      EXPECT_TRUE(h.platform_window().drags.empty());
      if (c.held_move) {
        EXPECT_TRUE(h.window().has_active_drag()) << "the window's own drag goes on";
      }
      continue;
    }
    // Handing over ends the window's own drag, so the two never run side by side.
    EXPECT_FALSE(h.window().has_active_drag());
    ASSERT_EQ(h.platform_window().drags.size(), 1u);
    EXPECT_EQ(h.platform_window().drags[0], std::vector<std::filesystem::path>{"/home/u/a.txt"});
    // Another move outside, as may still arrive with the button held. The own drag is gone, so
    // there is nothing to hand over a second time.
    h.move_to({900, 10}, MouseButton::Left);
    EXPECT_EQ(h.platform_window().drags.size(), 1u) << "handed on once";
  }
}

// The icon sits inside the item and reacts to the item's group, not to the mouse being over
// itself. Styles are checked by the colours painted.
TEST(Dispatch, HoverPressAndGroupHoverStyles) {
  const Rgba plain = Rgba::hex(0x101010ff), hot = Rgba::hex(0x202020ff), down = Rgba::hex(0x303030ff),
             icon = Rgba::hex(0x404040ff);
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().child(
        window_box("item", 100, 20)
            .group("item")
            .bg(plain)
            .hover([=](StyleBuilder& s) { s.bg(hot); })
            .active([=](StyleBuilder& s) { s.bg(down); })
            .child(window_box("icon", 10, 10).group_hover("item", [=](StyleBuilder& s) { s.bg(icon); }))));
  });
  // Lists quad backgrounds in paint order, so the item comes before its child. An element without
  // a background adds no entry, which is why the resting state gives one colour and not two.
  auto colours = [&] {
    std::vector<Rgba> out;
    for (auto& item : h.scene().items())
      if (auto* q = std::get_if<Quad>(&item.primitive)) out.push_back(q->background);
    return out;
  };
  h.move_to({300, 300});
  EXPECT_EQ(colours(), std::vector<Rgba>{plain});
  h.move_to({50, 10});
  // The point (50, 10) is on the item but outside the 10 by 10 icon; the icon still changes,
  // because its style follows the group.
  EXPECT_EQ(colours(), (std::vector<Rgba>{hot, icon}));
  h.press({50, 10});
  // The mouse is still over the item, so hover and pressed styles both apply, and the pressed one
  // wins.
  EXPECT_EQ(colours(), (std::vector<Rgba>{down, icon}));
  h.release({50, 10});
  h.move_to({300, 300});
  EXPECT_EQ(colours(), std::vector<Rgba>{plain});
}

TEST(Dispatch, TooltipAppearsAfterTheDelayAndGoesWithTheMouse) {
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().child(window_box("info", 50, 20).tooltip([](Window&) {
      return into_any(div().id("tip").p(px(4)).child("Compare again"));
    })));
  });
  h.move_to({10, 10});
  h.wait(std::chrono::milliseconds(400));
  EXPECT_FALSE(h.window().tooltip_visible());
  // Together with the wait before it this makes 550 ms. The tooltip is absent at 400 and present
  // at 550, so the delay lies in between and both checks keep some distance from it.
  h.wait(std::chrono::milliseconds(150));
  EXPECT_TRUE(h.window().tooltip_visible());
  Bounds tip = h.bounds_of("tip");
  EXPECT_GT(tip.origin.y, 10) << "below the mouse";
  // Searches the scene for the text, since bounds alone show that the tooltip was laid out, not
  // that it was painted.
  bool drawn = false;
  for (auto& item : h.scene().items())
    if (auto* t = std::get_if<TextPaint>(&item.primitive)) drawn |= t->line->text == "Compare again";
  EXPECT_TRUE(drawn);
  h.move_to({300, 300});
  EXPECT_FALSE(h.window().tooltip_visible());
  EXPECT_FALSE(h.window().element_bounds("tip"));
  // Leaving before the delay cancels it.
  h.move_to({10, 10});
  h.wait(std::chrono::milliseconds(300));
  h.move_to({300, 300});
  // Had the first 300 ms still counted, this wait would carry the total well past the delay, so a
  // tooltip that was not cancelled would show up by now.
  h.wait(std::chrono::milliseconds(600));
  EXPECT_FALSE(h.window().tooltip_visible());
}

// The inner box is itself a child of the scrolling outer one. The handles expose each box's offset
// and limit, so the test can tell which of the two took a wheel event.
TEST(Dispatch, WheelScrollsTheInnermostBoxThatCanMoveThenTheOuter) {
  ScrollHandle outer, inner;
  HeadlessWindow h([&](Window&) {
    return into_any(
        div()
            .id("outer")
            .w(px(200))
            .h(px(100))
            .flex_col()
            .overflow_y_scroll()
            .track_scroll(outer)
            .child(div().id("inner").h(px(50)).shrink_0().overflow_y_scroll().track_scroll(inner).flex_col().child(
                window_box("tall", 100, 80).shrink_0()))
            .child(window_box("rest", 100, 200).shrink_0()));
  });
  // The content is 80 high in a box of 50, which leaves 30 to scroll.
  EXPECT_EQ(inner.max_offset().y, 30);
  // The children are 50 and 200 high in a box of 100, which leaves 150. They are told not to
  // shrink; otherwise the column could squeeze them to fit and leave nothing to scroll.
  EXPECT_EQ(outer.max_offset().y, 150);
  Point in = h.center_of("inner");
  h.wheel(in, {0, -20});
  // Offsets run from 0 down to minus the maximum, since scrolling down moves the content up.
  EXPECT_EQ(inner.offset().y, -20);
  EXPECT_EQ(outer.offset().y, 0);
  h.wheel(in, {0, -20});
  // Only 10 of the 20 pixels were left. The event counts as used by the inner box all the same,
  // and the remaining 10 are dropped rather than passed on to the outer one.
  EXPECT_EQ(inner.offset().y, -30) << "clamped at the end";
  EXPECT_EQ(outer.offset().y, 0) << "the inner box still moved";
  h.wheel(in, {0, -20});
  EXPECT_EQ(inner.offset().y, -30);
  EXPECT_EQ(outer.offset().y, -20) << "at its end the inner box lets the outer one move";
  // The box starts at 50, below the inner box, and the outer offset of -20 lifts it to 30.
  EXPECT_EQ(h.bounds_of("rest").origin.y, 30);
  // A wheel in lines moves by lines.
  h.wheel({150, 80}, {0, -1}, ScrollDelta::Unit::Lines);
  // The point (150, 80) lies below the inner box, which now ends at y = 30, so the outer one takes
  // the wheel directly. One line is worth kWheelLine pixels, on top of the -20 already there.
  EXPECT_EQ(outer.offset().y, -20 - kWheelLine);
}

TEST(Dispatch, MouseDownOutsideClosesAndClickFocuses) {
  Log log;
  FocusHandle field;
  HeadlessWindow h([&](Window&) {
    return into_any(
        div()
            .size_full()
            .flex_col()
            .child(window_box("popover", 50, 50).on_mouse_down_out([&](auto&, Window&) { log.push_back("out"); }))
            .child(window_box("field", 50, 20).track_focus(field)));
  });
  h.click("popover");
  EXPECT_TRUE(log.empty());
  // One press does two things here: it is outside the popover, which hears it, and inside the
  // field, which takes the focus.
  h.click("field");
  EXPECT_EQ(log, (Log{"out"}));
  EXPECT_TRUE(field.is_focused(h.window()));
  // An element that holds the focus itself also counts as containing it.
  EXPECT_TRUE(field.contains_focused(h.window()));
}

// --- keyboard ---

struct KeyFixture {
  Log log;
  FocusHandle terminal, editor;
  // Read by the terminal's listener when a key arrives, so a test can set it at any moment without
  // a redraw.
  bool terminal_stops = false;
  std::unique_ptr<HeadlessWindow> h;
  // Declared last and so destroyed first: the hooks are dropped while the window and its app are
  // still alive.
  std::vector<Subscription> subs;

  KeyFixture() {
    h = std::make_unique<HeadlessWindow>([this](Window&) {
      return into_any(
          div()
              .id("workspace")
              .size_full()
              .key_context("Workspace")
              .on_action("focus_next", [this](Window&) { log.push_back("action focus_next"); })
              .on_key_down([this](const KeyDownEvent& e, Window&) { log.push_back("workspace " + e.keystroke.text()); })
              .child(window_box("terminal", 100, 100)
                         .key_context("Terminal")
                         .track_focus(terminal)
                         .on_key_down([this](const KeyDownEvent& e, Window& w) {
                           log.push_back("terminal " + e.keystroke.text());
                           if (terminal_stops) w.stop_propagation();
                         }))
              .child(window_box("editor", 100, 100).key_context("Editor").track_focus(editor)));
    });
    Keymap keymap;
    keymap.add("tab", std::string("focus_next"));
    // A binding to no action, valid only where the focus is within the Terminal context. It takes
    // the general tab binding out of force there, so the key counts as unhandled and can go on to
    // the terminal.
    keymap.add("tab", std::nullopt, "Terminal");
    // Two keystrokes in a row. The first one alone runs nothing; it makes the window wait for the
    // second.
    keymap.add("ctrl-k ctrl-s", std::string("save_all"));
    // The keymap belongs to the app and not to the window, so it is handed over once the window
    // wrapper has made its app.
    h->app.set_global(std::move(keymap));
  }
};

TEST(Keys, TabReachesTheTerminalThroughANoActionBinding) {
  KeyFixture f;
  f.terminal.focus(f.h->window());
  f.h->settle();
  // The stack runs from the root to the focused element, and this is what a binding's context is
  // matched against.
  EXPECT_EQ(f.h->window().context_stack(), (std::vector<std::string>{"Workspace", "Terminal"}));
  // The result of key() says whether the key was handled. Listeners that merely log do not count
  // as handling it.
  EXPECT_FALSE(f.h->key("tab")) << "a no-action binding leaves the key unhandled";
  EXPECT_EQ(f.log, (Log{"terminal tab", "workspace tab"}));
  f.log.clear();
  f.editor.focus(f.h->window());
  f.h->settle();
  EXPECT_TRUE(f.h->key("tab"));
  // Key listeners on the path to the focused element run before the bound action, which is what
  // lets a listener keep a key from the keymap.
  EXPECT_EQ(f.log, (Log{"workspace tab", "action focus_next"}));
}

TEST(Keys, AListenerThatStopsTheKeyKeepsItFromTheKeymap) {
  KeyFixture f;
  f.editor.focus(f.h->window());
  f.h->settle();
  f.terminal_stops = true;
  f.terminal.focus(f.h->window());
  f.h->settle();
  f.h->key("ctrl-k");
  // The key would begin the chord and would bubble up to the workspace as well. Stopping it in the
  // terminal prevents the workspace entry.
  EXPECT_EQ(f.log, (Log{"terminal ctrl-k"}));
}

TEST(Keys, InterceptorsRunFirstAndObserversLastWithTheContextStack) {
  KeyFixture f;
  auto& hooks = KeyHooks::of(f.h->app);
  std::vector<std::vector<std::string>> stacks;
  std::optional<std::string> observed_action;
  // The subscription has to be kept: dropping it removes the hook, as the end of this test relies
  // on.
  f.subs.push_back(hooks.observe([&](const KeystrokeEvent& e, Window&) {
    f.log.push_back("observer " + e.keystroke.text());
    stacks.push_back(e.context_stack);
    observed_action = e.action;
  }));
  // Registered after the observer yet logged before it, so the order follows from the kind of hook
  // and not from the order of registration.
  f.subs.push_back(hooks.intercept([&](const KeystrokeEvent& e, Window&) { f.log.push_back("interceptor " + e.keystroke.text()); }));
  f.editor.focus(f.h->window());
  f.h->settle();
  f.h->key("tab");
  EXPECT_EQ(f.log, (Log{"interceptor tab", "workspace tab", "action focus_next", "observer tab"}));
  EXPECT_EQ(stacks.back(), (std::vector<std::string>{"Workspace", "Editor"}));
  // Observers run after the action was chosen and are told its name; for a key without a binding
  // this optional is the place to look.
  EXPECT_EQ(observed_action, "focus_next");

  // An interceptor that stops the key: nothing but the observers sees it.
  f.log.clear();
  // A second interceptor beside the first. The first still logs the key, since stopping it takes
  // effect after the interceptors registered earlier have run.
  auto stop = hooks.intercept([](const KeystrokeEvent&, Window& w) { w.stop_propagation(); });
  f.h->key("tab");
  EXPECT_EQ(f.log, (Log{"interceptor tab", "observer tab"}));
  // The stopping hook lives in a local of its own, so clearing the fixture's list would not remove
  // it and the last key would still be swallowed.
  stop.reset();
  f.log.clear();
  f.subs.clear();
  f.h->key("tab");
  EXPECT_EQ(f.log, (Log{"workspace tab", "action focus_next"})) << "dropped hooks stay quiet";
}

TEST(Keys, ChordsWaitForTheirSecondKeyAndAppActionsCatchTheRest) {
  KeyFixture f;
  int saved = 0;
  // No element in the tree listens for save_all, so the action falls through to this listener on
  // the app.
  auto sub = KeyHooks::of(f.h->app).on_action("save_all", [&](Window&) { ++saved; });
  f.editor.focus(f.h->window());
  f.h->settle();
  // The first key of a chord counts as handled although nothing has run yet, because the window
  // holds it back to wait for the second.
  EXPECT_TRUE(f.h->key("ctrl-k"));
  EXPECT_EQ(saved, 0);
  EXPECT_TRUE(f.h->key("ctrl-s"));
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(f.h->key("ctrl-s")) << "the second key alone is bound to nothing";
  // A chord left waiting lapses after a second.
  EXPECT_TRUE(f.h->key("ctrl-k"));
  // Still within the time allowed, so the second key completes the chord.
  f.h->wait(std::chrono::milliseconds(900));
  EXPECT_TRUE(f.h->key("ctrl-s"));
  EXPECT_EQ(saved, 2);
  EXPECT_TRUE(f.h->key("ctrl-k"));
  // One millisecond past the limit: the first key is forgotten, and the second is looked up on its
  // own and finds no binding.
  f.h->wait(kChordTimeout + std::chrono::milliseconds(1));
  EXPECT_FALSE(f.h->key("ctrl-s"));
  EXPECT_EQ(saved, 2);
}

TEST(Keys, WithoutFocusKeysGoToTheRootElement) {
  KeyFixture f;
  // With nothing focused the stack holds only the root's context, so bindings without a context
  // still work and those for inner elements do not.
  EXPECT_EQ(f.h->window().context_stack(), std::vector<std::string>{"Workspace"});
  EXPECT_TRUE(f.h->key("tab"));
  EXPECT_EQ(f.log, (Log{"workspace tab", "action focus_next"}));
}

TEST(Keys, ADeferredPopupKeepsItsPlaceInTheContextStack) {
  FocusHandle menu;
  Log log;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().key_context("Workspace").child(
        div().key_context("Pane").child(deferred(anchored().position({700, 500}).margin(8).child(
            div().id("menu").key_context("PopupMenu").track_focus(menu).w(px(150)).h(px(200))
                .on_key_down([&](const KeyDownEvent& e, Window&) { log.push_back(e.keystroke.text()); }))))));
  });
  // At (700, 500) a menu of 150 by 200 would reach (850, 700) in a window of 800 by 600. It is
  // moved back to x = 800 - 150 - 8 = 642 and y = 600 - 200 - 8 = 392.
  EXPECT_EQ(h.bounds_of("menu"), (Bounds{{642, 392}, {150, 200}})) << "kept 8 pixels inside";
  menu.focus(h.window());
  h.settle();
  // The menu is drawn later than its surroundings, but its context still follows its place in the
  // tree, so Pane stays between the other two.
  EXPECT_EQ(h.window().context_stack(), (std::vector<std::string>{"Workspace", "Pane", "PopupMenu"}));
  h.key("down");
  EXPECT_EQ(log, Log{"down"});
}

// The order is b with index 0, then a and c, which share index 1 and keep the order they are
// painted in. The box named off has a focus handle but no index, so it can hold the focus without
// being a stop.
TEST(Keys, TabStopsGoByIndexThenPaintOrderAndWrap) {
  FocusHandle a, b, c, off;
  HeadlessWindow h([&](Window&) {
    return into_any(div()
                        .flex_col()
                        .child(window_box("a", 10, 10).track_focus(a).tab_index(1))
                        .child(window_box("b", 10, 10).track_focus(b).tab_index(0))
                        .child(window_box("off", 10, 10).track_focus(off))
                        .child(window_box("c", 10, 10).track_focus(c).tab_index(1)));
  });
  auto now = [&] { return h.window().focused(); };
  // Nothing has the focus yet, so going forward begins at the first stop.
  EXPECT_TRUE(h.window().focus_next());
  EXPECT_EQ(now(), b.id());
  h.window().focus_next();
  EXPECT_EQ(now(), a.id());
  h.window().focus_next();
  EXPECT_EQ(now(), c.id());
  h.window().focus_next();
  EXPECT_EQ(now(), b.id()) << "wraps around";
  // From the first stop, going back wraps to the last.
  h.window().focus_prev();
  EXPECT_EQ(now(), c.id());
  off.focus(h.window());
  h.window().focus_prev();
  EXPECT_EQ(now(), c.id()) << "from off the stops back to the last";
}

TEST(Keys, ActionsCarryTheirData) {
  KeyFixture f;
  std::optional<std::string> command;
  auto sub = KeyHooks::of(f.h->app).on_action("menu::MenuCommand", [&](Window& w) {
    // Data comes out only under the type it was sent with; the pointer has to be checked before
    // use, as for a drag payload.
    if (auto* id = w.action_data<std::string>()) command = *id;
  });
  EXPECT_TRUE(f.h->window().dispatch_action("menu::MenuCommand", std::string("session.refresh")));
  EXPECT_EQ(command, "session.refresh");
  // Nobody listens for this name, and the result tells the caller so.
  EXPECT_FALSE(f.h->window().dispatch_action("menu::Nothing"));
}

// A text field that counts in UTF-16, as input methods do.
class Field : public InputHandler {
 public:
  std::u16string text;
  // The text still being composed, in UTF-16 units with an exclusive end; empty when no
  // composition is running.
  std::optional<Utf16Range> marked;
  size_t caret = 0;
  // The field has no real selection, so it reports an empty range at the caret.
  std::optional<Utf16Range> selected_text_range() override { return Utf16Range{caret, caret}; }
  std::optional<Utf16Range> marked_text_range() override { return marked; }
  std::optional<std::string> text_for_range(Utf16Range) override { return std::nullopt; }
  // Writes final text. The target is the given range, else the composition, else the empty range
  // at the caret, so a commit replaces what was being composed and plain typing inserts. With the
  // range {1, 4} marked, two units of new text leave the caret at 3 and nothing marked.
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view t) override {
    Utf16Range range = r ? *r : marked ? *marked : Utf16Range{caret, caret};
    auto u = utf16(t);
    text.replace(range.start, range.end - range.start, u);
    caret = range.start + u.size();
    marked.reset();
  }
  // Picks its target the same way, but keeps the new text marked so that the next preedit or
  // commit replaces it. Three units put in at caret 1 give the range {1, 4} and caret 4. The
  // selection inside the composition is ignored.
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view t,
                                      std::optional<Utf16Range>) override {
    Utf16Range range = r ? *r : marked ? *marked : Utf16Range{caret, caret};
    auto u = utf16(t);
    text.replace(range.start, range.end - range.start, u);
    marked = Utf16Range{range.start, range.start + u.size()};
    caret = marked->end;
  }
  void unmark_text() override { marked.reset(); }
  std::optional<Bounds> bounds_for_range(Utf16Range) override { return std::nullopt; }
  static std::u16string utf16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
      // The decoder takes the index by reference and moves it past the character, which is why the
      // loop has no step of its own.
      char32_t c = decode_utf8(s, i);
      // Characters beyond the 16-bit range become a surrogate pair, ten bits in each half. For
      // U+1F600 the rest is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      if (c >= 0x10000) {
        out += char16_t(0xd800 + ((c - 0x10000) >> 10));
        out += char16_t(0xdc00 + ((c - 0x10000) & 0x3ff));
      } else {
        out += char16_t(c);
      }
    }
    return out;
  }
};

TEST(Keys, TheFocusedInputTakesCompositionAndTypedText) {
  FocusHandle input;
  auto field = std::make_shared<Field>();
  Log log;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().child(
        window_box("input", 200, 20).track_focus(input).child(canvas([&](const Bounds&, Window& w) {
          // Ties the field to the focus handle from within the canvas callback. Input reaches the
          // field only while that handle has the focus.
          w.handle_input(input, field);
        }))));
  });
  auto sub = KeyHooks::of(h.app).observe([&](const KeystrokeEvent& e, Window&) {
    log.push_back(e.keystroke.text() + (e.open_to_bindings ? " open" : " typed"));
  });
  h.key("a");
  EXPECT_TRUE(field->text.empty()) << "not focused yet";
  h.click("input");
  h.key("a");
  // The emoji takes two UTF-16 units and the letter one, so the composition is three units long,
  // and {3, 3} puts its caret at the end.
  h.platform_window().simulate_ime_preedit("😀x", Utf16Range{3, 3});
  EXPECT_EQ(field->marked, (Utf16Range{1, 4})) << "a surrogate pair counts two";
  h.platform_window().simulate_ime_commit("日本");
  EXPECT_EQ(field->text, u"a日本");
  EXPECT_FALSE(field->marked);
  EXPECT_EQ(field->caret, 3u);
  h.key("ctrl-a");
  // The same key is open to bindings before the field has the focus and typed text afterwards,
  // while a ctrl key stays open even then. Preedit and commit are no keystrokes and leave no
  // entry.
  EXPECT_EQ(log, (Log{"a open", "a typed", "ctrl-a open"}));
}

// --- entities and frames ---

struct Counter {
  int value = 0;
};

TEST(Frames, ThreeNotifiesInOneUpdateGiveOneRender) {
  App* app = nullptr;
  std::optional<Entity<Counter>> counter;
  int renders = 0;
  HeadlessWindow h([&](Window&) {
    ++renders;
    // The window draws its first frame before the counter exists, so the closure has to cope with
    // an empty optional.
    return into_any(div().child(std::to_string(counter ? counter->get().value : 0)));
  });
  app = &h.app;
  counter = app->create<Counter>();
  // Without this the window would not be redrawn for the counter; notify reaches only those who
  // observe the entity.
  h.window().observe(counter->id());
  int before = renders;
  // The three notifies fall inside one update, so they are gathered into a single redraw instead
  // of one each.
  app->update([&] {
    for (int i = 0; i < 3; ++i) {
      counter->get().value++;
      app->notify(counter->id());
    }
  });
  h.settle();
  EXPECT_EQ(renders, before + 1);
  h.settle();
  EXPECT_EQ(renders, before + 1) << "nothing left to draw";
}

// The platform drops a frame asked for inside its own frame callback; the
// window asks again once the frame is done, whichever way it was asked.
TEST(Frames, ARefreshAskedWhileDrawingDrawsTheNextFrame) {
  // Three ways to ask for a frame from inside the render closure: directly, through an observed
  // entity, and by a callback deferred until later.
  enum class Ask { Refresh, NotifyObserved, Deferred };
  for (Ask ask : {Ask::Refresh, Ask::NotifyObserved, Ask::Deferred}) {
    SCOPED_TRACE(int(ask));
    std::optional<Entity<Counter>> counter;
    int renders = 0;
    bool armed = false;
    HeadlessWindow h([&](Window& w) {
      ++renders;
      // The exchange disarms before asking, so just one frame asks for another. Otherwise each
      // frame would request the next and settling would not end.
      if (std::exchange(armed, false)) {
        if (ask == Ask::Refresh) w.refresh();
        if (ask == Ask::NotifyObserved) w.app().notify(counter->id());
        if (ask == Ask::Deferred) w.defer([&w] { w.refresh(); });
      }
      return into_any(div());
    });
    counter = h.app.create<Counter>();
    h.window().observe(counter->id());
    h.settle();
    const int before = renders;
    // Armed only once the counter exists and the earlier frames are drawn, so the closure may
    // dereference it and the count starts from a quiet window.
    armed = true;
    h.window().refresh();
    h.settle();
    // One frame for the refresh from outside and one for the request made while that frame was
    // being drawn.
    EXPECT_EQ(renders, before + 2) << "the frame asked for inside a frame";
    h.settle();
    EXPECT_EQ(renders, before + 2) << "nothing left to draw";
  }
}

TEST(Frames, ADroppedEntitysWeakListenerDoesNothing) {
  HeadlessWindow h([](Window&) { return into_any(div()); });
  int calls = 0;
  auto root = h.app.create<Counter>();
  auto weak = root.downgrade();
  // The closure holds only the weak handle, by copy. A strong one would keep the entity alive for
  // as long as the hook stays registered.
  auto sub = KeyHooks::of(h.app).observe([&, weak](const KeystrokeEvent&, Window&) {
    if (auto r = weak.upgrade()) {
      r->get().value++;
      ++calls;
    }
  });
  h.key("x");
  EXPECT_EQ(calls, 1);
  { auto gone = std::move(root); }
  // The handle was moved into a scope that has ended, and it was the last strong one.
  EXPECT_FALSE(weak.alive());
  h.key("x");
  EXPECT_EQ(calls, 1);
}

// Builds the window directly on a test platform instead of using the wrapper, so that the window
// can be destroyed while the app, the platform and the waker live on.
TEST(Frames, AWakerFromAnotherThreadRedrawsOnlyAnOpenWindow) {
  TestPlatform platform;
  App app;
  int renders = 0;
  auto window = std::make_unique<Window>(app, platform, WindowOptions{}, [&](Window&) {
    ++renders;
    return into_any(div());
  });
  platform.run_until_idle();
  auto wake = window->waker();
  // Joined at once, so the wake-up has surely been posted before the platform is run again.
  std::thread([&] { wake(); }).join();
  platform.run_until_idle();
  // The first frame and the one asked for by the waker.
  EXPECT_EQ(renders, 2);
  window.reset();
  wake();  // the window is gone: the wake-up finds nothing to draw
  platform.run_until_idle();
  EXPECT_EQ(renders, 2);
}

TEST(Frames, TheDumpGoesToTheFileTheEnvironmentNames) {
  // The process id keeps test runs that go on at the same time from using the same file.
  auto path = std::filesystem::temp_directory_path() / ("quibra-dump-" + std::to_string(::getpid()) + ".json");
  ::setenv("QUIBRA_ELEMENT_DUMP", path.c_str(), 1);
  int frames = 0;
  {
    HeadlessWindow h([](Window&) { return into_any(div().id("main").child(window_box("ok", 30, 10))); });
    h.window().refresh();
    h.settle();
    // Copied out because the window is gone by the time the file is read.
    frames = h.window().frames_drawn();
  }
  ::unsetenv("QUIBRA_ELEMENT_DUMP");
  std::ifstream in(path);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(body.find("\"path\": \"main/ok\""), std::string::npos) << body;
  // The frame's number tells a watcher one frame from the next.
  EXPECT_GE(frames, 2);
  // The comma belongs to the search: without it, frame 2 would also match a file that says 20.
  EXPECT_NE(body.find("\"frame\": " + std::to_string(frames) + ","), std::string::npos) << body;
  std::filesystem::remove(path);
}

// Two windows never share one dump: each reads back as its own.
TEST(Frames, EachWindowWritesItsOwnDump) {
  // A directory of its own, so that whatever the windows write can be listed in full without
  // knowing the names they choose.
  auto dir = std::filesystem::temp_directory_path() / ("quibra-dumps-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("QUIBRA_ELEMENT_DUMP", (dir / "dump.json").c_str(), 1);
  {
    HeadlessWindow a([](Window&) { return into_any(div().id("first")); });
    a.window().refresh();
    a.settle();
    HeadlessWindow b([](Window&) { return into_any(div().id("second")); });
    b.window().refresh();
    b.settle();
    // The first window draws once more after the second has written. With a shared file this would
    // replace the second window's content.
    a.window().refresh();
    a.settle();
  }
  ::unsetenv("QUIBRA_ELEMENT_DUMP");
  std::vector<std::string> bodies;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    bodies.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(entry.path().filename().string().starts_with("dump")) << entry.path();
  }
  // One file for each window and nothing else, so no temporary file is left behind either.
  ASSERT_EQ(bodies.size(), 2u);
  // A directory is listed in no fixed order. The key is true where the first window's path is
  // missing, and false sorts before true, so that window's dump comes first.
  std::ranges::sort(bodies, {}, [](const std::string& b) { return b.find("\"path\": \"first\"") == std::string::npos; });
  EXPECT_NE(bodies[0].find("\"path\": \"first\""), std::string::npos);
  EXPECT_NE(bodies[1].find("\"path\": \"second\""), std::string::npos);
  EXPECT_EQ(bodies[1].find("\"path\": \"first\""), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Frames, TheDumpNeverWritesThroughALinkPlantedAtItsTemporaryName) {
  auto dir = std::filesystem::temp_directory_path() / ("quibra-dump-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The file beside the dump serves as the target of the link made below. Dump, file and link are
  // the three entries counted at the end.
  auto target = dir / "dump.json", victim = dir / "victim";
  { std::ofstream(victim) << "keep"; }
  std::filesystem::create_symlink(victim, dir / "dump.json.tmp");
  ::setenv("QUIBRA_ELEMENT_DUMP", target.c_str(), 1);
  {
    // Needs no refresh: the frame drawn when the window opens is enough to produce a dump.
    HeadlessWindow h([](Window&) { return into_any(div().id("main")); });
  }
  ::unsetenv("QUIBRA_ELEMENT_DUMP");
  std::ifstream v(victim);
  std::string kept((std::istreambuf_iterator<char>(v)), {});
  // The file would hold the dump instead if the writer had opened the link's name and followed it.
  EXPECT_EQ(kept, "keep");
  std::ifstream in(target);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(body.find("\"path\": \"main\""), std::string::npos) << body;
  // Only the dump and what was there before remain: no temporaries left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(WindowHooks, ListenersHearWindowSystemChangesUntilDropped) {
  HeadlessWindow h([](Window&) { return into_any(div().id("drop").size_full()); });
  Log log;
  auto a = h.window().on_activation_changed([&](bool on, Window&) { log.push_back(on ? "active" : "inactive"); });
  auto b = h.window().on_bounds_changed([&](Window&) { log.push_back("bounds"); });
  // A listener that answers false refuses the close. The handle is kept so that the refusal can be
  // withdrawn later.
  auto veto = h.window().on_should_close([&](Window&) { return false; });
  h.platform_window().simulate_active(false);
  h.platform_window().simulate_move({10, 10});
  h.platform_window().simulate_resize({300, 200}, 1);
  // Moving and resizing both count as a change of bounds, so there are two entries for one
  // listener.
  EXPECT_EQ(log, (Log{"inactive", "bounds", "bounds"}));
  EXPECT_FALSE(h.platform_window().simulate_close_request());
  veto.reset();
  a.reset();
  h.platform_window().simulate_active(true);
  // The activation listener was dropped before the window became active again, so the log has not
  // grown.
  EXPECT_EQ(log.size(), 3u);
  EXPECT_TRUE(h.platform_window().simulate_close_request());
}

TEST(WindowHooks, AWindowDroppedWhileOpenCallsNothingOfItsOwnOnTheWayOut) {
  int closed = 0;
  auto h = std::make_unique<HeadlessWindow>([](Window&) { return into_any(div().id("main")); });
  // This handle is still held when the window goes, so it is dropped only after the window it
  // belongs to; that has to work as well.
  Subscription sub = h->window().on_closed([&](Window&) { ++closed; });
  // The platform window closes as it goes, after the window's own members.
  h.reset();
  EXPECT_EQ(closed, 0);
}

TEST(WindowHooks, FileDropsReachTheElementUnderTheMouse) {
  std::vector<std::filesystem::path> got;
  HeadlessWindow h([&](Window&) {
    return into_any(div()
                        .size_full()
                        .flex_col()
                        .child(window_box("other", 100, 100))
                        .child(window_box("panel", 100, 100).on_file_drop([&](const FileDropEvent& e, Window&) {
                          // A file drag sends events of other kinds too, so only the one that
                          // completes the drop is taken.
                          if (e.kind == FileDropEvent::Kind::Submit) got = e.paths;
                        })));
  });
  // Dropped on the neighbour first, to show that the position decides who hears of it.
  h.platform_window().simulate_input(FileDropEvent{FileDropEvent::Kind::Submit, h.center_of("other"), {"/tmp/a"}});
  EXPECT_TRUE(got.empty());
  h.platform_window().simulate_input(FileDropEvent{FileDropEvent::Kind::Submit, h.center_of("panel"), {"/tmp/b"}});
  EXPECT_EQ(got, std::vector<std::filesystem::path>{"/tmp/b"});
}

TEST(WindowHooks, ModifierChangesReachTheirListenerWhereverTheMouseIs) {
  std::vector<bool> shift;
  HeadlessWindow h([&](Window&) {
    return into_any(div().size_full().child(
        window_box("corner", 10, 10).on_modifiers_changed([&](const ModifiersChangedEvent& e, Window&) {
          shift.push_back(e.modifiers.shift);
        })));
  });
  // Far away from the 10 by 10 corner, so the listener cannot be hearing the change because the
  // mouse is over it.
  h.move_to({500, 500});
  h.platform_window().simulate_input(ModifiersChangedEvent{Modifiers{.shift = true}});
  h.platform_window().simulate_input(ModifiersChangedEvent{Modifiers{}});
  EXPECT_EQ(shift, (std::vector<bool>{true, false}));
  // The window keeps the latest state itself, so it can be asked without listening for the event.
  EXPECT_FALSE(h.window().modifiers().shift);
}

TEST(WindowHooks, FrameTimesAreKeptAndShown) {
  bool overlay = false;
  HeadlessWindow h([&](Window& w) {
    return into_any(div().size_full().when(overlay, [&](Div& d) { d.child(w.frame_rate_overlay()); }));
  });
  for (int i = 0; i < 4; ++i) h.platform_window().draw();
  auto st = h.window().frame_stats();
  // Four frames drawn by hand, and the one from opening the window.
  EXPECT_EQ(st.frames, 5u);
  EXPECT_GE(st.max_ms, st.mean_ms);
  // The closure reads this while building the tree, so the overlay appears with the next draw.
  overlay = true;
  h.platform_window().draw();
  EXPECT_TRUE(h.window().element_bounds("frame-rate"));
}

}  // namespace
}  // namespace quibra::toolkit
