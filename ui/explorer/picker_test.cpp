// The root picker: its rows from volumes and history, the highlight a root
// gives, the keys, and picks that root one side or both, in a real window
// over a temporary home, temporary mount folders and a real history.
#include <gmock/gmock.h>

#include "app/history.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/picker.h"

namespace quibra::ui::testing {
namespace {

namespace ep = explorer_picker;
using app::RootEntry;

// Takes vectors by value so that the braced lists in the tests have storage while `rows_from`
// reads its spans. The returned rows hold their own strings.
std::vector<PickerRow> rows_of(std::vector<RootEntry> volumes, std::vector<RootEntry> recent = {},
                               std::vector<std::array<RootEntry, 2>> pairs = {}) {
  return ep::rows_from(volumes, recent, pairs);
}

// Covers when a row shows a second text: a volume when its path differs from the label, a recent
// folder when the path ends with the label and has more in front.
TEST(ExplorerPickerRows, DetailsFollowTheDisplayTextAndTheLabel) {
  struct Case {
    const char* name;
    bool volume;
    RootEntry entry;
    std::optional<std::string> detail;
  } cases[] = {
      {"volume named by its folder", true, {"/", "/"}, std::nullopt},
      {"volume label equal but for a separator", true, {"/mnt/usb", "/mnt/usb/"}, std::nullopt},
      {"volume with its own label", true, {"Home", "/home/u"}, "/home/u"},
      {"recent under its parent", false, {"proj", "/home/u/proj"}, "/home/u/"},
      {"recent not ending with its label", false, {"proj", "/home/u/proj/"}, std::nullopt},
      {"recent equal to its label", false, {"/", "/"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is alone in its section, so row 0 is the entry under test.
    const auto rows = c.volume ? rows_of({c.entry}) : rows_of({}, {c.entry});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, c.entry.label);
    EXPECT_EQ(rows[0].detail, c.detail);
    EXPECT_FALSE(rows[0].tooltip);
    EXPECT_EQ(rows[0].target, (PickerTarget{PickerTarget::Folder{c.entry.path}}));
    EXPECT_EQ(rows[0].section, c.volume ? PickerSection::Volumes : PickerSection::RecentFolders);
  }
}

TEST(ExplorerPickerRows, AComparisonJoinsItsLabelsAndTheHistorySectionsKeepTwelve) {
  std::vector<RootEntry> recent;
  std::vector<std::array<RootEntry, 2>> pairs;
  // Fifteen entries of each kind overrun the limit of twelve in both history sections.
  for (int i = 0; i < 15; ++i) {
    recent.push_back({fmt::format("r{}", i), fmt::format("/r/r{}", i)});
    pairs.push_back({RootEntry{fmt::format("a{}", i), fmt::format("/x/a{}", i)},
                     RootEntry{fmt::format("b{}", i), fmt::format("/y/b{}", i)}});
  }
  const auto rows = rows_of({{"/", "/"}}, recent, pairs);
  ASSERT_EQ(rows.size(), 1u + 12 + 12);
  // One volume at row 0 puts r0 at row 1 and r11 at row 12, the last recent folder kept.
  EXPECT_EQ(rows[12].label, "r11");
  EXPECT_EQ(rows[12].index, 11u);
  // The comparisons start at row 13, and their index starts again at 0.
  const PickerRow& first_pair = rows[13];
  EXPECT_EQ(first_pair.section, PickerSection::RecentComparisons);
  EXPECT_EQ(first_pair.index, 0u);
  EXPECT_EQ(first_pair.label, "a0 \u2194 b0");
  EXPECT_FALSE(first_pair.detail);
  EXPECT_EQ(first_pair.tooltip, "/x/a0\n/y/b0");
  EXPECT_EQ(first_pair.target, (PickerTarget{PickerTarget::Pair{"/x/a0", "/y/b0"}}));
  EXPECT_EQ(rows.back().label, "a11 \u2194 b11");
}

TEST(ExplorerPickerRows, ARootHighlightsItsOwnFolderElseTheDeepestVolumeHoldingIt) {
  // The volumes are rows 0 to 3 and the recent folder is row 4. Rows 2 and 3 name the same folder
  // but for a trailing separator, which sets up the tie between equal volumes.
  const auto rows = rows_of({{"Home", "/home/u"}, {"/", "/"}, {"disk", "/mnt/disk"}, {"disk again", "/mnt/disk/"}},
                            {{"proj", "/mnt/disk/proj"}});
  struct Case {
    const char* root;
    std::optional<size_t> row;
  } cases[] = {
      {"/mnt/disk/a/b", 3},       // the deeper volume, the later of two equal ones
      {"/mnt/disk2/a", 1},        // whole components only: only "/" holds it
      {"/mnt/disk/proj/", 4},     // the recent folder, though a volume holds it
      {"/home/u//", 0},
      {"/", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ep::match_row(rows, c.root), c.row) << c.root;
  // Without "/" among the volumes nothing holds this path, so there is no row at all.
  EXPECT_EQ(ep::match_row(rows_of({{"disk", "/mnt/disk"}}), "/srv/x"), std::nullopt);
}

// Uses 6 rows and pages of 3: a page down from 1 gives 4, and from 4 it would give 7 and stops at
// 5. Without a highlight up, down and page up all land on row 0.
TEST(ExplorerPickerRows, KeysMoveWithinTheList) {
  using view::list_nav::ListMove;
  struct Case {
    const char* key;
    std::optional<size_t> current;
    size_t want;
  } cases[] = {
      {"up", std::nullopt, 0},    {"down", std::nullopt, 0}, {"down", 5, 5},     {"up", 0, 0},
      {"down", 2, 3},             {"right", std::nullopt, 5}, {"right", 1, 5},   {"left", 4, 0},
      {"home", 3, 0},             {"end", 0, 5},             {"pagedown", 1, 4}, {"pagedown", 4, 5},
      {"pageup", 4, 1},           {"pageup", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto move = ListMove::from_key(c.key);
    ASSERT_TRUE(move) << c.key;
    // 99 only marks "no highlight" in a failure message.
    EXPECT_EQ(ep::moved_row(*move, c.current, 6, 3), c.want) << c.key << " from " << c.current.value_or(99);
  }
}

class ExplorerPickerTest : public ExplorerShellTest {
 protected:
  // A window whose volumes are the temporary home and the disks in the
  // temporary mount folder, with these explorer roots.
  void open_with_volumes(std::optional<fs::path> left, std::optional<fs::path> right = std::nullopt) {
    home = folder("home");
    mounts = folder("mnt");
    open_explorer(left, right);
    // The source is set after the window has opened, so a read started earlier may have used the
    // host's own volumes; the reread below replaces them. The folders are captured by copy because
    // the source runs in the background.
    r().picker_volumes.source = [home = home, mounts = mounts] {
      const std::array<fs::path, 1> folders{mounts};
      return app::explorer_roots::host_volumes_in(home, folders);
    };
    reread_volumes();
  }
  // Waits for a running read first, since a call during one is dropped and the old source's list
  // would stay. The second wait ends when the new list is stored.
  void reread_volumes() {
    ASSERT_TRUE(run_until([&] { return !r().picker_volumes.reading; }));
    r().explorer_picker_read_volumes();
    ASSERT_TRUE(run_until([&] { return !r().picker_volumes.reading; }));
  }
  void remember(const app::QuibraURI& link) { ASSERT_TRUE(shell->get().history->record(link.to_uri_string(), {}).has_value()); }
  app::QuibraURI explore(std::optional<fs::path> left, std::optional<fs::path> right) {
    return app::QuibraURI{app::QuibraURI::Explore{std::move(left), std::move(right)}};
  }
  const app::history::SessionHistoryEntry* in_history(const app::QuibraURI& link) {
    return shell->get().history->entry(link.to_uri_string());
  }
  // Keys go to side 1, so the tests that use this put the right side into picker mode.
  bool key(const std::string& k) { return r().explorer_picker_keystroke(tab, 1, *toolkit::Keystroke::parse(k)); }
  // Settled means that neither side has a root pending; it does not say that a panel is there.
  bool settled() {
    return run_until([&] { return !ex().pending_roots[0] && !ex().pending_roots[1]; });
  }

  fs::path home, mounts;
};

TEST_F(ExplorerPickerTest, OpeningThePickerDropsThePanelAndHighlightsTheRowOfItsRoot) {
  const fs::path disk = folder("mnt/disk");
  const fs::path proj = folder("mnt/disk/proj");
  fs::create_directories(disk / "deep/er");
  // Opens the left side on the deepest folder, which also makes that folder a recent one. The
  // calls below therefore use other paths, so that they do not match it exactly.
  open_with_volumes(disk / "deep/er");
  ASSERT_TRUE(settled());
  remember(explore(proj, std::nullopt));
  const auto rows = r().explorer_picker_rows(r().window());
  // Home, "/", the disk, then the recent folders.
  ASSERT_GE(rows.size(), 4u);
  ASSERT_EQ(rows[2].target, (PickerTarget{PickerTarget::Folder{disk}}));
  // The row is searched for, not numbered, because the recent section also holds the opened root.
  // A failed search gives `rows.size()`, which the next check catches.
  const size_t proj_row = size_t(std::ranges::find(rows, PickerTarget{PickerTarget::Folder{proj}}, &PickerRow::target) -
                                 rows.begin());
  ASSERT_LT(proj_row, rows.size());
  ASSERT_EQ(rows[proj_row].section, PickerSection::RecentFolders);

  const uint64_t generation = ex().root_generation[0];
  // Not the opened root itself: that one is a recent folder now.
  r().explorer_to_picker(tab, 0, disk / "deep");
  EXPECT_FALSE(ex().panels[0]);
  EXPECT_EQ(ex().empty_mode[0], EmptyPanelMode::Picker);
  EXPECT_EQ(ex().root_generation[0], generation + 1);
  EXPECT_EQ(ex().picker_highlight[0], 2u) << "the disk, not \"/\"";
  EXPECT_TRUE(ex().picker_reveal[0]);

  // The added separator shows that the spelling of a root does not keep it from matching its
  // folder row.
  r().explorer_to_picker(tab, 0, fs::path(proj.string() + "/"));
  EXPECT_EQ(ex().picker_highlight[0], proj_row) << "the recent folder, though the disk holds it";

  // Matching compares path text only, so the folder does not have to exist.
  r().explorer_to_picker(tab, 0, fs::path("/nowhere/at/all"));
  EXPECT_EQ(ex().picker_highlight[0], 1u) << "\"/\" holds every absolute path";
  // Without a root the highlight goes to the first row and no scroll is asked for.
  r().explorer_to_picker(tab, 0, std::nullopt);
  EXPECT_EQ(ex().picker_highlight[0], 0u);
  EXPECT_FALSE(ex().picker_reveal[0]);
}

TEST_F(ExplorerPickerTest, APickerOpenedBeforeTheVolumesAreReadHighlightsOnceTheyLand) {
  const fs::path disk = folder("mnt/disk");
  open_with_volumes(std::nullopt);
  // Puts the window back to the state before its first read, while the test's source stays in
  // place.
  r().picker_volumes.list.reset();
  // The root cannot be matched yet, so it is kept and the read is started by this same call; the
  // highlight is 0 until then.
  r().explorer_to_picker(tab, 1, disk / "x");
  EXPECT_EQ(ex().picker_highlight[1], 0u);
  ASSERT_TRUE(run_until([&] { return r().picker_volumes.list.has_value() && !r().picker_volumes.reading; }));
  // Home is row 0, "/" row 1 and the disk row 2, the deepest volume that holds the root.
  EXPECT_EQ(ex().picker_highlight[1], 2u);
}

TEST_F(ExplorerPickerTest, KeysMoveTheHighlightAndEnterPicksOnlyAnExistingRow) {
  open_with_volumes(folder("a"));
  ASSERT_TRUE(settled());
  // Set directly rather than through `explorer_to_picker`, so no highlight is chosen and no read
  // started by the switch.
  ex().empty_mode[1] = EmptyPanelMode::Picker;
  // Home, "/" and the left root, now a recent folder.
  const size_t count = r().explorer_picker_rows(r().window()).size();
  ASSERT_EQ(count, 3u);
  // With no highlight even "up" is used, and lands on the first row.
  ex().picker_highlight[1].reset();
  EXPECT_TRUE(key("up"));
  EXPECT_EQ(ex().picker_highlight[1], 0u);
  // "right" goes to the end of the list just as "end" does.
  EXPECT_TRUE(key("right"));
  EXPECT_EQ(ex().picker_highlight[1], count - 1);
  EXPECT_TRUE(key("down"));
  EXPECT_EQ(ex().picker_highlight[1], count - 1) << "the last row stays";
  EXPECT_FALSE(key("x"));

  // Row 7 of 3 counts as no highlight: the key is not used and no root becomes pending.
  ex().picker_highlight[1] = 7;
  EXPECT_FALSE(key("enter")) << "beyond the list";
  EXPECT_FALSE(ex().pending_roots[1]);
  ex().picker_highlight[1] = 0;
  // The pick only starts the opening. The root is pending and the record flag is set until the
  // folder is mounted, which the wait below covers.
  EXPECT_TRUE(key("enter"));
  EXPECT_EQ(ex().pending_roots[1], home);
  EXPECT_TRUE(ex().record_on_mount[1]);
  ASSERT_TRUE(settled());
  EXPECT_EQ(ex().panels[1]->place, home);
  // The recorded link names both sides, the left root that was there before and the one picked
  // now.
  EXPECT_TRUE(in_history(explore(dir / "a", home)));
  EXPECT_FALSE(key("down")) << "a side with a panel has no picker";
}

TEST_F(ExplorerPickerTest, WithNoRowsNoKeyIsUsed) {
  open_with_volumes(std::nullopt);
  // An empty list, unlike a missing one, means the volumes were read and none were found. The
  // fresh time keeps a painted picker from reading again and bringing rows back during the test.
  r().picker_volumes.list = std::vector<RootEntry>{};
  r().picker_volumes.read_at = std::chrono::steady_clock::now();
  ex().empty_mode[1] = EmptyPanelMode::Picker;
  // Moves fail on the empty list, and enter fails because no highlight can be inside it.
  for (const char* k : {"down", "up", "end", "enter"}) EXPECT_FALSE(key(k)) << k;
}

TEST_F(ExplorerPickerTest, ARecentComparisonPickedOnTheRightFillsBothSidesInOrder) {
  const fs::path left = folder("l"), right = folder("r");
  open_with_volumes(std::nullopt);
  // A compare link is what gives the picker its comparison row.
  remember(app::QuibraURI{app::QuibraURI::Compare{left, right}});
  ex().empty_mode[1] = EmptyPanelMode::Picker;
  const auto rows = r().explorer_picker_rows(r().window());
  ASSERT_EQ(rows.back().section, PickerSection::RecentComparisons);
  // Comparisons come last in the list, so the last row is the one just recorded.
  ex().picker_highlight[1] = rows.size() - 1;
  EXPECT_TRUE(key("enter"));
  // The left folder goes to side 0 although the key was pressed on side 1.
  EXPECT_EQ(ex().pending_roots[0], left);
  EXPECT_EQ(ex().pending_roots[1], right);
  ASSERT_TRUE(settled());
  EXPECT_EQ(ex().panels[0]->place, left);
  EXPECT_EQ(ex().panels[1]->place, right);
  const auto* recorded = in_history(explore(left, right));
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->opens, 1u) << "recorded once, when both are mounted";
  // The state in between, with only the left side rooted, must leave no entry of its own.
  EXPECT_FALSE(in_history(explore(left, std::nullopt)));
}

TEST_F(ExplorerPickerTest, UnsavedInlineEditsKeepThePanel) {
  const fs::path a = folder("a");
  std::ofstream(a / "note.txt") << "text\n";
  open_with_volumes(a);
  // The file has to be listed before it can be found by name and edited.
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  edit_inline(0, file_named(0, "note.txt"));
  // The held side stops the switch before any state changes, even though the root would match a
  // row.
  r().explorer_to_picker(tab, 0, a);
  EXPECT_TRUE(ex().panels[0]) << "the side is not switched";
  frame(r());
  const auto* toast = r().notifications.list().find(notice_identity(NoticeKind::Explorer, std::nullopt));
  ASSERT_TRUE(toast);
  EXPECT_THAT(toast->notification.message, ::testing::HasSubstr("unsaved changes"));
}

// Checks the whole path of a reveal: the switch sets the flag, a paint uses it up, the deferred
// step scrolls, and the next paint shows the row in view.
TEST_F(ExplorerPickerTest, TheRevealScrollsTheHighlightedRowIntoViewByItsPaintedBounds) {
  // Two digits in each name make text order and number order agree, so disk50 is row 52 after Home
  // and "/".
  for (int i = 0; i < 60; ++i) folder(fmt::format("mnt/disk{:02}", i));
  // A rooted right side, so the tab draws its panels and the left picker.
  open_with_volumes(std::nullopt, folder("r"));
  // A low window, so that row 52 starts out below the view and the scroll has something to do.
  platform_window(r()).simulate_resize({1000, 500}, 1);
  frame(r());
  r().explorer_to_picker(tab, 0, mounts / "disk50");
  ASSERT_EQ(ex().picker_highlight[0], 52u);
  // The flag is cleared while painting and the scroll follows after that frame. One more frame is
  // drawn below so that the bounds show the row at its new place.
  ASSERT_TRUE(run_until([&] { return !ex().picker_reveal[0]; }));
  frame(r());
  // On side 0 the id number is the plain index, 0 × 4096 + 52.
  const auto row = r().window().element_bounds("explorer-root-volume[52]");
  const auto view = r().window().element_bounds("explorer-empty[0]");
  ASSERT_TRUE(row && view);
  EXPECT_GE(row->top(), view->top());
  // One pixel of slack allows for rounding at the lower edge.
  EXPECT_LE(row->bottom(), view->bottom() + 1);
  // A list scrolled down has a negative offset, which proves that the row was not in view from the
  // start.
  EXPECT_LT(r().scroll_handle(ScrollAreaId{"explorer-empty", 0}).offset().y, 0);

  // Row 0 goes back to the very top.
  r().explorer_picker_go(tab, 0, r().explorer_picker_rows(r().window()), 0, r().window());
  // Exactly 0, not merely a visible row: the hint line above the first row shows again too.
  EXPECT_EQ(r().scroll_handle(ScrollAreaId{"explorer-empty", 0}).offset().y, 0);
}

}  // namespace
}  // namespace quibra::ui::testing
