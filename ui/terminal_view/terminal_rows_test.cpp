/*
 * Draws made-up snapshots in a headless window and compares the painted quads and texts with exact
 * positions, colours and strings. The fixture's draw places the elements in a box 100 down from
 * the window's top, settles the window and sorts the scene's items into a RowsDrawn. Tests build
 * their input with run and one_row, or fill a snapshot by hand when rows above, empty rows or
 * selections matter. Results are read by index, so the order in which runs are given and painted
 * is part of what is checked.
 */
#include "ui/terminal_view/terminal_rows.h"

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/headless.h"
#include "toolkit/scene.h"

namespace quibra::ui::terminal_view {
namespace {

using terminal::CellRun;
using terminal::RunColor;

// The box does not start at y 0, so a row drawn above the grid still has a positive y (100 - 17 =
// 83) and a forgotten offset would show.
constexpr float kTop = 100;
constexpr float kLine = 17;

struct RowsDrawn {
  std::vector<toolkit::Quad> quads;
  std::vector<toolkit::TextPaint> texts;
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.line->text);
    return out;
  }
};

class TerminalRows : public ::testing::Test {
 protected:
  TerminalPalette palette = terminal_colors::palette_of(toolkit::Theme::from_config(*toolkit::default_dark_theme()),
                                                        terminal_colors::base_colors(*toolkit::default_dark_theme()));
  // Empty unless a test fills it, so the other tests run without any measured character.
  GlyphFit glyphs;

  // When `extra` is given its elements replace the rows and `snap`, `cell` and `scale` go unused;
  // the selection and banner tests rely on this to see nothing but their own quads and texts.
  RowsDrawn draw(const terminal::TerminalSnapshot& snap, float cell = 8, float scale = 1,
                 std::function<std::vector<toolkit::AnyElement>()> extra = nullptr) {
    toolkit::HeadlessWindow w([&](toolkit::Window&) {
      return toolkit::into_any(toolkit::div().size_full().child(toolkit::div()
                                   .absolute()
                                   .left(toolkit::px(0))
                                   .top(toolkit::px(kTop))
                                   .w(toolkit::px(800))
                                   .h(toolkit::px(400))
                                   .font_family("JetBrains Mono")
                                   .text_size(toolkit::px(13))
                                   .children(extra ? extra() : terminal_rows(snap, palette, glyphs, cell, kLine, scale))));
    });
    // The scene is read only after the window has settled, since the elements are built and
    // painted by then.
    w.settle();
    RowsDrawn d;
    for (const auto& item : w.scene().items()) {
      // Items of other kinds are dropped, and quads and texts each keep their scene order, but how
      // the two interleave is lost.
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive)) d.quads.push_back(*q);
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) d.texts.push_back(*t);
    }
    return d;
  }
  static terminal::TerminalSnapshot one_row(std::vector<CellRun> runs) {
    terminal::TerminalSnapshot s;
    s.rows.push_back({std::move(runs)});
    return s;
  }
  // `width` counts columns, not characters or bytes, so a wide character needs 2.
  static CellRun run(std::string text, uint16_t column, uint16_t width) {
    return CellRun{.text = std::move(text), .column = column, .width = width};
  }
};

// With two device pixels per unit, 7.3 is 14.6 device pixels and snaps to 15, which is 7.5; the
// end at 4 × 7.3 = 29.2 is 58.4, snaps to 58 and gives 29. Both edges are snapped on their own, so
// the width is 21.5 and not 3 × 7.3 = 21.9.
TEST_F(TerminalRows, BackgroundsOnlyWhereNotDefaultAndSnapped) {
  CellRun plain = run("ab", 0, 2);
  CellRun red = run("cde", 1, 3);
  red.bg = RunColor::ansi(1);
  CellRun reversed = run("f", 6, 1);
  // The default foreground used as a background counts as a colour of its own and gets a quad,
  // unlike the untouched background of `plain`.
  reversed.bg = RunColor::default_foreground();
  auto d = draw(one_row({plain, red, reversed}), 7.3f, 2);
  ASSERT_EQ(d.quads.size(), 2u);
  // Column 1 at 7.3 begins on the device pixel at 7.5; column 4 ends at 29.
  EXPECT_FLOAT_EQ(d.quads[0].bounds.origin.x, 7.5f);
  EXPECT_FLOAT_EQ(d.quads[0].bounds.origin.x + d.quads[0].bounds.size.width, 29.f);
  EXPECT_FLOAT_EQ(d.quads[0].bounds.origin.y, kTop);
  EXPECT_FLOAT_EQ(d.quads[0].bounds.size.height, kLine);
  EXPECT_EQ(d.quads[0].background, toolkit::to_rgba(palette.named[1]));
  EXPECT_EQ(d.quads[1].background, toolkit::to_rgba(palette.foreground));
  EXPECT_EQ(d.strings(), (std::vector<std::string>{"ab", "cde", "f"}));
}

TEST_F(TerminalRows, TextColours) {
  CellRun dim = run("dim", 0, 3);
  dim.dim = true;
  CellRun hidden = run("secret", 4, 6);
  hidden.hidden = true;
  hidden.bg = RunColor::ansi(4);
  CellRun same = run("s", 11, 1);
  // Text and background of the same colour are left alone: the expected text colour is the plain
  // table entry, not one made readable.
  same.fg = RunColor::ansi(1);
  same.bg = RunColor::ansi(1);
  CellRun on_other = run("o", 13, 1);
  // Two different table colours on a background that is not the default go through readable_on;
  // the EXPECT_NE below makes sure this pair really is changed by it, so the check cannot pass by
  // accident.
  on_other.fg = RunColor::ansi(7);
  on_other.bg = RunColor::ansi(15);
  CellRun default_bg = run("n", 15, 1);
  default_bg.fg = RunColor::ansi(0);
  auto d = draw(one_row({dim, hidden, same, on_other, default_bg}));
  ASSERT_EQ(d.strings(), (std::vector<std::string>{"dim", "s", "o", "n"}));
  EXPECT_EQ(d.quads.size(), 3u);  // the hidden run's background is still drawn
  toolkit::Hsla fg = palette.foreground;
  // Dimming scales the alpha and leaves the hue, so a dim run lets the background through.
  fg.a *= 0.55f;
  EXPECT_EQ(d.texts[0].run_colors.at(0), toolkit::to_rgba(fg));
  EXPECT_EQ(d.texts[1].run_colors.at(0), toolkit::to_rgba(palette.named[1]));
  EXPECT_EQ(d.texts[2].run_colors.at(0),
            toolkit::to_rgba(terminal_colors::readable_on(palette.named[7], palette.named[15])));
  EXPECT_NE(d.texts[2].run_colors.at(0), toolkit::to_rgba(palette.named[7]));
  // On the default background the table colour is drawn as it is.
  EXPECT_EQ(d.texts[3].run_colors.at(0), toolkit::to_rgba(palette.named[0]));
}

TEST_F(TerminalRows, PiecesAndArt) {
  // The entry for 中 holds false, yet "a中" is still expected as one text.
  glyphs.fits = {{U'中', false}};
  CellRun wide = run("a中", 0, 3);  // two characters over three columns
  CellRun boxed = run("x─y", 4, 3);
  CellRun shaded = run("░", 8, 1);
  auto d = draw(one_row({wide, boxed, shaded}));
  EXPECT_EQ(d.strings(), (std::vector<std::string>{"a中", "x", "y"}));
  // The art character splits its run: x stays at column 4 (4 × 8 = 32), y lands at column 6 (48),
  // and column 5 between them is filled by quads instead of text.
  EXPECT_FLOAT_EQ(d.texts[1].origin.x, 32);
  EXPECT_FLOAT_EQ(d.texts[2].origin.x, 48);
  // The line: left and right arms meeting in column 5; the shade over column 8.
  ASSERT_EQ(d.quads.size(), 3u);
  EXPECT_FLOAT_EQ(d.quads[0].bounds.origin.x, 40);
  EXPECT_FLOAT_EQ(d.quads[1].bounds.origin.x + d.quads[1].bounds.size.width, 48);
  EXPECT_EQ(d.quads[0].background, toolkit::to_rgba(palette.foreground));
  EXPECT_EQ(d.quads[2].bounds.origin.x, 64);
  EXPECT_FLOAT_EQ(d.quads[2].bounds.size.height, kLine);
  // The light shade is one quad over the whole cell at a quarter of the alpha, not a pattern of
  // dots.
  EXPECT_FLOAT_EQ(d.quads[2].background.a, 0.25f);
}

TEST_F(TerminalRows, RowIndexesWithTheRowAbove) {
  terminal::TerminalSnapshot s;
  CellRun above = run("^", 0, 1);
  above.bg = RunColor::ansi(2);
  CellRun third = run("3", 0, 1);
  third.bg = RunColor::ansi(3);
  // The extra row sits outside `rows` and does not shift them: it is drawn at index -1, while
  // rows[0] stays at the box's top.
  s.above = terminal::SnapshotRow{{above}};
  s.rows = {terminal::SnapshotRow{}, terminal::SnapshotRow{}, terminal::SnapshotRow{{third}}};
  auto d = draw(s);
  ASSERT_EQ(d.quads.size(), 2u);
  EXPECT_FLOAT_EQ(d.quads[0].bounds.origin.y, kTop - kLine);
  EXPECT_FLOAT_EQ(d.quads[1].bounds.origin.y, kTop + 2 * kLine);  // empty rows keep their place
  // Two elements for four rows: the empty ones produce none, so an element's index is not its row
  // number.
  EXPECT_EQ(terminal_rows(s, palette, glyphs, 8, kLine, 1).size(), 2u);
}

TEST_F(TerminalRows, SelectionAndBanner) {
  terminal::TerminalSnapshot s;
  // `end` is exclusive: columns 2 to 5 at 8 wide give x 16 and width 24, and a span from 4 to 4
  // has no width.
  s.selection = {{.row = 1, .start = 2, .end = 5}, {.row = 2, .start = 0, .end = 1}, {.row = 3, .start = 4, .end = 4}};
  auto d = draw(s, 8, 1, [&] { return selection_rects(s, palette, 8, kLine); });
  ASSERT_EQ(d.quads.size(), 2u);  // an empty span draws nothing
  EXPECT_EQ(d.quads[0].bounds, (toolkit::Bounds{{16, kTop + kLine}, {24, kLine}}));
  EXPECT_EQ(d.quads[1].bounds, (toolkit::Bounds{{0, kTop + 2 * kLine}, {8, kLine}}));
  EXPECT_EQ(d.quads[0].background, toolkit::to_rgba(palette.selection));

  auto theme = toolkit::Theme::from_config(*toolkit::default_dark_theme());
  auto b = draw(s, 8, 1, [&] {
    std::vector<toolkit::AnyElement> v;
    v.push_back(terminal_banner("Process exited", 2, theme));
    return v;
  });
  ASSERT_EQ(b.strings(), (std::vector<std::string>{"Process exited"}));
  // 11 × 2 = 22, the banner's own size rather than the 13 set on the surrounding box.
  EXPECT_FLOAT_EQ(b.texts[0].line->font_size, 22);
  EXPECT_EQ(b.texts[0].run_colors.at(0), theme.colors.tooltip_foreground);
}

}  // namespace
}  // namespace quibra::ui::terminal_view
