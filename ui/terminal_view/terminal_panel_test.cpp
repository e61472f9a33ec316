// The terminal panel: the grid's size from its area, the scroll bar's
// position in whole lines and a fraction, banners, cursor and pointer, and
// the panel drawn on the test platform over real shells.
#include "ui/terminal_view/terminal_panel.h"

#include <gmock/gmock.h>

#include <mutex>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/compare_view/scroll_area.h"
#include "toolkit/components/popup_menu.h"
#include "ui/terminal_view/shell_menu.h"
#include "ui/terminal_view/terminal_tabs.h"

namespace quibra::ui::terminal_panel_test {
namespace {

using namespace std::chrono_literals;
namespace tp = terminal_panel;
namespace tv = terminal_view;
using toolkit::Bounds;

// The origin plays no part, as the area at (3, 4) shows. There 899.9 / 9 is 99.98 and 179.9 / 18
// is 9.99, and both are cut down, not rounded. The oversized areas come to 5000 columns and 2000
// lines before the limit of 1000 applies.
TEST(TerminalPanelCells, TheGridFitsTheAreaWithinItsBounds) {
  struct Case {
    std::optional<Bounds> area;
    float cell_width, line_height;
    tp::Cells want;
  };
  const Case cases[] = {
      {std::nullopt, 9, 18, {80, 24}},                     // never laid out
      {Bounds{{0, 0}, {1, 1}}, 9, 18, {2, 1}},             // too small for anything
      {Bounds{{0, 0}, {-5, -5}}, 9, 18, {2, 1}},           // a collapsed area
      {Bounds{{0, 0}, {9 * 5000, 18 * 30}}, 9, 18, {1000, 30}},
      {Bounds{{0, 0}, {100, 18 * 2000}}, 9, 18, {11, 1000}},
      {Bounds{{3, 4}, {899.9f, 179.9f}}, 9, 18, {99, 9}},  // partial cells do not count
      {Bounds{{0, 0}, {40, 40}}, 0, 0, {40, 40}},          // no cell size: one px each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area ? ::testing::PrintToString(std::vector{c.area->size.width, c.area->size.height}) : "none");
    EXPECT_EQ(tp::grid_cells(c.area, c.cell_width, c.line_height), c.want);
  }
  // One value for each rule: a half rounds up, a size that rounds to 0 is raised to 1, and a huge
  // one stops at the largest 16-bit number.
  EXPECT_EQ(tp::whole_pixels(8.5f), 9);
  EXPECT_EQ(tp::whole_pixels(0.2f), 1);
  EXPECT_EQ(tp::whole_pixels(1e9f), 65535);
}

TEST(TerminalPanelDrag, APositionBecomesWholeLinesAndAFraction) {
  struct Case {
    double target;
    uint64_t history;
    tp::DragPosition want;
  };
  // The two near misses lie on either side of a line, 0.0005 away, inside the 0.001 tolerance.
  // 250.7 is clamped to 100 before it is split, so its 0.7 does not survive as a shift.
  const Case cases[] = {
      {3.9995, 100, {4, 0}},  // a hair below a line is that line
      {3.5, 100, {3, 0.5f}},
      {3.0005, 100, {3, 0}},
      {-2, 100, {0, 0}},     // below the bottom
      {250.7, 100, {100, 0}},  // past the top of the history
      {0.25, 0, {0, 0}},     // nothing to scroll
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const tp::DragPosition got = tp::drag_position(c.target, c.history);
    EXPECT_EQ(got.lines_back, c.want.lines_back);
    EXPECT_FLOAT_EQ(got.fraction, c.want.fraction);
  }
}

// Works on the shared state alone, without a window or session, by setting the fields that the
// panel fills in at each frame.
TEST(TerminalPanelScroll, TheBarSeesTheScrollbackOnlyWhenItScrolls) {
  auto state = std::make_shared<terminal_scroll::State>();
  state->viewport = {{10, 20}, {400, 200}};
  state->history = 50;
  state->display_offset = 5;
  state->line_height = 20;
  state->scrollable = true;
  TerminalScroll bar(state);
  EXPECT_EQ(bar.content_size(), (toolkit::Size{400, 200 + 50 * 20}));
  // 50 lines of history less the 5 scrolled back leave 45 above the viewport.
  EXPECT_FLOAT_EQ(bar.offset().y, -45 * 20.f);
  state->fraction = 0.5f;
  EXPECT_FLOAT_EQ(bar.offset().y, -44.5f * 20.f) << "the grid shifted by the fraction";
  // The alternate screen, or a program that takes the mouse: only the viewport.
  state->scrollable = false;
  EXPECT_EQ(bar.content_size(), (toolkit::Size{400, 200}));

  // A drag is held as the bar set it, and waits for the next frame.
  bar.set_offset({0, -30 * 20});
  // -600 px at 20 px a line is 30 lines from the top, and 50 - 30 gives the target of 20 lines
  // back. The fields set earlier would put the offset at -890, so reading -600 below shows that
  // the drag overrides them.
  EXPECT_TRUE(state->pending);
  EXPECT_TRUE(state->dragging);
  EXPECT_DOUBLE_EQ(state->target, 20);
  EXPECT_FLOAT_EQ(bar.offset().y, -600);
  // Without a line height nothing is taken.
  auto flat = std::make_shared<terminal_scroll::State>();
  // A default state has no line height yet, so the offset cannot be turned into lines and the call
  // must leave both flags alone.
  TerminalScroll none(flat);
  none.set_offset({0, -100});
  EXPECT_FALSE(flat->pending);
  EXPECT_FALSE(flat->dragging);
}

TEST(TerminalPanelTexts, TheBannersSayWhyThereIsNoShell) {
  using K = terminal::ShellExit::Kind;
  // Success gets a banner too, with its 0 spelled out. The number in the NoStatus case is ignored,
  // and a running shell gives no text at all.
  EXPECT_EQ(tp::exit_banner({K::Code, 1}), "[process exited with code 1]  Press Enter to start a new shell");
  EXPECT_EQ(tp::exit_banner({K::Code, 0}), "[process exited with code 0]  Press Enter to start a new shell");
  EXPECT_EQ(tp::exit_banner({K::NoStatus, 0}), "[process exited]  Press Enter to start a new shell");
  EXPECT_EQ(tp::exit_banner({K::Running, 0}), std::nullopt);
  EXPECT_EQ(tp::start_error_banner("no such file"), "Could not start the shell: no such file  Press Enter to retry");
}

TEST(TerminalPanelPointer, AProgramThatTakesTheMouseGetsAnArrowUntilShiftIsHeld) {
  using toolkit::CursorStyle;
  struct Case {
    bool to_programs, session, reporting, shift;
    CursorStyle want;
  };
  // The first row meets all the conditions for the arrow; each later row changes one input, so a
  // failure points to the condition that broke.
  const Case cases[] = {
      {true, true, true, false, CursorStyle::Arrow},
      {true, true, true, true, CursorStyle::IBeam},
      {false, true, true, false, CursorStyle::IBeam},
      {true, true, false, false, CursorStyle::IBeam},
      {true, false, true, false, CursorStyle::IBeam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector{c.to_programs, c.session, c.reporting, c.shift}));
    EXPECT_EQ(tp::pointer_shape(c.to_programs, c.session, c.reporting, c.shift), c.want);
  }
  terminal::TerminalSnapshot main_screen, alt;
  alt.alt_screen = true;
  const terminal::MouseModes none, clicks{.report_clicks = true}, motion{.report_motion = true};
  EXPECT_TRUE(tp::scrollable(main_screen, none, true));
  // The alternate screen decides by itself: no mouse mode is on here and the mouse is not given to
  // programs, yet nothing scrolls.
  EXPECT_FALSE(tp::scrollable(alt, none, false));
  EXPECT_FALSE(tp::scrollable(main_screen, clicks, true));
  EXPECT_FALSE(tp::scrollable(main_screen, motion, true));
  EXPECT_TRUE(tp::scrollable(main_screen, clicks, false)) << "the mouse stays ours";
}

TEST(TerminalPanelCursor, OnlyABlockTurnsHollowWithoutFocus) {
  struct Case {
    uint8_t shape;
    bool focused;
    std::optional<tp::CursorMark> want;
  };
  // Cell 10 × 20 at column 3, line 2.
  const Bounds cell{{30, 40}, {10, 20}};
  // The underline's top is 40 + 20 - 2 = 58. Shape 3 has no case of its own in cursor_mark and
  // ends in the default outline, focused or not.
  const Case cases[] = {
      {0, true, tp::CursorMark{cell, true, tp::kBlockCursorAlpha}},
      {0, false, tp::CursorMark{cell, false, 1}},
      {3, true, tp::CursorMark{cell, false, 1}},  // the program asked for a hollow one
      {2, true, tp::CursorMark{{{30, 40}, {2, 20}}, true, 1}},
      {2, false, tp::CursorMark{{{30, 40}, {2, 20}}, true, 1}},
      {1, true, tp::CursorMark{{{30, 58}, {10, 2}}, true, 1}},
      {1, false, tp::CursorMark{{{30, 58}, {10, 2}}, true, 1}},
      {terminal::TerminalSnapshot::kNoCursor, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.shape, c.focused}));
    terminal::TerminalSnapshot s;
    s.cursor_shape = c.shape;
    s.cursor_row = 2;
    s.cursor_column = 3;
    EXPECT_EQ(tp::cursor_mark(s, 10, 20, c.focused), c.want);
  }
}

// The panel of a window on the test platform over real local shells.
class TerminalPanelTest : public testing::PanelFixture {
 protected:
  // Every start runs `script` under /bin/sh on a local pseudo-terminal and
  // records the size it was asked for.
  void start_with(std::string script, const std::string& settings = "{}") {
    // The order counts: start() must have made the root before the starter can be set, and the
    // starter must be in place before show_panel draws the frame that launches the first shell.
    start(settings);
    r().terminal_starter = [this, script](tv::StartPlan plan) {
      {
        std::lock_guard lock(mutex);
        // Records what the panel asked for before the plan is changed below, so shells holds the
        // choice of the tab and not the /bin/sh that really runs. The lock is dropped before the
        // terminal is started.
        starts.push_back(plan.options.size);
        shells.push_back(plan.options.shell);
      }
      plan.options.shell = terminal::ShellProgram{"/bin/sh", {"-c", script}};
      // Together with clearing the host, this leaves a plain local shell whose output is the
      // script's alone.
      plan.options.integration_dir.reset();
      plan.host.reset();
      return tv::start_terminal(std::move(plan));
    };
  }
  // Draws one frame, which is enough for the panel to add its first tab and ask for a start; the
  // session itself arrives in a later frame.
  void show_panel() {
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
  }
  // Runs the interface thread, a frame at a time, until `done` holds; the
  // deadline only guards a hang.
  bool until(const std::function<bool()>& done) {
    // The condition is tested before the clock, so one that already holds returns true without
    // drawing a frame. Each pass draws, because resizing and starting happen as part of a frame;
    // the short sleep leaves time for the shell process.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // Looked up at each call, since a start or a new tab may change the list. With no tabs, at()
  // throws.
  TerminalTab& tab() { return r().terminal_ui.tabs.at(r().terminal_ui.active); }
  // False while there is no session, so it can be polled from the moment the panel opens.
  bool screen_shows(std::string_view text) {
    return tab().session && terminal::session_testing::screen_has(*tab().session, text);
  }
  // Reads the bounds of the drawn element, so the panel has to have been drawn first.
  Bounds grid() { return *bounds("terminal-grid"); }

  size_t start_count() {
    std::lock_guard lock(mutex);
    return starts.size();
  }

  // Written by the starts off the interface thread.
  std::mutex mutex;
  std::vector<terminal::GridSize> starts;
  std::vector<terminal::ShellChoice> shells;
};

// The first frame has no measured area yet, so the shell is started at 80 × 24 and resized once
// the canvas has reported the grid's bounds.
TEST_F(TerminalPanelTest, ThePanelMakesItsFirstTabAndStartsItAtTheDefaultSizeThenAtItsOwn) {
  start_with("exec sleep 100");
  ASSERT_TRUE(r().terminal_ui.tabs.empty());
  show_panel();
  ASSERT_EQ(r().terminal_ui.tabs.size(), 1u);
  ASSERT_TRUE(until([&] { return tab().session.has_value(); }));
  // Several frames may pass while the start is under way, and none of them may launch a second
  // shell.
  ASSERT_EQ(start_count(), 1u) << "started once";
  EXPECT_EQ(starts[0].columns, 80);
  EXPECT_EQ(starts[0].lines, 24);
  EXPECT_EQ(shells[0], std::nullopt) << "the default shell";

  // The next frames bring the session to the grid the panel has.
  const toolkit::Size cell = r().terminal_ui.cell_size;
  const tp::Cells want = tp::grid_cells(grid(), cell.width, cell.height);
  EXPECT_NE(want, (tp::Cells{80, 24})) << "the panel of the test window is another size";
  // Waiting for the columns is enough: resize hands over columns, lines and cell pixels in one
  // value, so the other three can be checked straight away.
  ASSERT_TRUE(until([&] { return tab().session->size().columns == want.columns; }));
  EXPECT_EQ(tab().session->size().lines, want.lines);
  EXPECT_EQ(tab().session->size().cell_width, tp::whole_pixels(cell.width));
  EXPECT_EQ(tab().session->size().cell_height, tp::whole_pixels(cell.height));
  EXPECT_TRUE(shows("terminal-layer"));
  EXPECT_FALSE(shows("terminal-banner"));
  EXPECT_EQ(start_count(), 1u);
}

TEST_F(TerminalPanelTest, TheGridFollowsTheWindow) {
  start_with("exec sleep 100");
  show_panel();
  ASSERT_TRUE(until([&] { return tab().session.has_value(); }));
  // Compares the session with the grid as drawn, cell pixels included, so it holds only once the
  // resize has reached the session.
  auto fits = [&] {
    const toolkit::Size cell = r().terminal_ui.cell_size;
    const tp::Cells want = tp::grid_cells(grid(), cell.width, cell.height);
    const terminal::GridSize got = tab().session->size();
    return got.columns == want.columns && got.lines == want.lines &&
           got.cell_width == tp::whole_pixels(cell.width) && got.cell_height == tp::whole_pixels(cell.height);
  };
  ASSERT_TRUE(until(fits));
  const terminal::GridSize wide = tab().session->size();
  const float wide_px = grid().size.width;
  platform_window(r()).simulate_resize({700, 800}, 1);
  // fits() alone could pass at once, because the old session still matches the old grid until the
  // new width is laid out. The narrower grid has to be seen as well.
  ASSERT_TRUE(until([&] { return grid().size.width < wide_px && fits(); }));
  EXPECT_LT(tab().session->size().columns, wide.columns);
}

// start_with is called for the window it sets up; its starter is replaced at once by one that
// fails and counts its calls.
TEST_F(TerminalPanelTest, AFailedStartShowsOnlyItsBannerAndEnterRetries) {
  start_with("exec sleep 100");
  r().terminal_starter = [this](tv::StartPlan plan) {
    {
      std::lock_guard lock(mutex);
      starts.push_back(plan.options.size);
    }
    tv::StartOutcome out;
    out.session = std::unexpected(base::IoError{base::IoErrorKind::Other, "no shell here"});
    return out;
  };
  show_panel();
  ASSERT_TRUE(until([&] { return tab().start_error.has_value(); }));
  frame();
  EXPECT_TRUE(painted(r(), "Could not start the shell: no shell here Press Enter to retry")) << painted_text(r());
  // All of these are drawn from a snapshot, which a tab without a session does not have.
  for (const char* id : {"terminal-layer", "terminal-cursor", "terminal-cursor-hollow", "terminal-selection"})
    EXPECT_FALSE(shows(id)) << id;
  // It is not tried again by itself.
  for (int i = 0; i < 3; ++i) frame();
  // The stored start_error is what stops the three frames above from trying again.
  EXPECT_EQ(start_count(), 1u);
  // Enter in the grid is a new try.
  r().terminal_ui.focus.focus(r().window());
  platform_window(r()).simulate_keystroke("enter");
  platform.run_until_idle();
  // The count goes up inside the starter, before the result has reached the tab. Waiting for
  // starting to clear as well makes sure the second outcome has landed.
  ASSERT_TRUE(until([&] { return start_count() == 2 && !tab().starting; }));
}

// The script waits on read, so the first Enter ends that line and lets the shell exit with 1; the
// second Enter finds an ended shell and starts another.
TEST_F(TerminalPanelTest, AnEndedShellSaysItsCodeAndEnterStartsANewOne) {
  start_with("echo ready; read line; exit 1");
  show_panel();
  ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  r().terminal_ui.focus.focus(r().window());
  platform_window(r()).simulate_keystroke("enter");
  ASSERT_TRUE(until([&] { return !tab().session->exit().running(); }));
  frame();
  EXPECT_EQ(tab().session->exit(), (terminal::ShellExit{terminal::ShellExit::Kind::Code, 1}));
  EXPECT_TRUE(painted(r(), "[process exited with code 1] Press Enter to start a new shell")) << painted_text(r());
  EXPECT_TRUE(shows("terminal-layer")) << "the screen stays under the banner";
  const uint64_t first = tab().session->id();
  platform_window(r()).simulate_keystroke("enter");
  // The session may be absent between the two shells, hence the first test. Comparing the id keeps
  // the old screen, which also says ready, from satisfying the wait.
  ASSERT_TRUE(until([&] { return tab().session && tab().session->id() != first && screen_shows("ready"); }));
  EXPECT_FALSE(painted(r(), "[process exited"));
  ASSERT_EQ(start_count(), 2u);
  // By now the grid has been measured, so the second start skips the 80 × 24 that the first one
  // used.
  EXPECT_NE(starts[1].columns, 80) << "the new shell keeps the panel's size";
}

TEST_F(TerminalPanelTest, AScrollBarDragScrollsWholeLinesAndShiftsTheGridByTheRest) {
  // Prints far more lines than the window shows, then sleeps so that the history stays put while
  // positions are compared.
  start_with("seq 1 300; exec sleep 100");
  show_panel();
  ASSERT_TRUE(until([&] { return screen_shows("300"); }));
  // The panel's copy of the history is filled in during a frame and may trail the session, and it
  // is this copy that the drag arithmetic uses.
  ASSERT_TRUE(until([&] { return r().terminal_ui.scroll->history >= 250; }));
  const float line = r().terminal_ui.cell_size.height;
  // A second handle on the same state stands in for the real scroll bar: whatever it sets, the
  // panel finds at the next frame.
  TerminalScroll bar(r().terminal_ui.scroll);
  const double history = double(r().terminal_ui.scroll->history);
  struct Case {
    double back;
    uint32_t lines_back;
    float shift;
  };
  for (const Case& c : {Case{3.9995, 4, 0}, Case{3.5, 3, 0.5f}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.back);
    // Undoes the handle's own arithmetic. With 270 lines of history and 20 px lines, 3.5 back is
    // -(270 - 3.5) × 20 = -5330 px, which set_offset turns into a target of 3.5 again.
    bar.set_offset({0, float(-(history - c.back) * line)});
    frame();
    EXPECT_EQ(tab().session->scrolled_back(), c.lines_back);
    EXPECT_NEAR(bounds("terminal-layer")->origin.y - grid().origin.y, c.shift * line, 0.01);
    // The bar keeps what it set until the session reports another position.
    frame();
    // This frame has no new drag to apply. The fraction survives because the panel stored the
    // session's position together with the move, so nothing looks changed.
    EXPECT_FLOAT_EQ(r().terminal_ui.scroll->fraction, c.shift);
  }
}

TEST_F(TerminalPanelTest, TheAlternateScreenAndMouseReportingTakeTheScrollbackFromTheBar) {
  struct Case {
    const char* modes;
    bool mouse_to_programs;
    bool scrollable;
    toolkit::CursorStyle pointer;
  };
  // The shell's printf turns \033 into Escape, so the text reaches the terminal as a mode switch:
  // ?1049h selects the alternate screen and ?1000h asks for click reports. The last two rows send
  // the same switch and differ just in who gets the mouse.
  const Case cases[] = {
      {"", true, true, toolkit::CursorStyle::IBeam},
      {"\\033[?1049h", true, false, toolkit::CursorStyle::IBeam},
      {"\\033[?1000h", true, false, toolkit::CursorStyle::Arrow},
      {"\\033[?1000h", false, true, toolkit::CursorStyle::IBeam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    start_with(std::string("seq 1 100; printf '") + c.modes + "marked'; exec sleep 100");
    show_panel();
    // The tab exists only after show_panel, so the flag is set here, while the shell may still be
    // starting.
    tab().mouse_to_programs = c.mouse_to_programs;
    // One write switches the mode and prints the mark (the alternate
    // screen may lose it to the first resize).
    ASSERT_TRUE(until([&] { return screen_shows("marked") || (tab().session && tab().session->snapshot().alt_screen); }));
    // The wait may have been met by output that came after the last frame. One more frame brings
    // the scroll state and the pointer up to date.
    frame();
    TerminalScroll bar(r().terminal_ui.scroll);
    EXPECT_EQ(r().terminal_ui.scroll->scrollable, c.scrollable);
    if (!c.scrollable) EXPECT_EQ(bar.content_size(), bar.viewport().size);
    // The pointer over the grid, then with Shift held.
    auto& w = platform_window(r());
    const toolkit::Point at{grid().origin.x + 20, grid().origin.y + 20};
    // A move without modifiers puts shift_held at false, and the next one, at the same spot,
    // carries Shift. The position does not change, so the pointer can differ through Shift alone.
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    platform.run_until_idle();
    frame();
    EXPECT_EQ(w.cursor, c.pointer);
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {.shift = true}});
    platform.run_until_idle();
    EXPECT_TRUE(r().terminal_ui.shift_held);
    frame();
    EXPECT_EQ(w.cursor, toolkit::CursorStyle::IBeam);
    // Each case builds a whole application, so the sessions are ended and the objects released,
    // from the root outwards, before the next start_with.
    r().end_terminal_sessions(true);
    root.reset();
    shell.reset();
    application.reset();
  }
}

TEST_F(TerminalPanelTest, LosingFocusTurnsTheBlockCursorHollow) {
  // A single character puts the cursor in column 1, so its left edge should lie exactly one cell
  // width into the grid.
  start_with("printf 'x'; exec sleep 100");
  show_panel();
  ASSERT_TRUE(until([&] { return screen_shows("x"); }));
  r().terminal_ui.focus.focus(r().window());
  frame();
  EXPECT_TRUE(shows("terminal-cursor"));
  EXPECT_TRUE(shows("terminal-focus-ring"));
  const Bounds cursor = *bounds("terminal-cursor");
  EXPECT_NEAR(cursor.origin.x - grid().origin.x, r().terminal_ui.cell_size.width, 0.01) << "after the x";
  // No element has the focus after this, so the block falls back to its outline and the ring is
  // left out.
  r().window().blur();
  frame();
  EXPECT_FALSE(shows("terminal-cursor"));
  EXPECT_TRUE(shows("terminal-cursor-hollow"));
  EXPECT_FALSE(shows("terminal-focus-ring"));
}

TEST_F(TerminalPanelTest, ABellFlashesThePanelUntilItsTimeHasPassed) {
  start_with("exec sleep 100");
  show_panel();
  ASSERT_TRUE(until([&] { return tab().session.has_value(); }));
  // Sets the deadline directly instead of ringing a bell. An hour ahead cannot run out on a slow
  // machine, and a moment in the past saves waiting for it.
  r().terminal_ui.flash_until = r().now() + 1h;
  frame();
  EXPECT_TRUE(shows("terminal-flash"));
  r().terminal_ui.flash_until = r().now() - 1ms;
  frame();
  EXPECT_FALSE(shows("terminal-flash"));
  EXPECT_FALSE(r().terminal_ui.flash_until) << "cleared by the first frame past it";
}

TEST_F(TerminalPanelTest, APanelAtRestDrawsNoFrame) {
  start_with("echo ready; exec sleep 100");
  show_panel();
  ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  // Settled: the session at the panel's size and nothing left to draw.
  for (int i = 0; i < 3; ++i) frame();
  auto& w = platform_window(r());
  // Clears work that is already queued, so the frame count taken next is a true starting point.
  platform.run_until_idle();
  const int frames = w.frame_count();
  const terminal::GridSize size = tab().session->size();
  // Long enough for a loop that redraws or resizes to show.
  const auto until_time = std::chrono::steady_clock::now() + 500ms;
  // Keeps the event loop turning without calling frame(), so a frame counted here is one that the
  // panel itself asked for.
  while (std::chrono::steady_clock::now() < until_time) {
    platform.run_until_idle();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(w.frame_count(), frames);
  EXPECT_FALSE(w.frame_requested());
  // Guards against a loop between measuring and resizing, where the session would keep changing
  // size.
  EXPECT_EQ(tab().session->size(), size);
}


TEST(ShellMenuOffer, TheDefaultIsAlwaysOfferedAndChecked) {
  const app::ShellEntry sh{"sh", "/bin/sh", {}}, bash{"bash", "/bin/bash", {}}, dash{"dash", "/usr/bin/dash", {}};
  const app::ShellEntry fish{"fish", "/opt/fish/bin/fish", {"-l"}};
  using app::settings::ShellSetting;
  struct Case {
    std::optional<ShellSetting> shell;
    std::vector<app::ShellEntry> want;
    size_t checked;
  };
  // checked is an index into want. A default found in the list is ticked where it stands; one that
  // is not found is added at the end, at index 3 after the three known shells.
  const Case cases[] = {
      {std::nullopt, {sh, bash, dash}, 0},                      // the system's shell
      {ShellSetting{"   ", {"-x"}}, {sh, bash, dash}, 0},         // blank: not a choice
      {ShellSetting{"/usr/bin/bash", {}}, {sh, bash, dash}, 1},  // the same shell elsewhere
      {ShellSetting{"/opt/fish/bin/fish", {"-l"}}, {sh, bash, dash, fish}, 3},
      {ShellSetting{"/bin/bash", {"--norc"}},
       {sh, bash, dash, app::ShellEntry{"bash", "/bin/bash", {"--norc"}}}, 3},  // other arguments: another entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell ? c.shell->program : "none");
    app::settings::TerminalSettings terminal;
    terminal.shell = c.shell;
    // sh is passed as the system's shell, the entry to fall back on when the setting names no
    // program.
    const shell_menu::Offered got = shell_menu::offered(shell_menu::default_entry(terminal, sh), {sh, bash, dash});
    EXPECT_EQ(got.entries, c.want);
    EXPECT_EQ(got.checked, c.checked);
  }
}

class ShellMenuTest : public TerminalPanelTest {
 protected:
  const std::vector<toolkit::MenuItem>& rows() {
    auto& menu = r().popup_menus[size_t(PopupMenuSlot::BottomPanel)];
    EXPECT_TRUE(menu);
    return menu->model().items();
  }
  // Returns straight after the action, since that may change the menu whose rows the loop is
  // walking. An unknown id fails the test instead of passing silently.
  void pick(const std::string& id) {
    for (const toolkit::MenuItem& row : rows())
      if (row.id == id) return row.action();
    ADD_FAILURE() << "no row " << id;
  }
};

TEST_F(ShellMenuTest, MakingTheDefaultStoresTheTabsShellOrClearsIt) {
  start_with("exec sleep 100");
  // Two tabs with the same shell make the second one "bash 2", so the label checked below shows
  // that the row speaks of the active tab.
  r().open_terminal_tab(terminal::ShellProgram{"/bin/bash", {"--norc"}});
  r().open_terminal_tab(terminal::ShellProgram{"/bin/bash", {"--norc"}});
  r().open_shell_menu({10, 10});
  EXPECT_EQ(rows().back().label, "Make \u201cbash 2\u201d the default");
  pick("make-default");
  EXPECT_EQ(r().settings.snapshot().terminal.shell,
            (app::settings::ShellSetting{"/bin/bash", {"--norc"}}));
  EXPECT_EQ(r().default_shell_choice(), (terminal::ShellProgram{"/bin/bash", {"--norc"}}));
  // From a tab of the system's shell the setting goes.
  r().open_terminal_tab(std::nullopt);
  // The tab just opened is active and has no program of its own, so making it the default removes
  // the setting instead of storing an empty one.
  r().set_default_shell();
  EXPECT_EQ(r().settings.snapshot().terminal.shell, std::nullopt);
  EXPECT_EQ(r().default_shell_choice(), std::nullopt);
}

TEST_F(ShellMenuTest, ARowOpensATerminalWithExactlyItsArguments) {
  start_with("exec sleep 100", R"({"terminal": {"shell": {"program": "/bin/bash", "args": ["--norc", "-o", "vi"]}}})");
  r().open_shell_menu({10, 10});
  // The default, not among the system's shells with these arguments, comes last and checked.
  const std::vector<toolkit::MenuItem> all = rows();
  ASSERT_GE(all.size(), 3u);
  // Two more rows follow the shells in the menu, so the last shell is third from the end; the size
  // check above keeps the subtraction from wrapping.
  const toolkit::MenuItem& last = all[all.size() - 3];
  EXPECT_TRUE(last.checked);
  EXPECT_EQ(last.label, "bash");
  // Adds up booleans to show that the default is the one ticked row.
  size_t checked = 0;
  for (const toolkit::MenuItem& row : all) checked += row.checked;
  EXPECT_EQ(checked, 1u);
  // Called on a copy of the rows, which stays valid if the action closes the menu.
  last.action();
  // show_panel was not called, so the panel has not made a tab of its own and the one counted here
  // is the row's.
  ASSERT_EQ(r().terminal_ui.tabs.size(), 1u);
  EXPECT_EQ(r().terminal_ui.tabs[0].shell, (terminal::ShellProgram{"/bin/bash", {"--norc", "-o", "vi"}}));
  EXPECT_TRUE(r().panel_shows_terminals());
  EXPECT_TRUE(r().terminal_ui.shell_menu);
}

}  // namespace
}  // namespace quibra::ui::terminal_panel_test
