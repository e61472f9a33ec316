// Files opened inline in an explorer panel, over the real explorer
// coordinator on temporary folders: what the block and its rows show, the
// presses that stay inside it, opening and closing, the frame's sync with
// the coordinator and the find, and binary files as hex rows or pictures.
#include <gmock/gmock.h>
#include <fmt/format.h>

#include "toolkit/theme/theme_registry.h"
#include "ui/compare_view/image_fixtures.h"
#include "ui/explorer/binary.h"
#include "ui/explorer/content_block.h"
#include "ui/explorer/explorer_testing.h"
#include "view/hex_cursor.h"
#include "view/solo_binary.h"

namespace quibra::ui::testing {
namespace {

using core::line_format::LineFormat;
using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;
using view::wrap_map::WrapWidth;

// Checks both functions on the same rows, because they answer one question between them: no row
// expects a format together with spans. With a language read, the highlight result decides: spans
// mean spans and no format, complete without spans means Lexical, and a missing or incomplete
// result means neither for now.
TEST(InlineLineFormat, OneTableOverTheReadingAndTheHighlightResult) {
  // A default result counts as complete and without spans, which is the case that falls back to
  // Lexical. One default-constructed span is enough for with_spans, since the functions are asked
  // whether there are spans and not what they hold.
  core::highlight::FileHighlights complete_empty, with_spans, incomplete;
  with_spans.spans.push_back({});
  incomplete.incomplete = true;
  const auto language = core::highlight::Language::of_file_name("a.cpp");
  ASSERT_TRUE(language);
  FileAnalysis plain;
  plain.treat_as = TreatAs{TreatAs::kPlainText, 0};
  FileAnalysis chosen_language;
  chosen_language.treat_as = TreatAs{TreatAs::kLanguage, 0};
  FileAnalysis chosen_format;
  // For a chosen line format the second field of TreatAs carries the format's own value, so Log
  // has to come back out of the number stored here.
  chosen_format.treat_as = TreatAs{TreatAs::kLineFormat, uint8_t(LineFormat::Log)};
  FileAnalysis detected_format;
  // Both a format and a language are set, so the row built on this reading shows which wins: Patch
  // is expected, not the Lexical that the language alone would give with the same empty result.
  detected_format.line_format = LineFormat(LineFormat::Patch);
  detected_format.language = language;
  FileAnalysis detected_language;
  detected_language.language = language;
  const FileAnalysis nothing;
  struct Case {
    const char* what;
    const FileAnalysis* reading;
    const core::highlight::FileHighlights* highlights;
    std::optional<LineFormat> want;
    bool spans;
  } cases[] = {
      {"no reading", nullptr, &complete_empty, std::nullopt, false},
      {"plain text", &plain, &with_spans, std::nullopt, false},
      {"a language, complete without spans", &chosen_language, &complete_empty, LineFormat::Lexical, false},
      {"a language with spans", &chosen_language, &with_spans, std::nullopt, true},
      {"a language, not yet highlighted", &chosen_language, nullptr, std::nullopt, false},
      {"a chosen line format", &chosen_format, &with_spans, LineFormat::Log, false},
      {"automatic, a format detected", &detected_format, &complete_empty, LineFormat::Patch, false},
      {"automatic, a language detected, no spans", &detected_language, &complete_empty, LineFormat::Lexical, false},
      {"automatic, a language detected, incomplete", &detected_language, &incomplete, std::nullopt, false},
      {"automatic, a language with spans", &detected_language, &with_spans, std::nullopt, true},
      {"automatic, nothing detected", &nothing, &complete_empty, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = explorer_view::inline_line_format(c.reading, c.highlights);
    EXPECT_EQ(got.has_value(), c.want.has_value());
    // The values are compared only when both sides have one. A mismatch is already reported by the
    // line above, and reading an empty optional here would be undefined.
    if (got && c.want) EXPECT_EQ(got->value(), c.want->value());
    EXPECT_EQ(explorer_view::inline_syntax_spans(c.reading, c.highlights), c.spans);
  }
}

// The gutter is 30 in each case, so a panel of 73 leaves 73 - 30 - 2 = 41, just over the floor. A
// panel of 50 leaves 18 and one of 10 leaves -22, and both are raised to 40. An unmeasured panel
// gives no wrap at all rather than the floor.
TEST(InlineWrapWidth, WrapsInsideThePanelButNeverUnderFortyPixels) {
  struct Case {
    const char* what;
    bool soft;
    std::optional<float> panel;
    WrapWidth want;
  } cases[] = {
      {"soft wrap off", false, 600.0f, WrapWidth::no_wrap()},
      {"not yet measured", true, std::nullopt, WrapWidth::no_wrap()},
      {"a wide panel", true, 600.0f, WrapWidth::wrap(600 - 30 - 2)},
      {"just above the floor", true, 73.0f, WrapWidth::wrap(41)},
      {"a narrow panel", true, 50.0f, WrapWidth::wrap(40)},
      {"narrower than the gutter", true, 10.0f, WrapWidth::wrap(40)},
  };
  for (const Case& c : cases) EXPECT_EQ(explorer_view::inline_wrap_width(c.soft, c.panel, 30), c.want) << c.what;
}

// A row costs 2 columns plus 33 for each group of eight: 24 for the hex digits and their spaces,
// one for the gap and 8 for the characters. One group needs 35 columns and three need 101, so 100
// columns still give 16 bytes. Without soft wrap or a measured width the count is 16, and with too
// little room it stays at 8.
TEST(InlineHexSizing, RowsHoldWholeGroupsOfEightAndNeverFewer) {
  GutterMetrics gutter;
  gutter.digit_advance = 8;
  gutter.edge_pad = 6;
  gutter.fold_pad = 20;
  // The gutter for 8 offset digits is 64 for the digits plus the pads of 6 and 20, 90 in all. The
  // widths in the table are built on it, with 3 more pixels before the columns start.
  const float g = explorer_binary::hex_gutter_width(gutter, 8);
  ASSERT_EQ(g, 8 * 8 + 6 + 20);
  struct Case {
    const char* what;
    bool soft;
    std::optional<float> width;
    float char_width;
    uint32_t want;
  } cases[] = {
      {"no soft wrap", false, 2000.0f, 8, 16},
      {"not measured", true, std::nullopt, 8, 16},
      {"fewer than 35 columns", true, g + 3 + 34 * 8, 8, 8},
      {"no room at all", true, 10.0f, 8, 8},
      {"two groups and a column short of three", true, g + 3 + (2 + 3 * 33 - 1) * 8, 8, 16},
      {"three groups exactly", true, g + 3 + (2 + 3 * 33) * 8, 8, 24},
  };
  for (const Case& c : cases) {
    const explorer_binary::BinaryLayout layout{c.width, &gutter, c.char_width, 20, c.soft};
    EXPECT_EQ(explorer_binary::hex_bytes_per_row(layout, g), c.want) << c.what;
  }
  // A zero character width counts as the smallest one: many groups, no
  // division by zero.
  const uint32_t wide = explorer_binary::hex_bytes_per_row({500.0f, &gutter, 0, 20, true}, g);
  // About 407 pixels remain beside the gutter. More than 1000 bytes means at least 126 groups, or
  // 4160 columns, so the width used in place of zero has to be under a tenth of a pixel.
  EXPECT_GT(wide, 1000u);
  EXPECT_EQ(wide % 8, 0u);
  EXPECT_GT(explorer_binary::hex_row_width(8, 0), 0.0f);
}

TEST(LeafMenuRows, TheEditFormNeedsASelectionToCutOrCopyAndUnsavedEditsToDiscard) {
  // Folds a row's id, enabled state and destructive mark into one string, so that a single
  // ElementsAre checks all three together with the order of the rows.
  const auto ids = [](const std::vector<aligned_view::MenuRowSpec>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id + (r.enabled ? "" : " (off)") + (r.destructive ? " !" : ""));
    return out;
  };
  using ::testing::ElementsAre;
  EXPECT_THAT(ids(explorer_view::leaf_menu_rows(true, false, false)),
              ElementsAre("cut (off)", "copy (off)", "paste", "select-all", "undo", "redo", "save"));
  EXPECT_THAT(ids(explorer_view::leaf_menu_rows(true, true, true)),
              ElementsAre("cut", "copy", "paste", "select-all", "undo", "redo", "save", "discard !"));
  // Unsaved is true here as well, to show that the view form ignores it and gets no discard row.
  EXPECT_THAT(ids(explorer_view::leaf_menu_rows(false, true, true)), ElementsAre("copy", "select-all"));
  EXPECT_EQ(explorer_view::leaf_menu_rows(true, true, true).back().label, "Discard Changes\u2026");
}

// Fixture for files opened inline in the left panel. A test lists a folder with open_folder, opens
// files with open_inline and then either calls build_rows to update the model or frame to draw.
// Element bounds come from the last drawn frame, so a test draws again before it reads new
// positions for a press.
class InlineFiles : public ExplorerShellTest {
 protected:
  // Waits for the listing before it builds the rows, since ids can be looked up by name only once
  // the files are listed. Callers wrap it in ASSERT_NO_FATAL_FAILURE because a failed ASSERT
  // returns from this helper alone and the test would run on.
  void open_folder(const std::vector<std::pair<std::string, std::string>>& files, const std::string& settings = "{}") {
    fs::create_directories(dir / "left");
    for (const auto& [name, bytes] : files) write(dir / "left" / name, bytes);
    open_explorer(dir / "left", std::nullopt, settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    build_rows();
  }
  void frame() { ShellTest::frame(r()); }
  // Looks the id up anew on each call instead of keeping it, because a later listing may give the
  // same file another id.
  core::model::FileId id(const std::string& rel) { return file_named(0, rel); }
  // A file has its view in one of two places, as text or as binary, and the helpers that wait for
  // a view must accept either.
  bool has_view(core::model::FileId f) { return model().content_view(f) || model().binary_view(f); }
  // Opened as the row's chevron opens it, until the coordinator's content
  // has its view.
  void open_inline(const std::string& rel) {
    const core::model::FileId f = id(rel);
    r().explorer_toggle_content(tab, 0, f.index());
    // The toggle marks the file open at once, while its view comes later from the coordinator, so
    // the mark is asserted and the view is waited for. Calling this on a file that is already open
    // would close it and fail here.
    ASSERT_TRUE(model().content_open(f));
    ASSERT_TRUE(run_until([&] { return has_view(f); })) << rel;
  }
  // Searches the rows of the panel's current window, so the result is empty both for a closed file
  // and for one whose content is not among those rows.
  std::optional<explorer_view::ContentFacts> facts_of(const std::string& rel) {
    const core::model::FileId f = id(rel);
    for (const explorer_view::RowFacts& row : panel_window().rows)
      if (row.content && row.content->file == f.index()) return row.content;
    return std::nullopt;
  }
  EditorFocus key(const std::string& rel) { return EditorFocus{tab, 0, id(rel)}; }
  toolkit::TestWindow& pw() { return platform_window(r()); }
  // Sends move, down and up at one point, as a real pointer would, then lets the queued work
  // finish. It draws no frame: a test that needs the new layout calls frame() itself. The click
  // count goes into both button events, so a double click is one call with 2.
  void press(toolkit::Point at, toolkit::MouseButton button = toolkit::MouseButton::Left, int clicks = 1) {
    pw().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw().simulate_input(toolkit::MouseDownEvent{button, at, {}, clicks});
    pw().simulate_input(toolkit::MouseUpEvent{button, at, {}, clicks});
    platform.run_until_idle();
  }
  // The middle of the first hex digit of byte `i` of a hex row, in window
  // coordinates.
  float hex_byte_x(uint32_t i) {
    const ContentMetrics m = r().content_metrics(r().window());
    const float cw = m.measure->x_for_index("0", 1);
    // Reads the left panel's measured bounds, which must already be set: the optional is
    // dereferenced without a check.
    const float left = ex().panels[0]->body_bounds->origin.x;
    // Each byte takes three columns, each full group before it adds one, and the half column lands
    // in the middle of the digit. Byte 10 is at 30 + 1 + 0.5 = 31.5 columns. The division by 8
    // must stay an integer one. The gutter is taken for 8 offset digits, so the result fits files
    // under 4 GiB.
    return left + explorer_binary::hex_gutter_width(m.gutter, 8) + 2 + (3.0f * i + float(i / 8) + 0.5f) * cw;
  }
  // Each line ends in a newline, the last one too, so a text of n lines also ends in one.
  static std::string lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }
};

// The nine-line file ends in a newline. Were the empty end after it counted as a line, the count
// would be ten and the gutter two digits wide, so the expected single digit also fixes how lines
// are counted.
TEST_F(InlineFiles, TheGutterHasADigitPerDecimalPlaceOfTheLineCount) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"nine.txt", lines(9)}, {"ten.txt", lines(10)}, {"empty.txt", ""}}));
  for (const auto& [name, digits] : std::vector<std::pair<std::string, uint64_t>>{
           {"nine.txt", 1}, {"ten.txt", 2}, {"empty.txt", 1}}) {
    ASSERT_NO_FATAL_FAILURE(open_inline(name));
    const auto facts = facts_of(name);
    ASSERT_TRUE(facts) << name;
    EXPECT_EQ(facts->gutter_digits, digits) << name;
    EXPECT_GE(facts->total_rows, 1u) << name << ": an empty file still has its one line";
  }
}

TEST_F(InlineFiles, AnOpenedFileShowsItsBlockAndRowsUnderItsRowAndClosesAgain) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha\nbeta\ngamma\n"}, {"b.txt", "b\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  frame();
  const auto blocks = dumped_with("explorer-content[");
  ASSERT_EQ(blocks.size(), 1u);
  const auto rows = dumped_with("explorer-content-row[");
  // At least three rather than exactly three, because the text ends in a newline and the view may
  // show a tail row after its last line.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "explorer-content-row[0]");
  // The content row's path runs through a file row, so the block is laid out inside the row of its
  // file and not beside it.
  EXPECT_THAT(rows[0].path, ::testing::HasSubstr("explorer-row["));
  EXPECT_LT(rows[0].bounds.origin.y, rows[1].bounds.origin.y);
  EXPECT_TRUE(painted(r(), "alpha"));
  EXPECT_TRUE(painted(r(), "gamma"));

  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  frame();
  EXPECT_FALSE(model().content_open(id("a.txt")));
  EXPECT_TRUE(dumped_with("explorer-content[").empty());
  // The open mark and the drawn block are gone by the next frame, but the coordinator drops the
  // content in its own time, so this last step has to be waited for.
  EXPECT_TRUE(run_until([&] { return inline_content(0, id("a.txt")) == nullptr; }))
      << "the coordinator forgets the closed file";
}

TEST_F(InlineFiles, ANarrowPanelWithSoftWrapWrapsAtFortyPixels) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"long.txt", std::string(400, 'w') + "\n"}}));
  ex().soft_wrap = true;
  ASSERT_NO_FATAL_FAILURE(open_inline("long.txt"));
  // The size is written by hand into both places that hold it, and build_rows follows without a
  // drawn frame. A panel of 30 less the gutter and 2 is well below the floor, so the wrap width
  // must come out as 40.
  ExplorerPanel& p = *ex().panels[0];
  p.body_bounds = toolkit::Bounds{{0, 0}, {30, 400}};
  *p.body_cell = p.body_bounds;
  build_rows();
  const view::solo_view::SoloView* v = model().content_view(id("long.txt"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->width, WrapWidth::wrap(40));
  EXPECT_GT(v->row_count(), 2u);
  ex().soft_wrap = false;
  build_rows();
  // The view is fetched from the model again after build_rows instead of using the earlier
  // pointer, which need not outlive the rebuild.
  EXPECT_EQ(model().content_view(id("long.txt"))->width, WrapWidth::no_wrap());
  // A tail row, where the view has one, is taken off the count, which leaves the single unwrapped
  // row of the 400-character line.
  EXPECT_EQ(model().content_view(id("long.txt"))->row_count() - (v->tail ? 1 : 0), 1u);
}

TEST_F(InlineFiles, ClosingTheEditedFileResetsTheEditorAndClosingAnotherLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha beta\n"}, {"b.txt", "bee\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline("b.txt"));
  // Column 6 is the start of "beta". Any place other than the origin would do: it lets the checks
  // tell a cursor that was kept from one that was reset to {0, 0}.
  r().editor_place_cursor(key("a.txt"), {0, 6}, false);
  ASSERT_EQ(r().editor.text_focus, key("a.txt"));
  r().explorer_toggle_content(tab, 0, id("b.txt").index());
  EXPECT_EQ(r().editor.text_focus, key("a.txt"));
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{0, 6}));
  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  EXPECT_FALSE(r().editor.text_focus);
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{0, 0}));
  EXPECT_FALSE(r().editor.menu_open);
}

TEST_F(InlineFiles, TypedKeysEditTheFileThroughTheExplorerAndUndoTakesThemBack) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha beta\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  const core::model::FileId f = id("a.txt");
  r().editor_place_cursor(key("a.txt"), {0, 0}, false);
  // Selects "alpha", so the first key replaces the word and the next two are inserted after it.
  // That gives "xyz beta" with the cursor at column 3.
  r().editor_select_word(key("a.txt"), {0, 0});
  for (const char* c : {"x", "y", "z"}) {
    r().editor_type_text(c);
    // Each key waits until its edit has been published, so the text read below is the
    // coordinator's and holds all three letters.
    ASSERT_TRUE(run_until([&] { return !r().editor_awaiting_publish(key("a.txt")); }));
  }
  // Fetches the content on every call, because an edit is seen through newly published content and
  // a pointer kept from before could show the old text.
  const auto text = [&] { return inline_content(0, f)->line_text(0); };
  EXPECT_EQ(text(), "xyz beta");
  EXPECT_TRUE(inline_content(0, f)->dirty);
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{0, 3}));
  r().send_history(key("a.txt"), false);
  // Asks only that the text has changed. Whether one undo takes back one letter or all three is
  // left open here.
  ASSERT_TRUE(run_until([&] { return text() != "xyz beta"; }));
}

TEST_F(InlineFiles, AFileOpenedWhileTheCoordinatorHasStoppedStaysOpenAndEmpty) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha\n"}}));
  // A coordinator whose commands go nowhere: it has ended.
  {
    // The receiving end lives only inside this block. It is destroyed at the closing brace, and
    // from then on the sender kept by the handle has nobody to deliver to.
    auto [tx, rx] = base::bounded<core::coordinator::explorer::ExplorerCmd>(
        core::coordinator::explorer::kCommandQueueCapacity);
    // The slot is filled from the old coordinator's snapshot before that coordinator is replaced,
    // so the folder stays listed and the file can still be found. The default-constructed thread
    // passed below runs nothing.
    auto slot = std::make_shared<core::coordinator::explorer::SnapshotSlot>(ex().coordinator->snapshot());
    ex().coordinator = std::make_shared<core::coordinator::explorer::ExplorerHandle>(std::move(tx), std::move(slot),
                                                                                     std::thread());
  }
  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  frame();
  // Opening is recorded in the model without an answer from the coordinator. With no content there
  // is no view, and with no view the frame draws no block, but the file is not closed again.
  EXPECT_TRUE(model().content_open(id("a.txt")));
  EXPECT_FALSE(has_view(id("a.txt")));
  EXPECT_TRUE(dumped_with("explorer-content[").empty());
}

TEST_F(InlineFiles, PressesInsideTheBlockGoToTheFileAndNeverToItsRow) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha beta gamma\nsecond\n"}, {"b.txt", "b\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  frame();
  // Kept to compare after the presses: if one of them reached the file's row behind the block, the
  // selection could change.
  const auto selected_before = model().selection;
  auto rows = dumped_with("explorer-content-row[");
  ASSERT_GE(rows.size(), 2u);
  // A single press on a viewed line focuses that row, not the file's row.
  const toolkit::Bounds second = rows[1].bounds;
  press({second.origin.x + 200, second.origin.y + second.size.height / 2});
  ASSERT_TRUE(model().content_focus);
  EXPECT_EQ(model().content_focus->line, 1u);
  EXPECT_EQ(model().selection, selected_before);
  EXPECT_FALSE(r().editor.text_focus);

  // While editing, a press in the gutter puts the caret at the line's start.
  r().editor_place_cursor(key("a.txt"), {0, 10}, false);
  // The caret was just put at column 10, so that a move to column 0 shows. The frame is drawn and
  // the rows are read again because the press needs current bounds.
  frame();
  rows = dumped_with("explorer-content-row[");
  // Two pixels from the row's left edge is inside the gutter, while the presses at 200 pixels land
  // in the text area.
  press({rows[0].bounds.origin.x + 2, rows[0].bounds.origin.y + rows[0].bounds.size.height / 2});
  EXPECT_EQ(r().editor.text_focus, key("a.txt"));
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{0, 0}));

  // A right press opens the editor's menu in the edited file…
  frame();
  rows = dumped_with("explorer-content-row[");
  press({rows[0].bounds.origin.x + 200, rows[0].bounds.origin.y + 4}, toolkit::MouseButton::Right);
  EXPECT_TRUE(r().editor.menu_open);
  EXPECT_FALSE(r().explorer_content_menu);
  // …and the content menu in a file only viewed.
  r().leave_edit_mode();
  r().editor.menu_open = false;
  // The editor's menu flag was cleared by hand above, so the check after the next press shows that
  // this press did not open that menu again.
  frame();
  rows = dumped_with("explorer-content-row[");
  press({rows[1].bounds.origin.x + 200, rows[1].bounds.origin.y + 4}, toolkit::MouseButton::Right);
  ASSERT_TRUE(r().explorer_content_menu);
  EXPECT_EQ(r().explorer_content_menu->target, key("a.txt"));
  EXPECT_FALSE(r().editor.menu_open);
  EXPECT_EQ(model().selection, selected_before);
}

// Row 0 holds "short", and the rows from 1 to `last` hold the one long line. The cursor is on row
// 2 only, yet all rows of its line must be marked, with the top edge on row 1 alone and the bottom
// edge on `last` alone.
TEST_F(InlineFiles, AWrappedCursorLineRingsAllItsRowsFromItsFirstToItsLast) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"w.txt", "short\n" + std::string(300, 'x') + "\nafter\n"}}));
  ex().soft_wrap = true;
  ASSERT_NO_FATAL_FAILURE(open_inline("w.txt"));
  ExplorerPanel& p = *ex().panels[0];
  p.body_bounds = toolkit::Bounds{{0, 0}, {300, 600}};
  build_rows();
  const view::solo_view::SoloView* v = model().content_view(id("w.txt"));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->row_line(1), 1u);
  ASSERT_EQ(v->row_line(2), 1u) << "the long line wraps";
  uint32_t last = 2;
  while (v->row_line(last + 1) == 1u) ++last;
  // The cursor on the long line's second display row.
  ASSERT_TRUE(model().set_content_focus(id("w.txt"), 2, false));
  // The focus was set by display row. Given the view, CursorRows can go from that row to its line
  // and mark the rows that share it.
  const explorer_view::CursorRows rows(v, model().content_focus, id("w.txt"));
  EXPECT_FALSE(rows.contains(0));
  for (uint32_t r = 1; r <= last; ++r) {
    EXPECT_TRUE(rows.contains(r)) << r;
    EXPECT_EQ(rows.top_edge(r), r == 1) << r;
    EXPECT_EQ(rows.bottom_edge(r, v->row_count()), r == last) << r;
  }
  EXPECT_FALSE(rows.contains(last + 1));
  // The file's last display row always closes the ring.
  ASSERT_TRUE(model().set_content_focus(id("w.txt"), v->row_count() - 1, false));
  const explorer_view::CursorRows end(v, model().content_focus, id("w.txt"));
  // The row after the last one does not exist, so bottom_edge answers from the total alone and
  // does not ask contains about it.
  EXPECT_TRUE(end.bottom_edge(v->row_count() - 1, v->row_count()));

  // While editing, a press in the gutter of the long line's second row puts
  // the caret at that row's first column, not the line's.
  r().editor_place_cursor(key("w.txt"), {0, 0}, false);
  frame();
  // The column in the file's line at which its second display row begins. It is above 0 because
  // the first display row already took some of the characters, and the gutter press below must
  // land exactly there.
  const uint32_t start = v->display_to_buffer(2, 0, view::layer::Bias::Left).column;
  ASSERT_GT(start, 0u);
  // If no such row were drawn, the loop would press nothing, the caret would stay at {0, 0} and
  // the check after it would fail, so an empty result does not pass unnoticed.
  for (const DumpedElement& e : dumped_with("explorer-content-row[2]"))
    press({p.body_bounds->origin.x + 2, e.bounds.origin.y + e.bounds.size.height / 2});
  EXPECT_EQ(r().editor.cursor(), (view::text_cursor::Point{1, start}));
  // A focus on another file marks nothing here.
  const std::optional<view::explorer::ContentFocus> elsewhere =
      view::explorer::ContentFocus{core::model::FileId{id("w.txt").index() + 1}, 2, 2};
  // The focus names the same row and line numbers under another file's id, so the file comparison
  // alone keeps row 2 unmarked.
  EXPECT_FALSE(explorer_view::CursorRows(v, elsewhere, id("w.txt")).contains(2));
}

TEST_F(InlineFiles, ClosingAFileWhileTheFindIsActiveDropsItsHitsInTheSameFrame) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "needle one\nneedle two\n"}, {"b.txt", "needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline("b.txt"));
  ex().find_bar_open = true;
  view::search::SearchSpec spec;
  spec.query.text = "needle";
  ex().search.set_spec(spec);
  build_rows();
  // The search keeps its entries by side and file id. The pairs are built while both files are
  // open, so that the same keys can be asked for again after the close.
  const view::search::ListedFile a{0, id("a.txt")}, b{0, id("b.txt")};
  ASSERT_TRUE(ex().search.entry(a));
  ASSERT_TRUE(ex().search.entry(b));
  EXPECT_EQ(ex().search.total_hits(), 3u);
  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  // One build_rows is the only step between the close and the checks. The hits must fall from 3 to
  // the 1 of b.txt in that same pass, with no wait for the coordinator.
  build_rows();
  EXPECT_FALSE(ex().search.entry(a));
  EXPECT_TRUE(ex().search.entry(b));
  EXPECT_EQ(ex().search.total_hits(), 1u);
}

TEST_F(InlineFiles, TwoLargeOpenFilesShareOneFramesScanBudget) {
  // Lines of 100 bytes up to at least 1.5 MiB, which makes 1,572,900 bytes. Each file alone is
  // larger than the 1 MiB that a frame may scan, so neither can be finished in one pass.
  const std::string big = [] {
    std::string s;
    while (s.size() < (uint64_t{3} << 19)) s += std::string(99, 'a') + "\n";
    return s;
  }();
  ASSERT_NO_FATAL_FAILURE(open_folder({{"one.txt", big}, {"two.txt", big}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("one.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline("two.txt"));
  ex().find_bar_open = true;
  view::search::SearchSpec spec;
  // The files hold only the letter a and newlines, so nothing matches and the scan is cut short by
  // the budget, not by hits.
  spec.query.text = "zzz";
  ex().search.set_spec(spec);
  build_rows();
  const auto pending = ex().search.pending_bytes();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->total, 2 * big.size());
  EXPECT_GT(pending->scanned, 0u);
  // A scan ends the line it is on; a budget per file would scan twice this.
  EXPECT_LE(pending->scanned, (uint64_t{1} << 20) + 100) << "one budget for both files";
}

// The bytes sit at the edges of the printable range: 1f and 7f are just outside it and print as
// dots, while 20 and 7e are its first and last and print as themselves. The expected text is
// therefore four dots, a space and a tilde.
TEST_F(InlineFiles, HexRowsPrintOnlyPrintableBytesAndPadTheLastRow) {
  // The length is passed because the first byte is zero, and without it the string would end there
  // and be empty.
  const std::string bytes("\x00\x1f\x7f\xff\x20\x7e", 6);
  ASSERT_NO_FATAL_FAILURE(open_folder({{"b.bin", bytes}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("b.bin"));
  const auto* binary = model().binary_view(id("b.bin"));
  ASSERT_TRUE(binary);
  const auto* hex = std::get_if<view::solo_binary::HexSolo>(&binary->value);
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->len, 6u);
  EXPECT_EQ(hex->rows_above, 0u);
  frame();
  const auto rows = dumped_with("explorer-hex-row[");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].id, "explorer-hex-row[0]");
  EXPECT_TRUE(painted(r(), "00000000"));
  EXPECT_TRUE(painted(r(), "00 1f 7f ff 20 7e"));
  EXPECT_TRUE(painted(r(), "|.... ~"));
}

TEST_F(InlineFiles, APictureClaimingAHugeSizeShowsAsHexWithTheRefusal) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"bomb.png", image_fixtures::png_claiming(100000, 100000)}}));
  const core::model::FileId f = id("bomb.png");
  // Opened, read, refused and shown as hex without pixel memory.
  EXPECT_TRUE(image_fixtures::peak_grows_less_than(64u << 20, [&] {
    // A picture of 100000 by 100000 would take 40 GB at four bytes a pixel, so staying under 64
    // MiB shows that the claimed size is refused before any pixels are allocated.
    ASSERT_NO_FATAL_FAILURE(open_inline("bomb.png"));
    // open_inline returns as soon as there is a view of either kind. This second wait holds until
    // that view is the hex form, which is what the refusal leads to.
    ASSERT_TRUE(run_until([&] {
      const auto* b = model().binary_view(f);
      return b && std::holds_alternative<view::solo_binary::HexSolo>(b->value);
    }));
  }));
  // One row stands above the bytes, for the message that says why the picture is not shown. An
  // ordinary binary file has 0 here.
  EXPECT_EQ(std::get<view::solo_binary::HexSolo>(model().binary_view(f)->value).rows_above, 1u);
  frame();
  EXPECT_TRUE(painted(r(), "not decoded as an image: image of 100000"));
  EXPECT_EQ(ex().images[0].size(), 1u) << "the failure is kept, so the picture is not decoded again";
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(std::holds_alternative<view::solo_binary::HexSolo>(model().binary_view(f)->value))
      << "it stays hex from frame to frame";
}

TEST_F(InlineFiles, APictureIsShownAsAnImageOnceOpened) {
  const std::string png = image_fixtures::encode(image_fixtures::Picture::pattern(40, 30),
                                                 core::vanguard::ImageFormat::Png);
  ASSERT_NO_FATAL_FAILURE(open_folder({{"p.png", png}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("p.png"));
  const auto* b = model().binary_view(id("p.png"));
  ASSERT_TRUE(b);
  // Unlike the refused picture, this one gets no second wait: the first binary view it has must
  // already be an image.
  const auto* image = std::get_if<view::image_view::ImageSolo>(&b->value);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->fitted);
  EXPECT_EQ(ex().images[0].size(), 1u);
}

// Opens both folders itself, since open_folder fills the left side only and the check needs a
// second panel in which the menu must not appear.
TEST_F(InlineFiles, TheEditorMenuShowsOnlyInItsOwnPanelAndStaysInsideTheWindow) {
  fs::create_directories(dir / "right");
  write(dir / "right" / "r.txt", "r\n");
  fs::create_directories(dir / "left");
  write(dir / "left" / "a.txt", "alpha beta\n");
  open_explorer(dir / "left", dir / "right");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
  build_rows();
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  r().editor_place_cursor(key("a.txt"), {0, 2}, false);
  const toolkit::Size size = r().window().viewport_size();
  // Asks for the menu 2 pixels from the window's far corner, where it cannot fit. It has to be
  // moved back until its rows end at least 8 pixels inside both edges.
  r().editor_open_menu(key("a.txt"), 0, 2, size.width - 2, size.height - 2);
  ASSERT_TRUE(r().editor.menu_open);
  frame();
  EXPECT_TRUE(r().leaf_menu_overlay(tab, 0, r().window()).has_value());
  EXPECT_FALSE(r().leaf_menu_overlay(tab, 1, r().window()).has_value()) << "never in the other panel";
  const auto rows = dumped_with("save");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LE(rows[0].bounds.origin.x + rows[0].bounds.size.width, size.width - 8);
  EXPECT_LE(rows[0].bounds.origin.y + rows[0].bounds.size.height, size.height - 8);
  EXPECT_TRUE(dumped_with("discard").empty()) << "nothing unsaved yet";
}

TEST_F(InlineFiles, ArchivesGetNoChevronAndOtherFilesOnePointingClosedUntilOpened) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"x.docx", "PK"}, {"x.txt", "x\n"}}));
  // Matches on the kind as well as the index, so a row of another kind with the same number is not
  // taken for the file. A missing row is recorded as a failure and default facts are returned,
  // which lets the remaining checks run.
  const auto row_of = [&](const std::string& rel) {
    for (const explorer_view::RowFacts& f : panel_window().rows)
      if (f.kind == 0 && f.index == id(rel).index()) return f;
    ADD_FAILURE() << rel;
    return explorer_view::RowFacts{};
  };
  EXPECT_FALSE(row_of("x.docx").chevron);
  EXPECT_TRUE(row_of("x.txt").chevron);
  EXPECT_TRUE(row_of("x.txt").closed);
  ASSERT_NO_FATAL_FAILURE(open_inline("x.txt"));
  EXPECT_FALSE(row_of("x.txt").closed);
}

TEST_F(InlineFiles, ADoubleClickedByteTakesTheCaretFromAnotherFileAndARightClickInsideKeepsTheSelection) {
  const std::string bytes(40, '\0');
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.bin", bytes}, {"b.bin", bytes}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.bin"));
  ASSERT_NO_FATAL_FAILURE(open_inline("b.bin"));
  r().hex_place_caret(key("a.bin"), 3, 0, false);
  ASSERT_TRUE(r().editor.hex_focus);
  frame();
  // Both files draw a row with the same id, so the path decides: the one under explorer-row[1] is
  // b.bin, the second file in the list.
  const auto b_row = [&](uint32_t r) {
    for (const DumpedElement& e : dumped_with("explorer-hex-row["))
      if (e.id == "explorer-hex-row[" + std::to_string(r) + "]" && e.path.find("explorer-row[1]") != std::string::npos)
        return e.bounds;
    ADD_FAILURE() << "no hex row " << r << " of b.bin";
    return toolkit::Bounds{};
  };
  const toolkit::Bounds row0 = b_row(0);
  const float mid = row0.origin.y + row0.size.height / 2;
  // Byte 10 is in the second group of eight.
  press({hex_byte_x(10), mid}, toolkit::MouseButton::Left, 2);
  ASSERT_TRUE(r().editor.hex_focus);
  EXPECT_EQ(r().editor.hex_focus->focus, key("b.bin"));
  const view::hex_cursor::HexCursor group = r().editor.hex_focus->cursor;
  // The selection may run in either direction, so the smaller and the larger end are compared. A
  // cursor without an anchor counts as one byte. Byte 10 belongs to the group from 8 to 15, and
  // the double click takes all of it.
  EXPECT_EQ(std::min(group.anchor.value_or(group.head), group.head), 8u);
  EXPECT_EQ(std::max(group.anchor.value_or(group.head), group.head), 15u);

  // A right click inside the group keeps it and opens the hex menu there.
  frame();
  press({hex_byte_x(12), mid}, toolkit::MouseButton::Right);
  EXPECT_EQ(r().editor.hex_focus->cursor, group);
  EXPECT_TRUE(r().editor.menu_open);
  EXPECT_FLOAT_EQ(r().editor.menu_position.x, hex_byte_x(12));
  // Outside it, the caret moves to the clicked byte alone.
  frame();
  press({hex_byte_x(2), mid}, toolkit::MouseButton::Right);
  // Byte 2 lies outside 8 to 15, so the old selection goes. The cursor may then have no anchor or
  // one on byte 2 itself, and both mean a single byte.
  EXPECT_EQ(r().editor.hex_focus->cursor.head, 2u);
  EXPECT_FALSE(r().editor.hex_focus->cursor.anchor && *r().editor.hex_focus->cursor.anchor != 2u);
}

// The hex caret's selection is read-only: a right press on it opens the
// menu's short form, whose two rows both act, in the caret's panel only and
// inside the window; a left press on a byte closes it.
TEST_F(InlineFiles, TheHexCaretsMenuCopiesAndSelectsAllInItsOwnPanelOnly) {
  std::string bytes;
  // Forty different values, so the copied text also shows that the bytes are in order and that
  // none is left out.
  for (int i = 0; i < 40; ++i) bytes += char(i);
  fs::create_directories(dir / "left");
  fs::create_directories(dir / "right");
  write(dir / "left" / "a.bin", bytes);
  write(dir / "right" / "r.bin", std::string(20, '\0'));
  open_explorer(dir / "left", dir / "right");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
  rows();
  ASSERT_NO_FATAL_FAILURE(open_inline("a.bin"));
  const core::model::FileId other = file_named(1, "r.bin");
  r().explorer_toggle_content(tab, 1, other.index());
  ASSERT_TRUE(run_until([&] { return model(1).binary_view(other) != nullptr; }));
  r().hex_place_caret(key("a.bin"), 3, 0, false);
  frame();
  const auto rows0 = dumped_with("explorer-hex-row[0]");
  // Each panel draws its own row 0 with the same id, and the panel in the path tells them apart.
  const auto mine = std::ranges::find_if(
      rows0, [](const DumpedElement& e) { return e.path.find("explorer-panel[0]") != std::string::npos; });
  ASSERT_NE(mine, rows0.end());
  const float mid = mine->bounds.origin.y + mine->bounds.size.height / 2;
  // dumped_with can return more than the exact id, so each hit is compared in full. The result
  // follows the order of this list and not that of the drawn menu, so it tells which rows exist
  // but not how they are arranged.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const char* id : {"cut", "copy", "paste", "select-all", "undo", "redo", "save", "discard"})
      for (const DumpedElement& e : dumped_with(id))
        if (e.id == id) out.push_back(id);
    return out;
  };
  const auto click = [&](const std::string& id) {
    const auto found = dumped_with(id);
    ASSERT_EQ(found.size(), 1u) << id;
    const toolkit::Bounds b = found[0].bounds;
    press({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  };

  press({hex_byte_x(3), mid}, toolkit::MouseButton::Right);
  ASSERT_TRUE(r().editor.menu_open);
  frame();
  EXPECT_THAT(ids(), ::testing::ElementsAre("copy", "select-all"));
  EXPECT_FALSE(r().leaf_menu_overlay(tab, 1, r().window()).has_value()) << "never in the other panel";
  ASSERT_NO_FATAL_FAILURE(click("select-all"));
  EXPECT_FALSE(r().editor.menu_open);
  // Select All runs from byte 0 to the last of the 40 bytes, so the far end is 39 and not the
  // length.
  EXPECT_EQ(r().editor.hex_focus->cursor, (view::hex_cursor::HexCursor{0, 39}));

  // Inside the whole selection the press keeps it; Copy takes every byte.
  frame();
  press({hex_byte_x(12), mid}, toolkit::MouseButton::Right);
  frame();
  ASSERT_NO_FATAL_FAILURE(click("copy"));
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text,
            view::hex_cursor::hex_text(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));

  // Opened at the window's corner, the menu stays 8 pixels inside.
  frame();
  press({hex_byte_x(5), mid}, toolkit::MouseButton::Right);
  const toolkit::Size size = r().window().viewport_size();
  // The press has to land on a byte to open the menu, so the position is moved to the corner by
  // hand afterwards and the next frame lays the menu out from there.
  r().editor.menu_position = {size.width - 2, size.height - 2};
  frame();
  const auto last = dumped_with("select-all");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_LE(last[0].bounds.origin.x + last[0].bounds.size.width, size.width - 8);
  EXPECT_LE(last[0].bounds.origin.y + last[0].bounds.size.height, size.height - 8);
  press({hex_byte_x(7), mid});
  EXPECT_FALSE(r().editor.menu_open) << "a press on a byte closes it";
  frame();
  EXPECT_TRUE(ids().empty());
}

// Sparse files on either side of 4 GiB open inline as hex without being
// read whole: the offsets take 16 digits from 4 GiB on and 8 below it.
TEST_F(InlineFiles, HugeSparseFilesShowHexWithSixteenOffsetDigitsFromFourGibibytesOn) {
  // The number of digits follows the length, not the last offset. In four.bin the last byte is at
  // ffffffff, which would still fit in 8 digits, but the length of 2^32 already asks for 16. One
  // byte less gives 8.
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t digits;
  };
  const Case cases[] = {{"four.bin", uint64_t{1} << 32, 16}, {"under.bin", (uint64_t{1} << 32) - 1, 8}};
  fs::create_directories(dir / "left");
  for (const Case& c : cases) {
    write(dir / "left" / c.name, "");
    // Growing an empty file by resizing writes no data, so files of this size cost almost no disk
    // space where the file system supports sparse files. The added bytes read as zeros.
    fs::resize_file(dir / "left" / c.name, c.size);
  }
  open_explorer(dir / "left");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  build_rows();
  for (const Case& c : cases) {
    const core::model::FileId f = id(c.name);
    EXPECT_TRUE(image_fixtures::peak_grows_less_than(64u << 20, [&] {
      r().explorer_toggle_content(tab, 0, f.index());
      // A failed ASSERT leaves only this lambda and not the test, so the view is fetched and
      // checked again below before it is used.
      ASSERT_TRUE(run_until([&] { return has_view(f); })) << c.name;
      frame();
    })) << c.name << ": read whole";
    const auto* binary = model().binary_view(f);
    ASSERT_TRUE(binary) << c.name;
    const auto* hex = std::get_if<view::solo_binary::HexSolo>(&binary->value);
    ASSERT_TRUE(hex) << c.name;
    EXPECT_EQ(hex->len, c.size);
    EXPECT_EQ(hex->offset_digits(), c.digits) << c.name;
    EXPECT_TRUE(painted(r(), std::string(c.digits, '0') + " ")) << c.name;
    // Sixteen zeros must be painted for the larger file and must not be for the smaller one, which
    // separates a short offset from a long one that merely starts with the same eight zeros.
    EXPECT_EQ(painted(r(), std::string(16, '0')), c.digits == 16) << c.name;
    // Closes the file before the next case, so that the painted text searched there does not
    // include this file's offsets.
    r().explorer_toggle_content(tab, 0, f.index());
    frame();
  }
}

// Empty content is read as text, whatever the name: a 0-byte file opens as
// one empty line with its number, never as hex. A hex file emptied on disk
// turns into that line too, and no frame draws a byte row of its empty
// content on the way.
TEST_F(InlineFiles, AZeroByteFileShowsOneEmptyLineAndNeverAByteRow) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"empty.bin", ""}, {"empty.png", ""}, {"emptied.bin", std::string(40, '\0')}}));
  const auto text_rows = [&] { return dumped_with("explorer-content-row[").size(); };
  for (const char* name : {"empty.bin", "empty.png"}) {
    ASSERT_NO_FATAL_FAILURE(open_inline(name));
    EXPECT_TRUE(model().content_view(id(name))) << name;
    EXPECT_FALSE(model().binary_view(id(name))) << name;
    frame();
    EXPECT_TRUE(dumped_with("explorer-hex-row[").empty()) << name;
    // Exactly one row, so an empty text gets its single line and no tail row after it. Each file
    // is closed before the next is opened, which keeps the count to one file.
    EXPECT_EQ(text_rows(), 1u) << name;
    EXPECT_TRUE(painted(r(), "1")) << name;
    r().explorer_toggle_content(tab, 0, id(name).index());
    frame();
  }

  ASSERT_NO_FATAL_FAILURE(open_inline("emptied.bin"));
  frame();
  ASSERT_FALSE(dumped_with("explorer-hex-row[").empty());
  fs::resize_file(dir / "left" / "emptied.bin", 0);
  // The listing may give the file a new id; the view follows it.
  ASSERT_TRUE(run_until([&] {
    const core::model::FileId f = id("emptied.bin");
    // The id and the content are fetched on each pass of the wait, since both can be replaced
    // while the change on disk is being picked up.
    const core::content::ContentSnapshot* c = inline_content(0, f);
    // Catches the state in between, in which the content is already empty but the view is still
    // the binary one. In that state no byte row may be on screen. The wait itself ends once the
    // text view has replaced it.
    if (c && c->len_bytes() == 0 && model().binary_view(f))
      EXPECT_TRUE(dumped_with("explorer-hex-row[").empty()) << "a byte row of an empty file";
    return c && c->len_bytes() == 0 && model().content_view(f);
  }));
  frame();
  EXPECT_TRUE(dumped_with("explorer-hex-row[").empty());
  EXPECT_EQ(text_rows(), 1u);
}

TEST_F(InlineFiles, ASelectionAcrossTwoHexRowsTintsBothColumnsOfEach) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.bin", std::string(40, '\0')}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.bin"));
  // The choice of bytes 12 and 20 rests on 16 bytes a row: the selection then covers 12 to 15 in
  // the first row and 16 to 20 in the second.
  ASSERT_EQ(std::get<view::solo_binary::HexSolo>(model().binary_view(id("a.bin"))->value).bytes_per_row, 16u);
  r().hex_place_caret(key("a.bin"), 12, 0, false);
  r().hex_place_caret(key("a.bin"), 20, 0, true);
  frame();
  const toolkit::ThemeColors& colours = toolkit::theme::global(r().window().app()).active.colors;
  // The selection colour at 45 percent of its own alpha. The quads are picked out of the scene by
  // this exact colour, so a change in how the tint is mixed has to be made here too.
  const toolkit::Rgba tint = colours.selection_background.with_alpha(colours.selection_background.a * 0.45f);
  const auto rows = dumped_with("explorer-hex-row[");
  ASSERT_GE(rows.size(), 2u);
  const float cw = r().content_metrics(r().window()).measure->x_for_index("0", 1);
  // The printable column starts past the hex column: G = 3 × 16 + 2 columns.
  const float printable = hex_byte_x(0) + (50 - 0.5f) * cw;
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const toolkit::Bounds b = rows[row].bounds;
    int hex = 0, chars = 0;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive); q && q->background == tint) {
        const float y = q->bounds.origin.y + q->bounds.size.height / 2;
        // Keeps the quads whose middle lies within the row at hand, so that the other row's tint
        // is not counted.
        if (y < b.origin.y || y > b.origin.y + b.size.height) continue;
        // A quad that starts left of the printable column belongs to the hex digits, any other to
        // the characters. One of each is expected per row, so a run of selected bytes is drawn as
        // one piece and not byte by byte.
        ++(q->bounds.origin.x < printable ? hex : chars);
      }
    EXPECT_EQ(hex, 1);
    EXPECT_EQ(chars, 1);
  }
}

TEST_F(InlineFiles, CtrlAndTheWheelZoomThePictureFromOneToThirtyTwoAndTheBareWheelScrollsThePanel) {
  std::vector<std::pair<std::string, std::string>> files{
      {"a.png", image_fixtures::encode(image_fixtures::Picture::pattern(40, 30), core::vanguard::ImageFormat::Png)}};
  // The 80 further files make the list taller than the panel; without them the bare wheel would
  // have nothing to scroll.
  for (int i = 0; i < 80; ++i) files.push_back({fmt::format("f{:02}.txt", i), "x\n"});
  ASSERT_NO_FATAL_FAILURE(open_folder(files));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.png"));
  const core::model::FileId f = id("a.png");
  frame();
  frame();  // the canvas records its bounds when painted
  const auto boxes = dumped_with("explorer-image[");
  ASSERT_EQ(boxes.size(), 1u);
  const toolkit::Bounds box = boxes[0].bounds;
  const toolkit::Point centre{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
  // A quarter in from the top left, so both coordinates of the zoom's centre must drop below 0.5
  // when zooming in there.
  const toolkit::Point corner{box.origin.x + box.size.width / 4, box.origin.y + box.size.height / 4};
  using Unit = toolkit::ScrollDelta::Unit;
  const auto wheel = [&](toolkit::Point at, float dy, bool ctrl) {
    pw().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw().simulate_input(toolkit::ScrollWheelEvent{at, {Unit::Pixels, {0, dy}}, toolkit::Modifiers{.control = ctrl}});
    platform.run_until_idle();
    frame();
  };
  using view::image_view::ImageZoom;

  // The bare wheel scrolls the panel and leaves the zoom.
  const double before = ex().panels[0]->smooth.target;
  wheel(centre, -60, false);
  // A default ImageZoom is the fitted, centred state, so comparing with it checks the zoom and the
  // centre at once.
  EXPECT_EQ(model().image_zoom(f), ImageZoom{});
  EXPECT_GT(ex().panels[0]->smooth.target, before) << "the panel scrolled";
  // Puts the scroll back to 0 in both the panel's smooth state and the model. The picture then
  // lies again where `box` was measured, and the points worked out from it hit it once more.
  ex().panels[0]->smooth = {0, 0, false};
  model().set_scroll(0);
  frame();
  frame();

  // In about a point off the centre: the centre moves towards it.
  wheel(corner, 100, true);
  const ImageZoom in = model().image_zoom(f);
  // From the fitted zoom of 1, a wheel step of 100 pixels doubles it.
  EXPECT_FLOAT_EQ(in.zoom, 2);
  EXPECT_LT(in.center_x, 0.5f);
  EXPECT_LT(in.center_y, 0.5f);
  // At 32 zooming in changes nothing.
  r().explorer_set_image_zoom(tab, 0, f, ImageZoom{0.4f, 0.6f, 32});
  frame();
  wheel(corner, 100, true);
  // The centre must stay as well as the zoom. Were it still drawn towards the pointer at the
  // limit, the picture would slide while its size stood still.
  EXPECT_EQ(model().image_zoom(f), (ImageZoom{0.4f, 0.6f, 32}));
  // Out past 1: fitted, centred.
  wheel(corner, -100000, true);
  EXPECT_EQ(model().image_zoom(f), ImageZoom{});
}

TEST_F(InlineFiles, PinnedScopeLinesStackFirstOnTopMoveUpWhenPushedAndAPressBringsTheLineBack) {
  std::string src = "namespace outer {\nclass Inner {\n  void f() {\n";
  for (int i = 0; i < 60; ++i) src += fmt::format("    int v{} = {};\n", i, i);
  src += "  }\n  void g() {\n";
  for (int i = 0; i < 60; ++i) src += fmt::format("    int w{} = {};\n", i, i);
  src += "  }\n};\n}\n";
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.cpp", src}}, R"({"editor": {"sticky_headers": true}})"));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.cpp"));
  const core::model::FileId f = id("a.cpp");
  // The scopes come from the coordinator after the view does, so the snapshot is taken anew on
  // each pass until it holds some for this file.
  ASSERT_TRUE(run_until([&] {
    snapshot = ex().coordinator->snapshot();
    return explorer_view::ContentScopes(&snapshot->panels[0]).file_scopes(f) != nullptr;
  }));
  ExplorerPanel& p = *ex().panels[0];
  const view::solo_view::SoloView* v = model().content_view(f);
  ASSERT_TRUE(v);
  // Goes from a line of the file to its display row and then to that row's top in the panel's
  // scroll space. The file must be open, because the extent is dereferenced without a check.
  const auto row_top = [&](uint32_t line) {
    const uint32_t row = v->buffer_to_display(line, 0, view::layer::Bias::Left).row;
    return model().content_row_extent(f, row)->first;
  };
  const auto scroll_to = [&](double y) {
    model().set_scroll(y);
    // Sets the smooth scroll's position and target to the same value, so that no animation is left
    // to move the panel while the frame is drawn and measured.
    p.smooth = {model().scroll_y, model().scroll_y, false};
    frame();
    return panel_window();
  };

  // Inside f, well past its first line: three scopes, none pushed.
  explorer_view::PanelWindow win = scroll_to(row_top(30));
  ASSERT_EQ(win.scopes.size(), 3u);
  const float h = win.content_row_height;
  auto pinned = dumped_with("explorer-sticky-scope[");
  ASSERT_EQ(pinned.size(), 3u);
  // The scope lines are numbered on from the panel's other sticky rows, so their first key depends
  // on how many of those there are.
  const uint64_t first_key = 90000 + win.sticky.size();
  // Built last to first: the first line is drawn last, on top.
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ(pinned[k].id, fmt::format("explorer-sticky-scope[{}]", first_key + 2 - k));
  // The dump follows the build order, so index 2 is the namespace line, 1 the class line and 0
  // that of f. Going down the panel they stand one row height apart.
  EXPECT_FLOAT_EQ(pinned[1].bounds.origin.y - pinned[2].bounds.origin.y, h);
  EXPECT_FLOAT_EQ(pinned[0].bounds.origin.y - pinned[1].bounds.origin.y, h);
  const float slot0 = pinned[2].bounds.origin.y;

  // Near f's end its line is pushed up by the end of its scope.
  bool pushed = false;
  for (uint32_t line = 55; line < 70 && !pushed; ++line)
    for (float part : {0.25f, 0.5f, 0.75f}) {
      win = scroll_to(row_top(line) + part * h);
      if (win.scopes.size() != 3 || !(win.scopes[2].offset < 0)) continue;
      pushed = true;
      pinned = dumped_with("explorer-sticky-scope[");
      ASSERT_EQ(pinned.size(), 3u);
      // The offset is counted in rows and is negative during a push. At -0.5 the line of f stands
      // 1.5 rows below the first slot instead of 2, while the class line above it keeps its place.
      EXPECT_NEAR(pinned[0].bounds.origin.y, slot0 + (2 + win.scopes[2].offset) * h, 0.01) << line;
      EXPECT_FLOAT_EQ(pinned[1].bounds.origin.y, slot0 + h);
      break;
    }
  EXPECT_TRUE(pushed) << "no scroll position pushed f's line";

  // A press on the pinned class line puts that line where its copy stood.
  win = scroll_to(row_top(30));
  pinned = dumped_with("explorer-sticky-scope[");
  ASSERT_EQ(pinned.size(), 3u);
  const toolkit::Bounds klass = pinned[1].bounds;
  const float body_top = p.body_bounds->origin.y;
  press({klass.origin.x + 40, klass.origin.y + klass.size.height / 2});
  EXPECT_NEAR(row_top(1) - model().scroll_y, klass.origin.y - body_top, 0.01);
}

}  // namespace
}  // namespace quibra::ui::testing
