// The title bar: how it shares its width, the probes it and the status bar
// leave in the frame, hover ending when the pointer leaves, and the window
// buttons on a real window of the shell.
#include <gmock/gmock.h>

#include "toolkit/headless.h"
#include "ui/chrome/layout_probe.h"
#include "ui/chrome/pointer_exit.h"
#include "ui/chrome/state.h"
#include "ui/chrome/title_bar_layout.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using toolkit::px;
using Indices = std::vector<size_t>;

// --- the width rule ---

TitleBarLayoutInput bar(float window_width, std::vector<float> pills = {}, std::optional<size_t> active = {},
                        std::optional<float> menu = 330, float s = 1) {
  // Fills the input as title_bar does for a window that draws its own frame, with the feedback
  // button shown, no drag and no new-tab button. Menu and window widths differ in unit: the menu
  // is given at scale 1 and multiplied by s, the window is taken as it is.
  TitleBarLayoutInput in;
  in.active_pill = active;
  in.menu_width = menu ? std::optional(*menu * s) : std::nullopt;
  in.pill_widths = std::move(pills);
  in.window_width = window_width;
  in.scale = s;
  // Gives 6 without pills and 10 with them at scale 1.
  in.fixed_left = title_bar_layout::fixed_left(s, !in.pill_widths.empty(), false, false, false);
  in.compact_width = 26 * s;
  in.overflow_width = 52 * s;
  in.fixed_right = title_bar_layout::fixed_right(s, false, true);
  return in;
}

// The rows walk the layout from roomy to cramped, with pairs on either side of its limits. For 700
// with three pills, 433 is free and the full bar cannot stay, so 407 remains beside the compact
// button. Less 120 for the palette, that leaves 287 for pills; 300 is too much, two pills and the
// overflow button take 252, and the palette gets 155.
TEST(TitleBarLayout, SharesTheWidthBetweenMenusPillsAndPalette) {
  struct Case {
    const char* what;
    TitleBarLayoutInput in;
    Indices visible, hidden;
    float palette;
    bool label, shortcut, collapsed;
  };
  const std::vector<float> three = {100, 100, 100};
  const Case cases[] = {
      // free = width − 6 − 161 − 96, and 4 less with pills
      {"wide: the full bar and the widest palette", bar(1000), {}, {}, 340, true, true, false},
      {"the bar plus 120 does not fit: compact", bar(560), {}, {}, 271, true, true, true},
      {"pills that all fit", bar(800, three), {0, 1, 2}, {}, 207, true, true, true},
      {"the last pill gives way", bar(700, three), {0, 1}, {2}, 155, true, false, true},
      {"the active pill gives way last", bar(700, three, 2), {0, 2}, {1}, 155, true, false, true},
      {"only the active pill is left", bar(566, three, 2), {2}, {0, 1}, 121, true, false, true},
      {"every pill hidden", bar(560, three), {}, {0, 1, 2}, 215, true, true, true},
      {"below 76 an icon field", bar(364, {}, {}, std::nullopt), {}, {}, 30, false, false, false},
      {"76 shows the subject", bar(365, {}, {}, std::nullopt), {}, {}, 76, true, false, false},
      {"200 adds the key caps", bar(489, {}, {}, std::nullopt), {}, {}, 200, true, true, false},
      {"at twice the scale", bar(1000, {}, {}, 330, 2), {}, {}, 524, true, true, true},
  };
  // The text of the row goes into each failure message, as the loop gives no other hint of which
  // row failed.
  for (const Case& c : cases) {
    const TitleBarLayout got = title_bar_layout::layout(c.in);
    EXPECT_EQ(got.visible, c.visible) << c.what;
    EXPECT_EQ(got.hidden, c.hidden) << c.what;
    EXPECT_FLOAT_EQ(got.palette_width, c.palette) << c.what;
    EXPECT_EQ(got.palette_label, c.label) << c.what;
    EXPECT_EQ(got.palette_shortcut, c.shortcut) << c.what;
    EXPECT_EQ(got.menu_collapsed, c.collapsed) << c.what;
  }
}

TEST(TitleBarLayout, TheMeasuredMenuBarDecidesWhetherItCollapses) {
  // 1000 wide leaves 737: with three pills, a 300-wide bar stays and the
  // unmeasured 330 does not.
  const std::vector<float> pills = {100, 100, 97};
  // Less the pills of 297, the unmeasured width leaves less than the 120 the palette needs.
  EXPECT_TRUE(title_bar_layout::layout(bar(1000, pills, {}, MenuBarWidth{}.or_unmeasured())).menu_collapsed);
  // A bar 30 narrower leaves more than 120 with the same pills and window, so only the measured
  // width changes the outcome.
  EXPECT_FALSE(title_bar_layout::layout(bar(1000, pills, {}, 300)).menu_collapsed);
}

// Pins down the sums that the drawn bar has to agree with; a size changed in the title bar alone
// would not fail here.
TEST(TitleBarLayout, FixedSizes) {
  EXPECT_FLOAT_EQ(title_bar_layout::bar_height(1), 34);
  EXPECT_FLOAT_EQ(title_bar_layout::bar_height(0.5f), 28) << "never below 28";
  EXPECT_FLOAT_EQ(title_bar_layout::control_width(1), 35);
  struct Right {
    float s;
    bool server, feedback;
    float want;
  };
  // The last row shows which parts scale: at s = 2 the 6 stays as it is, while the single tool
  // button doubles from 24 to 48.
  for (const Right& r : {Right{1, false, true, 3 * 35 + 8 + 48}, Right{1, false, false, 3 * 35 + 8 + 24},
                         Right{1, true, true, 6 + 48}, Right{2, true, false, 6 + 48}})
    EXPECT_FLOAT_EQ(title_bar_layout::fixed_right(r.s, r.server, r.feedback), r.want)
        << r.s << " " << r.server << " " << r.feedback;
  struct Left {
    bool pins, drag, vertical, new_tab;
    float want;
  };
  // The third row has a new-tab button and vertical tabs together: the button is then not counted,
  // which gives 10 instead of 44.
  for (const Left& l : {Left{false, false, false, false, 6}, Left{false, true, false, false, 6 + 4 + 16 * 6.3f + 24},
                        Left{true, false, true, true, 10}, Left{true, false, false, true, 44},
                        Left{true, false, false, false, 10}})
    EXPECT_FLOAT_EQ(title_bar_layout::fixed_left(1, l.pins, l.drag, l.vertical, l.new_tab), l.want)
        << l.pins << l.drag << l.vertical << l.new_tab;
}

// --- probes ---

TEST(LayoutProbes, TheMenuBarWidthIsStoredFreeOfTheScale) {
  auto cell = std::make_shared<MenuBarWidth>();
  toolkit::HeadlessWindow h([&](toolkit::Window&) {
    // The box is 300 wide and the probe is told a scale of 1.5, so it has to store 300 / 1.5 =
    // 200.
    return toolkit::into_any(toolkit::div().relative().w(px(300)).h(px(20)).child(MenuBarWidth::probe(cell, 1.5f)));
  });
  h.settle();
  ASSERT_TRUE(cell->width);
  EXPECT_FLOAT_EQ(*cell->width, 200);
}

TEST(LayoutProbes, TheStatusBarEdgeAsksForAFrameOnlyPastHalfAPixel) {
  auto cell = std::make_shared<std::optional<float>>();
  // The build function captures this by reference, so a new value moves the box at the next draw.
  float top = 500;
  toolkit::HeadlessWindow h([&](toolkit::Window&) {
    return toolkit::into_any(toolkit::div().size_full().child(
        toolkit::div().relative().mt(px(top)).w_full().h(px(20)).child(layout_probe::status_bar_edge(cell))));
  });
  h.settle();
  ASSERT_TRUE(*cell);
  EXPECT_FLOAT_EQ(**cell, 500);
  // The edge is compared with the value stored last, not with the first one. It goes from 500 to
  // 499.6, then to 500.2: the second step counts as 0.6 although it ends only 0.2 from the start.
  for (auto [moved, asks] : {std::pair{-0.4f, false}, std::pair{0.6f, true}}) {
    const float before = **cell;
    top = before + moved;
    const int frames = h.platform_window().frame_count();
    h.platform_window().draw();
    h.settle();
    // One frame is the draw called here; a second one is there only if the probe asked for it.
    EXPECT_EQ(h.platform_window().frame_count() - frames, asks ? 2 : 1) << moved;
    // The new edge is stored after the small step too, even though no further frame was asked for.
    EXPECT_FLOAT_EQ(**cell, before + moved);
  }
}

// A row whose look follows the hover, and the exit probe.
struct HoverRow {
  // The cell and the flag are declared before the window because its build function uses both:
  // they exist when it is constructed and outlive it.
  std::shared_ptr<PointerExitCell> cell = std::make_shared<PointerExitCell>();
  bool hovered = false;
  // Captures this, so a row must stay where it was constructed.
  toolkit::HeadlessWindow h{[this](toolkit::Window&) {
    return toolkit::into_any(toolkit::div().size_full().relative()
                                 .child(pointer_exit::probe(cell))
                                 .child(toolkit::div().id("row").w(px(200)).h(px(30))
                                            .on_hover([this](bool in, toolkit::Window&) { hovered = in; })));
  }};
};

TEST(PointerExit, LeavingWithNoButtonHeldEndsTheHoverWithoutALeaveEvent) {
  HoverRow row;
  row.h.settle();
  row.h.move_to({50, 10});
  row.h.settle();
  ASSERT_TRUE(row.hovered);
  // The window system moves the pointer away and says nothing: the next
  // paint sees the window no longer counts it as over.
  row.h.platform_window().simulate_pointer_away({-30, -30});
  // No event arrives to cause a paint, so the test asks for one; the exit probe does its check
  // there.
  row.h.window().refresh();
  row.h.settle();
  EXPECT_FALSE(row.hovered);
}

// Runs once with the pointer leaving silently and once with a leave event, each on a fresh row so
// that no hover or pressed button carries over.
TEST(PointerExit, LeavingWithAButtonHeldKeepsTheHover) {
  for (bool leave_event : {false, true}) {
    HoverRow row;
    row.h.settle();
    row.h.move_to({50, 10});
    row.h.press({50, 10});
    row.h.settle();
    ASSERT_TRUE(row.hovered);
    row.h.platform_window().simulate_pointer_away({-30, -30});
    if (leave_event) row.h.platform_window().simulate_input(toolkit::MouseExitEvent{{-30, -30}, {}});
    row.h.window().refresh();
    row.h.settle();
    // The toolkit itself ends hover on a leave event; the probe sends no
    // move of its own while the button is down.
    if (!leave_event) EXPECT_TRUE(row.hovered);
    // Checked in both turns, as this also holds where the hover itself has been ended by the leave
    // event.
    EXPECT_NE(row.h.window().mouse_position(), (toolkit::Point{-1, -1})) << leave_event;
  }
}

// --- the window buttons on a shell window ---

class TitleBarWindow : public testing::ShellTest {
 protected:
  // The handles are dropped first, so no root is still held when the base class takes its own
  // state down.
  void TearDown() override {
    roots.clear();
    ShellTest::TearDown();
  }
  // The caller gets only a reference, so the handle is kept in roots until the test ends. Running
  // until idle lets the opening work finish before the test acts.
  UiRoot& open_root() {
    roots.push_back(open());
    platform.run_until_idle();
    return roots.back().get();
  }
  std::vector<toolkit::Entity<UiRoot>> roots;
};

TEST_F(TitleBarWindow, TheCloseButtonAsksAboutUnsavedEditsFirstWithAnotherWindowOpen) {
  install();
  // A second window stays open, so closing this one is not a quit and the question about unsaved
  // edits is the one under test.
  open_root();
  UiRoot& r = open_root();
  const app::TabId tab = r.state.tabs().active_tab().id;
  // Stands in for the real lookup and reports one unsaved file, in the active tab alone; other
  // tabs come back with an empty list.
  r.editing.unsaved_files = [tab](app::TabId t) {
    return t == tab ? std::vector<EditorFocus>{EditorFocus{t, 0, core::model::FileId{7}}} : std::vector<EditorFocus>{};
  };
  click(r, "window-close");
  EXPECT_FALSE(platform_window(r).closed()) << "the window stays until the question is answered";
  // The tab waits in bulk_close, and the flag checked next records that the window is to close
  // along with it.
  EXPECT_EQ(r.bulk_close, std::vector<app::TabId>{tab});
  EXPECT_TRUE(r.bulk_close_closes_window);
}

TEST_F(TitleBarWindow, TheCloseButtonOfTheLastWindowDuringATransferAsksToQuit) {
  install();
  // Makes the engine report a running transfer. With a single window open, the close has to lead
  // to the quit question.
  shell->get().transfer_engine.is_busy = [] { return true; };
  UiRoot& r = open_root();
  click(r, "window-close");
  EXPECT_FALSE(platform_window(r).closed());
  EXPECT_TRUE(r.transfer_quit_asked);
}

TEST_F(TitleBarWindow, TheCloseButtonClosesACleanWindowAndAPressOnAButtonNeverMovesIt) {
  install();
  open_root();
  UiRoot& r = open_root();
  // Taken before the close, as the root may be gone by the time the last check needs it.
  const toolkit::WindowId id = r.window_id();
  auto& w = platform_window(r);
  const auto b = r.window().element_bounds("window-maximize");
  ASSERT_TRUE(b);
  const toolkit::Point at{b->origin.x + 5, b->origin.y + 5};
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  // Drags 200 to the left with the button held, away from the buttons. Had the press armed a gap,
  // this move could have started a window move.
  w.simulate_input(toolkit::MouseMoveEvent{{at.x - 200, at.y + 2}, toolkit::MouseButton::Left, {}});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, {at.x - 200, at.y + 2}, {}, 1});
  platform.run_until_idle();
  EXPECT_EQ(w.move_requests, 0);
  click(r, "window-close");
  EXPECT_FALSE(application->window(id));
}

TEST_F(TitleBarWindow, AGapMovesTheWindowOnTheFirstMoveAndItsDoubleClickZooms) {
  install();
  UiRoot& r = open_root();
  auto& w = platform_window(r);
  const auto b = r.window().element_bounds(toolkit::ElementId("title-bar-gap", 1).text());
  ASSERT_TRUE(b);
  // The middle of the gap, so the move of 3 further down still lands inside it.
  const toolkit::Point at{b->origin.x + b->size.width / 2, b->origin.y + 10};
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  EXPECT_TRUE(r.window_move_armed);
  EXPECT_EQ(w.move_requests, 0) << "a press alone moves nothing";
  // A move of 3 is enough, as the gap has no drag threshold of its own.
  w.simulate_input(toolkit::MouseMoveEvent{{at.x + 3, at.y}, toolkit::MouseButton::Left, {}});
  EXPECT_EQ(w.move_requests, 1);
  EXPECT_FALSE(r.window_move_armed);
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});

  const bool before = w.is_maximized();
  // A double click arrives as two presses, counted 1 and 2. The first arms the gap and its release
  // disarms it; only the second toggles the maximized state.
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 2});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 2});
  EXPECT_NE(w.is_maximized(), before);
}

TEST_F(TitleBarWindow, ServerSideDecorationsDropTheButtonsAndTheWindowMenu) {
  install();
  for (bool server : {false, true}) {
    // A new window for each mode, so the count of menu requests starts from nothing both times.
    UiRoot& r = open_root();
    auto& w = platform_window(r);
    // Set before the frame is drawn, because the bar reads the mode while it is built.
    w.decorations_mode = server ? toolkit::WindowDecorations::Server : toolkit::WindowDecorations::Client;
    frame(r);
    const std::vector<std::string> paths = dump_paths(r);
    const bool buttons = std::ranges::any_of(paths, [](const std::string& p) { return p.ends_with("window-controls"); });
    EXPECT_EQ(buttons, !server) << server;
    const auto b = r.window().element_bounds(toolkit::ElementId("title-bar-gap", 1).text());
    ASSERT_TRUE(b);
    const toolkit::Point at{b->origin.x + 4, b->origin.y + 4};
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
    EXPECT_EQ(w.menu_requests.size(), server ? 0u : 1u) << server;
  }
}

TEST_F(TitleBarWindow, TheFeedbackButtonGoesWhileTheUpdateFlagIsSetUnlessItsDialogIsOpen) {
  install();
  UiRoot& r = open_root();
  // Draws a frame on each call, so every check sees the flags as they were set just before it.
  auto feedback_shown = [&] {
    frame(r);
    return std::ranges::any_of(dump_paths(r), [](const std::string& p) { return p.ends_with("app-toolbar-feedback"); });
  };
  EXPECT_TRUE(feedback_shown());
  // Hides the button while the dialog is closed; opening the dialog below brings it back with the
  // flag still set.
  shell->get().update_check_flag = true;
  EXPECT_FALSE(feedback_shown());
  r.dialogs.feedback = true;
  EXPECT_TRUE(feedback_shown());
}

}  // namespace
}  // namespace quibra::ui
