// Files opened inline in an explorer panel, over the real explorer
// coordinator on temporary folders: what the block and its rows show, the
// presses that stay inside it, opening and closing, the frame's sync with
// the coordinator and the find, and binary files as hex rows or pictures.
#include <gmock/gmock.h>

#include "ui/compare_view/image_fixtures.h"
#include "ui/explorer/binary.h"
#include "ui/explorer/content_block.h"
#include "ui/explorer/explorer_testing.h"
#include "view/solo_binary.h"

namespace quibra::ui::testing {
namespace {

using core::line_format::LineFormat;
using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;
using view::wrap_map::WrapWidth;

TEST(InlineLineFormat, OneTableOverTheReadingAndTheHighlightResult) {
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
  chosen_format.treat_as = TreatAs{TreatAs::kLineFormat, uint8_t(LineFormat::Log)};
  FileAnalysis detected_format;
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
    if (got && c.want) EXPECT_EQ(got->value(), c.want->value());
    EXPECT_EQ(explorer_view::inline_syntax_spans(c.reading, c.highlights), c.spans);
  }
}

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

TEST(InlineHexSizing, RowsHoldWholeGroupsOfEightAndNeverFewer) {
  GutterMetrics gutter;
  gutter.digit_advance = 8;
  gutter.edge_pad = 6;
  gutter.fold_pad = 20;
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
  EXPECT_GT(wide, 1000u);
  EXPECT_EQ(wide % 8, 0u);
  EXPECT_GT(explorer_binary::hex_row_width(8, 0), 0.0f);
}

TEST(LeafMenuRows, TheEditFormNeedsASelectionToCutOrCopyAndUnsavedEditsToDiscard) {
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
  EXPECT_THAT(ids(explorer_view::leaf_menu_rows(false, true, true)), ElementsAre("copy", "select-all"));
  EXPECT_EQ(explorer_view::leaf_menu_rows(true, true, true).back().label, "Discard Changes\u2026");
}

class InlineFiles : public ExplorerShellTest {
 protected:
  void open_folder(const std::vector<std::pair<std::string, std::string>>& files, const std::string& settings = "{}") {
    fs::create_directories(dir / "left");
    for (const auto& [name, bytes] : files) write(dir / "left" / name, bytes);
    open_explorer(dir / "left", std::nullopt, settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    build_rows();
  }
  void frame() { ShellTest::frame(r()); }
  core::model::FileId id(const std::string& rel) { return file_named(0, rel); }
  bool has_view(core::model::FileId f) { return model().content_view(f) || model().binary_view(f); }
  // Opened as the row's chevron opens it, until the coordinator's content
  // has its view.
  void open_inline(const std::string& rel) {
    const core::model::FileId f = id(rel);
    r().explorer_toggle_content(tab, 0, f.index());
    ASSERT_TRUE(model().content_open(f));
    ASSERT_TRUE(run_until([&] { return has_view(f); })) << rel;
  }
  std::optional<explorer_view::ContentFacts> facts_of(const std::string& rel) {
    const core::model::FileId f = id(rel);
    for (const explorer_view::RowFacts& row : panel_window().rows)
      if (row.content && row.content->file == f.index()) return row.content;
    return std::nullopt;
  }
  EditorFocus key(const std::string& rel) { return EditorFocus{tab, 0, id(rel)}; }
  toolkit::TestWindow& pw() { return platform_window(r()); }
  void press(toolkit::Point at, toolkit::MouseButton button = toolkit::MouseButton::Left, int clicks = 1) {
    pw().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    pw().simulate_input(toolkit::MouseDownEvent{button, at, {}, clicks});
    pw().simulate_input(toolkit::MouseUpEvent{button, at, {}, clicks});
    platform.run_until_idle();
  }
  static std::string lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }
};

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
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "explorer-content-row[0]");
  EXPECT_THAT(rows[0].path, ::testing::HasSubstr("explorer-row["));
  EXPECT_LT(rows[0].bounds.origin.y, rows[1].bounds.origin.y);
  EXPECT_TRUE(painted(r(), "alpha"));
  EXPECT_TRUE(painted(r(), "gamma"));

  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  frame();
  EXPECT_FALSE(model().content_open(id("a.txt")));
  EXPECT_TRUE(dumped_with("explorer-content[").empty());
  EXPECT_TRUE(run_until([&] { return inline_content(0, id("a.txt")) == nullptr; }))
      << "the coordinator forgets the closed file";
}

TEST_F(InlineFiles, ANarrowPanelWithSoftWrapWrapsAtFortyPixels) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"long.txt", std::string(400, 'w') + "\n"}}));
  ex().soft_wrap = true;
  ASSERT_NO_FATAL_FAILURE(open_inline("long.txt"));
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
  EXPECT_EQ(model().content_view(id("long.txt"))->width, WrapWidth::no_wrap());
  EXPECT_EQ(model().content_view(id("long.txt"))->row_count() - (v->tail ? 1 : 0), 1u);
}

TEST_F(InlineFiles, ClosingTheEditedFileResetsTheEditorAndClosingAnotherLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha beta\n"}, {"b.txt", "bee\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline("b.txt"));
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

TEST_F(InlineFiles, AFileOpenedWhileTheCoordinatorHasStoppedStaysOpenAndEmpty) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha\n"}}));
  // A coordinator whose commands go nowhere: it has ended.
  {
    auto [tx, rx] = base::bounded<core::coordinator::explorer::ExplorerCmd>(
        core::coordinator::explorer::kCommandQueueCapacity);
    auto slot = std::make_shared<core::coordinator::explorer::SnapshotSlot>(ex().coordinator->snapshot());
    ex().coordinator = std::make_shared<core::coordinator::explorer::ExplorerHandle>(std::move(tx), std::move(slot),
                                                                                     std::thread());
  }
  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  frame();
  EXPECT_TRUE(model().content_open(id("a.txt")));
  EXPECT_FALSE(has_view(id("a.txt")));
  EXPECT_TRUE(dumped_with("explorer-content[").empty());
}

TEST_F(InlineFiles, PressesInsideTheBlockGoToTheFileAndNeverToItsRow) {
  ASSERT_NO_FATAL_FAILURE(open_folder({{"a.txt", "alpha beta gamma\nsecond\n"}, {"b.txt", "b\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline("a.txt"));
  frame();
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
  frame();
  rows = dumped_with("explorer-content-row[");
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
  frame();
  rows = dumped_with("explorer-content-row[");
  press({rows[1].bounds.origin.x + 200, rows[1].bounds.origin.y + 4}, toolkit::MouseButton::Right);
  ASSERT_TRUE(r().explorer_content_menu);
  EXPECT_EQ(r().explorer_content_menu->target, key("a.txt"));
  EXPECT_FALSE(r().editor.menu_open);
  EXPECT_EQ(model().selection, selected_before);
}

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
  const explorer_view::CursorRows rows(v, model().content_focus, id("w.txt"));
  EXPECT_FALSE(rows.contains(0));
  for (uint32_t r = 1; r <= last; ++r) EXPECT_TRUE(rows.contains(r)) << r;
  EXPECT_FALSE(rows.contains(last + 1));
  // A focus on another file marks nothing here.
  const std::optional<view::explorer::ContentFocus> elsewhere =
      view::explorer::ContentFocus{core::model::FileId{id("w.txt").index() + 1}, 2, 2};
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
  const view::search::ListedFile a{0, id("a.txt")}, b{0, id("b.txt")};
  ASSERT_TRUE(ex().search.entry(a));
  ASSERT_TRUE(ex().search.entry(b));
  EXPECT_EQ(ex().search.total_hits(), 3u);
  r().explorer_toggle_content(tab, 0, id("a.txt").index());
  build_rows();
  EXPECT_FALSE(ex().search.entry(a));
  EXPECT_TRUE(ex().search.entry(b));
  EXPECT_EQ(ex().search.total_hits(), 1u);
}

TEST_F(InlineFiles, TwoLargeOpenFilesShareOneFramesScanBudget) {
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

TEST_F(InlineFiles, HexRowsPrintOnlyPrintableBytesAndPadTheLastRow) {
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
  ASSERT_NO_FATAL_FAILURE(open_inline("bomb.png"));
  const core::model::FileId f = id("bomb.png");
  ASSERT_TRUE(run_until([&] {
    const auto* b = model().binary_view(f);
    return b && std::holds_alternative<view::solo_binary::HexSolo>(b->value);
  }));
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
  const auto* image = std::get_if<view::image_view::ImageSolo>(&b->value);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->fitted);
  EXPECT_EQ(ex().images[0].size(), 1u);
}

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

}  // namespace
}  // namespace quibra::ui::testing
