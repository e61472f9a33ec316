// The size and modified columns: which cells a row gets and what they
// read, the columns chevron in a real explorer tab with its settings written
// and read back, and the tabular figures in the entry face.
#include "ui/explorer/item_columns.h"

#include <gmock/gmock.h>

#include <ctime>

#include "base/json.h"
#include "toolkit/text.h"
#include "ui/explorer/explorer_testing.h"
#include "view/item_details.h"

namespace quibra::ui::testing {
namespace {

using core::model::Timestamp;
using item_columns::CellPlan;
using item_columns::ColumnValues;

// A local wall-clock time of 1 May 2024.
Timestamp local_time(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  // Months count from 0 in std::tm, so 4 is May; the year above counts from 1900.
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies. A fixed 0 would move
  // the result by an hour in zones that have it in May.
  tm.tm_isdst = -1;
  return Timestamp{int64_t(std::mktime(&tm)), 0};
}

// The cases sit on the unit edges: 1023 still reads in bytes, 1024 is the first KiB, and 1536 /
// 1024 gives 1.5. Beyond 1024 TiB the number grows and the unit stays.
TEST(ItemColumnCells, SizesReadInBinaryUnitsAndStopAtTebibytes) {
  // The shift is done in 64 bits, since 1 << 40 does not fit a 32-bit int. The largest case, 4096
  // * 2^40 = 2^52, still fits.
  const uint64_t tib = uint64_t{1} << 40;
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KiB"},           {1536, "1.5 KiB"},
      {tib, "1.0 TiB"},    {1024 * tib, "1024.0 TiB"}, {4096 * tib, "4096.0 TiB"},
  };
  for (const auto& c : cases) {
    const CellPlan plan = item_columns::plan_cells({c.bytes, local_time(9, 0, 0)}, std::nullopt, 80, 120);
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(plan.size) << c.bytes;
    EXPECT_EQ(*plan.size, c.text) << c.bytes;
    EXPECT_FALSE(plan.size_highlighted);
  }
}

// Each expectation packs two facts into one optional: none means no cell, false a plain cell, true
// a highlighted one. The zero-bytes pair is checked from both sides because the two rows do not
// mirror each other.
TEST(ItemColumnCells, WhichCellsAreDrawnAndWhichAreHighlighted) {
  const Timestamp t = local_time(10, 15, 30);
  const struct {
    const char* what;
    ColumnValues own;
    std::optional<ColumnValues> other;
    float size_width, modified_width;
    std::optional<bool> size_highlighted;  // none: no size cell
    std::optional<bool> modified_highlighted;
  } cases[] = {
      {"folder row with both columns", {std::nullopt, t}, std::nullopt, 80, 120, std::nullopt, false},
      {"both columns hidden", {12, t}, std::nullopt, 0, 0, std::nullopt, std::nullopt},
      {"size column only", {12, t}, std::nullopt, 80, 0, false, std::nullopt},
      {"next minute", {12, local_time(10, 15, 59)}, ColumnValues{12, local_time(10, 16, 0)}, 80, 120, false, true},
      {"same minute", {12, local_time(10, 15, 1)}, ColumnValues{12, local_time(10, 15, 59)}, 80, 120, false, false},
      {"zero bytes against no size", {0, t}, ColumnValues{std::nullopt, t}, 80, 120, true, false},
      {"no size against zero bytes", {std::nullopt, t}, ColumnValues{0, t}, 80, 120, std::nullopt, false},
      {"two folders", {std::nullopt, t}, ColumnValues{std::nullopt, t}, 80, 120, std::nullopt, false},
      {"sizes differ", {12, t}, ColumnValues{13, t}, 80, 120, true, false},
      {"time unknown on one side", {12, std::nullopt}, ColumnValues{12, t}, 80, 120, false, true},
  };
  for (const auto& c : cases) {
    const CellPlan plan = item_columns::plan_cells(c.own, c.other, c.size_width, c.modified_width);
    // Presence is compared first and reported by itself. The guard that follows then keeps a wrong
    // presence from dereferencing an empty expectation, and the loop goes on to the next case.
    EXPECT_EQ(plan.size.has_value(), c.size_highlighted.has_value()) << c.what;
    if (plan.size && c.size_highlighted) {
      EXPECT_EQ(plan.size_highlighted, *c.size_highlighted) << c.what;
    }
    EXPECT_EQ(plan.modified.has_value(), c.modified_highlighted.has_value()) << c.what;
    if (plan.modified && c.modified_highlighted) {
      EXPECT_EQ(plan.modified_highlighted, *c.modified_highlighted) << c.what;
    }
  }
  EXPECT_TRUE(item_columns::plan_cells({12, t}, std::nullopt, 0, 0).empty());
  // Compared with the formatter's own output, so the check does not depend on how a time is
  // written.
  EXPECT_EQ(*item_columns::plan_cells({12, t}, std::nullopt, 0, 120).modified,
            view::item_details::format_time_minutes(t));
}

// Measures the same two digits with and without the feature. The plain font has to give different
// widths, or equal tabular widths would prove nothing about the feature.
TEST(ItemColumnCells, TabularFiguresGiveOneAndEightTheSameAdvance) {
  toolkit::TextSystem text;
  toolkit::Font plain{.family = "Inter"};
  toolkit::Font tabular = plain;
  tabular.features = item_columns::tabular_figures();
  ASSERT_EQ(tabular.features, (std::vector<toolkit::FontFeature>{{"tnum", 1}}));
  const float one = text.layout_line("1", 16, tabular).width;
  const float eight = text.layout_line("8", 16, tabular).width;
  // Rules out a line that measured as zero, for which the equality below would hold without any
  // digits laid out.
  EXPECT_GT(one, 0);
  EXPECT_FLOAT_EQ(one, eight);
  // The face's own figures are proportional: the feature is what lines them up.
  EXPECT_NE(text.layout_line("1", 16, plain).width, text.layout_line("8", 16, plain).width);
}

// Runs the columns in a real explorer tab over a small folder, and reads results from two places:
// the dumped elements of the last frame and the settings file on disk.
class ItemColumnsTest : public ExplorerShellTest {
 protected:
  // Makes one folder and two files whose sizes lie on either side of 1024, so one reads in bytes
  // and the other in KiB. The settings text decides which columns the tab starts with.
  void open_listed(const std::string& settings) {
    const fs::path root = folder("tree");
    fs::create_directories(root / "docs");
    write(root / "a.txt", std::string(1023, 'a'));
    write(root / "b.bin", std::string(1536, 'b'));
    open_explorer(root, std::nullopt, settings);
    // The listing arrives some time after the tab opens; rows looked up before that would be
    // missing.
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
    for (int i = 0; i < 3; ++i) frame(r());
  }
  // Takes a prefix, so "explorer-row[" finds the rows without naming their indices.
  std::vector<DumpedElement> with_id(const std::string& prefix) { return dumped_with(prefix); }
  // The settings file's `editor` pair once it holds `want`, else what it held.
  ViewColumns written_until(ViewColumns want) {
    // Lives outside the polling lambda, so when the wait runs out the caller's EXPECT_EQ can print
    // the last pair read. It stays at its defaults if no complete pair was found.
    ViewColumns seen{};
    run_until([&] {
      // Opened anew on each poll to see what has been written since. A file that is absent or does
      // not parse counts as not ready and is tried again.
      std::ifstream in(dir / "settings.json");
      std::stringstream bytes;
      bytes << in.rdbuf();
      auto doc = base::json::parse(bytes.str());
      if (!doc || !doc->find("editor")) return false;
      const auto* editor = doc->find("editor");
      const auto* size = editor->find("show_size_column");
      const auto* modified = editor->find("show_modified_column");
      if (!size || !modified) return false;
      seen = {size->as_bool().value_or(false), modified->as_bool().value_or(false)};
      return seen == want;
    });
    return seen;
  }
};

TEST_F(ItemColumnsTest, AFolderRowHasOnlyAModifiedCellLinedUpWithTheFiles) {
  open_listed(R"({"editor": {"show_size_column": true, "show_modified_column": true}})");
  const auto rows = with_id("explorer-row[");
  ASSERT_EQ(rows.size(), 3u);
  const auto sizes = with_id("size-cell");
  const auto modified = with_id("modified-cell");
  // Two sizes against three modified cells: the folder has a time but no size.
  EXPECT_EQ(sizes.size(), 2u);
  ASSERT_EQ(modified.size(), 3u);
  // Right edges are compared because the cells are right-aligned boxes of one width, whatever
  // stands to their left.
  const auto right = [](const toolkit::Bounds& b) { return b.origin.x + b.size.width; };
  for (const DumpedElement& m : modified) EXPECT_FLOAT_EQ(right(m.bounds), right(modified[0].bounds)) << m.path;
  // The folder's row (the first: folders sort first) has no size cell.
  for (const DumpedElement& s : sizes) EXPECT_FALSE(s.path.starts_with(rows[0].path + "/")) << s.path;
  EXPECT_TRUE(painted(r(), "1023 B"));
  EXPECT_TRUE(painted(r(), "1.5 KiB"));
}

TEST_F(ItemColumnsTest, BothColumnsHiddenDrawNoCellAndTheChevronOffersTheSizeColumn) {
  open_listed(R"({"editor": {"show_size_column": false, "show_modified_column": false}})");
  EXPECT_TRUE(with_id("size-cell").empty());
  EXPECT_TRUE(with_id("modified-cell").empty());
  // The chevron is found before the pointer has moved, since a row that is not hovered still
  // builds it at zero opacity.
  const auto chevrons = with_id("explorer-columns[");
  ASSERT_FALSE(chevrons.empty());
  auto& w = platform_window(r());
  const toolkit::Bounds b = chevrons[0].bounds;
  const toolkit::Point at{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  // The row's hover frame first, then the tooltip's wait.
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  platform.run_until_idle();
  frame(r());
  // One pixel further is still inside the chevron, now with the hovered frame drawn.
  w.simulate_input(toolkit::MouseMoveEvent{{at.x + 1, at.y}, std::nullopt, {}});
  // Goes 10 ms past the delay so that the tooltip is due without real waiting.
  platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
  platform.run_until_idle();
  frame(r());
  ASSERT_TRUE(r().window().tooltip_visible());
  EXPECT_TRUE(painted(r(), "Show the size column"));
}

TEST_F(ItemColumnsTest, FourChevronClicksComeBackAndEachIsWrittenToTheSettings) {
  open_listed(R"({"editor": {"show_size_column": false, "show_modified_column": false}})");
  // The states after each click. The fifth repeats the first, which shows that the cycle closes,
  // and it leaves a state other than the starting one for the new-tab check.
  const ViewColumns expected[] = {{true, false}, {true, true}, {false, true}, {false, false}, {true, false}};
  for (const ViewColumns& want : expected) {
    // Looked up again in each round, as the frame after a click builds new elements.
    const auto chevrons = with_id("explorer-columns[");
    ASSERT_FALSE(chevrons.empty());
    click(r(), chevrons[0].path);
    frame(r());
    // The tab's own state is checked first, then the file, so a failure tells whether the click or
    // the saving went wrong.
    EXPECT_EQ(r().view_columns(tab), want);
    EXPECT_EQ(written_until(want), want);
  }
  // The fifth click left (size only): a new tab starts there.
  r().new_explorer_tab_requested = true;
  frame(r());
  const app::TabId fresh = r().state.tabs().active_tab().id;
  // Without this, the last check could pass by reading the old tab, which is in the same state.
  ASSERT_NE(fresh, tab);
  EXPECT_EQ(r().view_columns(fresh), (ViewColumns{true, false}));
}

}  // namespace
}  // namespace quibra::ui::testing
