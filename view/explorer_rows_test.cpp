/*
 * Builds small disks by hand, lists them into a panel and checks exact rows, tops, heights, scroll
 * positions, listing requests and selections. Rows show the panel as of its last sync, so tests
 * that change listings, folding or width sync again before they read the new rows. With fixed
 * metrics the expected numbers are short sums. The selection tests share a fixture whose panel is
 * synced once; their table restores that panel before each case, sets focus, anchor and selection,
 * runs one action and compares what it left.
 */
#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <random>
#include <unordered_set>

#include "view/explorer.h"
#include "view/measure.h"
#include "view/test_explorer.h"

namespace {

using namespace quibra::view::explorer;
using namespace quibra::view::testing;
using quibra::view::measure::MonospaceMeasure;
using quibra::view::roll::NaturalRollEntry;
using Kind = ListState::Kind;

FileOrFolderId E(FileId f) { return FileOrFolderId{f}; }
FileOrFolderId E(FolderId f) { return FileOrFolderId{f}; }

// One pixel per character, rows 10 pixels high, 100 pixels wide.
NaturalRowMetrics rows_metrics(float width = 100, bool single_line = false, uint64_t budget = 1 << 20) {
  // A budget of 0 leaves names unmeasured, so heights are estimates; the default is ample for the
  // short names here. `single_line` turns wrapping off.
  NaturalRowMetrics m;
  m.single_line = single_line;
  m.width = width;
  m.measure = std::make_shared<MonospaceMeasure>(1, 4);
  m.measure_budget = budget;
  m.line_height = 10;
  m.char_width = 1;
  return m;
}

ExplorerPanel listed(const Disk& d, std::initializer_list<std::string_view> expand = {}) {
  return listed_panel(d, expand);
}

// Dereferenced unchecked: `rel` must name an entry that has a record, meaning its parent folder
// was listed. It does not need a row.
FileOrFolderId at(const ExplorerPanel& p, std::string_view rel) { return *p.entry_at_rel_path(rel); }

Disk sample() {
  Disk d;
  d.add("a/x").add("a/y/").add("b/z").add("c").add("d");
  return d;
}

TEST(ExplorerRows, FlattenDepthFirstBelowExpandedFolders) {
  ExplorerPanel p = listed(sample(), {"a"});
  p.sync(rows_metrics());
  // Within a folder the subfolders come before the files, so `y` precedes `x`, and the rows of `a`
  // are finished before `b` starts.
  EXPECT_EQ(row_paths(p), (std::vector<std::string>{"a/", "a/y/", "a/x", "b/", "c", "d"}));
  std::vector<uint16_t> depths;
  std::vector<bool> expandable;
  for (const NaturalRollEntry& e : p.rows->iter_entries()) {
    depths.push_back(e.depth);
    expandable.push_back(e.expandable);
  }
  EXPECT_EQ(depths, (std::vector<uint16_t>{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(expandable, (std::vector<bool>{true, true, false, true, false, false}));  // y and b: not listed yet
  EXPECT_EQ(p.rows->total(), 60);
  // The first row takes the focus once cwd is listed.
  EXPECT_EQ(p.focus, at(p, "a"));
  EXPECT_FALSE(p.focus_first_when_listed);
  // Position queries against the walk.
  for (const std::string_view rel : {"a", "a/y", "a/x", "b", "c", "d"})
    EXPECT_EQ(p.rows->locate(at(p, rel)), p.rows->locate_linear(at(p, rel))) << rel;
  EXPECT_FALSE(p.entry_at_rel_path("b/z")) << "b is not listed: its child has no record, so no row";
  // Rows cover half-open spans: 25 falls in the third row, 20 to 30, and that row's top comes back
  // with the entry. 60 equals the total and so lies past the last row.
  EXPECT_EQ(p.rows->entry_at(25)->first, at(p, "a/x"));
  EXPECT_EQ(p.rows->entry_at(25)->second, 20);
  EXPECT_EQ(p.rows->entry_at(-1), std::nullopt);
  EXPECT_EQ(p.rows->entry_at(60), std::nullopt);
}

TEST(ExplorerRows, EntriesInRangeEnds) {
  ExplorerPanel p = listed(sample());
  p.sync(rows_metrics());
  ASSERT_EQ(p.rows->size(), 4u);
  EXPECT_TRUE(p.rows->entries_in_range(15, 15).empty());
  EXPECT_TRUE(p.rows->entries_in_range(20, 10).empty());
  const auto from_negative = p.rows->entries_in_range(-50, 15);
  ASSERT_EQ(from_negative.size(), 2u);
  EXPECT_EQ(from_negative[0].top, 0);
  EXPECT_EQ(from_negative[1].top, 10);
  // A NaN start counts as 0, so this asks for 0 to 5. From 35 only the row at 30 is left, however
  // far the end lies beyond 40.
  EXPECT_EQ(p.rows->entries_in_range(std::nan(""), 5).size(), 1u);
  EXPECT_EQ(p.rows->entries_in_range(35, 1000).size(), 1u);
  // Counts entries handed out: 2 + 1 + 1, with nothing added by the two empty ranges.
  EXPECT_EQ(p.rows->served, 4u);
}

TEST(ExplorerRows, AnEmptyListedFolderHasZeroRowsAndStopsWaitingForAFirstRow) {
  Disk d;
  ExplorerPanel p(d.root, meta(true), FileFilter::empty());
  p.sync(rows_metrics());  // cwd not listed yet: the first-row focus waits
  EXPECT_EQ(p.rows->size(), 0u);
  EXPECT_TRUE(p.focus_first_when_listed);
  list(p, p.root, d);
  p.sync(rows_metrics());
  EXPECT_EQ(p.rows->size(), 0u);
  EXPECT_EQ(p.rows->entry_at(0), std::nullopt);
  // The wait has to end on an empty listing as well, or the flag would stay set and could hand the
  // focus to a row that appears much later.
  EXPECT_FALSE(p.focus_first_when_listed);
  EXPECT_FALSE(p.focus);
}

TEST(ExplorerRows, TheViewStaysStillAcrossRebuilds) {
  Disk d;
  d.add("a/1").add("a/2").add("a/3").add("m").add("n").add("o");
  ExplorerPanel p = listed(d, {"a"});
  p.sync(rows_metrics());
  ASSERT_EQ(p.rows->size(), 7u);
  p.set_scroll(42);  // 2 pixels into "m"
  // The anchor is an entry and an offset into it, not a pixel position. `a` and its three files
  // take 40 pixels, so 42 is 2 into `m`; from this pair the next sync can work out a new scroll_y.
  EXPECT_EQ(p.scroll_anchor, (std::pair{at(p, "m"), 2.0}));
  p.toggle(*folder_at(p, "a"));  // collapsing above the view
  p.sync(rows_metrics());
  EXPECT_EQ(p.rows->size(), 4u);
  EXPECT_EQ(p.scroll_y, 12);  // "m" is now the second row
  EXPECT_EQ(p.rows->entry_at(p.scroll_y)->first, at(p, "m"));

  // The anchor's entry vanishes: the scroll stays where it was.
  list(p, p.root, Disk(d).remove("m"));
  // Relisting makes new records while the anchor keeps the old id, so the next sync finds no row
  // for it and must leave scroll_y alone.
  ASSERT_EQ(p.scroll_anchor->first, E(FileId(0)));  // the old record of "m", without a row now
  p.sync(rows_metrics());
  EXPECT_EQ(p.scroll_y, 12);

  // Scrolling clamps and NaN counts as 0.
  p.set_scroll(1e9);
  EXPECT_EQ(p.scroll_y, p.rows->total());
  p.set_scroll(std::nan(""));
  EXPECT_EQ(p.scroll_y, 0);
  EXPECT_EQ(p.scroll_anchor->second, 0);
}

TEST(ExplorerRows, WidthChangesRewrapOnlyWhenNamesWrap) {
  Disk d;
  d.add(std::string(60, 'l')).add("s");
  ExplorerPanel p = listed(d);
  p.sync(rows_metrics(100, true));
  const uint64_t built = p.rows_generation, sorted = p.rows->comparisons;
  p.sync(rows_metrics(50, true));  // no wrapping: the width changes no height
  EXPECT_EQ(p.rows_generation, built);

  p.sync(rows_metrics(100));
  // Turning wrapping on counts as a change even though both names still fit in 100 pixels, hence
  // one more build with the same two rows of 10.
  EXPECT_EQ(p.rows_generation, built + 1);
  EXPECT_EQ(p.rows->total(), 20);
  p.sync(rows_metrics(50));  // the long name wraps into two lines, without sorting again
  EXPECT_EQ(p.rows_generation, built + 2);
  EXPECT_EQ(p.rows->comparisons, sorted);
  // 60 characters need 60 pixels, more than the 50 given, so the first row takes 20 and `s`
  // another 10.
  EXPECT_EQ(p.rows->total(), 30);
  EXPECT_EQ(row_paths(p), (std::vector<std::string>{std::string(60, 'l'), "s"}));
}

TEST(ExplorerRows, EstimatedRowsAreCorrectedInView) {
  Disk d;
  for (char c = 'a'; c <= 'j'; ++c) d.add(std::string(1, c) + std::string(59, 'x'));
  ExplorerPanel p = listed(d);
  const NaturalRowMetrics m = rows_metrics(50, false, 0);
  p.sync(m);
  EXPECT_TRUE(p.rows->estimated);
  EXPECT_EQ(p.rows->measured_bytes, 0u);
  EXPECT_EQ(p.rows->total(), 100);  // one estimated line each
  EXPECT_FALSE(p.correct_layout_in_range(m, 20, 20));
  EXPECT_TRUE(p.correct_layout_in_range(m, 0, 25));  // rows 0, 1 and 2 wrap
  // Three rows grow from 10 to 20, and the seven outside the range keep their estimates: 60 + 70 =
  // 130.
  EXPECT_EQ(p.rows->total(), 130);
  EXPECT_FALSE(p.correct_layout_in_range(m, 0, 25));  // already exact
  EXPECT_EQ(p.rows->locate(at(p, "d" + std::string(59, 'x'))), (std::pair{60.0, 10.0}));
  EXPECT_TRUE(p.rows->tree.well_formed());
}

TEST(ExplorerRows, RevealOwedIsTakenOnce) {
  ExplorerPanel p = listed(sample(), {"a"});
  // Both folders start collapsed and unlisted; opening them is what makes them due for listing.
  p.toggle(*folder_at(p, "a/y"));
  p.toggle(*folder_at(p, "b"));
  p.sync(rows_metrics());
  p.reveal_owed = true;
  EXPECT_TRUE(p.take_reveal_owed());
  EXPECT_TRUE(p.keep_revealing);  // "a/y" and "b" are still to be listed
  EXPECT_FALSE(p.take_reveal_owed());
  const auto requests = p.pending_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].folder, *folder_at(p, "a/y"));
  EXPECT_EQ(requests[1].folder, *folder_at(p, "b"));
  // The first call moved both folders on from Unlisted, so a second hands out nothing, yet
  // loading() still counts them.
  EXPECT_TRUE(p.pending_requests().empty());
  EXPECT_TRUE(p.loading());
  for (const auto& r : requests) list(p, r.folder, sample());
  p.sync(rows_metrics());
  EXPECT_FALSE(p.loading());
  p.reveal_owed = true;
  EXPECT_TRUE(p.take_reveal_owed());
  EXPECT_FALSE(p.keep_revealing);
}

TEST(ExplorerRows, FolderDetailCounts) {
  Disk d;
  d.add("top/sub/").add("top/f");
  ExplorerPanel p = listed(d, {"top"});
  const FileOrFolderId top = at(p, "top");
  // Usable only while details are shown for `top`: without them detail_block is empty and there is
  // nothing to dereference.
  const auto last_line = [&] { return p.detail_block(top)->lines.back().text(); };
  EXPECT_EQ(p.detail_block(top), std::nullopt);
  p.toggle_details(top);
  EXPECT_EQ(last_line(), "1 folder listed \u00B7 1 file listed");  // "sub" not listed yet
  list(p, *folder_at(p, "top/sub"), d);
  // Once `sub` is listed, even as empty, nothing below `top` is unknown and the word `listed`
  // drops out.
  EXPECT_EQ(last_line(), "1 folder \u00B7 1 file");
  p.sync(rows_metrics());
  EXPECT_EQ(p.rows->locate(top)->second, 10.0 * (1 + p.detail_block(top)->lines.size()));
  p.set_details_all(false);
  EXPECT_EQ(p.detail_block(top), std::nullopt);

  Disk big;
  for (int i = 0; i < 10'005; ++i) big.add("many/" + std::to_string(i));
  ExplorerPanel q = listed(big, {"many"});
  q.set_details_all(true);
  // The files are all counted, yet the text keeps `listed`, though `many` itself has been listed
  // and holds no folder.
  EXPECT_EQ(q.detail_block(at(q, "many"))->lines.back().text(), "0 folders listed \u00B7 10005 files listed");
}

// Rows: a/ a/a1 a/a2 b/ c/ f1 f2 f3 f4; "b" is listed and empty, "c" is
// listed and collapsed over c/c1.
class ExplorerSelect : public ::testing::Test {
 protected:
  // `c` is listed open and collapsed afterwards, so that `c/c1` has a record but no row. The first
  // sync gives the focus to the first row; focus and anchor are cleared after it, so each test
  // starts with neither.
  ExplorerSelect() : p(listed(disk(), {"a", "b", "c"})) {
    p.toggle(*folder_at(p, "c"));
    p.sync(rows_metrics());
    p.focus.reset();
    p.anchor.reset();
  }
  static Disk disk() {
    Disk d;
    d.add("a/a1").add("a/a2").add("b/").add("c/c1").add("f1").add("f2").add("f3").add("f4");
    return d;
  }
  FileOrFolderId R(std::string_view rel) const { return at(p, rel); }
  std::optional<FileOrFolderId> opt(std::string_view rel) const {
    return rel.empty() ? std::nullopt : std::optional(R(rel));
  }
  ExplorerPanel p;
};

TEST_F(ExplorerSelect, SelectedListsRowsInDisplayOrder) {
  EXPECT_TRUE(p.selected().empty());
  p.focus = R("c/c1");  // no row, and alone: still the selection
  EXPECT_EQ(p.selected(), std::vector{R("c/c1")});
  EXPECT_EQ(p.selected_count(), 1u);
  p.focus = R("f2");
  // The focus `f2` is left out of the set and still shows up in selected(): the result is the set
  // plus the focus, reduced to entries with rows.
  p.selection = {R("f1"), R("c/c1"), R("a/a1")};
  EXPECT_EQ(p.selected(), (std::vector{R("a/a1"), R("f1"), R("f2")}));  // c/c1 is under a collapsed folder
  EXPECT_EQ(p.selected_count(), 3u);
  EXPECT_TRUE(p.is_selected(R("c/c1")));
}

// One row of the table below. Empty strings stand for no focus or no anchor, and the selection
// fields leave out the focus, which counts as selected anyway. The action gets a resolver for
// relative paths, since ids exist only once the fixture has listed the disk.
struct SelectCase {
  const char* name;
  const char* focus;
  const char* anchor;
  std::vector<std::string_view> selection;
  std::function<bool(ExplorerPanel&, std::function<FileOrFolderId(std::string_view)>)> action;
  // Compared with what the action returns. Lambdas that end in `, true` return it whatever
  // happened, so for those cases only the state after the action is tested.
  bool result;
  const char* new_focus;
  const char* new_anchor;
  std::vector<std::string_view> new_selection;  // {"*"}: every other row
};

TEST_F(ExplorerSelect, Table) {
  using Rel = std::function<FileOrFolderId(std::string_view)>;
  // With `a` as row 0 and `f1` as row 5, a shift-click from `f1` to `a/a2` takes rows 2 to 5: the
  // target becomes the focus, the anchor stays at `f1` and the other three rows form the set.
  // Toggling off the focus hands it, and the anchor, to the nearest selected row: `f3` to `f2`,
  // and `f1` to `f2`. A press on an already selected row returns true and changes nothing, leaving
  // the work to the release. A step that cannot move returns false.
  const std::vector<SelectCase> cases = {
      {"plain press on a member keeps the selection", "f3", "f1", {"f1", "f2"},
       [](ExplorerPanel& p, Rel r) { return p.select_on_press(r("f1")); }, true, "f3", "f1", {"f1", "f2"}},
      {"its release selects the row alone", "f3", "f1", {"f1", "f2"},
       [](ExplorerPanel& p, Rel r) { return p.select_on_press(r("f1")) && (p.select(r("f1")), true); }, true, "f1",
       "f1", {}},
      {"plain press on the sole focus", "f1", "f1", {},
       [](ExplorerPanel& p, Rel r) { return p.select_on_press(r("f1")); }, false, "f1", "f1", {}},
      {"control press on a member waits for the release", "f3", "f1", {"f1", "f2"},
       [](ExplorerPanel& p, Rel r) { return p.toggle_on_press(r("f2")); }, true, "f3", "f1", {"f1", "f2"}},
      {"control press adds a row", "f3", "f3", {},
       [](ExplorerPanel& p, Rel r) { return p.toggle_on_press(r("f1")); }, false, "f1", "f1", {"f3"}},
      {"control-click on the focus C", "f3", "f1", {"f1", "f2"},
       [](ExplorerPanel& p, Rel r) { return (p.toggle_selected(r("f3")), true); }, true, "f2", "f2", {"f1"}},
      {"control-click on the focus A", "f1", "f1", {"f2", "f3"},
       [](ExplorerPanel& p, Rel r) { return (p.toggle_selected(r("f1")), true); }, true, "f2", "f2", {"f3"}},
      {"control-click on the only row", "f1", "f1", {},
       [](ExplorerPanel& p, Rel r) { return (p.toggle_selected(r("f1")), true); }, true, "", "", {}},
      {"control-click on a member hands the anchor to the focus", "f3", "f1", {"f1", "f2"},
       [](ExplorerPanel& p, Rel r) { return (p.toggle_selected(r("f1")), true); }, true, "f3", "f3", {"f2"}},
      {"shift-click without anchor or focus", "", "", {},
       [](ExplorerPanel& p, Rel r) { return (p.select_range_to(r("f2")), true); }, true, "f2", "f2", {}},
      {"shift-click from row 5 up to row 2", "f1", "f1", {},
       [](ExplorerPanel& p, Rel r) { return (p.select_range_to(r("a/a2")), true); }, true, "a/a2", "f1",
       {"b", "c", "f1"}},
      {"shift-click to a hidden entry falls back to select", "f1", "f1", {},
       [](ExplorerPanel& p, Rel r) { return (p.select_range_to(r("c/c1")), true); }, true, "c/c1", "c/c1", {}},
      {"shift press on a selected row", "f2", "f1", {"f1"},
       [](ExplorerPanel& p, Rel r) { return p.range_on_press(r("f1")); }, true, "f2", "f1", {"f1"}},
      {"select all keeps the focus", "f2", "f2", {},
       [](ExplorerPanel& p, Rel) { return (p.select_all(), true); }, true, "f2", "a", {"*"}},
      {"select all without focus", "", "", {}, [](ExplorerPanel& p, Rel) { return (p.select_all(), true); }, true,
       "a", "a", {"*"}},
      {"down on the last row", "f4", "f4", {}, [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Step, 1); },
       false, "f4", "f4", {}},
      {"up on the first row", "a", "a", {}, [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Step, -1); },
       false, "a", "a", {}},
      {"a step of 0", "f2", "f2", {}, [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Step, 0); }, false,
       "f2", "f2", {}},
      {"down without focus", "", "", {}, [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Step, 1); }, true,
       "a", "a", {}},
      {"up without focus", "", "", {}, [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Step, -1); }, true,
       "f4", "f4", {}},
      {"a page stops at the end", "f2", "f2", {"f1"},
       [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Page, 30); }, true, "f4", "f4", {}},
      {"a step from a hidden focus", "c/c1", "c/c1", {},
       [](ExplorerPanel& p, Rel) { return p.step_selection(RowStep::Step, 2); }, true, "a", "a", {}},
      {"end", "a", "a", {}, [](ExplorerPanel& p, Rel) { return p.navigate(*ListMove::from_key("end"), 5); }, true, "f4",
       "f4", {}},
      {"right on a file", "f1", "f1", {}, [](ExplorerPanel& p, Rel) { return p.select_expand_or_child(); }, false, "f1",
       "f1", {}},
      {"right on an expanded folder", "a", "a", {}, [](ExplorerPanel& p, Rel) { return p.select_expand_or_child(); },
       true, "a/a1", "a/a1", {}},
      {"right on an expanded empty folder", "b", "b", {},
       [](ExplorerPanel& p, Rel) { return p.select_expand_or_child(); }, false, "b", "b", {}},
      {"right on a collapsed folder expands it in place", "c", "c", {},
       [](ExplorerPanel& p, Rel r) { return p.select_expand_or_child() && !p.is_collapsed(std::get<FolderId>(r("c").value)); },
       true, "c", "c", {}},
      {"left on an expanded folder collapses it", "a", "a", {},
       [](ExplorerPanel& p, Rel r) { return p.select_collapse_or_parent() && p.is_collapsed(std::get<FolderId>(r("a").value)); },
       true, "a", "a", {}},
      {"left on a child goes to its folder", "a/a2", "a/a2", {},
       [](ExplorerPanel& p, Rel) { return p.select_collapse_or_parent(); }, true, "a", "a", {}},
      {"left on a top-level file goes to the first row", "f3", "f3", {},
       [](ExplorerPanel& p, Rel) { return p.select_collapse_or_parent(); }, true, "a", "a", {}},
      {"left without focus", "", "", {}, [](ExplorerPanel& p, Rel) { return p.select_collapse_or_parent(); }, false, "",
       "", {}},
      {"enter on a file", "f1", "f1", {}, [](ExplorerPanel& p, Rel) { return p.select_enter(); }, false, "f1", "f1", {}},
      {"enter on a folder", "a", "a", {"f1"},
       [](ExplorerPanel& p, Rel r) { return p.select_enter() && p.cwd == std::get<FolderId>(r("a").value); }, true, "",
       "", {}},
      {"shift-up by 3 moves one row", "f3", "f3", {},
       [](ExplorerPanel& p, Rel) { return p.extend_selection(-3); }, true, "f2", "f3", {"f3"}},
      {"shift-down on the last row", "f4", "f4", {}, [](ExplorerPanel& p, Rel) { return p.extend_selection(1); }, false,
       "f4", "f4", {}},
  };
  // Actions fold folders and even change cwd, so each case starts again from this copy; otherwise
  // its result would depend on the cases before it.
  const ExplorerPanel start = p;
  for (const SelectCase& c : cases) {
    p = start;
    p.focus = opt(c.focus);
    p.anchor = opt(c.anchor);
    for (std::string_view s : c.selection) p.selection.insert(R(s));
    const Rel rel = [this](std::string_view s) { return R(s); };
    EXPECT_EQ(c.action(p, rel), c.result) << c.name;
    EXPECT_EQ(p.focus, opt(c.new_focus)) << c.name;
    EXPECT_EQ(p.anchor, opt(c.new_anchor)) << c.name;
    std::unordered_set<FileOrFolderId> want;
    // The mark stands for the rows without the focus, so of the fixture's nine rows it expects the
    // eight others.
    if (c.new_selection == std::vector<std::string_view>{"*"}) {
      for (const NaturalRollEntry& e : p.rows->iter_entries())
        if (e.entry != p.focus) want.insert(e.entry);
    } else {
      for (std::string_view s : c.new_selection) want.insert(R(s));
    }
    EXPECT_EQ(p.selection, want) << c.name;
  }
}

TEST_F(ExplorerSelect, StepsCrossTheLinesOfAnInlineFile) {
  const FileId f2 = std::get<FileId>(R("f2").value);
  const auto c = quibra::core::content::ContentSnapshot::of_loaded(
      quibra::core::content::FileContentReadonly::of_bytes(quibra::core::content::ContentBytes::buffer("1\n2\n3\n"),
                                                           std::nullopt));
  const MonospaceMeasure mono(1, 4);
  // An open file with lines needs both fields. They are set by hand and no sync follows, so the
  // row still has the height of a closed file while the steps go through its lines.
  p.open_inline.insert(f2);
  p.content_views.emplace(f2, SoloView::build(c, {}, mono, {}));
  p.select(R("f3"));
  EXPECT_TRUE(p.step_selection(RowStep::Step, -1));  // up onto the file: its last line
  // Taken from content_rows, so the test does not depend on whether the newline at the end adds a
  // row.
  const uint32_t last = *p.content_rows(f2) - 1;
  EXPECT_EQ(p.content_focus, (ContentFocus{f2, last, last}));
  EXPECT_TRUE(p.step_selection(RowStep::Step, 1));  // down from the last line: the row after
  EXPECT_EQ(p.focus, R("f3"));
  EXPECT_FALSE(p.content_focus);
  p.select(R("f1"));
  EXPECT_TRUE(p.step_selection(RowStep::Step, 1));
  // Going down stops on the file's own row first and enters its lines with the next step; going up
  // entered at the last line directly.
  EXPECT_EQ(p.focus, R("f2"));
  EXPECT_TRUE(p.step_selection(RowStep::Step, 1));  // down on the file: line 0
  EXPECT_EQ(p.content_focus, (ContentFocus{f2, 0, 0}));
  EXPECT_TRUE(p.step_selection(RowStep::Page, 100));  // a page stays inside
  EXPECT_EQ(p.content_focus->line, last);
  // A page does not leave the file: at the last line it returns false, where a single step went on
  // to `f3`.
  EXPECT_FALSE(p.step_selection(RowStep::Page, 1));
}

}  // namespace
