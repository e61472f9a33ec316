// The emulator's own grid against libvterm's screen layer: the same bytes go
// to both, and every cell, the cursor and the history must agree.
#include <vterm.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "terminal/emulator.h"
#include "terminal/scrollback.h"

namespace quibra::terminal::emulator::grid_test {
namespace {

// The default flags are tested before the colour type because libvterm sets them on top of an
// indexed or RGB value, which would otherwise be taken as a real colour. If both flags are set,
// `foreground` decides; if only one is, it wins for either side, so a background that carries just
// the foreground flag comes out as DefaultForeground.
CellColor reference_color(const VTermColor& c, bool foreground) {
  const bool default_fg = VTERM_COLOR_IS_DEFAULT_FG(&c), default_bg = VTERM_COLOR_IS_DEFAULT_BG(&c);
  if (default_fg && (foreground || !default_bg)) return {.kind = CellColor::Kind::DefaultForeground};
  if (default_bg) return {.kind = CellColor::Kind::DefaultBackground};
  if (VTERM_COLOR_IS_INDEXED(&c)) return {.kind = CellColor::Kind::Indexed, .index = c.indexed.idx};
  return {.kind = CellColor::Kind::Rgb, .rgb = {c.rgb.red, c.rgb.green, c.rgb.blue}};
}

Cell reference_cell(const VTermScreenCell& c) {
  Cell out;
  // libvterm marks the right half of a wide character with all bits set in the first code point.
  // It becomes a spacer of width 0 with no characters, which keeps it apart from an empty cell of
  // width 1.
  if (c.chars[0] == 0xFFFFFFFFu) {
    out.width = 0;
  } else {
    // The list of code points ends at the first zero or at kMaxChars, so an empty cell keeps a
    // count of 0, while "e" with a combining accent gives 2.
    for (std::size_t i = 0; i < Cell::kMaxChars && c.chars[i] != 0; ++i) out.chars[out.count++] = c.chars[i];
    out.width = static_cast<std::uint8_t>(c.width < 1 ? 1 : c.width);
  }
  out.bold = c.attrs.bold;
  out.italic = c.attrs.italic;
  // Every underline style counts as simply on, since Cell keeps a single flag for it.
  out.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
  out.strikeout = c.attrs.strike;
  out.reverse = c.attrs.reverse;
  out.blink = c.attrs.blink;
  out.fg = reference_color(c.fg, true);
  out.bg = reference_color(c.bg, false);
  return out;
}

// The inverse of reference_color, needed when a history line goes back into libvterm. For the
// default kinds the side asked for picks the flag, not the kind itself.
VTermColor reference_vterm_color(const CellColor& c, bool foreground) {
  VTermColor out;
  if (c.kind == CellColor::Kind::Indexed) {
    vterm_color_indexed(&out, c.index);
  } else if (c.kind == CellColor::Kind::Rgb) {
    vterm_color_rgb(&out, c.rgb.red, c.rgb.green, c.rgb.blue);
  } else {
    // The flag has to be added after this call, because vterm_color_rgb sets the whole type. The
    // black underneath is never seen by reference_color, which looks at the default flags first.
    vterm_color_rgb(&out, 0, 0, 0);
    out.type |= foreground ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
  }
  return out;
}

// libvterm with its own screen, its scrolled-off lines kept in a history of
// the same kind as the terminal's.
class ReferenceScreen {
 public:
  // libvterm takes rows before columns, the other way round from this class; resize() and
  // vterm_set_size differ in the same way.
  ReferenceScreen(int columns, int lines, std::size_t scrollback) : history_(scrollback) {
    vt_ = vterm_new(lines, columns);
    vterm_set_utf8(vt_, 1);
    // Replies to queries in the stream go nowhere: only the grid, cursor and history are compared.
    vterm_output_set_callback(vt_, [](const char*, std::size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer to the table, not a copy. It keeps `this` as the
    // user pointer too, so the object must stay where it was built, and copying is deleted.
    static const VTermScreenCallbacks callbacks{
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &ReferenceScreen::settermprop,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = &ReferenceScreen::pushline,
        .sb_popline = &ReferenceScreen::popline,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // The literal is in two parts because c is a hex digit: written as one, the escape would
    // swallow it. The same goes for the split escapes before 7, 8, D and E in the tables below.
    write(" \x1b" "c");  // as the terminal starts, so that a repeat has a character
  }
  ~ReferenceScreen() { vterm_free(vt_); }
  ReferenceScreen(const ReferenceScreen&) = delete;
  ReferenceScreen& operator=(const ReferenceScreen&) = delete;

  void write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int columns, int lines) { vterm_set_size(vt_, lines, columns); }
  Cell cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return reference_cell(c);
  }
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  // Set by the settermprop callback while write() runs, and read by agree().
  bool alt_screen = false;
  const Scrollback& history() const { return history_; }

 private:
  // libvterm hands over a full row as it leaves the top. Empty cells at its end are cut before it
  // is stored, so "ab" on an 8-column row is kept as 2 cells. The terminal's history has to cut by
  // the same rule, or the line comparison in agree() fails.
  static int pushline(int cols, const VTermScreenCell* cells, void* user) {
    auto& self = *static_cast<ReferenceScreen*>(user);
    int used = cols;
    while (used > 0) {
      const VTermScreenCell& c = cells[used - 1];
      // Only what would show on an empty cell keeps it: a line through or under it, reverse video
      // or a background. Bold, italic, blink or a foreground colour alone do not. A space that was
      // written has a code point and stays.
      if (c.chars[0] != 0 || c.attrs.underline || c.attrs.strike || c.attrs.reverse || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg))
        break;
      --used;
    }
    std::vector<Cell> line;
    for (int i = 0; i < used; ++i) line.push_back(reference_cell(cells[i]));
    self.history_.push(line);
    return 1;
  }
  // Called when the screen grows and wants lines back from the history. Returning 0 tells libvterm
  // that there are none left.
  static int popline(int cols, VTermScreenCell* cells, void* user) {
    auto& self = *static_cast<ReferenceScreen*>(user);
    auto popped = self.history_.pop();
    if (!popped) return 0;
    for (int i = 0; i < cols; ++i) {
      VTermScreenCell& c = cells[i];
      c = VTermScreenCell{};
      // Undoes the cut made by pushline: columns past the stored length become empty cells. A
      // stored line longer than `cols` loses its end, as the loop stops at the new width.
      const Cell from = static_cast<std::size_t>(i) < popped->size() ? (*popped)[i] : Cell{};
      for (std::size_t k = 0; k < from.count; ++k) c.chars[k] = from.chars[k];
      // libvterm steps by the width as it sets the cells back: a lone spacer would stop it.
      c.width = static_cast<char>(from.width == 0 ? 1 : from.width);
      c.attrs.bold = from.bold;
      c.attrs.italic = from.italic;
      // The history kept only on or off, so any style comes back as a single underline.
      c.attrs.underline = from.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
      c.attrs.strike = from.strikeout;
      c.attrs.reverse = from.reverse;
      c.attrs.blink = from.blink;
      c.fg = reference_vterm_color(from.fg, true);
      c.bg = reference_vterm_color(from.bg, false);
    }
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    // The other properties are accepted and ignored.
    if (prop == VTERM_PROP_ALTSCREEN) static_cast<ReferenceScreen*>(user)->alt_screen = val->boolean;
    return 1;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Scrollback history_;
};

struct Resize {
  int columns, lines;
};
using Step = std::variant<std::string, Resize>;

// Both sides after the same steps; the first difference is reported.
class GridAgainstReference {
 public:
  // Both sides get the same size and the same history limit, so they also have to agree on how
  // many lines are kept once the limit is reached.
  GridAgainstReference(int columns, int lines, std::size_t scrollback)
      : terminal(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(lines), scrollback),
        reference(columns, lines, scrollback) {}

  void apply(const Step& step) {
    if (const auto* bytes = std::get_if<std::string>(&step)) {
      terminal.write(*bytes);
      reference.write(*bytes);
    } else {
      // Columns come first on both calls; ReferenceScreen swaps them for libvterm.
      const auto& r = std::get<Resize>(step);
      terminal.resize(static_cast<std::uint16_t>(r.columns), static_cast<std::uint16_t>(r.lines));
      reference.resize(r.columns, r.lines);
    }
  }

  ::testing::AssertionResult agree() const {
    // The checks run from the cursor through the screen to the history and stop at the first
    // mismatch, so a wrong cursor hides any wrong cell behind it in the report.
    const VTermPos cursor = reference.cursor();
    if (terminal.cursor_row() != cursor.row || terminal.cursor_column() != cursor.col)
      return ::testing::AssertionFailure() << "cursor " << terminal.cursor_row() << "," << terminal.cursor_column()
                                           << " against " << cursor.row << "," << cursor.col;
    if (terminal.alt_screen() != reference.alt_screen) return ::testing::AssertionFailure() << "alternate screen";
    for (int r = 0; r < terminal.lines(); ++r)
      for (int c = 0; c < terminal.columns(); ++c) {
        const Cell ours = terminal.cell(r, c), theirs = reference.cell(r, c);
        if (ours != theirs)
          return ::testing::AssertionFailure()
                 << "cell " << r << "," << c << ": '" << describe(ours) << "' against '" << describe(theirs)
                 << "'\nrow " << r << ": \"" << terminal.row_text(r) << "\"";
      }
    // Sizes are compared first, so the index in the loop below is valid on both sides.
    if (terminal.history_size() != reference.history().size())
      return ::testing::AssertionFailure() << "history of " << terminal.history_size() << " lines against "
                                           << reference.history().size();
    for (std::size_t i = 0; i < terminal.history_size(); ++i)
      if (terminal.history_line(i) != reference.history().line(i))
        return ::testing::AssertionFailure() << "history line " << i;
    return ::testing::AssertionSuccess();
  }

  Terminal terminal;
  ReferenceScreen reference;

 private:
  static std::string describe(const Cell& c) {
    // The colour kinds are cast because fmt does not format a scoped enum by itself.
    return fmt::format("U+{:04X} n{} w{} b{}i{}u{}s{}r{}k{} fg{}/{} bg{}/{}", static_cast<unsigned>(c.chars[0]), c.count,
                       c.width, c.bold, c.italic, c.underline, c.strikeout, c.reverse, c.blink,
                       static_cast<int>(c.fg.kind), c.fg.index, static_cast<int>(c.bg.kind), c.bg.index);
  }
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest requires. The steps build on one another from a fresh screen.
struct Case {
  const char* name;
  int columns, lines;
  std::vector<Step> steps;
};

std::string numbered_lines(int n, std::string_view style = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{}line {} of text\x1b[0m\r\n", style, i);
  return out;
}

// A plain string in the steps is bytes for both sides, and Resize is columns, then lines. Since
// agreement is checked after every step, cutting a sequence into more strings narrows down where a
// failure begins.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"LineFeedsAtTheBottomFillTheHistory", 10, 4, {numbered_lines(12, "\x1b[31;44m"), "tail"}},
      {"WrapAndColouredBlanksAtTheEndOfALine", 8, 3,
       {"abcdefghijkl\r\n", "\x1b[42mxy\x1b[K\r\n", "\x1b[4mu\x1b[0m   \r\n", "\x1b[7m \x1b[0m\r\n\n\n"}},
      {"EraseKeepsThePenColoursOnly", 12, 4,
       {"hello world!", "\x1b[1;3;4;38;5;100;48;2;1;2;3m\x1b[2J\x1b[2;3Hx\x1b[1K\x1b[3;1H\x1b[0J", "\x1b[4;5H\x1b[3X"}},
      {"ScrollRegionAwayFromTheTopKeepsNoHistory", 10, 6,
       {"top\r\n", "\x1b[2;4r\x1b[4;1H", numbered_lines(6), "\x1b[r\x1b[6;1H", numbered_lines(2)}},
      {"ScrollRegionFromTheTopFeedsTheHistory", 10, 6, {"\x1b[1;3r\x1b[3;1H", numbered_lines(5), "\x1b[5;1Hbelow"}},
      {"InsertAndDeleteLinesAndCharacters", 10, 5,
       {numbered_lines(4), "\x1b[2;1H\x1b[2L\x1b[4;1H\x1b[M", "\x1b[1;3H\x1b[3@\x1b[3;2H\x1b[2P\x1b[5;1H\x1b[9P"}},
      {"ScrollUpAndDownAndPastTheScreen", 10, 5,
       {numbered_lines(4), "\x1b[2S", "\x1b[T", "\x1b[3;1Hmid\x1b[30S", "again\r\n\x1b[30T"}},
      {"LeftAndRightMargins", 20, 6,
       {numbered_lines(5, "\x1b[35m"), "\x1b[?69h\x1b[5;15s\x1b[2;5r\x1b[5;5H\n\n\x1b[2;6H\x1b[4@\x1b[3;6H\x1b[3P",
        "\x1b[2S\x1b[T\x1b[4;8H\x1b[2L\x1b[M\x1b[?69l\x1b[r"}},
      {"WideAndCombiningCharacters", 7, 4,
       {"ab\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\n", "e\xcc\x81x\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\r\n",
        "\x1b[1;4Hz\x1b[2;3H\x1b[1P", "\x1b[1;1H\x1b[2@\x1b[3;6H\xe6\x97\xa5\xe6\x97\xa5", "\r\n\n\n\n"}},
      {"AlternateScreenLeavesThePrimaryAlone", 10, 4,
       {numbered_lines(5), "\x1b[?1049h\x1b[44mfull\r\n", numbered_lines(6), "\x1b[?1049l", "back\r\n\n\n",
        "\x1b[?47h\x1b[2;2Hold\x1b[?47l"}},
      {"ReverseScreenGoesIntoTheHistoryReversed", 10, 3, {"\x1b[?5h", numbered_lines(4), "\x1b[7mx\x1b[?5l\r\n\n\n"}},
      {"SelectiveEraseSparesProtectedCells", 12, 3,
       {"ab\x1b[1\"qPROT\x1b[0\"qcd\r\n", "xx\x1b[1\"qPP\x1b[2\"qyy", "\x1b[?2J\x1b[1;3H\x1b[?K", "\x1b[2J"}},
      {"DoubleWidthLineAndAlignment", 10, 4, {"\x1b#8", "\x1b[2;1H\x1b#6", "\x1b[3;1H\x1b#3\x1b[4;1H\x1b#5"}},
      {"InsertModeAndFullReset", 10, 3, {"abcdef\r\x1b[4hXY\x1b[4l", "\x1b[44m\r\n\x1b[1;7r", "\x1b" "c", "after"}},
      {"FewerRowsScrollIntoTheHistory", 10, 6, {numbered_lines(4), Resize{10, 3}, Resize{10, 2}, "x"}},
      {"FewerRowsBelowTheCursorAreDroppedWhenBlank", 10, 6, {"one\r\ntwo", Resize{10, 3}, "\x1b[5;1H", Resize{10, 2}}},
      {"MoreRowsTakeLinesBack", 10, 4,
       {numbered_lines(7, "\x1b[7m"), "\xe6\x97\xa5\xe6\x97\xa5", Resize{10, 6}, Resize{10, 12}, "x\r\n"}},
      {"ColumnsCutAndWiden", 10, 4,
       {numbered_lines(3), "\x1b[43m", Resize{5, 4}, Resize{14, 4}, "\x1b[1;1Hwide", Resize{14, 6}}},
      {"ResizeOnTheAlternateScreen", 10, 4,
       {numbered_lines(6), "\x1b[?1049h", numbered_lines(3), Resize{8, 2}, Resize{12, 6}, "\x1b[?1049l"}},
      {"WrapPendingAtTheLastColumn", 5, 3, {"abcde", Resize{8, 3}, "f\r\nabcde\x1b[1;5Hq", "\x1b[3;1H12345678"}},
      // Plain text is written past libvterm where nothing it keeps to itself
      // would change it: these are the states that do.
      {"PlainTextUnderEachCharacterSet", 20, 4,
       {"\x1b(0lqqqqk\x1b(Bplain qqqq", "\r\n\x1b)0\x0eqqqqq\x0fqqqqq", "\r\n\x1b*0\x1bNqqqqq\x1b+0\x1boqqqqq",
        "\x1b" "c" "qqqqq\x1b(A####"}},
      {"SoftResetKeepsCharacterSetsAndModes", 10, 3,
       {"\x1b(0\x1b[!pqqqq", "\r\nabcdefgh\r\x1b[4h\x1b[!pXYZW", "\x1b[?7l\x1b[!p\x1b[3;1Hover the edge"}},
      {"RunsMeetTheEdgeRepeatsAndCombiningMarks", 10, 4,
       {"abcdefghijklmnopqrstu\x1b[3b", "\r\nabcdefghij\xcc\x81", "\r\n\xc3plain", "\x1b[1\"qprotected\x1b[0\"q\x1b[?2J"}},
  };
  return all;
}

class GridCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(GridCaseTest, AgreesWithLibvtermsScreenAfterEveryStep) {
  const Case& c = GetParam();
  GridAgainstReference both(c.columns, c.lines, 100);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    both.apply(c.steps[i]);
    // ASSERT rather than EXPECT: once the two grids differ, later steps would only report
    // consequences of the first difference.
    ASSERT_TRUE(both.agree()) << "after step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, GridCaseTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A piece is picked by its index modulo the table's size, so adding, removing or moving one
// changes the stream of every seed. Some pieces are deliberately incomplete: "\xe6\x97" is two
// bytes of a three-byte character, so whatever is drawn next lands in the middle of it.
const std::vector<std::string>& random_pieces() {
  static const std::vector<std::string> pieces = {
      "word ", "\r\n", "\n", "\r", "\b", "\t", "\x1b[31m", "\x1b[44m", "\x1b[0m", "\x1b[1;4;7m", "\x1b[38;5;9m",
      "\x1b[48;2;9;8;7m", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[H", "\x1b[3;4H",
      "\x1b[2A", "\x1b[5C", "\x1b[2L", "\x1b[M", "\x1b[3@", "\x1b[2P", "\x1b[4X", "\x1b[S", "\x1b[2T", "\x1b[2;5r",
      "\x1b[r", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?5h", "\x1b[?5l", "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b[?7l",
      "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?2K", "\x1b[?69h\x1b[3;9s", "\x1b[?69l",
      "\x1b[?6h", "\x1b[?6l", "\xe6\x97\xa5", "e\xcc\x81", "\xc3\xa9", "\x1b" "7", "\x1b" "8", "\x1b#6",
      "\x1b[100C", "\x1b[100B", "a long run of plain words that wraps ",
      // What decides how plain text is written: character sets and their
      // shifts, resets, repeats, and what may follow a run of text.
      "\x1b(0", "\x1b(B", "\x1b)0", "\x1b(A", "\x1b*0", "\x1b+B", "\x0e", "\x0f", "\x1bn", "\x1bo", "\x1bN",
      "\x1bO", "lqqqwqqk", "\x1b[!p", "\x1b" "c", "\x1b[3b", "\x1b[20;4h", "\x1b[?7;25l", "\x1b[2 q", "\x1b[s",
      "\x1b[u", "\x1b[?1048h", "\x1b[?1048l", "plain\x7ftext", "after\xcc\x81", "\xc3", "\xe6\x97", "\x1b#5",
  };
  return pieces;
}

// Random streams of the pieces, checked every few: a seed that fails names
// itself. libvterm's own screen writes outside its cells when a program
// erases where a resize left the cursor, or with margins, origin mode or a
// double-width line about (the emulator's grid does not), so the streams
// with resizes leave those and cursor restores (a cursor saved before a
// resize comes back outside a smaller screen) out and send the cursor home
// after each. A third of the pieces are runs of printable ASCII of any
// length up to twice the width, so that runs start and end at every column.
bool restores(std::string_view piece) { return piece == "\x1b" "8" || piece == "\x1b[u" || piece == "\x1b[?1048l"; }

// `columns` is the starting width and also sets the longest run, 24 characters at 12 columns, even
// after a resize. A failed ASSERT returns from this function, so the remaining seeds are not
// tried.
void check_random_streams(bool resizes, int columns = 12) {
  const auto& pieces = random_pieces();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // The generator's sequence is fixed by the standard and the draws use plain modulo, so a seed
    // gives the same stream with every standard library, which the standard distributions do not
    // promise.
    std::mt19937 random(seed);
    GridAgainstReference both(columns, 6, 30);
    std::string since_check;  // the pieces since the last check, to name a failure's
    for (int step = 0; step < 400; ++step) {
      // Nothing is drawn here when resizes are off, so the same seed gives different streams in
      // the two modes.
      if (resizes && random() % 40 == 0) {
        // Widths run from 3 to 16 and heights from 2 to 9. Inside braces the width is drawn before
        // the height, so the order is fixed.
        Resize r{static_cast<int>(3 + random() % 14), static_cast<int>(2 + random() % 8)};
        both.apply(r);
        both.apply(std::string("\x1b[H"));
        since_check += fmt::format("resize({}, {}) ", r.columns, r.lines);
        continue;
      }
      std::string run;
      if (random() % 3 == 0) {
        run.resize(1 + random() % (2 * columns));
        // 0x20 plus 0 to 94 covers space to tilde and leaves out DEL, which is a control
        // character.
        for (char& c : run) c = static_cast<char>(0x20 + random() % 95);
      }
      // A drawn run has at least one character, so an empty one means that a table piece is due.
      const std::string& piece = run.empty() ? pieces[random() % pieces.size()] : run;
      // The prefix leaves out both turning margins on and turning them off. Skipped pieces have
      // already used their draws but are not replaced by others.
      if (resizes && (piece.starts_with("\x1b[?69") || piece == "\x1b#6" || piece == "\x1b[?6h" || restores(piece)))
        continue;
      both.apply(piece);
      // The debug format escapes control characters, so a failing sequence can be read without
      // acting on the console.
      since_check += fmt::format("{:?} ", piece);
      // Steps that left the loop early skip this check even if they were the eighth; the pieces
      // then keep adding up until the next one.
      if (step % 8 == 7) {
        ASSERT_TRUE(both.agree()) << "seed " << seed << ", step " << step << " after " << since_check;
        since_check.clear();
      }
    }
    // Step 399 normally makes its own check, since 399 % 8 is 7. This one matters when that step
    // was a resize or a skipped piece.
    ASSERT_TRUE(both.agree()) << "seed " << seed;
  }
}

// A repeat (CSI b) before any character made libvterm loop for ever, and a
// repeated wide character may land on the last column, where its right half
// has no cell (libvterm's own screen writes past the row there).
TEST(GridEdgeTest, RepeatsAtTheStartAndWideRepeatsAtTheEdgeStayInTheGrid) {
  // Only the emulator runs here, with fixed expectations, as libvterm cannot serve as the
  // reference for these inputs.
  Terminal t(20, 3, 10);
  t.write("\x1b[5b");
  EXPECT_EQ(t.cursor_column(), 5);
  EXPECT_EQ(t.row_text(0), "     ");  // spaces: the character the terminal starts with

  // The "a" fills column 0 and wide characters start at columns 1, 3 and so on to 17, which makes
  // nine full pairs. The tenth starts at column 19, the last one, hence ten in the expected row.
  t.write("\r\na\xe6\x97\xa5\x1b[20b");
  std::string wide = "a";
  for (int i = 0; i < 10; ++i) wide += "\xe6\x97\xa5";
  EXPECT_EQ(t.row_text(1), wide);
  EXPECT_EQ(t.cell(1, 19).chars[0], U'\u65e5');
  // With no cell for a right half, the character in the last column counts as one column wide;
  // columns 17 and 18 hold the last complete pair.
  EXPECT_EQ(t.cell(1, 19).width, 1);
  EXPECT_EQ(t.cell(1, 17).width, 2);
  EXPECT_EQ(t.cell(1, 18).width, 0);
}

TEST(GridRandomTest, RandomStreamsAgreeWithLibvtermsScreen) { check_random_streams(false); }
TEST(GridRandomTest, RandomStreamsWithResizesAgreeWithLibvtermsScreen) { check_random_streams(true); }
// At 80 columns a printable run can be up to 160 characters long.
TEST(GridRandomTest, RandomStreamsOnAWideScreenAgreeWithLibvtermsScreen) { check_random_streams(false, 80); }

}  // namespace
}  // namespace quibra::terminal::emulator::grid_test
