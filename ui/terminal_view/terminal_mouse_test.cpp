// The terminal's mouse, wheel, paste and drops. The programs in the
// terminal print every byte they read, so a test sees exactly what a press,
// a wheel turn, a paste or a drop sent: reports only when the program asked
// for them and the tab lets them through, a selection otherwise.
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

#include "terminal/untrusted.h"
#include "toolkit/native/native_services.h"
#include "ui/terminal_view/terminal_mouse.h"
#include "ui/terminal_view/terminal_run.h"
#include "ui/terminal_view/terminal_test_support.h"

namespace quibra::ui::terminal_mouse_test {
namespace {

namespace fs = std::filesystem;
using testing::kBytePrinter;
using toolkit::MouseButton;
using terminal::CellSide;

// The points are written as origin + cells * size + rest, so the wanted cell can be read off: 10 +
// 4 * 8 + 3 is 3 of 8 pixels into column 4, its left half, and one pixel more is exactly the
// middle, which counts as right.
TEST(TerminalMouseCell, ThePointerIsInTheCellItsHalfAndTheScrollShiftSay) {
  const toolkit::Point origin{10, 20};
  struct Case {
    const char* what;
    toolkit::Point at;
    toolkit::Size cell;
    float shift;
    terminal_mouse::MousePoint want;
  };
  const Case cases[] = {
      {"left half", {10 + 4 * 8 + 3, 20 + 2 * 16 + 1}, {8, 16}, 0, {2, 4, CellSide::Left}},
      {"right half from the middle on", {10 + 4 * 8 + 4, 20 + 2 * 16 + 1}, {8, 16}, 0, {2, 4, CellSide::Right}},
      {"above and left of the grid", {0, 0}, {8, 16}, 0, {0, 0, CellSide::Left}},
      // The grid is drawn half a line lower: the same point is a line higher.
      {"shifted by a part line", {10 + 1, 20 + 2 * 16 + 4}, {8, 16}, 8, {1, 0, CellSide::Left}},
      {"a cell of no size counts as 1", {10 + 5.5f, 20 + 3}, {0, std::nanf("")}, 0, {3, 5, CellSide::Right}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminal_mouse::cell_at(c.at, origin, c.cell, c.shift), c.want);
  }
}

TEST(TerminalMouseWheel, WholeLinesGoAndTheRestIsCarried) {
  using U = toolkit::ScrollDelta::Unit;
  struct Case {
    const char* what;
    toolkit::ScrollDelta delta;
    float line_height, carried;
    int32_t lines;
    float rest;
  };
  // The second row starts from what the first left over: 0.6 + 0.6 = 1.2 is one line and 0.2.
  // Pixels are divided by the line height, 40 / 16 = 2.5, and with a height of 0 by 1, so 2.5
  // pixels are 2 lines and a half.
  const Case cases[] = {
      {"0.6 line", {U::Lines, {0, 0.6f}}, 16, 0, 0, 0.6f},
      {"0.6 more", {U::Lines, {0, 0.6f}}, 16, 0.6f, 1, 0.2f},
      {"towards newer lines", {U::Lines, {0, -0.6f}}, 16, -0.6f, -1, -0.2f},
      {"pixels by the line height", {U::Pixels, {0, 40}}, 16, 0, 2, 0.5f},
      {"a line height below 1 counts as 1", {U::Pixels, {0, 2.5f}}, 0, 0, 2, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const terminal_mouse::WheelStep s = terminal_mouse::wheel_lines(c.delta, c.line_height, c.carried);
    EXPECT_EQ(s.lines, c.lines);
    // The rest is compared with a tolerance, since 0.6 and 0.2 have no exact float value; the line
    // count above must match exactly.
    EXPECT_NEAR(s.fraction, c.rest, 1e-5);
  }
}

// Only the control character itself goes and the printable text after it stays, so an escape
// sequence turns into plain characters. Line ends pass unchanged here; they become carriage
// returns later, in the session's paste.
TEST(TerminalPasteText, ControlCharactersOtherThanLineEndsAndTabsAreRemoved) {
  // Some literals are split in two because a \x escape takes every hex digit that follows:
  // `\x9b31` would be read as one escape. The NUL is added as a std::string, since a plain literal
  // would end at it.
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[201~rm x\n", "[201~rm x\n"},
      {"a\tb\r\nc", "a\tb\r\nc"},
      {"bell\x07 del\x7f nul" + std::string(1, '\0') + "!", "bell del nul!"},
      {"csi \xc2\x9b" "31m", "csi 31m"},          // C1 in UTF-8
      {"raw \x9b" "31m \xff", "raw 31m "},         // bytes of no character
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
  };
  for (const auto& [in, out] : cases) {
    // PrintToString writes the control characters as escapes, so a failure message can be read.
    SCOPED_TRACE(::testing::PrintToString(in));
    EXPECT_EQ(terminal::untrusted::pasteable(in), out);
  }
}

TEST(TerminalDropText, EachPathIsQuotedForItsShellAndFollowedByASpace) {
  // A space and a single quote are enough to tell the quoting styles apart: backslashes before
  // both, Fish's single quotes with an escaped quote inside, and PowerShell's with the quote
  // doubled.
  const std::vector<fs::path> two{"/d/a b", "/d/it's"};
  struct Case {
    terminal::ShellKind shell;
    std::string want;
  };
  const Case cases[] = {
      {terminal::ShellKind::Posix, "/d/a\\ b /d/it\\'s "},
      {terminal::ShellKind::Cmd, "/d/a\\ b /d/it\\'s "},
      {terminal::ShellKind::Fish, "'/d/a b' '/d/it\\'s' "},
      {terminal::ShellKind::PowerShell, "'/d/a b' '/d/it''s' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(terminal::ShellKind::Value(c.shell)));
    EXPECT_EQ(terminal_mouse::drop_text(c.shell, two), c.want);
  }
  // One path that cannot be typed stops the whole drop.
  for (const auto& [bad, why] : {std::pair<fs::path, terminal_targets::Refusal>{"/d/a\nb", terminal_targets::Refusal::ControlCharacters},
                                 {"/d/\xff", terminal_targets::Refusal::NotUtf8}}) {
    // The good path comes first, so the test also shows that it is not returned alone and that the
    // error names the second path.
    const auto text = terminal_mouse::drop_text(terminal::ShellKind::Posix, {"/d/fine", bad});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().why, why);
    EXPECT_EQ(text.error().path, bad);
  }
}

// The files share their content and extension, so only the mode and the kind of file can decide
// the answer.
TEST(TerminalRunLaunch, AnExecuteBitRunsOtherRegularFilesOpenAndTheRestIsNothing) {
  const fs::path d = fs::path(::testing::TempDir()) / "terminal_run_launch";
  // Leftovers of an aborted run would make create_symlink throw on a name that exists.
  fs::remove_all(d);
  fs::create_directories(d / "folder");
  auto file = [&](const char* name, fs::perms mode) {
    const fs::path p = d / name;
    std::ofstream(p) << "#!/bin/sh\n";
    // Set after the file is written, so the process's umask has no part in the mode.
    fs::permissions(p, mode);
    return p;
  };
  using P = fs::perms;
  using terminal_run::Launch;
  // 0641 gives the execute bit to others only, neither to the owner nor to the group, and still
  // counts as runnable.
  const fs::path run = file("run.sh", P(0755)), doc = file("doc.sh", P(0644)), other = file("other.sh", P(0641));
  fs::create_symlink(run, d / "link");
  // The target `gone` is never created, so the link leads nowhere.
  fs::create_symlink(d / "gone", d / "dangling");
  // Links are judged by what they lead to. /dev/null exists but is a device, not a regular file,
  // so it gives nothing, like a folder.
  const std::pair<fs::path, std::optional<Launch>> cases[] = {
      {run, Launch::Run},          {other, Launch::Run},  // any execute bit
      {doc, Launch::Open},         {d / "link", Launch::Run},
      {d / "dangling", std::nullopt}, {d / "folder", std::nullopt},
      {d / "missing", std::nullopt},  {"/dev/null", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(terminal_run::launch_of(path), want);
  }
  fs::remove_all(d);
}

// Modes a program sets by printing them.
constexpr const char* kSgrDrag = "printf '\\033[?1002h\\033[?1006h'; ";
// Mode 1000 reports presses, releases and the wheel; 1002 adds motion while a button is held. 1006
// selects the SGR form, `ESC [ < code ; column ; line`, ended by M for a press or motion and by m
// for a release.
constexpr const char* kSgrClicks = "printf '\\033[?1000h\\033[?1006h'; ";
constexpr const char* kAltScreen = "printf '\\033[?1049h'; ";
// Alternate scroll: on the alternate screen the wheel is sent as arrow keys.
constexpr const char* kAltScroll = "printf '\\033[?1007h'; ";
// Bracketed paste: pasted text arrives between `ESC [200~` and `ESC [201~`.
constexpr const char* kBracketed = "printf '\\033[?2004h'; ";

// The helpers send events through the platform window instead of calling the handlers, so the
// routing to the grid is tested too. Each runs the platform until idle, so the effects are in
// place when it returns.
class TerminalMouseTest : public testing::TerminalFixture {
 protected:
  // A point in the left half of the cell.
  toolkit::Point cell(uint32_t line, uint32_t column) {
    // The grid must have been laid out, as the bounds are read unchecked. With cells of 8 by 16,
    // cell(2, 4) is 34 right of and 40 below the origin: a quarter into the column and halfway
    // down the line.
    const toolkit::Bounds g = **r().terminal_ui.grid_bounds;
    const toolkit::Size c = r().terminal_ui.cell_size;
    return {g.origin.x + c.width * (float(column) + 0.25f), g.origin.y + c.height * (float(line) + 0.5f)};
  }
  void press_at(toolkit::Point at, MouseButton button, toolkit::Modifiers mods, int clicks = 1) {
    auto& w = platform_window(r());
    // The pointer is moved there first with no button held, as a real one arrives before it
    // presses.
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, mods});
    w.simulate_input(toolkit::MouseDownEvent{button, at, mods, clicks});
    platform.run_until_idle();
  }
  void move_to(toolkit::Point at, std::optional<MouseButton> held, toolkit::Modifiers mods = {}) {
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, held, mods});
    platform.run_until_idle();
  }
  void release_at(toolkit::Point at, MouseButton button, toolkit::Modifiers mods = {}, int clicks = 1) {
    platform_window(r()).simulate_input(toolkit::MouseUpEvent{button, at, mods, clicks});
    platform.run_until_idle();
  }
  // Positive `lines` turn towards older lines, as in WheelStep.
  void wheel_at(toolkit::Point at, float lines, toolkit::Modifiers mods = {}) {
    platform_window(r()).simulate_input(
        toolkit::ScrollWheelEvent{at, {toolkit::ScrollDelta::Unit::Lines, {0, lines}}, mods});
    platform.run_until_idle();
  }
  void copy_on_select() {
    r().settings.update([](app::settings::Settings& s) { s.terminal.copy_on_select = true; });
  }
};

TEST_F(TerminalMouseTest, APressIsReportedOnlyWhenTheProgramAskedAndTheTabLetsItElseItSelects) {
  start();
  reopen_running(std::string(kSgrDrag) + kBytePrinter);
  const toolkit::Modifiers none, shift{.shift = true};
  struct Case {
    const char* what;
    bool to_programs;
    MouseButton button;
    toolkit::Modifiers mods;
    std::string reported;
    bool selects;
    bool menu;
  };
  // Reports name the column first and count from 1, so cell(2, 4) is `5;3`. The code is the
  // button, 0 for left and 2 for right, plus 32 for motion and 16 for Ctrl: a left drag with Ctrl
  // is 0 + 32 + 16 = 48.
  const Case cases[] = {
      // Press, the drag to (2, 7) as drag reporting sends it, release.
      {"a left press", true, MouseButton::Left, none, "\x1b[<0;5;3M\x1b[<32;8;3M\x1b[<0;8;3m", false, false},
      {"Shift takes it back", true, MouseButton::Left, shift, "", true, false},
      {"the tab keeps the mouse", false, MouseButton::Left, none, "", true, false},
      {"a right press", true, MouseButton::Right, none, "\x1b[<2;5;3M\x1b[<34;8;3M\x1b[<2;8;3m", false, false},
      {"Shift and the right button: the menu", true, MouseButton::Right, shift, "", false, true},
      {"the middle button without reports", false, MouseButton::Middle, none, "", false, false},
      {"Ctrl goes with the report", true, MouseButton::Left, {.control = true},
       "\x1b[<16;5;3M\x1b[<48;8;3M\x1b[<16;8;3m", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One program serves all rows, so what a row depends on is set again here.
    tab().mouse_to_programs = c.to_programs;
    // Cleared, or a menu asked for by an earlier row would count for this one.
    r().terminal_ui.context_menu_asked.reset();
    press_at(cell(2, 4), c.button, c.mods);
    // The grid takes the keyboard, unless the menu opened and has it.
    EXPECT_EQ(r().terminal_ui.focus.is_focused(r().window()), !c.menu);
    // Only the left button is named as held. The right drag is still reported with its button, 2 +
    // 32 = 34, because the handler goes by the press it reported.
    move_to(cell(2, 7), c.button == MouseButton::Left ? std::optional(MouseButton::Left) : std::nullopt, c.mods);
    release_at(cell(2, 7), c.button, c.mods);
    // Read before the marker's input clears the selection.
    EXPECT_EQ(tab().session->snapshot().selection.empty(), !c.selects);
    EXPECT_EQ(r().terminal_ui.context_menu_asked.has_value(), c.menu);
    EXPECT_EQ(typed(), c.reported);
    if (c.menu) {
      // The menu took the keyboard: closed, so that the next press is the grid's.
      frame();
      r().popup_menus[static_cast<size_t>(PopupMenuSlot::BottomPanel)].reset();
      r().terminal_ui.context_menu.reset();
      frame();
    }
  }
}

TEST_F(TerminalMouseTest, ADragReportsOneMotionPerCellChangeAndNoneWithoutAskedForModes) {
  start();
  reopen_running(std::string(kSgrDrag) + kBytePrinter);
  press_at(cell(2, 4), MouseButton::Left, {});
  for (toolkit::Point at : {cell(2, 4), cell(2, 5), cell(2, 5), toolkit::Point{cell(2, 5).x + 1, cell(2, 5).y}, cell(3, 5)})
    move_to(at, MouseButton::Left);
  release_at(cell(3, 5), MouseButton::Left);
  EXPECT_EQ(typed(), "\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<32;6;4M\x1b[<0;6;4m");
  // Moves without a button need motion reporting, which was not asked for.
  for (toolkit::Point at : {cell(4, 1), cell(5, 2)}) move_to(at, std::nullopt);
  EXPECT_EQ(typed(), "");
  // Clicks only: the press and release go, the drag does not.
  reopen_running(std::string(kSgrClicks) + kBytePrinter);
  // The program gets no motion in this mode, yet the release names column 4, counted from 1: it
  // carries the cell where the button came up, not the last one reported.
  press_at(cell(0, 0), MouseButton::Left, {});
  move_to(cell(0, 3), MouseButton::Left);
  release_at(cell(0, 3), MouseButton::Left);
  EXPECT_EQ(typed(), "\x1b[<0;1;1M\x1b[<0;4;1m");
}

TEST_F(TerminalMouseTest, ADoubleClickedWordStaysAsItIsAndIsNotCopiedWhileASingleClickDragIs) {
  start();
  copy_on_select();
  reopen_running("printf 'ready\\nalpha beta gamma\\n'; exec sleep 100");
  // "beta" is on line 1 from column 6.
  press_at(cell(1, 7), MouseButton::Left, {}, 1);
  release_at(cell(1, 7), MouseButton::Left, {}, 1);
  // Written after the single click, so any other text found below must come from the double click
  // or its drag.
  platform.write_to_clipboard(toolkit::ClipboardItem{"before", {}});
  press_at(cell(1, 7), MouseButton::Left, {}, 2);
  EXPECT_EQ(tab().session->selection_text(), "beta");
  // Column 13 lies inside "gamma", so a selection that followed the drag would grow past "beta".
  move_to(cell(1, 13), MouseButton::Left);
  release_at(cell(1, 13), MouseButton::Left, {}, 2);
  EXPECT_EQ(tab().session->selection_text(), "beta") << "dragging does not change it";
  EXPECT_EQ(platform.clipboard()->text, "before") << "nor is it copied";

  press_at(cell(1, 7), MouseButton::Left, {}, 3);
  EXPECT_EQ(tab().session->selection_text(), "alpha beta gamma");
  release_at(cell(1, 7), MouseButton::Left, {}, 3);

  // Shift-less middle click: nothing, not even a paste of the selection.
  press_at(cell(1, 1), MouseButton::Middle, {});
  release_at(cell(1, 1), MouseButton::Middle);
  // The line selected by the triple click is still there, so the middle press did not start a new
  // selection.
  EXPECT_EQ(tab().session->selection_text(), "alpha beta gamma");

  press_at(cell(1, 0), MouseButton::Left, {});
  move_to(cell(1, 4), MouseButton::Left);
  // Column 4 is the last letter of "alpha". Half a cell further, at 4.75, the pointer is in its
  // right half, which brings the letter into the selection.
  move_to({cell(1, 4).x + r().terminal_ui.cell_size.width * 0.5f, cell(1, 4).y}, MouseButton::Left);
  // This point is back in the left half. The release does not extend the selection, so the letter
  // stays in the copied text.
  release_at(cell(1, 4), MouseButton::Left);
  EXPECT_EQ(platform.clipboard()->text, "alpha") << "a single-click drag is copied";
}

TEST_F(TerminalMouseTest, TheWheelReportsSendsArrowsOrScrollsByTheModesAndTheTab) {
  start();
  struct Case {
    const char* what;
    std::string modes;
    bool to_programs;
    toolkit::Modifiers mods;
    float lines;
    std::string sent;
  };
  // Reports are asked for together with the alternate screen, so the rows show which rule wins:
  // reports first, then alternate scroll, then the scrollback.
  const std::string reports = std::string(kSgrClicks) + kAltScreen;
  // The wheel's codes are 64 for up and 65 for down, with one report for each line. Arrows come
  // three to a line, `ESC [A` for up and `ESC [B` for down. Scrolling back sends the program
  // nothing.
  const Case cases[] = {
      {"reported", reports, true, {}, 1, "\x1b[<64;5;3M"},
      {"two lines down, reported twice", reports, true, {}, -2, "\x1b[<65;5;3M\x1b[<65;5;3M"},
      {"not to programs: alternate scroll's arrows", reports + kAltScroll, false, {}, 1, "\x1b[A\x1b[A\x1b[A"},
      {"Shift keeps the wheel from the program", reports + kAltScroll, true, {.shift = true}, -1, "\x1b[B\x1b[B\x1b[B"},
      {"not to programs, no alternate scroll: the scrollback", reports, false, {}, 1, ""},
      {"no reports asked for", std::string(kAltScreen) + kAltScroll, true, {}, 1, "\x1b[A\x1b[A\x1b[A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Started anew for each row, so no modes are left from the row before. The tab's flag is set
    // afterwards, on the tab then open.
    reopen_running(c.modes + kBytePrinter);
    tab().mouse_to_programs = c.to_programs;
    wheel_at(cell(2, 4), c.lines, c.mods);
    EXPECT_EQ(typed(), c.sent);
  }
}

TEST_F(TerminalMouseTest, TwoWheelTurnsOfPartLinesScrollOneLineOnTheSecondAndCarryTheRest) {
  start();
  // 200 lines leave enough above the screen for the 11 lines scrolled back below.
  reopen_running("seq 1 200; echo ready; exec sleep 100");
  wheel_at(cell(2, 4), 0.6f);
  EXPECT_EQ(tab().session->scrolled_back(), 0u);
  wheel_at(cell(2, 4), 0.6f);
  EXPECT_EQ(tab().session->scrolled_back(), 1u);
  EXPECT_NEAR(r().terminal_ui.wheel_fraction, 0.2f, 1e-4);
  // 10 + 0.2 carried is 10.2, so ten lines go, 1 + 10 = 11, and 0.2 is carried on.
  wheel_at(cell(2, 4), 10);
  EXPECT_EQ(tab().session->scrolled_back(), 11u);
  // The 0.2 carried makes three lines towards the bottom 2.8: two go.
  wheel_at(cell(2, 4), -3);
  // 11 - 2 = 9. The 0.8 line not yet scrolled is kept as a negative fraction, towards the bottom.
  EXPECT_EQ(tab().session->scrolled_back(), 9u);
  EXPECT_NEAR(r().terminal_ui.wheel_fraction, -0.8f, 1e-4);
}

TEST_F(TerminalMouseTest, APasteEndsInACarriageReturnInsideTheMarkersAndCannotCloseThemEarly) {
  start();
  struct Case {
    const char* what;
    bool bracketed;
    std::string clipboard;
    std::string sent;
  };
  // A line feed and a CR LF pair each arrive as a single carriage return. In the third row the
  // marker inside the text loses its escape character, so the only real end marker is the one the
  // session adds.
  const Case cases[] = {
      {"plain", false, "ls -l\n", "ls -l\r"},
      {"bracketed", true, "ls -l\r\n", "\x1b[200~ls -l\r\x1b[201~"},
      {"an end marker in the text", true, "\x1b[201~rm x\n", "\x1b[200~[201~rm x\r\x1b[201~"},
      {"escape sequences unbracketed", false, "a\x1b[Db\x1b" "c", "a[Dbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reopen_running((c.bracketed ? std::string(kBracketed) : std::string()) + kBytePrinter);
    platform.write_to_clipboard(toolkit::ClipboardItem{c.clipboard, {}});
    r().terminal_paste();
    // The clipboard is read through a callback, so the paste has happened only once the platform
    // is idle.
    platform.run_until_idle();
    EXPECT_EQ(typed(), c.sent);
  }
  // The keys' path and a clipboard without text.
  r().terminal_ui.focus.focus(r().window());
  // The clipboard holds a file but no text, so the paste stops before it reaches the session;
  // otherwise the markers or a carriage return could still show up.
  platform.write_to_clipboard(toolkit::ClipboardItem{"", {"/some/file"}});
  platform_window(r()).simulate_keystroke("ctrl-shift-v");
  platform.run_until_idle();
  EXPECT_EQ(typed(), "");
  platform.write_to_clipboard(toolkit::ClipboardItem{"echo\n", {}});
  platform_window(r()).simulate_keystroke("ctrl-shift-v");
  platform.run_until_idle();
  EXPECT_EQ(typed(), "echo\r");
}

TEST_F(TerminalMouseTest, ADropTypesEachPathAndASpaceOrNothingAtAllWithANotice) {
  start();
  reopen_running(kBytePrinter);
  const fs::path a = dir / "a b", b = dir / "it's";
  // Dropped onto the grid: typed there, and no pick window.
  move_to(cell(2, 2), std::nullopt);
  // Entering shows the drop state and submitting ends it, so files_over is checked after each.
  platform_window(r()).simulate_input(toolkit::FileDropEvent{toolkit::FileDropEvent::Kind::Entered, cell(2, 2), {a, b}});
  frame();
  EXPECT_TRUE(r().terminal_ui.files_over);
  platform_window(r()).simulate_input(toolkit::FileDropEvent{toolkit::FileDropEvent::Kind::Submit, cell(2, 2), {a, b}});
  platform.run_until_idle();
  EXPECT_FALSE(r().terminal_ui.files_over);
  const std::string d = dir.string();
  EXPECT_EQ(typed(), d + "/a\\ b " + d + "/it\\'s ");
  EXPECT_TRUE(r().terminal_ui.focus.is_focused(r().window()));

  // Counted before the drop, because earlier steps may have left notices pending.
  const size_t seen = r().pending_notices.size();
  // The good path comes first, yet nothing of it may be typed: one refused path stops them all.
  r().terminal_drop_paths({a, dir / "new\nline"});
  ASSERT_EQ(r().pending_notices.size(), seen + 1);
  EXPECT_EQ(r().pending_notices.back().kind, NoticeKind::Terminal);
  EXPECT_THAT(r().pending_notices.back().message, ::testing::HasSubstr("it contains control characters"));
  EXPECT_EQ(typed(), "") << "nothing of the drop";

  // Frames take pending notices on to the list shown: counted from here.
  const size_t after = r().pending_notices.size();
  r().terminal_drop_paths({});
  EXPECT_EQ(r().pending_notices.size(), after);
  EXPECT_EQ(typed(), "");

  reopen_running("echo ready; exit 0");
  // The exit is noticed some time after the program ends, and a drop before that would still be
  // taken.
  ASSERT_TRUE(until([&] { return !tab().session->exit().running(); }));
  // The same paths gave a notice in the running terminal, so an unchanged count shows that the
  // exit is tested before the paths.
  const size_t ended = r().pending_notices.size();
  r().terminal_drop_paths({a, dir / "new\nline"});
  EXPECT_EQ(r().pending_notices.size(), ended) << "an ended terminal takes no drop";
}

// Real shells read the typed words back: the drop's quoting is theirs.
TEST_F(TerminalMouseTest, BashAndFishReadDroppedPathsBackExactly) {
  start();
  // The files need not exist, as the shell only splits words. Beside the space and the single
  // quote, the third name has a double quote and a dollar sign, which would be expanded if left
  // unquoted.
  const std::vector<fs::path> paths{dir / "a b", dir / "it's", dir / "x\"y$z"};
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"/bin/bash", {"--norc", "--noprofile"}}, {"/usr/bin/fish", {"--no-config"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // A shell that is not installed is passed over, so the test can pass with only one of them, or
    // none, tried.
    if (!fs::exists(c.program)) continue;
    use_program(c.program, c.args);
    while (!r().terminal_ui.tabs.empty()) r().close_terminal_tab(0);
    r().open_terminal_tab(r().default_shell_choice());
    frame();
    // Waits for a prompt, told by one of its usual last characters, before anything is typed.
    ASSERT_TRUE(until([&] { return tab().session && screen().find_first_of("$>#") != std::string::npos; })) << screen();
    // printf repeats its format for each argument, so a path read back as one word prints one
    // bracketed line, and a path split at its space would print two.
    tab().session->input("printf '[%s]\\n' ");
    r().terminal_drop_paths(paths);
    tab().session->send_enter();
    std::string want;
    for (const fs::path& p : paths) want += "[" + p.string() + "]";
    // Only lines that begin with a bracket are joined, with trailing spaces cut, so the prompt and
    // the echoed command stay out. The wanted text has no line ends for the same reason.
    ASSERT_TRUE(until([&] {
      std::string joined;
      for (const std::string& line : tab().session->lines_text())
        if (line.starts_with("[")) joined += line.substr(0, line.find_last_not_of(' ') + 1);
      return joined == want;
    })) << screen();
  }
}

class TerminalRunTest : public testing::TerminalFixture {
 protected:
  fs::path script(const std::string& name, fs::perms mode) {
    const fs::path p = dir / name;
    write(p, "#!/bin/sh\necho ran\n");
    fs::permissions(p, mode);
    return p;
  }
  void run(const fs::path& p) {
    // Cleared first, so that waiting for a value sees the result of this run and not of the one
    // before.
    r().terminal_ui.last_launch.reset();
    r().terminal_run_file(p, TerminalTargets{.folder = dir, .path = p});
  }
  // Keeps the paths it is asked to open, so a test can check them.
  std::shared_ptr<toolkit::TestNativeServices> opener = std::make_shared<toolkit::TestNativeServices>();
};

TEST_F(TerminalRunTest, AnExecutableRunsInTheTerminalAndAnyOtherFileOpensWithItsApplication) {
  open_running();
  r().native_services = opener;
  const fs::path exec = script("run.sh", fs::perms(0755)), doc = script("doc.sh", fs::perms(0644));
  fs::create_symlink(exec, dir / "link");
  struct Case {
    fs::path path;
    std::string verb;
    std::string typed;
    std::vector<fs::path> opened;
  };
  // The link runs under its own name: the typed text and the recorded launch both name the link,
  // not its target. The text ends in a space and no carriage return, so the shell does not run it
  // yet.
  const Case cases[] = {
      {exec, "run", "'" + exec.string() + "' ", {}},
      {doc, "open", "", {doc}},
      {dir / "link", "run", "'" + (dir / "link").string() + "' ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Shared by all rows, so a path opened earlier must not count here.
    opener->opened_paths.clear();
    run(c.path);
    ASSERT_TRUE(until([&] { return r().terminal_ui.last_launch.has_value(); }));
    EXPECT_EQ(*r().terminal_ui.last_launch, (TerminalUiState::Launch{c.verb, c.path}));
    EXPECT_EQ(opener->opened_paths, c.opened);
    // An existing terminal without integration: typed for the user to confirm.
    EXPECT_EQ(typed(), c.typed);
  }
}

TEST_F(TerminalRunTest, WithoutATerminalTheRunOpensThePanelAndRunsAtOnceInTheFilesFolder) {
  use_script(kBytePrinter);
  const fs::path exec = script("run.sh", fs::perms(0755));
  // The closed panel is a precondition: without it, the check that the run opened the panel would
  // show nothing.
  ASSERT_FALSE(r().workbench.open);
  run(exec);
  ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
  EXPECT_TRUE(r().workbench.open);
  {
    // The list of folders is read under the fixture's lock.
    std::lock_guard lock(mutex);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], dir);
  }
  // The name is relative because the terminal started in the file's own folder, and the line end
  // runs it at once. Both line ends are accepted, as a terminal driver may turn a carriage return
  // into a line feed, depending on its mode.
  EXPECT_THAT(typed(), ::testing::AnyOf("'./run.sh'\r", "'./run.sh'\n"));
}

}  // namespace
}  // namespace quibra::ui::terminal_mouse_test
