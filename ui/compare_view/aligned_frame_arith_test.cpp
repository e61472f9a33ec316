// The compare view's frame arithmetic, run rows and captions, the reveal
// rule and the status palette, without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/compare/test_session.h"
#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "ui/compare_view/aligned_view.h"
#include "view/test_roll.h"

namespace quibra::ui::aligned_view {
namespace {

// Without a probe the fallback widths come back unchanged. With one, the body's width less the 3
// beside it is halved and raised to at least 40: a width of 60 gives 28.5, hence 40.
TEST(AlignedFrameArithmetic, SidesFollowTheMeasuredBodyOnceThereIsOne) {
  struct Case {
    std::optional<ProbeBounds> probe;
    std::array<float, 2> want;
  } cases[] = {
      {std::nullopt, {400, 400}},                                  // before the first paint
      {ProbeBounds{{{0, 0}, {100, 300}}, 3}, {48.5f, 48.5f}},      // (100 − 3) / 2
      {ProbeBounds{{{0, 0}, {60, 300}}, 3}, {40, 40}},             // the minimum
      {ProbeBounds{{{10, 20}, {1003, 300}}, 3}, {500, 500}},       // the origin plays no part
  };
  for (const Case& c : cases) EXPECT_EQ(side_widths_for(c.probe, {400, 400}), c.want);
}

// The second and third arguments both scale the 8 pixel slack, which the row height then turns
// into rows: 8 × 1.5 × 2 / 20 = 1.2, plus the half row makes 1.7. With soft wrap the slack is
// dropped.
TEST(AlignedFrameArithmetic, ExtraRowsAreHalfARowPlusTheSlackWithoutSoftWrap) {
  EXPECT_DOUBLE_EQ(extra_rows(true, 1, 1, 20), 0.5);
  EXPECT_DOUBLE_EQ(extra_rows(false, 1, 1, 20), 8.0 / 20 + 0.5);
  EXPECT_DOUBLE_EQ(extra_rows(false, 1.5f, 2, 20), 8.0 * 1.5 * 2 / 20 + 0.5);
  // A zero row height divides as one pixel, never to infinity.
  EXPECT_DOUBLE_EQ(extra_rows(false, 1, 1, 0), 8.5);
}

TEST(AlignedFrameArithmetic, GuardedDivisorsAndSaturatingConversions) {
  // A height that cannot divide becomes one device pixel, so at scale 2 it is 1 / 2 = 0.5. NaN
  // takes the same path as zero, while a usable height passes through.
  EXPECT_FLOAT_EQ(divisor_height(0, 2), 0.5f);
  EXPECT_FLOAT_EQ(divisor_height(std::nanf(""), 1), 1);
  EXPECT_FLOAT_EQ(divisor_height(18, 1), 18);
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
  // have to be settled before the cast: NaN gives 0 and the rest stop at the nearer limit.
  EXPECT_EQ(saturate<uint32_t>(std::nan("")), 0u);
  EXPECT_EQ(saturate<uint32_t>(-5), 0u);
  EXPECT_EQ(saturate<uint32_t>(1e30), UINT32_MAX);
  EXPECT_EQ(saturate<uint32_t>(std::numeric_limits<double>::infinity()), UINT32_MAX);
  EXPECT_EQ(saturate<int32_t>(-1e30), INT32_MIN);
  // In range the fraction is cut off, not rounded.
  EXPECT_EQ(saturate<uint32_t>(7.9), 7u);
  // One bucket for two pixels of height, with 150.5 going up to 151, and at least one bucket even
  // for a zero or NaN height.
  EXPECT_EQ(bucket_count(0), 1u);
  EXPECT_EQ(bucket_count(301), 151u);
  EXPECT_EQ(bucket_count(std::nanf("")), 1u);
  // Rounding happens in device pixels: 48.3 × 2 = 96.6, which becomes 97, and 97 / 2 = 48.5. By
  // the same steps 0.1 would round to 0, so it is held at one device pixel.
  EXPECT_FLOAT_EQ(device_round(48.3f, 2), 48.5f);
  EXPECT_FLOAT_EQ(device_round(0.1f, 2), 0.5f);  // still visible
  // A scale of 0 cannot be divided by, so the value comes back unrounded.
  EXPECT_FLOAT_EQ(device_round(48.3f, 0), 48.3f);
}

// With soft wrap the narrower side decides. Its width over the advance gives the columns; two are
// taken off and each further 33 hold 8 bytes. A side of 40 at advance 8 has 5 columns, which hold
// no full group, so the minimum of 8 applies.
TEST(AlignedFrameArithmetic, HexRowsHold16BytesWithoutSoftWrapAndEightsOfWhatFits) {
  struct Case {
    bool soft_wrap;
    float left, right, advance;
    uint32_t want;
  } cases[] = {
      {false, 40, 40, 8, 16},      // always 16 without soft wrap
      {false, 4000, 4000, 8, 16},
      {true, 40, 400, 8, 8},       // a narrow side: at least 8
      {true, 40, 40, 0, 16},       // no advance measured: unbounded columns are not taken
      {true, 8 * 68, 8 * 900, 8, 16},   // 68 columns: (68 − 2) / 33 = 2
      {true, 8 * 101, 8 * 101, 8, 24},  // 99 / 33 = 3
      {true, 8 * 1, 8 * 1, 8, 8},       // fewer than 2 columns
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex_bytes_per_row(c.soft_wrap, c.left, c.right, c.advance), c.want) << c.left;
}

// The result is in signed rows per second, negative above the body, and empty while the pointer is
// inside. The body here runs from 100 to 500, and both edges still count as inside.
TEST(AlignedFrameArithmetic, DragSpeedIsTenRowsPerSecondPerRowOutsideUpToSixty) {
  const float top = 100, height = 400, row = 20;
  EXPECT_FALSE(drag_scroll_speed(100, top, height, row));
  EXPECT_FALSE(drag_scroll_speed(500, top, height, row));
  EXPECT_DOUBLE_EQ(*drag_scroll_speed(500 + 10 * row, top, height, row), 60);  // 100 clamped
  EXPECT_DOUBLE_EQ(*drag_scroll_speed(500 + 2 * row, top, height, row), 20);
  // Three rows above the top edge: 3 × 10 = 30, negative to scroll up.
  EXPECT_DOUBLE_EQ(*drag_scroll_speed(100 - 3 * row, top, height, row), -30);
  EXPECT_DOUBLE_EQ(*drag_scroll_speed(0 - 100 * row, top, height, row), -60);
  // Speed grows from zero without a step: half a pixel is 0.025 rows, or 0.25 rows per second.
  EXPECT_GT(*drag_scroll_speed(500.5f, top, height, row), 0);
}

TEST(AlignedFrameArithmetic, RevealXKeepsTheRangeInViewWithAMarginThatShrinks) {
  struct Case {
    // The margin is cut to half the room left over: a range from 10 to 95 in a width of 100 leaves
    // 15, so 7.5 on each side. A range wider than the view leaves none, and its start wins over
    // its end.
    float current, width, start, end, margin;
    // Whether to scroll, then the offset to scroll to.
    Reveal want;
  } cases[] = {
      {0, 100, 150, 160, 20, {true, 80}},     // min(160 + 20 − 100, 150 − 20)
      {0, 100, 150, 300, 20, {true, 150}},    // wider than the view: its start at the left edge
      {0, 100, 10, 20, 20, {false, 0}},       // in view
      {200, 100, 150, 160, 20, {true, 130}},  // left of the view
      {200, 100, 5, 10, 20, {true, 0}},       // never below 0
      {0, 100, 10, 95, 20, {true, 2.5f}},     // only just fits: the margin shrinks to 7.5
  };
  for (const Case& c : cases)
    EXPECT_EQ(reveal_x(c.current, c.width, c.start, c.end, c.margin), c.want) << c.start << "-" << c.end;
}

TEST(RunRows, LabelsCountFoldersThenFiles) {
  // A count of zero drops its part together with the comma, and each part picks singular or plural
  // by its own count.
  struct Case {
    uint32_t folders, files;
    const char* want;
  } cases[] = {
      {1, 0, "⋯ 1 matching folder"},
      {0, 2, "⋯ 2 matching files"},
      {3, 1, "⋯ 3 matching folders, 1 matching file"},
      {0, 12, "⋯ 12 matching files"},
  };
  for (const Case& c : cases) {
    RunRow r;
    r.folders = c.folders;
    r.files = c.files;
    EXPECT_EQ(r.label(), c.want);
  }
  // The row made from a run takes the run's first member as its own identity.
  view::matching_items::MatchingRun run;
  run.members = {AlignId::file(FileAlignId{4}), AlignId::file(FileAlignId{5})};
  run.file_count = 2;
  run.depth = 2;
  RunRow r = RunRow::of(run);
  EXPECT_EQ(r.first, AlignId::file(FileAlignId{4}));
  // Each level of depth adds 14 to a base of 8, so depth 2 gives 36.
  EXPECT_FLOAT_EQ(r.indent(), 2 * 14 + 8);
}

TEST(RunRows, NamesAndDepthsOfPairings) {
  core::testing::SessionBuilder b;
  b.file(0, "top.txt", 1);
  b.file(0, "d/in.txt", 1);
  b.file(1, "d/in.txt", 1);
  b.file(1, "d/e/deep.txt", 1);
  const core::model::Session s = b.build();
  const FileAlignId top = view::testing::file_at(s, "top.txt");
  const FileAlignId in = view::testing::file_at(s, "d/in.txt");
  const FileAlignId deep = view::testing::file_at(s, "d/e/deep.txt");
  const auto d = view::testing::folder_at(s, "d");
  // Depth counts the folders above an entry without the root, so top.txt and d are both at 0 and
  // d/e/deep.txt is at 2.
  EXPECT_EQ(align_depth(s, AlignKind::File, top.index()), 0u);
  EXPECT_EQ(align_depth(s, AlignKind::Folder, d.index()), 0u);
  EXPECT_EQ(align_depth(s, AlignKind::File, in.index()), 1u);
  EXPECT_EQ(align_depth(s, AlignKind::File, deep.index()), 2u);
  EXPECT_EQ(align_depth(s, AlignKind::Folder, 0), 0u) << "the root has no parent";
  // An index past the end must yield 0 here, and no name below, instead of reading outside the
  // session.
  EXPECT_EQ(align_depth(s, AlignKind::File, 10'000), 0u) << "unknown";
  EXPECT_EQ(align_depth(s, AlignKind::Content, 0), 0u);

  EXPECT_EQ(entry_name(s, AlignKind::File, top.index(), core::model::kLeft), "top.txt");
  // The pairing exists but has no right file, so there is no name on that side.
  EXPECT_FALSE(entry_name(s, AlignKind::File, top.index(), core::model::kRight));
  EXPECT_EQ(entry_name(s, AlignKind::Folder, d.index(), core::model::kRight), "d");
  EXPECT_FALSE(entry_name(s, AlignKind::Content, 0, core::model::kLeft));
  EXPECT_FALSE(entry_name(s, AlignKind::File, 10'000, core::model::kLeft));
}

TEST(RunRows, FillSpansAndSplitCaptions) {
  using view::name_diff::Span;
  // No left name: none, whatever the switches.
  EXPECT_FALSE(fill_spans(true, true, {"a/", "a/"}, {std::nullopt, "x"}));
  // The first switch compares whole captions, the second only names. With both off there are no
  // spans, though the names differ.
  EXPECT_FALSE(fill_spans(false, false, {"", ""}, {"abc", "abd"}));
  auto names = fill_spans(false, true, {"", ""}, {"abc", "abd"});
  ASSERT_TRUE(names);
  // The shared start "ab" is left out, so only the third character is marked.
  EXPECT_EQ(names->first, (Span{2, 3}));
  // Whole captions: the caption comes first, so the spans count it.
  auto whole = fill_spans(true, false, {"x/", "yy/"}, {"n", "n"});
  ASSERT_TRUE(whole);
  // The names are equal, so the difference lies in the captions: "x/n" and "yy/n" share the ending
  // "/n", which leaves one character on the left and two on the right.
  EXPECT_EQ(whole->first, (Span{0, 1}));
  EXPECT_EQ(whole->second, (Span{0, 2}));

  // The cut falls at the last argument less the one before it, held within the caption. Here 2 − 5
  // is below zero, so the first part is empty.
  EXPECT_EQ(split_caption("folder/sub/", 5, 2), (std::pair<std::string_view, std::string_view>{"", "folder/sub/"}));
  // 9 − 2 = 7, just past "folder/".
  EXPECT_EQ(split_caption("folder/sub/", 2, 9), (std::pair<std::string_view, std::string_view>{"folder/", "sub/"}));
  EXPECT_EQ(split_caption("ab", 0, 99), (std::pair<std::string_view, std::string_view>{"ab", ""}));
}

TEST(RollColors, StatusPaletteByCodeAndBackground) {
  struct Case {
    uint8_t code;
    bool dark;
    toolkit::Hsla want;
  } cases[] = {
      {0, true, {0, 0, 0.05f, 1}},    {0, false, {0, 0, 0.15f, 1}},   {2, true, {0.98f, 0.62f, 0.56f, 1}},
      {3, false, {0.37f, 0.62f, 0.42f, 1}}, {1, true, {0.11f, 0.62f, 0.56f, 1}}, {9, false, {0.11f, 0.62f, 0.42f, 1}},
  };
  // Code 0 is a grey without hue, and the unknown code 9 falls back to the hue of code 1.
  // Lightness depends on the background, so the same code differs between dark and light.
  for (const Case& c : cases) {
    const toolkit::Rgba want = toolkit::to_rgba(c.want);
    const toolkit::Rgba got = roll_colors::divider_rule(c.code, c.dark);
    EXPECT_FLOAT_EQ(got.r, want.r) << int(c.code);
    EXPECT_FLOAT_EQ(got.g, want.g) << int(c.code);
    EXPECT_FLOAT_EQ(got.b, want.b) << int(c.code);
    EXPECT_FLOAT_EQ(got.a, 1);
  }
  // The three colours come in the order of codes 2, 3, 1, not in numeric order; callers that index
  // the array depend on it.
  const auto three = roll_colors::status_colours(true);
  EXPECT_EQ(three[0], roll_colors::divider_rule(2, true));
  EXPECT_EQ(three[1], roll_colors::divider_rule(3, true));
  EXPECT_EQ(three[2], roll_colors::divider_rule(1, true));

  toolkit::Theme light = toolkit::Theme::from_config(*toolkit::default_light_theme());
  toolkit::ThemeConfig config = *toolkit::default_light_theme();
  // With no highlight section the theme's own background decides, and that one is light.
  config.highlight.reset();
  EXPECT_FALSE(roll_colors::view_is_dark(light, config));
  // The editor background, when the theme has one, decides.
  config.highlight = toolkit::SyntaxTheme{};
  // A dark editor background inside an otherwise light theme must win, both for the dark test and
  // for the colour returned.
  config.highlight->editor_background = toolkit::Rgba{0.1f, 0.1f, 0.1f, 1};
  EXPECT_TRUE(roll_colors::view_is_dark(light, config));
  EXPECT_EQ(roll_colors::view_background(light, config), (toolkit::Rgba{0.1f, 0.1f, 0.1f, 1}));
}


// ---------------------------------------------------------------------------
// The context menus

const MenuRowSpec* row_of(const std::vector<MenuRowSpec>& rows, std::string_view id) {
  // The pointer refers into the caller's vector, so that vector has to outlive it. Null means
  // there is no such row; a disabled row is still found.
  for (const MenuRowSpec& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(ContentMenu, EveryLabelCase) {
  struct Case {
    const char* what;
    // Fields a case leaves out keep their defaults, so each case names just the facts it depends
    // on.
    ContentMenuFacts facts;
    // A partial list: rows the menu has beyond these are not checked.
    std::vector<std::tuple<const char*, const char*, bool>> want;  // id, label, enabled
    std::vector<const char*> absent;
  };
  using W = WorktreeSide;
  // Copying toward the clicked side keeps its row but disables it, while selecting several rows
  // removes the difference copies altogether. With a worktree pair, the wording depends on what
  // the two sides are: copying into the index stages, or unstages when the other side is a
  // revision.
  const Case cases[] = {
      {"the right side of a difference row, one row selected",
       {.side = 1, .row_differs = true, .has_selection = true, .selected_rows = 1, .copied = 1, .side_has_file = true},
       {{"copy-to-left", "Copy Difference to Left", true},
        {"copy-to-right", "Copy Difference to Right", false},
        {"copy-lines", "Copy Line", true},
        {"copy-lines-to-left", "Copy Line to Left", true},
        {"select-difference", "Select Difference", true},
        {"edit", "Edit", true}},
       {"show-hidden", "save", "discard"}},
      {"two rows selected",
       {.side = 0, .row_differs = true, .has_selection = true, .selected_rows = 2, .copied = 2},
       {{"copy-lines", "Copy 2 Lines", true}, {"copy-lines-to-right", "Copy 2 Lines to Right", true},
        {"edit", "Edit", false}},
       {"copy-to-left", "copy-to-right"}},
      {"the index against the work tree, from the right, one line",
       {.side = 1, .row_differs = true, .has_selection = true, .selected_rows = 1, .copied = 1,
        .worktree = std::array{W::Index, W::WorkTree}},
       {{"copy-to-left", "Stage Hunk", true}, {"copy-to-right", "Discard Hunk", false},
        {"copy-lines-to-left", "Stage Line", true}},
       {}},
      {"the same, two lines",
       {.side = 1, .row_differs = true, .has_selection = true, .selected_rows = 2, .copied = 2,
        .worktree = std::array{W::Index, W::WorkTree}},
       {{"copy-lines-to-left", "Stage 2 Lines", true}},
       {"copy-to-left"}},
      {"a revision against the index: unstage",
       {.side = 1, .row_differs = true, .worktree = std::array{W::Index, W::Revision}},
       {{"copy-to-left", "Unstage Hunk", true}},
       {}},
      {"one filler row on the left against a line",
       {.side = 0, .row_differs = true, .has_selection = true, .selected_rows = 1, .copied = 0, .removed = 1},
       {{"copy-lines-to-right", "Remove Line from Right", true}},
       {}},
      {"a hex pair: no text rules",
       {.side = 0, .hex = true, .row_differs = true, .has_selection = true, .selected_rows = 3, .copied = 3},
       {{"copy-to-right", "Copy Difference to Right", false},
        {"select-difference", "Select Difference", false},
        {"dismiss", "Hide from View", false},
        {"copy-lines-to-right", "Copy Line to Right", false}},
       {}},
      {"folded, unsaved",
       {.side = 0, .unsaved = true, .folded = true},
       {{"show-hidden", "Show Hidden Lines", true}, {"save", "Save", true}, {"discard", "Discard Changes…", true}},
       {}},
  };
  for (const Case& c : cases) {
    const auto rows = content_menu_rows(c.facts);
    for (const auto& [id, label, enabled] : c.want) {
      const MenuRowSpec* r = row_of(rows, id);
      // Stops the test here because the next checks dereference the row.
      ASSERT_TRUE(r) << c.what << ": " << id;
      EXPECT_EQ(r->label, label) << c.what;
      EXPECT_EQ(r->enabled, enabled) << c.what << ": " << id;
    }
    for (const char* id : c.absent) EXPECT_FALSE(row_of(rows, id)) << c.what << ": " << id;
  }
  const auto unsaved = content_menu_rows({.unsaved = true});
  EXPECT_TRUE(row_of(unsaved, "discard")->destructive);
  // With no facts set, the rows that would come before "edit" are left out.
  EXPECT_EQ(content_menu_rows({}).front().id, "edit");
}

TEST(EditorMenu, RowsAndTheirRules) {
  // The first argument says the text selection is empty, which disables cut and copy. The second
  // says there are unsaved edits, which adds the discard row.
  const auto rows = editor_menu_rows(true, false);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_FALSE(row_of(rows, "cut")->enabled);
  EXPECT_FALSE(row_of(rows, "copy")->enabled);
  EXPECT_TRUE(row_of(rows, "paste")->enabled);
  EXPECT_EQ(row_of(rows, "select-all")->action, 3);
  // Action numbers are codes, not row positions: save is 6 in a menu of five rows.
  EXPECT_EQ(row_of(rows, "save")->action, 6);
  const auto dirty = editor_menu_rows(false, true);
  ASSERT_TRUE(row_of(dirty, "discard"));
  EXPECT_EQ(row_of(dirty, "discard")->label, "Discard Changes…");
  EXPECT_EQ(row_of(dirty, "discard")->action, 7);
  EXPECT_TRUE(row_of(dirty, "discard")->destructive);
  EXPECT_TRUE(row_of(dirty, "cut")->enabled);
}

TEST(ContentMenu, AMenuNearTheBottomRightCornerStaysEightPixelsInside) {
  // The window's draw callback captures this list, the theme and the rows by reference, so all are
  // declared before the window and outlive it.
  std::vector<std::string> ran;
  const toolkit::Theme theme = toolkit::Theme::from_config(*toolkit::default_light_theme());
  const auto rows = content_menu_rows({.side = 1, .row_differs = true, .side_has_file = true});
  toolkit::HeadlessWindow w(
      [&](toolkit::Window&) {
        return toolkit::into_any(toolkit::div().id("host").size_full().child(
            menu_overlay(rows, {795, 595}, 1, theme, [&](const MenuRowSpec& r) { ran.push_back(r.id); })));
      },
      {800, 600});
  // The menu has to be laid out before its bounds can be read or its rows clicked.
  w.settle();
  // Deferred: drawn at the window's top level.
  const toolkit::Bounds box = w.bounds_of("aligned-menu");
  // The menu is asked for at 795, 595 in a window of 800 by 600. It is moved until its far edges
  // sit at 800 − 8 and 600 − 8, whatever its own size.
  EXPECT_FLOAT_EQ(box.origin.x + box.size.width, 792);
  EXPECT_FLOAT_EQ(box.origin.y + box.size.height, 592);
  w.click("aligned-menu/edit");
  w.click("aligned-menu/copy-to-right");  // disabled: nothing
  // A single entry shows that the enabled row ran once and that the disabled one never reached the
  // callback.
  EXPECT_EQ(ran, std::vector<std::string>{"edit"});
}

}  // namespace
}  // namespace quibra::ui::aligned_view
