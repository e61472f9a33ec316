// Stepping through the find matches of an explorer tab's inline files and
// bringing them into view, on the real root view over temporary folders
// and the real explorer coordinator.
#include <gmock/gmock.h>

#include "ui/commands/command_palette.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/image_fixtures.h"
#include "ui/explorer/explorer_find_testing.h"
#include "ui/shell/typography.h"
#include "view/solo_binary.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileId;

// Steps through find matches over real temporary folders and checks three things: which match is
// current, how far the panel has scrolled, and whether a landing is still pending. A test opens
// its folders, opens files inline and then searches, in that order, because a file needs its
// listed id before it can be opened. Steps are made by calling the root view or by setting
// find_request, and where() reads the result back as side, file, line and start. The current match
// and the pending landing belong to the tab, while scroll and selection belong to one side's
// model.
class ExplorerFind : public ExplorerFindFixture {
 protected:
  static std::string lines(int n, const std::string& each = "line") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += each + " " + std::to_string(i) + "\n";
    return s;
  }
  // Draws a frame after the step. Tests that need to see a landing while it is still pending call
  // explorer_find_navigate themselves and check before any frame.
  void step(int direction) {
    r().explorer_find_navigate(tab, direction);
    frame(r());
  }
  double scroll(uint8_t side) { return model(side).scroll_y; }
};

TEST_F(ExplorerFind, StepsCrossFilesAndPanelsInDisplayOrderAndWrapAround) {
  // b.txt holds no match, so the three hits are two in a.txt and one in c.txt, and a step that
  // stopped at b.txt would break the sequence below.
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle\nx\nneedle\n"}, {"b.txt", "none\n"}},
                                     Files{{"c.txt", "x needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline(1, "c.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle"));
  ASSERT_EQ(ex().search.total_hits(), 3u);

  // From nothing, then along: the left panel's file first, then the right's,
  // and round again; back the same way.
  const std::vector<std::pair<int, std::string>> steps{
      {1, "0:a.txt 0:0"}, {1, "0:a.txt 2:0"}, {1, "1:c.txt 0:2"}, {1, "0:a.txt 0:0"},
      {-1, "1:c.txt 0:2"}, {-1, "0:a.txt 2:0"}, {-1, "0:a.txt 0:0"},
  };
  // The fourth step forward wraps from c.txt to the first match of a.txt, so the first step back
  // from there must wrap to c.txt again.
  for (const auto& [direction, want] : steps) {
    step(direction);
    EXPECT_EQ(where(), want) << "step " << direction;
  }
  EXPECT_FALSE(ex().find_landing);
  EXPECT_EQ(ex().active_panel, 0u) << "the side revealed last is the active one";
  step(-1);
  EXPECT_EQ(ex().active_panel, 1u);
}

TEST_F(ExplorerFind, AFoundFileNotOpenIsSelectedOpenedAndLandedOnOnceSearched) {
  ASSERT_NO_FATAL_FAILURE(
      open_sides({{"a.txt", "needle\n"}, {"b.txt", "nothing\n"}, {"c.txt", lines(200) + "a needle\nneedle\n" + lines(100)}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle"));
  // Starts on a.txt's only match, so that a step either way has to leave the open file for c.txt,
  // which is found but not open.
  set_current(0, "a.txt", 0, 0);

  r().explorer_find_navigate(tab, 1);
  const FileId c = id(0, "c.txt");
  ASSERT_TRUE(ex().find_landing);
  EXPECT_EQ(ex().find_landing->file, c);
  EXPECT_TRUE(ex().find_landing->forward);
  EXPECT_TRUE(model().is_selected(core::model::FileOrFolderId{c})) << "its row is the only selection";
  EXPECT_EQ(model().selected_count(), 1u);
  EXPECT_TRUE(model().content_open(c));
  EXPECT_EQ(where(), "0:a.txt 0:0") << "nothing is current in a file not searched yet";

  ASSERT_TRUE(run_until([&] { return !ex().find_landing; }));
  EXPECT_EQ(where(), "0:c.txt 200:2") << "its first match";
  // The match's line lands in the middle of the panel.
  const auto extent = model().content_row_extent(c, 200);
  ASSERT_TRUE(extent);
  const double half = 0.5 * double(ex().panels[0]->body_bounds->size.height);
  // The row's top goes half a panel below the panel's upper edge, and the scroll is held at 0 for
  // rows too near the start.
  EXPECT_DOUBLE_EQ(scroll(0), std::max(extent->first - half, 0.0));
  EXPECT_GT(scroll(0), 0);

  // Backward into a file not open lands on its last match.
  r().explorer_toggle_content(tab, 0, c.index());
  frame(r());
  // The toggle has closed c.txt again, and the step back from a.txt's only match wraps round to it
  // as the last found file.
  set_current(0, "a.txt", 0, 0);
  r().explorer_find_navigate(tab, -1);
  ASSERT_TRUE(ex().find_landing);
  EXPECT_FALSE(ex().find_landing->forward);
  ASSERT_TRUE(run_until([&] { return !ex().find_landing; }));
  EXPECT_EQ(where(), "0:c.txt 201:0");
}

TEST_F(ExplorerFind, AChangedQueryForgetsTheLanding) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle\n"}, {"c.txt", "needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle"));
  set_current(0, "a.txt", 0, 0);
  r().explorer_find_navigate(tab, 1);
  ASSERT_TRUE(ex().find_landing);
  // "need" still matches in c.txt, so the landing has to go because the query changed, not because
  // its file stopped matching. Only one frame is drawn, without waiting for a search.
  r().find_input.set_text("need");
  frame(r());
  EXPECT_FALSE(ex().find_landing);
}

TEST_F(ExplorerFind, WithoutFoundFilesStepsCycleTheKnownMatchesBothWays) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle needle\n"}}, Files{{"c.txt", "needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline(1, "c.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle"));
  // With the found files cleared on both sides, only the matches in the open files are left to
  // cycle through: a.txt at 0 and 7, then c.txt at 0.
  model(0).clear_found();
  model(1).clear_found();
  ASSERT_TRUE(model(0).found_files_in_view().empty());
  ex().search.set_current(std::nullopt);
  r().explorer_find_navigate(tab, -1);
  EXPECT_EQ(where(), "1:c.txt 0:0") << "backward from nothing: the last";
  for (const char* want : {"0:a.txt 0:0", "0:a.txt 0:7", "1:c.txt 0:0", "0:a.txt 0:0"}) {
    r().explorer_find_navigate(tab, 1);
    EXPECT_EQ(where(), want);
  }
  r().explorer_find_navigate(tab, -1);
  EXPECT_EQ(where(), "1:c.txt 0:0") << "wrapped backward";
}

TEST_F(ExplorerFind, ARevealedLineLandsInTheMiddleOrTwoHundredPixelsDownBeforeTheMeasure) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"long.txt", lines(300)}}));
  ex().soft_wrap = false;
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "long.txt"));
  const FileId f = id(0, "long.txt");
  ASSERT_TRUE(ex().panels[0]->body_bounds);
  const auto top_of = [&](uint32_t line) { return model().content_row_extent(f, line)->first; };

  r().explorer_reveal_point(tab, 0, f, 150, 0);
  const double half = 0.5 * double(ex().panels[0]->body_bounds->size.height);
  EXPECT_DOUBLE_EQ(scroll(0), top_of(150) - half);
  EXPECT_FALSE(ex().panels[0]->smooth.animating) << "a jump";
  // The smooth scroll's target has to move with the jump, or it would still name the old position.
  EXPECT_DOUBLE_EQ(ex().panels[0]->smooth.target, scroll(0));

  // Without bounds there is no height to halve, so a fixed 200 pixels is used. No frame is drawn
  // after this, as one could measure the panel again.
  ex().panels[0]->body_bounds.reset();
  r().explorer_reveal_point(tab, 0, f, 100, 0);
  EXPECT_DOUBLE_EQ(scroll(0), top_of(100) - 200);

  r().explorer_reveal_point(tab, 0, f, 0, 0);
  EXPECT_EQ(scroll(0), 0) << "never above the first row";
}

TEST_F(ExplorerFind, AByteMatchScrollsAHexViewAndNeverAPicture) {
  // The match covers bytes 6000 up to but not including 6006, deep enough in the file that its row
  // lies below the middle of the panel.
  std::string bytes(8192, '\0');
  bytes.replace(6000, 6, "needle");
  const std::string png =
      image_fixtures::encode(image_fixtures::Picture::pattern(40, 30), core::vanguard::ImageFormat::Png);
  ASSERT_NO_FATAL_FAILURE(open_sides({{"blob.bin", bytes}, {"p.png", png}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "blob.bin"));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "p.png"));
  const FileId blob = id(0, "blob.bin"), picture = id(0, "p.png");
  const auto* hex = std::get_if<view::solo_binary::HexSolo>(&model().binary_view(blob)->value);
  ASSERT_TRUE(hex);
  ASSERT_TRUE(std::holds_alternative<view::image_view::ImageSolo>(model().binary_view(picture)->value));
  build_rows();

  const double before = scroll(0);
  r().explorer_find_reveal(tab, {{0, picture}, 0, view::search::ByteHit{10, 16}});
  EXPECT_EQ(scroll(0), before);

  r().explorer_find_reveal(tab, {{0, blob}, 0, view::search::ByteHit{6000, 6006}});
  // The hex view's rows start after rows_above, and the integer division gives the row holding the
  // first matched byte; at 16 bytes a row, 6000 would be in row 375.
  const auto extent = model().content_row_extent(blob, hex->rows_above + 6000 / hex->bytes_per_row);
  ASSERT_TRUE(extent);
  const double half = 0.5 * double(ex().panels[0]->body_bounds->size.height);
  // A byte match centres the middle of its row, hence the added half row height, whereas a
  // revealed text line is placed by its top.
  EXPECT_DOUBLE_EQ(scroll(0), extent->first + 0.5 * extent->second - half);
  EXPECT_GT(scroll(0), 0);
}

TEST_F(ExplorerFind, ColumnsComeIntoViewWithTheirMarginUnlessWrapped) {
  const std::string wide = std::string(600, 'x') + "needle" + std::string(600, 'y');
  ASSERT_NO_FATAL_FAILURE(open_sides({{"wide.txt", lines(200) + wide + "\n"}}));
  ex().soft_wrap = false;
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "wide.txt"));
  frame(r());
  const FileId f = id(0, "wide.txt");
  const ContentMetrics metrics = r().content_metrics(r().window());
  const auto x = [&](uint32_t column) { return metrics.measure->x_for_index(wide, column); };
  const float margin = 2 * metrics.measure->size();
  const uint32_t digits = uint32_t(std::to_string(inline_content(0, f)->line_count()).size());
  // The room left for text is the panel's width less the gutter, which grows with the digits of
  // the line count, and less 2 more, but at least 40.
  const float width = std::max(ex().panels[0]->body_bounds->size.width - metrics.gutter.width(digits) - 2, 40.0f);
  ASSERT_LT(width, x(1200)) << "the line is wider than the panel";

  // Each case starts at `from`. A match past the right edge ends one margin before it, one to the
  // left starts one margin in, and a visible one moves nothing. Columns 100 to 1150 cannot fit, so
  // their start goes to the left edge.
  struct Case {
    const char* what;
    float from;
    uint32_t start, end;
    float want;
  } cases[] = {
      {"past the right edge", 0, 600, 606, x(606) + margin - width},
      {"left of the view", x(1000), 600, 606, x(600) - margin},
      {"already shown", x(600) - width / 2, 600, 606, x(600) - width / 2},
      {"wider than the view: its start, no margin", 0, 100, 1150, x(100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model().scroll_x = c.from;
    r().explorer_reveal_columns(tab, 0, f, 200, c.start, c.end);
    EXPECT_FLOAT_EQ(model().scroll_x, c.want);
  }

  // Wrapped: the columns stay as they are, the line still comes into view.
  ex().soft_wrap = true;
  frame(r());
  model().scroll_x = 0;
  // The column cases moved only scroll_x, so a scroll above 0 at the end can come only from the
  // reveal that follows.
  ASSERT_EQ(scroll(0), 0);
  r().explorer_find_reveal(tab, {{0, f}, 0, core::search_query::LineMatch{200, 600, 606}});
  EXPECT_EQ(model().scroll_x, 0);
  EXPECT_GT(scroll(0), 0);
}

TEST_F(ExplorerFind, TheFindBarsKeysStepOverAnExplorerTab) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle"));
  // Request 3 steps forward and 4 steps back. It is set again before each frame, one request for
  // one step.
  r().find_request = 3;
  frame(r());
  EXPECT_EQ(where(), "0:a.txt 0:0");
  r().find_request = 3;
  frame(r());
  EXPECT_EQ(where(), "0:a.txt 0:7");
  r().find_request = 4;
  frame(r());
  EXPECT_EQ(where(), "0:a.txt 0:0");
}

TEST_F(ExplorerFind, GoToLineFromThePaletteRevealsTheLineOfTheFocusedFile) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"long.txt", lines(300)}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "long.txt"));
  const FileId f = id(0, "long.txt");
  ASSERT_TRUE(r().leaf_focus_content_row(EditorFocus{tab, 0, f}, 3, false));
  const PaletteSection s = r().line_section("120");
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_FALSE(s.rows[0].disabled);
  r().run_palette_target(s.rows[0].target);
  const double half = 0.5 * double(ex().panels[0]->body_bounds->size.height);
  // The typed 120 counts from 1, so the line brought to the middle has index 119.
  EXPECT_DOUBLE_EQ(scroll(0), model().content_row_extent(f, 119)->first - half);
}

}  // namespace
}  // namespace quibra::ui::testing
