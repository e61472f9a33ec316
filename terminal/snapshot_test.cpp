#include "terminal/snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>

#include "terminal/emulator.h"
#include "terminal/palette.h"
#include "terminal/scrollback.h"

namespace quibra::terminal {
namespace {

using emulator::Processor;
using emulator::Terminal;

struct Screen {
  Screen(std::uint16_t columns, std::uint16_t lines, std::size_t history = 100)
      : terminal(columns, lines, history) {}
  void feed(std::string_view bytes) {
    processor.advance(terminal, bytes);
    processor.take_events();
  }
  Terminal terminal;
  Processor processor;
};

std::string numbered_lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += fmt::format("{}L{}", i ? "\r\n" : "", i);
  return out;
}

struct SnapshotCase {
  const char* name;
  std::uint16_t columns, lines;
  std::string bytes;
  std::function<void(Terminal&)> setup;
  std::function<void(const TerminalSnapshot&)> check;
};

TEST(SnapshotTest, CellsBecomeRunsRowsAndSelection) {
  const SnapshotCase cases[] = {
      {"empty screen", 10, 3, "", {},
       [](const TerminalSnapshot& s) {
         ASSERT_EQ(s.rows.size(), 3u);
         for (const auto& row : s.rows) {
           EXPECT_TRUE(row.runs.empty());
           EXPECT_EQ(row.text(), "");
         }
         EXPECT_EQ(s.cursor_shape, 0);
         EXPECT_FALSE(s.above);
       }},
      {"a bold pair after a plain pair", 10, 2, "ab\x1b[1mcd", {},
       [](const TerminalSnapshot& s) {
         const auto& runs = s.rows[0].runs;
         ASSERT_EQ(runs.size(), 2u);
         EXPECT_EQ(runs[0].text, "ab");
         EXPECT_FALSE(runs[0].bold);
         EXPECT_EQ(runs[1].column, 2);
         EXPECT_EQ(runs[1].width, 2);
         EXPECT_TRUE(runs[1].bold);
       }},
      {"a wide character covers two columns", 10, 2, "\xe6\xbc\xa2\x1b[1mx", {},
       [](const TerminalSnapshot& s) {
         const auto& runs = s.rows[0].runs;
         ASSERT_EQ(runs.size(), 2u);
         EXPECT_EQ(runs[0].text, "\xe6\xbc\xa2");
         EXPECT_EQ(runs[0].width, 2);
         EXPECT_EQ(runs[1].column, 2);
         EXPECT_EQ(s.rows[0].text(), "\xe6\xbc\xa2x");
       }},
      {"red in reverse video", 10, 2, "\x1b[31;7mX", {},
       [](const TerminalSnapshot& s) {
         ASSERT_EQ(s.rows[0].runs.size(), 1u);
         EXPECT_EQ(s.rows[0].runs[0].fg, RunColor::default_background());
         EXPECT_EQ(s.rows[0].runs[0].bg, RunColor::ansi(1));
       }},
      {"a blue space stays, a default one goes", 10, 2, "a\x1b[44m \x1b[0m b ", {},
       [](const TerminalSnapshot& s) {
         const auto& runs = s.rows[0].runs;
         ASSERT_EQ(runs.size(), 3u);
         EXPECT_EQ(runs[1].column, 1);
         EXPECT_EQ(runs[1].text, " ");
         EXPECT_EQ(runs[1].bg, RunColor::ansi(4));
         EXPECT_EQ(runs[2].column, 3);
         EXPECT_EQ(s.rows[0].text(), "a  b");
       }},
      {"blanks between letters read as spaces", 20, 2, "a\x1b[11Gb", {},
       [](const TerminalSnapshot& s) { EXPECT_EQ(s.rows[0].text(), "a         b"); }},
      {"a colour the program set", 10, 2, "\x1b]4;1;rgb:ff/80/00\x1b\\\x1b[31mX\x1b[38;5;20mY", {},
       [](const TerminalSnapshot& s) {
         const auto& runs = s.rows[0].runs;
         ASSERT_EQ(runs.size(), 2u);
         EXPECT_EQ(runs[0].fg, RunColor::direct(255, 128, 0));
         EXPECT_EQ(runs[1].fg, RunColor::indexed(20));
       }},
      {"scrolled back 5 of 20", 10, 5, numbered_lines(25),
       [](Terminal& t) { t.history().set_offset(5); },
       [](const TerminalSnapshot& s) {
         EXPECT_EQ(s.scrolled_back, 5u);
         EXPECT_EQ(s.history, 20u);
         EXPECT_EQ(s.rows[0].text(), "L15");
         EXPECT_EQ(s.rows[4].text(), "L19");
         ASSERT_TRUE(s.above);
         EXPECT_EQ(s.above->text(), "L14");
         // The cursor's line lies below the view.
         EXPECT_EQ(s.cursor_row, 9);
         EXPECT_EQ(s.cursor_shape, TerminalSnapshot::kNoCursor);
       }},
      {"scrolled to the top", 10, 5, numbered_lines(25),
       [](Terminal& t) { t.history().set_offset(20); },
       [](const TerminalSnapshot& s) {
         EXPECT_EQ(s.rows[0].text(), "L0");
         EXPECT_FALSE(s.above);
       }},
      {"a selection over three rows", 80, 6, "",
       [](Terminal& t) {
         t.history().set_selection(Selection{SelectionKind::Simple, {2, 5, CellSide::Left}, {4, 3, CellSide::Right}});
       },
       [](const TerminalSnapshot& s) {
         const std::vector<SelectionRow> want{{2, 5, 80}, {3, 0, 80}, {4, 0, 4}};
         EXPECT_EQ(s.selection, want);
       }},
      {"a selection made upwards reads the same", 80, 6, "",
       [](Terminal& t) {
         t.history().set_selection(Selection{SelectionKind::Simple, {4, 3, CellSide::Right}, {2, 5, CellSide::Left}});
       },
       [](const TerminalSnapshot& s) {
         const std::vector<SelectionRow> want{{2, 5, 80}, {3, 0, 80}, {4, 0, 4}};
         EXPECT_EQ(s.selection, want);
       }},
      {"modes", 10, 2, "\x1b[?1h\x1b[?2004h\x1b[?1002h\x1b[?1049h\x1b[?25l", {},
       [](const TerminalSnapshot& s) {
         EXPECT_TRUE(s.app_cursor);
         EXPECT_TRUE(s.bracketed_paste);
         EXPECT_TRUE(s.mouse_reporting);
         EXPECT_TRUE(s.alt_screen);
         EXPECT_FALSE(s.alternate_scroll);
         EXPECT_EQ(s.cursor_shape, TerminalSnapshot::kNoCursor);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.columns, c.lines);
    screen.feed(c.bytes);
    if (c.setup) c.setup(screen.terminal);
    const TerminalSnapshot s = snapshot::capture(screen.terminal);
    EXPECT_EQ(s.columns, c.columns);
    EXPECT_EQ(s.lines, c.lines);
    c.check(s);
  }
}

TEST(PaletteTest, ResolvesTheTableTheCubeAndTheGreys) {
  const Palette p;
  const struct {
    RunColor color;
    Rgb want;
  } cases[] = {
      {RunColor::indexed(16), {0, 0, 0}},          {RunColor::indexed(21), {0, 0, 255}},
      {RunColor::indexed(231), {255, 255, 255}},   {RunColor::indexed(232), {8, 8, 8}},
      {RunColor::indexed(255), {238, 238, 238}},   {RunColor::indexed(67), {0x5f, 0x87, 0xaf}},
      {RunColor::ansi(1), {0xcd, 0, 0}},           {RunColor::ansi(12), {0x5c, 0x5c, 0xff}},
      {RunColor::default_foreground(), {0xe5, 0xe5, 0xe5}},
      {RunColor::default_background(), {0, 0, 0}}, {RunColor::direct(1, 2, 3), {1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(p.resolve(c.color), c.want) << int(c.color.index);

  Palette themed;
  themed.colors[Palette::kBackground] = {10, 20, 30};
  themed.colors[3] = {1, 1, 1};
  EXPECT_EQ(themed.resolve(RunColor::default_background()), (Rgb{10, 20, 30}));
  EXPECT_EQ(themed.resolve(RunColor::ansi(3)), (Rgb{1, 1, 1}));
}

TEST(ScrollbackTest, CapsItsLinesAndDropsTheOldest) {
  Scrollback history(250000);
  EXPECT_EQ(history.capacity(), Scrollback::kMaxLines);

  Scrollback small(3);
  for (char c : std::string("abcde")) {
    emulator::Cell cell;
    cell.chars[0] = static_cast<char32_t>(c);
    cell.count = 1;
    small.push(std::span(&cell, 1));
  }
  ASSERT_EQ(small.size(), 3u);
  EXPECT_EQ(small.line(0).at(0).chars[0], U'e');
  EXPECT_EQ(small.line(2).at(0).chars[0], U'c');
}

// Lines go into the history and come back when the screen grows: every
// cell's characters, width and style survive the encoding.
TEST(ScrollbackTest, LinesComeBackAsTheyWent) {
  Screen screen(12, 3);
  screen.feed("\x1b[1;31mab\x1b[0m \x1b[44mc\x1b[0m\xe6\xbc\xa2" "e\xcc\x81\x1b[4mu\x1b[0m\r\n");
  screen.feed("\x1b[38;2;1;2;3mrgb\x1b[0m    x\r\n");
  const auto first = screen.terminal.line_cells(0);
  const auto second = screen.terminal.line_cells(1);
  screen.feed("\r\n\r\n");
  ASSERT_EQ(screen.terminal.history_size(), 2u);

  auto trimmed = [](std::vector<emulator::Cell> cells) {
    while (!cells.empty() && cells.back() == emulator::Cell{}) cells.pop_back();
    return cells;
  };
  EXPECT_EQ(screen.terminal.history_line(1), trimmed(first));
  EXPECT_EQ(screen.terminal.history_line(0), trimmed(second));

  screen.terminal.resize(12, 5);
  EXPECT_EQ(screen.terminal.history_size(), 0u);
  EXPECT_EQ(trimmed(screen.terminal.line_cells(0)), trimmed(first));
  EXPECT_EQ(screen.terminal.row_text(1), "rgb    x");
}

// Lines as the grid holds them (a wide character is followed by its spacer)
// come back as cells are read: stretches of plain text in one style, cut by
// a change of style, a wide character right after them, a combining mark or
// a lone plain cell, keep every cell.
TEST(ScrollbackTest, PlainStretchesAndWhatEndsThemComeBackCellForCell) {
  auto cell = [](char32_t c, bool bold = false, std::uint8_t fg = 0) {
    emulator::Cell out;
    out.chars[0] = c;
    out.count = 1;
    out.bold = bold;
    if (fg) out.fg = {.kind = emulator::CellColor::Kind::Indexed, .index = fg};
    return out;
  };
  auto spacer = [] {
    emulator::Cell out;
    out.width = 0;
    return out;
  };
  auto text = [&](std::string_view s, bool bold = false, std::uint8_t fg = 0) {
    std::vector<emulator::Cell> out;
    for (char c : s) out.push_back(cell(static_cast<unsigned char>(c), bold, fg));
    return out;
  };
  auto join = [](std::initializer_list<std::vector<emulator::Cell>> parts) {
    std::vector<emulator::Cell> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  emulator::Cell accented = cell(U'e');
  accented.chars[1] = U'\u0301';
  accented.count = 2;

  const std::vector<std::vector<emulator::Cell>> lines = {
      text("plain words"),
      join({text("red", false, 1), text("bold", true), text("red again", false, 1), text("x")}),
      join({text("abc"), {cell(U'\u6f22'), spacer()}, text("de"), {cell(U'\u6f22'), spacer()}}),
      join({text("ab"), {cell(U'\u6f22'), spacer()}, text("z"), {cell(U'\u6f22'), spacer()}, text("q")}),
      join({text("cafe"), {accented}, text("s and more")}),
      join({text("x"), {emulator::Cell{}}, text("y"), {emulator::Cell{}, emulator::Cell{}}, text("zz", true)}),
  };
  Scrollback history(10);
  for (const auto& line : lines) {
    history.push(line);
    std::vector<emulator::Cell> expected = line;
    for (std::size_t i = 0; i + 1 < expected.size(); ++i)
      if (expected[i + 1].width == 0) expected[i].width = 2;
    EXPECT_EQ(history.line(0), expected) << "line " << (&line - lines.data());
  }
}

TEST(ScrollbackTest, TheViewAndTheSelectionStayOnTheirLinesAsOutputArrives) {
  Screen screen(10, 3);
  screen.feed(numbered_lines(10));
  auto& history = screen.terminal.history();
  history.set_offset(2);
  history.set_selection(Selection{SelectionKind::Lines, {0, 0}, {0, 0}});
  const std::string seen = snapshot::capture(screen.terminal).rows[0].text();
  screen.feed("\r\nmore");
  EXPECT_EQ(history.offset(), 3u);
  const auto s = snapshot::capture(screen.terminal);
  EXPECT_EQ(s.rows[0].text(), seen);
  ASSERT_TRUE(history.selection());
  EXPECT_EQ(history.selection()->anchor.line, -1);

  history.clear();
  EXPECT_EQ(history.offset(), 0u);
  EXPECT_EQ(history.size(), 0u);
}

TEST(SelectionTest, KindsWidenAsTheyShould) {
  Screen screen(20, 3);
  screen.feed("foo bar-baz qux\r\nabcd efgh");
  auto cells = [&](int line) { return screen.terminal.line_cells(line); };
  const struct {
    const char* name;
    Selection selection;
    std::optional<std::string> want;
  } cases[] = {
      {"a click selects nothing", {SelectionKind::Simple, {0, 5}, {0, 5}}, std::nullopt},
      {"a drag over half cells", {SelectionKind::Simple, {0, 3, CellSide::Right}, {0, 6, CellSide::Right}}, "bar"},
      {"a word", {SelectionKind::Semantic, {0, 6}, {0, 6}}, "bar-baz"},
      {"two words across lines", {SelectionKind::Semantic, {0, 13}, {1, 1}}, "qux\nabcd"},
      {"whole lines", {SelectionKind::Lines, {1, 7}, {0, 2}}, "foo bar-baz qux\nabcd efgh"},
      {"a block", {SelectionKind::Block, {0, 1}, {1, 2}}, "oo\nbc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto range = selection::range(c.selection, 20, cells);
    if (!c.want) {
      EXPECT_FALSE(range);
      continue;
    }
    ASSERT_TRUE(range);
    EXPECT_EQ(selection::text(*range, 20, cells), *c.want);
  }
}

TEST(TerminalTest, ClearKeepsTheCursorLineAloneAtTheTop) {
  Screen screen(20, 12);
  screen.feed(numbered_lines(30));
  screen.feed("\x1b[11;1H\x1b[2K$ prompt\x1b[11;5H");
  ASSERT_EQ(screen.terminal.cursor_row(), 10);
  screen.terminal.history().set_offset(4);
  screen.terminal.clear_keeping_cursor_line();
  const auto s = snapshot::capture(screen.terminal);
  EXPECT_EQ(s.rows[0].text(), "$ prompt");
  for (std::size_t r = 1; r < s.rows.size(); ++r) EXPECT_EQ(s.rows[r].text(), "") << r;
  EXPECT_EQ(s.history, 0u);
  EXPECT_EQ(s.scrolled_back, 0u);
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_column, 4);
}

}  // namespace
}  // namespace quibra::terminal
