// Hex rows of binary pairs and the hex caret: the column arithmetic by
// tables, then real binary pairs compared by the coordinator and drawn in a
// headless window, pressed where their bytes are drawn.
#include <thread>

#include "fmt/format.h"
#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "ui/compare_view/aligned_binary.h"
#include "ui/editing/hex_edit_input.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using aligned_binary::ColumnHit;
using aligned_binary::Columns;
using aligned_binary::FlaggedRange;
using aligned_binary::HexEditMarks;
using aligned_binary::Span;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileAlignId;
using core::model::SideId;
using testing::CompareTabTest;
using testing::ShellTest;
using view::hex_cursor::HexCursor;
using namespace std::chrono_literals;

// One advance a cell and no scroll less the 2 px inset: x(i) = i.
constexpr Columns kCells{1, 2};

// ---------------------------------------------------------------------------
// Cells, spans and hits

TEST(HexCells, SixteenBytesPutTheSecondGroupAtTwentyFiveAndTheCharactersAtFiftyOne) {
  // Byte 8 starts after eight three-cell bytes and one gap cell: 24 + 1 = 25. Byte 15 starts at 45
  // + 1 = 46, so its digits end at 48.
  EXPECT_EQ(aligned_binary::hex_cell(8), 25u);
  EXPECT_EQ(aligned_binary::hex_cell(15) + 2, 48u);
  EXPECT_EQ(aligned_binary::printable_cell(16), 51u);
  // The row text agrees: the visible line is the hex text, two spaces, "|".
  const auto text = view::hex_view::row_text(0, std::vector<uint8_t>(16, 0x41), 8, 16);
  // The hex text is 48 characters long, so after two spaces the bar is at 50 and the first
  // character at 51. This ties the cell arithmetic to the text really drawn; if row_text changed
  // its spacing, the highlights would drift off it.
  const std::string line = fmt::format("{}  {}", text.hex, text.printable);
  EXPECT_EQ(line.substr(25, 2), "41");
  EXPECT_EQ(line[50], '|');
  EXPECT_EQ(line[51], 'A');
}

// With kCells a span's x equals its cell number, so the table can be read as columns. Bytes 6–9
// start at 3 × 6 = 18 and end at 3 × 9 + 1 + 2 = 30; their characters are 51 + 6 to 51 + 10.
TEST(HexSpans, RangesRunFromTheFirstDigitToAfterTheLastAcrossGroupGaps) {
  struct Case {
    FlaggedRange range;
    std::vector<Span> want;
  } cases[] = {
      {{0, 16, false}, {{0, 48, false}, {51, 67, false}}},
      {{6, 10, true}, {{18, 30, true}, {57, 61, true}}},  // hex columns 18–29, across the gap after byte 7
      {{15, 16, false}, {{46, 48, false}, {66, 67, false}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(aligned_binary::range_spans(std::span(&c.range, 1), 16, kCells), c.want) << c.range.start;
  // The bytes are out of order on purpose: the spans must follow the input, not the row. Byte 8's
  // character is at 51 + 8 = 59.
  const uint32_t bytes[] = {8, 0};
  EXPECT_EQ(aligned_binary::byte_spans(bytes, 16, kCells),
            (std::vector<Span>{{25, 27}, {59, 60}, {0, 2}, {51, 52}}));
  // The pixels follow the advance and the horizontal scroll.
  const Columns scrolled{7, 30};
  EXPECT_FLOAT_EQ(scrolled.x(25), 2 - 30 + 7 * 25);
}

// Walks the borders between the zones. Column 24 is the group gap and stays with byte 7; 48 to 50
// are the end of the digits, the spaces and the opening bar; 67 is the closing bar, which goes to
// the last character like the far column 500.
TEST(HexHits, EveryColumnOfASixteenByteRowHitsTheByteDrawnThere) {
  struct Case {
    uint64_t column;
    ColumnHit want;
  } cases[] = {
      {0, {0, 0}},  {2, {0, 0}},  {3, {1, 0}},    {23, {7, 0}},  {24, {7, 0}},  {25, {8, 0}},
      {46, {15, 0}}, {47, {15, 0}}, {48, {15, 0}}, {49, {15, 0}}, {50, {15, 0}}, {51, {0, 1}},
      {66, {15, 1}}, {67, {15, 1}}, {500, {15, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(aligned_binary::byte_at_column(c.column, 16), c.want) << c.column;
  // Eight a row: the characters start at 3 × 8 + 1 + 1.
  EXPECT_EQ(aligned_binary::byte_at_column(26, 8), (ColumnHit{0, 1}));
  // The bar is at column 25 here, so column 24 already lies in the stretch that goes to the last
  // byte, 7.
  EXPECT_EQ(aligned_binary::byte_at_column(24, 8), (ColumnHit{7, 0}));
}

TEST(HexHits, TheColumnUnderAPointerSubtractsTheGutterAndTheInsetAndAddsTheScroll) {
  const Columns c{7, 14};
  // Gutter 90: the text's cell 0 starts at 90 + 2 − 14.
  EXPECT_EQ(aligned_binary::column_at(78, 90, c), 0u);
  // Three pixels into the cell must still round down: 178 / 7 = 25.4 gives 25.
  EXPECT_EQ(aligned_binary::column_at(78 + 7 * 25 + 3, 90, c), 25u);
  EXPECT_EQ(aligned_binary::column_at(10, 90, c), 0u) << "left of the text clamps to 0";
  // The width of 803 less the gap of 3 leaves two halves of 400, so the left side ends at window x
  // 500.
  const aligned_view::ProbeBounds area{{{100, 0}, {803, 400}}, 3};
  EXPECT_FLOAT_EQ(aligned_binary::side_x(150, area), 50);
  EXPECT_FLOAT_EQ(aligned_binary::side_x(100 + 400 + 3 + 20, area), 20);
  EXPECT_FLOAT_EQ(aligned_binary::side_x(50, area), 0) << "outside the area";
  // The middle belongs to the left: 500 − 100 is exactly 400, and one pixel further is no longer
  // on the left.
  EXPECT_TRUE(aligned_binary::on_left(500, area));
  EXPECT_FALSE(aligned_binary::on_left(501, area));
}

// leaf_byte_at takes the length, the bytes a row, the rows above, the row and the column. Row 3 is
// the second hex row, and column 37 would be its byte 12, but that row has just five bytes, so the
// hit is 16 + 4 = 20.
TEST(HexLeafHits, TheExplorersRowsCountFromBelowTheRowsAboveAndAShortLastRowClamps) {
  using hex_edit::LeafHit;
  // 21 bytes, 2 rows above: row 3 holds bytes 16–20.
  EXPECT_EQ(hex_edit::leaf_byte_at(21, 16, 2, 3, aligned_binary::hex_cell(12)), (LeafHit{20, 0}));
  EXPECT_EQ(hex_edit::leaf_byte_at(21, 16, 2, 2, 51), (LeafHit{0, 1}));
  // Outside the hex rows the hit carries the column itself, with 2 in place of a hex or character
  // column.
  EXPECT_EQ(hex_edit::leaf_byte_at(21, 16, 2, 1, 7), (LeafHit{7, 2})) << "a row above the hex rows";
  EXPECT_EQ(hex_edit::leaf_byte_at(21, 16, 2, 4, 7), (LeafHit{7, 2})) << "past the end";
}

// ---------------------------------------------------------------------------
// Marks of the caret and the selection

TEST(HexEditMarks, OnlyRowsTheCaretOrTheSelectionTouchGetMarks) {
  // A cursor is written as anchor, then head. {3, 40} covers 3 to 41 and is cut to 16–32, the
  // whole row, with its head elsewhere. {40, 20} is cut to 20–32, which is 4–16, with the caret at
  // 4. {3, 10} ends at 11, before the row begins.
  struct Case {
    const char* what;
    HexCursor cursor;
    uint8_t column;
    view::hex_cursor::ByteRange row;
    HexEditMarks want;
  } cases[] = {
      {"caret alone", {std::nullopt, 20}, 0, {16, 32}, {4, 5, 4, aligned_binary::kCaretHex}},
      {"caret in the characters", {std::nullopt, 20}, 1, {16, 32}, {4, 5, 4, aligned_binary::kCaretChars}},
      {"selection passing through", {3, 40}, 0, {16, 32}, {0, 16, 0, aligned_binary::kSelectionOnly}},
      {"backwards selection ending here", {40, 20}, 0, {16, 32}, {4, 16, 4, aligned_binary::kCaretHex}},
      {"untouched", {3, 10}, 0, {16, 32}, {0, 0, 0, aligned_binary::kNothing}},
      {"short last row", {std::nullopt, 36}, 0, {32, 37}, {4, 5, 4, aligned_binary::kCaretHex}},
  };
  for (const Case& c : cases) EXPECT_EQ(aligned_binary::hex_edit_marks(c.cursor, c.column, c.row), c.want) << c.what;
}

TEST(HexEditMarks, QuadsAreTheSelectionsTwoPartsThenTheCaretsCell) {
  // Byte 9 is the second of its group: its digits start at 27 + 1 = 28, and its character is at 51
  // + 9 = 60.
  const auto q = aligned_binary::hex_edit_quads({6, 10, 9, aligned_binary::kCaretHex}, 16, kCells);
  EXPECT_EQ(q.selection, (std::vector<std::pair<float, float>>{{18, 30}, {57, 61}}));
  ASSERT_TRUE(q.caret);
  EXPECT_EQ(std::pair(q.caret_x0, q.caret_x1), std::pair(28.0f, 30.0f));
  const auto chars = aligned_binary::hex_edit_quads({0, 0, 9, aligned_binary::kCaretChars}, 16, kCells);
  EXPECT_TRUE(chars.selection.empty());
  EXPECT_EQ(std::pair(chars.caret_x0, chars.caret_x1), std::pair(60.0f, 61.0f));
  // A row inside a longer selection gets both selection parts but no caret, although its caret
  // field holds a valid byte 0.
  const auto only = aligned_binary::hex_edit_quads({0, 16, 0, aligned_binary::kSelectionOnly}, 16, kCells);
  EXPECT_EQ(only.selection.size(), 2u);
  EXPECT_FALSE(only.caret);
  // Default marks are kNothing with an empty selection, so an untouched row adds no quads.
  EXPECT_EQ(aligned_binary::hex_edit_quads({}, 16, kCells), aligned_binary::HexEditQuads{});
}

// ---------------------------------------------------------------------------
// Row texts, widths and colours

TEST(HexRowText, AShortLastRowPadsAndOddBytesShowAsDots) {
  const std::vector<uint8_t> five{0, 1, 2, 3, 4};
  const auto t = view::hex_view::row_text(0x30, five, 8, 16);
  // Five bytes take 5 × 2 digits and 4 spaces, 14 characters, and are padded to the full 48. The
  // characters of a short row therefore start in the same column as those of a full one.
  EXPECT_EQ(t.hex, "00 01 02 03 04" + std::string(48 - 14, ' '));
  EXPECT_EQ(t.hex.size(), 48u);
  EXPECT_EQ(t.printable, "|....." + std::string(11, ' ') + "|");
  // 0x7f and 0x1f are control characters and show as dots, while the space and the tilde are the
  // two ends of the printable ASCII range.
  const std::vector<uint8_t> odd{0x7f, 0x1f, 0x20, 0x7e};
  EXPECT_EQ(view::hex_view::row_text(0, odd, 8, 8).printable, "|.. ~    |");
  // 2^32 bytes on either side: 16 digits for both.
  EXPECT_EQ(view::hex_view::offset_digits(uint64_t{1} << 32, 5), 16u);
  // One byte less than 2^32 still has offsets that fit in eight hex digits, so this is the edge of
  // the wider format.
  EXPECT_EQ(view::hex_view::offset_digits((uint64_t{1} << 32) - 1, 5), 8u);
  EXPECT_EQ(view::hex_view::row_text(uint64_t{1} << 32, five, 16, 16).offset, "0000000100000000");
}

TEST(HexRowText, BytesInsideAKnownZeroRunAreZerosWithoutReadingAndOthersAreRead) {
  // The content's own bytes are letters, so a zero can only come from the
  // runs.
  const auto content = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer(std::string(100, 'q')), std::nullopt));
  const core::content::ZeroRuns runs{{10, 20}, {40, 100}};
  // The range 10–20 fills a run exactly and still counts as inside it. 18–22 leaves the run at 20,
  // so the letters come back. 90–120 is first cut to the length of 100, which puts it inside the
  // run 40–100 and gives ten zeros.
  struct Case {
    uint64_t start, end;
    std::string want;
  } cases[] = {
      {12, 18, std::string(6, '\0')},
      {10, 20, std::string(10, '\0')},
      {18, 22, "qqqq"},  // across a run's end: read as it is
      {0, 5, "qqqqq"},
      {90, 120, std::string(10, '\0')},  // clamped to the content
  };
  for (const Case& c : cases)
    EXPECT_EQ(aligned_binary::row_bytes(content, runs, {c.start, c.end}), c.want) << c.start << ".." << c.end;
}

// A line of 16 bytes takes 51 cells, 16 characters and the closing bar, 68 in all; a line of 8
// takes 26 + 8 + 1 = 35. The first two cases have room for fewer than 35 columns and still get one
// group.
TEST(HexRowText, SoftWrapFitsWholeGroupsOfEightAndAlwaysOne) {
  EXPECT_EQ(aligned_view::hex_bytes_per_row(true, 200, 200, 7), 8u);    // 28 columns
  EXPECT_EQ(aligned_view::hex_bytes_per_row(true, 40, 300, 7), 8u);     // the narrower side
  EXPECT_EQ(aligned_view::hex_bytes_per_row(true, 470, 470, 7), 8u);    // 67 columns: one short of two groups
  EXPECT_EQ(aligned_view::hex_bytes_per_row(true, 476, 476, 7), 16u);   // 68
  // Without wrapping the width plays no part: 40 px still gives 16 bytes.
  EXPECT_EQ(aligned_view::hex_bytes_per_row(false, 40, 40, 7), 16u);
}

TEST(HexColours, ALeftOnlyRowIsTintedLeftAndTheMissingSideLowered) {
  // Near-white lies above the light-theme limit of 0.91, so the tint's lightness shows the limit
  // at work, and the filler must end up below the background, at 0.945.
  const toolkit::Rgba light = toolkit::to_rgba(toolkit::Hsla{0, 0, 0.98f, 1});
  const auto left = aligned_binary::row_fill(true, 2, light);
  ASSERT_TRUE(left);
  EXPECT_NEAR(toolkit::to_hsla(*left).h, 0.98f, 1e-3);
  EXPECT_NEAR(toolkit::to_hsla(*left).l, 0.91f, 1e-3);
  const auto right = aligned_binary::row_fill(false, 0, light);
  ASSERT_TRUE(right);
  EXPECT_NEAR(toolkit::to_hsla(*right).l, 0.98f - 0.035f, 1e-3);
  EXPECT_NEAR(toolkit::to_hsla(*aligned_binary::row_fill(true, 3, light)).h, 0.37f, 1e-3);
  EXPECT_NEAR(toolkit::to_hsla(*aligned_binary::row_fill(true, 1, light)).h, 0.11f, 1e-3);
  EXPECT_FALSE(aligned_binary::row_fill(true, 0, light));
  const toolkit::Rgba dark = toolkit::to_rgba(toolkit::Hsla{0, 0, 0.05f, 1});
  EXPECT_NEAR(toolkit::to_hsla(*aligned_binary::row_fill(false, 0, dark)).l, 0.03f, 1e-3);
  // On a background of 0.05 the mark's lightness starts from the floor of 0.09 and adds 0.02,
  // giving 0.11.
  const toolkit::Hsla mark = toolkit::to_hsla(aligned_binary::differing_mark(1, dark));
  EXPECT_NEAR(mark.h, 0.37f, 1e-3);
  EXPECT_NEAR(mark.l, 0.11f, 1e-3);
}

// ---------------------------------------------------------------------------
// Caret arithmetic and keys

TEST(HexCaret, GroupsAllAndCopiesStayInsideTheSide) {
  // Byte 10 lies in the group 8–15, which a 13-byte side cuts to 8–12. An empty side has no last
  // byte, so both ends stay at 0 instead of wrapping below it.
  EXPECT_EQ(hex_edit::group_of(10, 13), (HexCursor{8, 12}));
  EXPECT_EQ(hex_edit::group_of(3, 13), (HexCursor{0, 7}));
  EXPECT_EQ(hex_edit::group_of(0, 0), (HexCursor{0, 0}));
  EXPECT_EQ(hex_edit::all_of(13), (HexCursor{0, 12}));
  EXPECT_EQ(hex_edit::all_of(0), (HexCursor{0, 0}));
  // The cursor includes both ends, the copied range excludes its end: 20 down to 17 becomes 17–21.
  // A head past the end is cut to the length, 100.
  EXPECT_EQ(hex_edit::copy_range({20, 17}, 100), (view::hex_cursor::ByteRange{17, 21}));
  EXPECT_EQ(hex_edit::copy_range({std::nullopt, 17}, 100), (view::hex_cursor::ByteRange{17, 18}));
  EXPECT_EQ(hex_edit::copy_range({5, 200}, 100), (view::hex_cursor::ByteRange{5, 100}));
  const uint8_t bytes[] = {0x0a, 0x0b, 0x0c, 0x0d};
  EXPECT_EQ(view::hex_cursor::hex_text(bytes), "0a 0b 0c 0d");
}

TEST(HexCaret, KeysMoveWithinTheSideAndShiftAnchorsAtTheOldHead) {
  using core::rich::EditOp;
  // A hand-made comparison of 40 equal bytes at 16 a row: rows 0–15, 16–31 and the short 32–39.
  // The region rows are derived from the same operations before the view is built.
  core::rich::FileContentAlignRich a;
  a.mode = core::rich::Mode::Hex;
  a.ops = {EditOp::equal(0, 0, 40)};
  a.region_rows.push_back(core::rich::RegionRows::of_hex_width(a.ops, 16));
  auto v = view::hex_view::HexView::build(a, {}, 16, false);
  ASSERT_TRUE(v);
  // Both results are dereferenced unchecked, so this helper is meant for keys the mode knows; the
  // unknown ones below go to hex_key directly.
  const auto key = [](std::string_view text) { return *hex_edit::hex_key(*toolkit::Keystroke::parse(text)); };
  // Down from 30 would be 46 and stops at 39, while from 20 it keeps its column at 36. The page is
  // two rows here, so pagedown from 1 adds 32. Plain moves drop the anchor, shifted ones keep it
  // or set it to the old head. A head of 90 is first cut to 39, then moves left to 38.
  struct Case {
    const char* key;
    HexCursor from;
    HexCursor want;
  } cases[] = {
      {"shift-right", {std::nullopt, 5}, {5, 6}},
      {"shift-right", {2, 5}, {2, 6}},
      {"right", {2, 5}, {std::nullopt, 6}},
      {"right", {std::nullopt, 39}, {std::nullopt, 39}},
      {"left", {std::nullopt, 0}, {std::nullopt, 0}},
      {"down", {std::nullopt, 20}, {std::nullopt, 36}},
      {"down", {std::nullopt, 30}, {std::nullopt, 39}},  // the short last row's end
      {"up", {std::nullopt, 20}, {std::nullopt, 4}},
      {"home", {std::nullopt, 20}, {std::nullopt, 16}},
      {"shift-end", {std::nullopt, 34}, {34, 39}},
      {"pagedown", {std::nullopt, 1}, {std::nullopt, 33}},
      {"left", {std::nullopt, 90}, {std::nullopt, 38}},  // a head past the end is clamped first
  };
  for (const Case& c : cases) EXPECT_EQ(hex_edit::hex_move(c.from, key(c.key), 40, hex_edit::HexWalk{&*v, 40, 16}, 0, 2), c.want) << c.key;
  EXPECT_EQ(key("ctrl-c").action, hex_edit::HexAction::Copy);
  EXPECT_EQ(key("ctrl-a").action, hex_edit::HexAction::SelectAll);
  EXPECT_EQ(key("escape").action, hex_edit::HexAction::Leave);
  EXPECT_FALSE(hex_edit::hex_key(*toolkit::Keystroke::parse("ctrl-right")));
  EXPECT_FALSE(hex_edit::hex_key(*toolkit::Keystroke::parse("x")));
}

// A walk without a comparison view counts rows by plain division, so the same keys work for a
// single file.
TEST(HexCaret, AFileAloneIsWalkedInFullRowsWithAShortLastOne) {
  // 13 bytes at 8 a row: rows 0–7 and 8–12.
  const hex_edit::HexWalk rows{nullptr, 13, 8};
  // Byte 12 is in row 1, whose range ends at the file's 13 bytes and not at 16.
  EXPECT_EQ(rows.byte_row(0, 12), (view::hex_cursor::ByteRow{1, {8, 13}}));
  EXPECT_EQ(rows.byte_row(0, 3), (view::hex_cursor::ByteRow{0, {0, 8}}));
  EXPECT_FALSE(rows.byte_row(0, 13)) << "past the end";
  const auto key = [](std::string_view text) { return *hex_edit::hex_key(*toolkit::Keystroke::parse(text)); };
  // Down from 6 would be 14 and stops at 12; from 2 it reaches 10 in the same column. Up in the
  // first row stays where it is, and shift-home from 11 keeps 11 as the anchor while the head goes
  // to the row's start, 8.
  struct Case {
    const char* key;
    HexCursor from;
    HexCursor want;
  } cases[] = {
      {"down", {std::nullopt, 6}, {std::nullopt, 12}},  // the short row's last byte
      {"down", {std::nullopt, 2}, {std::nullopt, 10}},
      {"up", {std::nullopt, 12}, {std::nullopt, 4}},
      {"up", {std::nullopt, 4}, {std::nullopt, 4}},
      {"end", {std::nullopt, 9}, {std::nullopt, 12}},
      {"shift-home", {std::nullopt, 11}, {11, 8}},
      {"right", {std::nullopt, 12}, {std::nullopt, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_edit::hex_move(c.from, key(c.key), 13, rows, 1, 3), c.want) << c.key;
}

// ---------------------------------------------------------------------------
// Real binary pairs in a headless window

class HexPairs : public CompareTabTest {
 protected:
  void TearDown() override {
    // The window's draw callback captures this fixture and calls into the root, so the window has
    // to go before the base class takes the rest down.
    view.reset();
    CompareTabTest::TearDown();
  }
  void start() {
    // The tab is opened without being made active, which is why tests that send keys or menu
    // commands activate it first.
    ASSERT_NO_FATAL_FAILURE(open_compare({}, {}, {.auto_open = true, .active = false}));
    // Without soft wrap a row has 16 bytes whatever the window's width, and the offsets and row
    // numbers expected below rest on that.
    state().stage.soft_wrap = false;
  }
  // Opens the pair, waits for its comparison and draws until its rows show.
  void open_pair(FileAlignId p) {
    // Kept for the helpers below: the row paths and the cell positions are built for this pair.
    pair = p;
    // The call is a toggle, so a pair that is already expanded must be left alone or it would
    // close.
    if (!stage().is_expanded(p)) r().aligned_toggle_pair(tab, p);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // The comparison finishes outside this loop, so each turn flushes the outbox and runs the
    // platform's pending work until the pair's context is there. A failed assertion leaves just
    // this helper; the test that called it goes on.
    while (!r().ready_compare(tab) || !aligned_view::pair_render_context(*r().ready_compare(tab), p)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pair never opened";
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    draw();
    draw();  // the first frame measured the body; the second has the view
    ASSERT_TRUE(stage().hex_view(p));
  }
  // The first call creates the window, and later ones refresh it, so a change of state made by a
  // test shows up in the elements after the next draw.
  toolkit::HeadlessWindow& draw() {
    if (!view) {
      view = std::make_unique<toolkit::HeadlessWindow>(
          [this](toolkit::Window& w) { return r().aligned_compare_view(tab, *r().ready_compare(tab), w, 300); },
          toolkit::Size{1400, 400});
    } else {
      view->window().refresh();
    }
    view->settle();
    return *view;
  }
  static constexpr std::string_view kBody = "aligned-view/aligned-main/aligned-body-frame/aligned-body";
  // Must match the id that hex_pair_row builds. Row 2 of pair 5 is 5 × 2^32 + 2 = 21474836482.
  std::string row_path(uint32_t row) {
    return fmt::format("{}/hex-row[{}]", kBody, (uint64_t{pair.value} << 32) | row);
  }
  std::string area_path(uint32_t row, uint8_t side) {
    return fmt::format("{}/hex-side[{}]/hex-text-area", row_path(row), side);
  }
  bool shown(const std::string& path) {
    // The quotes on both sides make the whole path match; without the closing one, a child's
    // longer path would count as its parent.
    return view->window().debug_dump_json().find("\"" + path + "\"") != std::string::npos;
  }
  // The middle of a cell of a row's side, where it is drawn.
  toolkit::Point cell_point(uint32_t row, uint8_t side, uint64_t cell) {
    const toolkit::Bounds area = view->bounds_of(area_path(row, side));
    const float advance = r().hex_metrics->digit_advance;
    // The same sum as Columns::x, taken half a cell further so that rounding cannot move the press
    // to a neighbour. It reads the drawn bounds, so the row has to be on screen.
    return {area.origin.x + 2 - stage().scroll_x + advance * (float(cell) + 0.5f),
            area.origin.y + area.size.height / 2};
  }
  void press(toolkit::Point p, int clicks, toolkit::Modifiers m = {}) {
    // Sends the button down and up with one click count, so any drag the press armed is over on
    // return. Tests that look at a drag in progress send the events themselves.
    view->platform_window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, p, m, clicks});
    view->platform_window().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, p, m, clicks});
    view->settle();
  }
  void press_byte(uint32_t row, uint8_t side, uint32_t byte, int clicks, toolkit::Modifiers m = {}) {
    // Aims at the byte's first digit. A byte number past the end of a short row is allowed and is
    // used to test the clamping.
    press(cell_point(row, side, aligned_binary::hex_cell(byte)), clicks, m);
  }
  // Dereferences hex_focus, so the caret must be placed before this is called.
  EditorFocus focus_of(uint8_t side) { return r().editor.hex_focus->focus.side == side ? r().editor.hex_focus->focus : EditorFocus{}; }
  std::string copied() {
    auto item = platform.clipboard();
    // The marker text tells a clipboard that was never written from one holding an empty string.
    return item ? item->text : std::string("<nothing>");
  }

  std::unique_ptr<toolkit::HeadlessWindow> view;
  FileAlignId pair;
};

// Bytes first, first + 1, …; two runs that share no byte compare as one
// replaced range, so every row holds the same bytes on both sides.
std::string counting(size_t n, uint8_t first = 0) {
  std::string s;
  // The cast wraps after 0xff, so a long run that starts high goes on from 0.
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i));
  return s;
}

TEST_F(HexPairs, RowsShowOffsetsBytesAndMarksOnlyTheBytesThatDiffer) {
  std::string right = counting(21);
  // Byte 3 is on row 0 and byte 18 is byte 2 of row 1, so each of the two rows has exactly one
  // differing byte.
  right[3] = 'x';
  right[18] = 'y';
  write(dir / "a/x.bin", counting(21));
  write(dir / "b/x.bin", right);
  start();
  open_pair(file("x.bin"));
  const view::hex_view::HexView& v = *stage().hex_view(pair);
  ASSERT_EQ(v.bytes_per_row, 16u);
  // Every row of the pair is drawn, with both sides.
  for (uint32_t row = 0; row < v.rows; ++row) EXPECT_TRUE(shown(row_path(row))) << row;
  EXPECT_TRUE(shown(row_path(1) + "/hex-side[1]/hex-gutter/hex-offset"));
  // Each differing byte gets its hex cell and its character marked, left and right.
  const auto marks = [&](uint32_t row, uint8_t side) {
    std::vector<std::pair<float, float>> out;
    const toolkit::Bounds area = view->bounds_of(area_path(row, side));
    // Counts the bands up from 0 until one is missing, which works because a cell numbers them
    // without holes. Positions are taken relative to the text area so that they compare with
    // Columns.
    for (uint64_t n = 0; shown(fmt::format("{}/hex-differs[{}]", area_path(row, side), n)); ++n) {
      const toolkit::Bounds b = view->bounds_of(fmt::format("{}/hex-differs[{}]", area_path(row, side), n));
      out.emplace_back(b.origin.x - area.origin.x, b.origin.x + b.size.width - area.origin.x);
    }
    return out;
  };
  const float a = r().hex_metrics->digit_advance;
  const Columns c{a, 0};
  for (uint8_t side = 0; side < 2; ++side) {
    const auto first = marks(0, side);
    ASSERT_EQ(first.size(), 2u) << "byte 3 alone differs on row 0";
    // Byte 3's digits take cells 9 to 11 and its character is at 51 + 3. Both sides get the marks,
    // since a differing byte differs seen from either one.
    EXPECT_NEAR(first[0].first, c.x(9), 0.5);
    EXPECT_NEAR(first[0].second, c.x(11), 0.5);
    EXPECT_NEAR(first[1].first, c.x(51 + 3), 0.5);
  }
  EXPECT_EQ(marks(1, 0).size(), 2u) << "byte 18 is byte 2 of row 1";
}

TEST_F(HexPairs, ADoublePressPlacesTheCaretAndSelectsItsGroupOfEight) {
  write(dir / "a/x.bin", counting(13));
  // Starting the right side at 0x80 leaves the two files no byte in common.
  write(dir / "b/x.bin", counting(13, 0x80));
  start();
  open_pair(file("x.bin"));
  // The double press on byte 10 selects its group 8–15, cut to the 13 bytes there are. The release
  // that press sends also ends the drag.
  press_byte(0, 1, 10, 2);
  ASSERT_TRUE(r().editor.hex_focus);
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{8, 12}));
  EXPECT_EQ(r().editor.hex_focus->focus.side, 1);
  EXPECT_FALSE(r().editor.hex_focus->dragging);
  draw();
  // The selection is drawn over the bytes 8 to 12 of the right side.
  const toolkit::Bounds area = view->bounds_of(area_path(0, 1));
  const toolkit::Bounds sel = view->bounds_of(area_path(0, 1) + "/hex-selection[0]");
  const Columns c{r().hex_metrics->digit_advance, 0};
  // The selection runs from byte 8's first digit, cell 25, to after byte 12's last one, cell 36 +
  // 1 + 2 = 39.
  EXPECT_NEAR(sel.origin.x - area.origin.x, c.x(25), 0.5);
  EXPECT_NEAR(sel.origin.x + sel.size.width - area.origin.x, c.x(3 * 12 + 1 + 2), 0.5);
  EXPECT_TRUE(shown(area_path(0, 1) + "/hex-caret"));
  EXPECT_FALSE(shown(area_path(0, 0) + "/hex-selection[0]"));
  EXPECT_TRUE(shown(row_path(0) + "/hex-side[1]/hex-edit-outline"));
}

TEST_F(HexPairs, PressesPlaceOnlyOnAFocusedSideAndOtherwiseClickTheRow) {
  write(dir / "a/x.bin", counting(40));
  write(dir / "b/x.bin", counting(40, 0x80));
  start();
  open_pair(file("x.bin"));
  toolkit::Modifiers shift;
  shift.shift = true;

  // A single press on an unfocused side is a row click, and arms the content
  // drag until the button comes up.
  const toolkit::Point at = cell_point(1, 0, aligned_binary::hex_cell(4));
  // The button is held down here, because the armed drag exists only until the release.
  view->platform_window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
  view->settle();
  EXPECT_FALSE(r().editor.hex_focus);
  ASSERT_TRUE(stage().content_selection.focus);
  EXPECT_EQ(*stage().content_selection.focus, (view::selection::RowItem{pair, SideId{0}, {1, 1}}));
  ASSERT_TRUE(r().aligned_drag);
  EXPECT_EQ(r().aligned_drag->kind, AlignedDragKind::Content);
  view->platform_window().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
  view->settle();
  EXPECT_FALSE(r().aligned_drag);

  // Once focused, a press places the caret, in the column pressed, and arms its drag.
  press_byte(0, 0, 2, 2);
  // Character 5 of row 1 is byte 16 + 5 = 21. Pressing in the character column must also record
  // column 1, so the caret is drawn there.
  const toolkit::Point chars = cell_point(1, 0, aligned_binary::printable_cell(16) + 5);
  view->platform_window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, chars, {}, 1});
  view->settle();
  ASSERT_TRUE(r().editor.hex_focus);
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 21}));
  EXPECT_EQ(r().editor.hex_focus->column, 1);
  EXPECT_TRUE(r().editor.hex_focus->dragging);
  // Dragging with the button held extends to the byte under the pointer.
  view->platform_window().simulate_input(
      toolkit::MouseMoveEvent{cell_point(2, 0, aligned_binary::hex_cell(1)), toolkit::MouseButton::Left, {}});
  view->settle();
  // The press at 21 becomes the anchor, and byte 1 of row 2 is 32 + 1 = 33.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{21, 33}));
  view->platform_window().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, chars, {}, 1});
  view->settle();
  EXPECT_FALSE(r().editor.hex_focus->dragging);
  // Drops the anchor the drag left, so that the shifted press below has to set its own from the
  // head.
  r().editor.hex_focus->cursor = HexCursor{std::nullopt, 21};
  EXPECT_TRUE(stage().content_selection.items.empty()) << "the caret clears the row selection";

  // Shift extends on the focused side.
  press_byte(2, 0, 3, 1, shift);
  // Byte 3 of row 2 is 35, and the old head 21 becomes the anchor. A shifted press extends without
  // arming a drag.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{21, 35}));
  EXPECT_FALSE(r().editor.hex_focus->dragging);

  // Shift on the other side does not extend from this one: its own group only.
  press_byte(0, 1, 9, 2, shift);
  EXPECT_EQ(r().editor.hex_focus->focus.side, 1);
  // Had the shift extended across sides, the anchor would still be 21; the group of byte 9 on the
  // right side is 8–15.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{8, 15}));

  // A press between the bytes' rows, in the gutter, misses every byte: a row click.
  const toolkit::Bounds gutter = view->bounds_of(row_path(1) + "/hex-side[0]/hex-gutter");
  press({gutter.origin.x + 1, gutter.origin.y + 2}, 1);
  EXPECT_FALSE(r().editor.hex_focus);
  EXPECT_EQ(*stage().content_selection.focus, (view::selection::RowItem{pair, SideId{0}, {1, 1}}));
}

TEST_F(HexPairs, AShortLastRowClampsAPressToItsLastByte) {
  write(dir / "a/x.bin", counting(21));
  write(dir / "b/x.bin", counting(21, 0x80));
  start();
  open_pair(file("x.bin"));
  // Aims at cell 37, where byte 12 would be, on a row that holds the bytes 16 to 20.
  press_byte(1, 0, 12, 2);
  ASSERT_TRUE(r().editor.hex_focus);
  // Byte 12 of the row is past the 5 bytes there: byte 4 of it, 20 in all.
  EXPECT_EQ(r().editor.hex_focus->cursor.head, 20u);
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{16, 20}));
}

TEST_F(HexPairs, KeysWalkCopyAndEscapeBackToTheRow) {
  write(dir / "a/x.bin", counting(40));
  write(dir / "b/x.bin", counting(40, 0x80));
  start();
  open_pair(file("x.bin"));
  press_byte(1, 0, 1, 2);  // byte 17, its group 16–23
  r().state.activate_tab(tab);
  const auto key = [&](std::string_view k) { return r().hex_keystroke(*toolkit::Keystroke::parse(k)); };

  // The head is before the anchor, and the copy must still run upwards: bytes 17 to 20 are 11 to
  // 14 in hex.
  r().editor.hex_focus->cursor = HexCursor{20, 17};
  ASSERT_TRUE(key("ctrl-c"));
  EXPECT_EQ(copied(), "11 12 13 14");
  r().editor.hex_focus->cursor = HexCursor{std::nullopt, 10};
  ASSERT_TRUE(key("ctrl-c"));
  EXPECT_EQ(copied(), "0a") << "no anchor: the caret's byte";
  ASSERT_TRUE(key("shift-right"));
  ASSERT_TRUE(key("shift-right"));
  ASSERT_TRUE(key("shift-right"));
  // The first shifted move anchors at 10, and the next two keep that anchor while the head goes on
  // to 13.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{10, 13}));
  ASSERT_TRUE(key("ctrl-c"));
  EXPECT_EQ(copied(), "0a 0b 0c 0d");
  ASSERT_TRUE(key("ctrl-a"));
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, 39}));
  // The editor menu acts alike: copy and select all only.
  r().editor.hex_focus->cursor = HexCursor{std::nullopt, 11};
  // The numbers are the menu's entries as used here: 1 copies, 2 would paste and 3 selects all.
  r().editor_menu_action(1);
  EXPECT_EQ(copied(), "0b");
  r().editor_menu_action(2);  // paste: nothing
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 11}));
  r().editor_menu_action(3);
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, 39}));
  EXPECT_FALSE(key("x")) << "other keys are not the mode's";

  ASSERT_TRUE(key("down"));  // from 39, the last row: it stays
  ASSERT_TRUE(key("up"));
  // Down left the head at 39 and dropped the anchor; up then takes one row of 16 away, giving 23.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 23}));
  ASSERT_TRUE(key("escape"));
  EXPECT_FALSE(r().editor.hex_focus);
  ASSERT_TRUE(stage().content_selection.focus);
  // The caret was at byte 23, so leaving the mode selects the row that holds it, 23 / 16 = 1.
  EXPECT_EQ(*stage().content_selection.focus, (view::selection::RowItem{pair, SideId{0}, {1, 1}}));
  EXPECT_FALSE(key("escape")) << "out of the mode, the key is someone else's";
}

TEST_F(HexPairs, SelectedRowsCopyAsTextInOrderWithTheirOffsets) {
  write(dir / "a/x.bin", counting(120, 0x20));
  write(dir / "b/x.bin", counting(120, 0xa0));
  start();
  open_pair(file("x.bin"));
  view::selection::SelectionState<view::selection::RowItem> selection;
  // Unsorted rows, one past the end, and below them one of the other side, which must be left out.
  // The 120 bytes make eight rows, 0 to 7, the last with eight bytes.
  for (uint32_t row : {3u, 1u, 2u, 7u, 900u}) selection.items.insert({pair, SideId{0}, {row, row}});
  selection.items.insert({pair, SideId{1}, {5, 5}});
  const uint32_t count = stage().hex_view(pair)->rows;
  std::vector<uint32_t> rows = aligned_binary::selected_rows(selection, pair, SideId{0}, count);
  // Sorted so the comparison does not depend on the order in which the selection holds its items.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<uint32_t>{1, 2, 3, 7, 7})) << "row 900 clamps to the last row, 7";
  auto context = aligned_view::pair_render_context(*r().ready_compare(tab), pair);
  const std::string text = aligned_binary::hex_rows_text(16, context->rich->ops, context->contents, rows, 0);
  // The content menu's Copy Line of the same selection puts the same text on the clipboard.
  selection.focus = view::selection::RowItem{pair, SideId{0}, {3, 3}};
  // The menu action reads the stage's own selection, so the one built here has to be put there
  // first.
  stage().content_selection = selection;
  r().state.activate_tab(tab);
  r().content_menu_request = UiRoot::ContentMenuRequest{{10, 10}, 0, pair};
  r().content_menu_action("copy-lines");
  EXPECT_EQ(copied(), text);
  EXPECT_FALSE(r().content_menu_request);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // Five rows went in, but the doubled row 7 is written once.
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_TRUE(text.ends_with('\n'));
  EXPECT_EQ(lines[0].substr(0, 10), "00000010: ");
  EXPECT_EQ(lines[2].substr(0, 10), "00000030: ");
  // Offset 0x70 is byte 112, with the value 0x20 + 112 = 0x90. Eight bytes take 23 characters, so
  // 25 spaces fill the digits up to 48 before the two that separate the columns.
  EXPECT_EQ(lines[3], "00000070: 90 91 92 93 94 95 96 97" + std::string(25, ' ') + "  |" +
                          std::string(8, '.') + std::string(8, ' ') + "|");
  EXPECT_EQ(lines[0].substr(10), "30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |0123456789:;<=>?|");
}

TEST_F(HexPairs, EditAtARowPutsTheCaretOnItsFirstByteOrOnTheNearestEarlierRowWithBytes) {
  // 40 bytes against 80: the left side's bytes end in its third row.
  write(dir / "a/x.bin", counting(40));
  write(dir / "b/x.bin", counting(80, 0x80));
  start();
  open_pair(file("x.bin"));
  ASSERT_GE(stage().hex_view(pair)->rows, 5u);
  r().enter_edit_mode_at(tab, view::selection::RowItem{pair, SideId{0}, {1, 1}});
  ASSERT_TRUE(r().editor.hex_focus);
  // Row 1 starts at byte 16, and the caret has no anchor, so nothing more than that byte is
  // marked.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 16}));
  EXPECT_EQ(r().editor.hex_focus->focus.side, 0);
  r().enter_edit_mode_at(tab, view::selection::RowItem{pair, SideId{0}, {4, 4}});
  // The left side's last bytes are 32 to 39 in row 2, so the search goes back from row 4 to there
  // and takes the row's first byte.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 32})) << "row 4 holds no left byte";
  r().enter_edit_mode_at(tab, view::selection::RowItem{pair, SideId{1}, {900, 900}});
  // Row 900 falls back to the last row, which holds the right side's bytes 64 to 79.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 64})) << "past the end: the last row";
  EXPECT_EQ(r().editor.hex_focus->focus.side, 1);
}

TEST_F(HexPairs, ARightPressSelectsTheRowAndOpensTheContentMenuThere) {
  write(dir / "a/x.bin", counting(40));
  write(dir / "b/x.bin", counting(40, 0x80));
  start();
  open_pair(file("x.bin"));
  // Cell 4 is the second digit of byte 1, so this is a press on a byte; with the right button it
  // selects the row and places no caret.
  const toolkit::Point at = cell_point(2, 1, 4);
  // No release is sent: the request must already be there once the button is down.
  view->platform_window().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
  view->settle();
  ASSERT_TRUE(r().content_menu_request);
  EXPECT_EQ(r().content_menu_request->side, 1);
  EXPECT_EQ(r().content_menu_request->pair, pair);
  EXPECT_EQ(*stage().content_selection.focus, (view::selection::RowItem{pair, SideId{1}, {2, 2}}));
}

TEST_F(HexPairs, ACopyOfMoreThanSixteenMebibytesIsRefusedWithANotice) {
  const size_t mib16 = size_t{16} << 20;
  // One byte above the limit. The single byte changed below makes the files differ.
  std::string bytes(mib16 + 1, '\0');  // binary: compared as hex
  write(dir / "a/big.bin", bytes);
  bytes[5] = 'b';
  write(dir / "b/big.bin", bytes);
  start();
  open_pair(file("big.bin"));
  press_byte(0, 0, 1, 2);
  r().state.activate_tab(tab);
  ASSERT_TRUE(r().hex_keystroke(*toolkit::Keystroke::parse("ctrl-a")));
  // The head is the last byte's index, so a head of 16 MiB means 16 MiB + 1 bytes are selected.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, mib16}));
  const size_t notices = r().pending_notices.size();
  EXPECT_FALSE(r().hex_copy());
  ASSERT_EQ(r().pending_notices.size(), notices + 1);
  EXPECT_EQ(r().pending_notices.back().message, hex_edit::kCopyTooLarge);
  EXPECT_EQ(r().pending_notices.back().level, NoticeLevel::Warning);
  // The refusal must come before anything is written, so the clipboard still has no item.
  EXPECT_FALSE(platform.clipboard()) << "nothing was copied";
  // Exactly 16 MiB is still copied.
  r().editor.hex_focus->cursor = HexCursor{1, mib16};
  EXPECT_TRUE(r().hex_copy());
  // Two digits and a space for each byte, less the space after the last one: 3n − 1 characters.
  EXPECT_EQ(copied().size(), 3 * mib16 - 1);
}

TEST_F(HexPairs, FindMatchesBandTheirDigitsAndCharactersWhileFindIsOpen) {
  std::string left = counting(32);
  // The counted bytes stop at 31, below the letters, so these two places are the only matches on
  // the left, and the right side has none.
  left.replace(3, 3, "ABC");
  left.replace(20, 3, "ABC");
  write(dir / "a/x.bin", left);
  write(dir / "b/x.bin", counting(32, 0x80));
  start();
  open_pair(file("x.bin"));
  state().find_bar_open = true;
  draw();
  // The text is handed over between draws: the find bar is open by then, and the following frames
  // take up the query and draw its matches.
  r().pending_find_text = "ABC";
  draw();
  draw();
  ASSERT_EQ(stage().search.spec().query.text, "ABC");
  const Columns c{r().hex_metrics->digit_advance, 0};
  // Gives a band's edges relative to the text area, or nothing when it is not drawn, so that one
  // helper can check both cases.
  const auto band = [&](uint32_t row, uint64_t n) {
    const std::string path = fmt::format("{}/hex-match[{}]", area_path(row, 0), n);
    if (!shown(path)) return std::optional<std::pair<float, float>>();
    const toolkit::Bounds a = view->bounds_of(area_path(row, 0)), b = view->bounds_of(path);
    return std::optional(std::pair(b.origin.x - a.origin.x, b.origin.x + b.size.width - a.origin.x));
  };
  // Row 0 holds bytes 3–5: its digits and its characters.
  ASSERT_TRUE(band(0, 0));
  // Bytes 3 to 5 run from cell 9 to 15 + 2 = 17, and their characters from 54 to 57. A third band
  // would mean a second match on the row.
  EXPECT_NEAR(band(0, 0)->first, c.x(9), 0.5);
  EXPECT_NEAR(band(0, 0)->second, c.x(17), 0.5);
  EXPECT_NEAR(band(0, 1)->first, c.x(51 + 3), 0.5);
  EXPECT_NEAR(band(0, 1)->second, c.x(51 + 6), 0.5);
  EXPECT_FALSE(band(0, 2));
  // Row 1 holds bytes 20–22 (4–6 of the row); nothing on the right side.
  ASSERT_TRUE(band(1, 0));
  // Byte 20 is byte 4 of its row, and its digits start at cell 3 × 4 = 12.
  EXPECT_NEAR(band(1, 0)->first, c.x(12), 0.5);
  EXPECT_FALSE(shown(fmt::format("{}/hex-match[0]", area_path(0, 1))));
  // Find off: no bands.
  state().find_bar_open = false;
  draw();
  EXPECT_FALSE(band(0, 0));
}

TEST_F(HexPairs, TheMenusSelectAllTakesEveryByteOfTheFocusedSideAndAnEmptySideStaysAtZero) {
  write(dir / "a/x.bin", counting(40));
  write(dir / "b/x.bin", "");
  start();
  open_pair(file("x.bin"));
  press_byte(0, 0, 5, 2);
  ASSERT_TRUE(r().editor.hex_focus);
  std::vector<std::string> seams;
  // Collects what the menu commands trace, so the test can show that cut, paste, undo and redo
  // reached nothing behind the hex side.
  r().seam_trace = [&](std::string s) { seams.push_back(std::move(s)); };
  const auto menu = [&](const char* row) {
    // The command is only queued here; the frame that follows carries it out.
    r().queued_menu_command = QueuedMenuCommand{row, 0};
    frame(r());
  };
  menu("menu.editor.select_all");
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, 39}));
  // The other rows but copy do nothing to a hex side.
  for (const char* row : {"menu.editor.cut", "menu.editor.paste", "menu.editor.undo", "menu.editor.redo"}) {
    menu(row);
    EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, 39})) << row;
  }
  EXPECT_TRUE(seams.empty());
  menu("menu.editor.copy");
  // Forty bytes give 3 × 40 − 1 = 119 characters.
  EXPECT_EQ(copied().size(), 3u * 40 - 1) << "forty bytes as hex";

  // An empty side keeps its caret at 0.
  r().editor.hex_focus->focus = focus_of(0);
  // An empty side has no byte to press, so the focus is moved there by hand, with the file changed
  // along with the side.
  r().editor.hex_focus->focus.side = 1;
  r().editor.hex_focus->focus.file = *r().ready_compare(tab)->session->file_align(pair).sides[1];
  r().editor.hex_focus->cursor = HexCursor{std::nullopt, 0};
  menu("menu.editor.select_all");
  // There is no last byte to select up to; taking the length less one would wrap instead of
  // staying at 0.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, 0}));
}

TEST_F(HexPairs, TheHexCaretAndTheTextEditorEndEachOther) {
  write(dir / "a/x.bin", counting(40));
  write(dir / "b/x.bin", counting(40, 0x80));
  write(dir / "a/t.txt", "alpha\n");
  write(dir / "b/t.txt", "beta\n");
  start();
  const FileAlignId text = file("t.txt");
  open_pair(file("x.bin"));
  r().state.activate_tab(tab);
  press_byte(0, 0, 5, 2);
  ASSERT_TRUE(r().editor.hex_focus);
  draw();
  ASSERT_TRUE(shown(area_path(0, 0) + "/hex-caret"));

  // The text editor takes the focus: the caret and its frame leave the rows,
  // and the hex keys no longer move anything.
  const EditorFocus on_text{tab, 1, *r().ready_compare(tab)->session->file_align(text).sides[1]};
  // Placing the text cursor has to end the hex caret by itself, or both would claim the next key.
  r().editor_place_cursor(on_text, {0, 2}, false);
  EXPECT_FALSE(r().editor.hex_focus);
  draw();
  EXPECT_FALSE(shown(area_path(0, 0) + "/hex-caret"));
  EXPECT_FALSE(shown(row_path(0) + "/hex-side[0]/hex-edit-outline"));
  // The refused key shows that the mode is over, not merely that its caret is no longer drawn.
  EXPECT_FALSE(r().hex_keystroke(toolkit::Keystroke{{}, "right"}));

  // A double press on a byte takes it back and ends the text focus.
  press_byte(1, 1, 3, 2);
  ASSERT_TRUE(r().editor.hex_focus);
  // Byte 3 of row 1 is 19, in the group 16–23. The left key then moves from the head, 23, to 22
  // and drops the anchor.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{16, 23}));
  EXPECT_FALSE(r().editor.text_focus);
  EXPECT_TRUE(r().hex_keystroke(toolkit::Keystroke{{}, "left"}));
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 22}));
}

// ---------------------------------------------------------------------------
// An explorer's inline file shown as hex rows, as the panel hands it out

class HexInline : public ShellTest {
 protected:
  // Builds a tab with two empty panels and stands in for the explorer by answering its hooks, so
  // the caret is tested without real files. The right panel shows one 13-byte file at 8 bytes a
  // row, below one other row.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open());
    const app::QuibraURI blank{app::QuibraURI::Start{}};
    tab = r().state.add_tab(blank, app::SessionContext::from_uri(blank));
    r().state.activate_tab(tab);
    r().explorer_tabs[tab].panels = {ExplorerPanel{}, ExplorerPanel{}};
    // Four rows of viewport in the right panel.
    r().explorer_tabs[tab].panels[1]->viewport_height = 4 * r().content_row_height();
    file = EditorFocus{tab, 1, core::model::FileId{3}};
    bytes = counting(13);
    // Builds the content anew from the fixture's bytes whenever it is asked, so a test can change
    // or empty the file while the caret is in it. Any other focus, the other panel included, gets
    // no file.
    r().explorer_entries.inline_hex = [this](const EditorFocus& f) -> std::optional<hex_edit::LeafHexFile> {
      if (f != file) return std::nullopt;
      return hex_edit::LeafHexFile{core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
                                       core::content::ContentBytes::buffer(bytes), std::nullopt)),
                                   8, 1};
    };
    // These two hooks only record their calls, so a test can check which panel row was focused or
    // revealed.
    r().explorer_entries.focus_row = [this](const EditorFocus& f, uint32_t row) { focused.emplace_back(f, row); };
    r().explorer_entries.reveal_row = [this](const EditorFocus& f, uint32_t row) { revealed.emplace_back(f, row); };
  }
  void TearDown() override {
    // The root holds hooks that capture this fixture, so it is destroyed before the base class is
    // torn down.
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  bool key(std::string_view k) { return r().hex_keystroke(*toolkit::Keystroke::parse(k)); }
  std::string copied() {
    auto item = platform.clipboard();
    return item ? item->text : std::string("<nothing>");
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
  EditorFocus file;
  std::string bytes;
  std::vector<std::pair<EditorFocus, uint32_t>> focused, revealed;
};

TEST_F(HexInline, PressesCountFromBelowTheRowsAboveAndClampOnTheShortLastRow) {
  // One row above the hex rows, then bytes 0–7 and 8–12.
  using hex_edit::LeafHit;
  // Row 0 is the one above, so row 1 holds bytes 0–7 and row 2 bytes 8–12. Byte 6 of row 2 would
  // be 14 and becomes 12. With 8 bytes a row the characters start at column 26, so column 28 is
  // the third one, byte 8 + 2 = 10.
  struct Case {
    const char* what;
    uint32_t row;
    uint64_t column;
    LeafHit want;
  } cases[] = {
      {"the row above", 0, 4, {4, 2}},
      {"byte 3's digits", 1, aligned_binary::hex_cell(3), {3, 0}},
      {"byte 6 of the short row", 2, aligned_binary::hex_cell(6), {12, 0}},
      {"the short row's third character", 2, 25 + 1 + 2, {10, 1}},
      {"below the last row", 3, 4, {4, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(r().leaf_hex_byte_at(file, c.row, c.column), c.want) << c.what;
  // No hex file is known for panel 0, so the column comes back unchanged with 2, as for a row that
  // holds no bytes.
  EXPECT_EQ(r().leaf_hex_byte_at(EditorFocus{tab, 0, file.file}, 1, 4), (LeafHit{4, 2})) << "the other panel";
}

TEST_F(HexInline, TheCaretWalksCopiesRevealsItsRowAndLeavesToIt) {
  r().hex_place_caret(file, 10, 0, false);
  ASSERT_TRUE(r().editor.hex_focus);
  // Placing the caret arms its drag straight away, as a real press would; no release follows in
  // this test.
  EXPECT_TRUE(r().editor.hex_focus->dragging);
  r().hex_select_group();
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{8, 12})) << "the group stops at the end of the file";
  ASSERT_TRUE(key("ctrl-c"));
  EXPECT_EQ(copied(), "08 09 0a 0b 0c");

  ASSERT_TRUE(key("up"));
  // The head stood at 12 after the group was selected, so up goes back 8 bytes to 4.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{std::nullopt, 4}));
  ASSERT_FALSE(revealed.empty());
  // Byte 4 is in hex row 0, and the one row above it makes this the panel's row 1.
  EXPECT_EQ(revealed.back(), std::pair(file, 1u)) << "the rows above count";
  ASSERT_TRUE(key("shift-pagedown"));
  // Four rows down from 4 would be byte 36, so the head stops at 12, while the old head 4 becomes
  // the anchor.
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{4, 12})) << "a page of four rows ends on the last";
  EXPECT_EQ(revealed.back(), std::pair(file, 2u));
  ASSERT_TRUE(key("ctrl-a"));
  EXPECT_EQ(r().editor.hex_focus->cursor, (HexCursor{0, 12}));
  EXPECT_FALSE(key("x"));

  r().editor.hex_focus->cursor = HexCursor{std::nullopt, 5};
  ASSERT_TRUE(key("escape"));
  EXPECT_FALSE(r().editor.hex_focus);
  // Byte 5 is in hex row 0, so leaving focuses panel row 1, and just once.
  EXPECT_EQ(focused, (std::vector{std::pair(file, 1u)}));
  EXPECT_EQ(revealed.back(), std::pair(file, 1u));
  EXPECT_FALSE(key("escape"));
}

TEST_F(HexInline, AnEmptyOrVanishedFileEndsTheMode) {
  r().hex_place_caret(file, 2, 0, false);
  ASSERT_TRUE(r().editor.hex_focus);
  bytes.clear();
  // The file is still known but has no bytes left. The key ends the mode and reports itself
  // unused, so another handler may take it.
  EXPECT_FALSE(key("right")) << "an empty side hands the key on";
  EXPECT_FALSE(r().editor.hex_focus);

  bytes = counting(13);
  r().hex_place_caret(file, 2, 0, false);
  ASSERT_TRUE(r().editor.hex_focus);
  r().explorer_entries.inline_hex = {};
  // With no hook there is no file at all. The mode ends here too, but this time the key counts as
  // used.
  EXPECT_TRUE(key("right"));
  EXPECT_FALSE(r().editor.hex_focus);
  r().hex_place_caret(file, 2, 0, false);
  EXPECT_FALSE(r().editor.hex_focus) << "nothing to place it on";
}

}  // namespace
}  // namespace quibra::ui
