// What a drag carries: the covering entries, the rows a grab takes, the
// image under the pointer, the unsaved-files stop, outside paths and their
// tickets, and a drag that leaves the window.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "ui/explorer/explorer_drag.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/row.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using toolkit::Point;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Reads the raw bytes. A file that cannot be opened gives an empty string, so a wait can poll it
// without failing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs covering_entries over a table. DragEntry equality includes the folder flag, so the wanted
// entries must repeat the flags of the input.
TEST(ExplorerDragEntries, CoveringEntriesDropWhatLiesInsideAnotherAndRepeats) {
  const auto e = [](const char* host, bool folder = false) { return DragEntry{host, host, folder}; };
  struct Case {
    const char* name;
    std::vector<DragEntry> in;
    std::vector<DragEntry> want;
  };
  const std::vector<Case> cases{
      {"a folder and files inside it", {e("/a/f.txt"), e("/a", true), e("/a/s/g.txt")}, {e("/a", true)}},
      {"whole components only", {e("/d/b", true), e("/d/bc")}, {e("/d/b", true), e("/d/bc")}},
      {"repeats keep the first", {e("/x"), e("/y"), e("/x")}, {e("/x"), e("/y")}},
      {"a trailing separator is the same folder", {e("/a/"), e("/a/k")}, {e("/a/")}},
      {"the order stays", {e("/z"), e("/m"), e("/a")}, {e("/z"), e("/m"), e("/a")}},
      {"nothing", {}, {}},
  };
  // The case name is printed on failure, and the other cases still run.
  for (const Case& c : cases) EXPECT_EQ(covering_entries(c.in), c.want) << c.name;
}

// L holds sub/in.txt, a.txt and b.txt; R is empty.
class ExplorerDragRows : public ExplorerShellTest {
 protected:
  // Writes the files before the explorer opens, then waits for both listings and for the contents
  // of sub. The ASSERT lines leave only this helper on failure, not the test that called it.
  void open_panels(const std::string& settings = "{}") {
    write(dir / "L/sub/in.txt", "in\n");
    write(dir / "L/a.txt", "a\n");
    write(dir / "L/b.txt", "b\n");
    fs::create_directories(dir / "R");
    open_explorer(dir / "L", dir / "R", settings);
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
    // Entries below sub are found by path only once it is open and listed, so the wait below
    // rebuilds the rows until in.txt turns up.
    model(0).toggle(folder_named(0, "sub"));
    ASSERT_TRUE(run_until([&] {
      build_rows(0);
      return model(0).entry_at_rel_path("sub/in.txt").has_value();
    }));
    show();
  }
  // Builds the payload that explorer_drag_begin reads: kind 1 with a folder index, or kind 0 with
  // a file index.
  ExplorerRowDrag row_drag(const std::string& rel, uint8_t side = 0) {
    const FileOrFolderId e = at(side, rel);
    const bool folder = std::holds_alternative<FolderId>(e.value);
    const uint32_t index =
        folder ? uint32_t(std::get<FolderId>(e.value).index()) : uint32_t(std::get<FileId>(e.value).index());
    return ExplorerRowDrag{tab, side, folder ? 1u : 0u, index};
  }
  // An absent drag reads as no hosts, so the tests can compare without checking first.
  std::vector<fs::path> hosts() { return r().explorer_drag ? r().explorer_drag->hosts() : std::vector<fs::path>{}; }
  toolkit::TestWindow& w() { return platform_window(r()); }
  // Presses the row at `offset` from its corner and drags it to `to`.
  void drag_row(const std::string& name, Point offset, Point to) {
    // The row must have been drawn, as its bounds give the press point. The offset becomes the
    // grab offset: pressing at {30, 4} sets grab_x to 30 and grab_y to 4.
    const toolkit::Bounds b = row(0, name);
    const Point at = b.origin + offset;
    // Hover, press, then a move with the button held, in the order a real pointer would give them.
    // The button is left down, so the drag is still going on when this returns.
    w().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 1});
    w().simulate_input(toolkit::MouseMoveEvent{to, toolkit::MouseButton::Left, {}});
    platform.run_until_idle();
    frame(r());
  }
};

// Calls explorer_drag_ghost directly, without a window drag, to check only which entries a grab
// takes and what the image says about them.
TEST_F(ExplorerDragRows, AGrabbedRowOutsideTheSelectionDragsAloneAndASelectionDragsItsCoveringEntries) {
  open_panels();
  model(0).select(at(0, "a.txt"));
  model(0).toggle_selected(at(0, "b.txt"));
  // sub is not among the selected a.txt and b.txt, so it goes alone and neither of them is
  // counted.
  r().explorer_drag_ghost(row_drag("sub"), 0, 0);
  EXPECT_EQ(hosts(), std::vector<fs::path>{dir / "L/sub"});
  EXPECT_EQ(r().explorer_ghost.facts->count, 1u);

  // Three rows are selected but in.txt lies inside sub, so two entries are left. The grabbed row
  // is the one dropped, yet it still gives the image its name and icon.
  model(0).select(at(0, "sub"));
  model(0).toggle_selected(at(0, "sub/in.txt"));
  model(0).toggle_selected(at(0, "a.txt"));
  const ExplorerDragGhost ghost = r().explorer_drag_ghost(row_drag("sub/in.txt"), 5, 6);
  EXPECT_THAT(hosts(), ElementsAre(dir / "L/sub", dir / "L/a.txt"));
  ASSERT_TRUE(ghost.facts);
  EXPECT_EQ(ghost.facts->count, 2u);
  EXPECT_EQ(*ghost.facts->name, "in.txt") << "the grabbed row's name";
  EXPECT_STREQ(ghost.facts->icon, "icons/file.svg");
  EXPECT_EQ(r().explorer_drag->origin, DragOrigin::FromPanel);
  EXPECT_FALSE(r().explorer_drag->external);
  // The record carries the latest ticket handed out, which is what lets its own look-up answer
  // through.
  EXPECT_EQ(r().explorer_drag->ticket, r().drag_tickets);
  EXPECT_TRUE(r().explorer_drag->entries[0].folder);
}

// Checks the chip's place on screen through a real drag of two selected files, then the missing
// badge for one.
TEST_F(ExplorerDragRows, TheImageFollowsThePointerTwelveRightAndTenBelowWithTheCountBadge) {
  open_panels();
  model(0).select(at(0, "a.txt"));
  model(0).toggle_selected(at(0, "b.txt"));
  const toolkit::Bounds b = row(0, "a.txt");
  const Point to{b.origin.x + 200, b.origin.y + 100};
  drag_row("a.txt", {30, 4}, to);
  ASSERT_TRUE(r().window().active_drag<ExplorerRowDrag>());
  EXPECT_EQ(r().explorer_ghost.grab_x, 30);
  EXPECT_EQ(r().explorer_ghost.grab_y, 4);
  EXPECT_FALSE(r().explorer_press.pending()) << "the release is no click";
  frame(r());
  const auto chip = r().window().element_bounds("explorer-drag-ghost");
  ASSERT_TRUE(chip);
  // The image starts 30 left of and 4 above the pointer. The chip sits 30 + 12 = 42 and 4 + 10 =
  // 14 into it, which leaves 12 right and 10 below the pointer.
  EXPECT_FLOAT_EQ(chip->origin.x, to.x + 12);
  EXPECT_FLOAT_EQ(chip->origin.y, to.y + 10);
  const auto badge = r().window().element_bounds("explorer-drag-count");
  ASSERT_TRUE(badge) << "two entries";
  EXPECT_GT(badge->origin.x, chip->origin.x);

  // One entry: no badge.
  w().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, to, {}, 1});
  platform.run_until_idle();
  // b.txt is still selected from the first half. Without this, grabbing it would take a.txt along
  // and show the badge again.
  model(0).clear_selection();
  frame(r());
  drag_row("b.txt", {30, 4}, to);
  frame(r());
  EXPECT_TRUE(r().window().element_bounds("explorer-drag-ghost"));
  EXPECT_FALSE(r().window().element_bounds("explorer-drag-count"));
}

// The edit is in a file inside the dragged folder, not in the grabbed row itself, so the search
// for unsaved files has to look below the folder.
TEST_F(ExplorerDragRows, AnEditedFileUnderTheFolderStopsTheDragAndAsks) {
  open_panels();
  const FileId in = file_named(0, "sub/in.txt");
  edit_inline(0, in);
  show();
  drag_row("sub", {20, 4}, {400, 300});
  // Gives the deferred cancel its turn; the drag is ended there and not inside the mouse event.
  platform.run_until_idle();
  EXPECT_FALSE(r().window().has_active_drag()) << "stopped after the event";
  EXPECT_FALSE(r().explorer_drag);
  ASSERT_TRUE(r().pending_unsaved_drag);
  // The question names the edited file, not the folder that was grabbed.
  EXPECT_EQ(r().pending_unsaved_drag->files, (std::vector<EditorFocus>{{tab, 0, in}}));
  frame(r());
  // The image was reset when the grab began, and the stop comes before the facts are stored.
  EXPECT_FALSE(r().explorer_ghost.facts) << "an empty image";
}

// The same grab as in the test before, with the one setting changed: now the drag is recorded and
// nothing is left to ask.
TEST_F(ExplorerDragRows, WithSaveOnFocusLossTheEditedFileIsSavedAndTheDragGoesOn) {
  open_panels(R"({"editor": {"save_on_focus_loss": true}})");
  const FileId in = file_named(0, "sub/in.txt");
  edit_inline(0, in);
  show();
  drag_row("sub", {20, 4}, {400, 300});
  EXPECT_TRUE(r().window().has_active_drag());
  EXPECT_EQ(hosts(), std::vector<fs::path>{dir / "L/sub"});
  EXPECT_FALSE(r().pending_unsaved_drag);
  // The save does not hold up the drag, so the file is polled until the typed text stands at its
  // start.
  EXPECT_TRUE(run_until([&] { return read_file(dir / "L/sub/in.txt").starts_with("typed "); }));
}

// Checks when outside files count as a new drag and which paths are filtered out before that.
TEST_F(ExplorerDragRows, OutsideFilesKeepTheirTicketUntilOtherFilesComeAndOnlyRealFilesCount) {
  open_panels();
  // One volume for every path, so the answer does not depend on the disk the test runs on.
  r().drag_volume_probe = [](const fs::path&) -> std::optional<core::vfs::VolumeId> { return 9; };
  const fs::path a = dir / "L/a.txt", b = dir / "L/b.txt";
  r().explorer_drag_from_outside(tab, {a});
  ASSERT_TRUE(r().explorer_drag);
  const uint64_t first = r().explorer_drag->ticket;
  EXPECT_TRUE(r().explorer_drag->external);
  // The volumes must have arrived before the repeat below, or their staying could not be seen.
  ASSERT_TRUE(run_until([&] { return r().explorer_drag->volumes.has_value(); }));
  r().explorer_drag_from_outside(tab, {a});
  EXPECT_EQ(r().explorer_drag->ticket, first);
  EXPECT_TRUE(r().explorer_drag->volumes) << "the volumes found stay";
  r().explorer_drag_from_outside(tab, {});
  EXPECT_EQ(r().explorer_drag->ticket, first) << "no paths: the drag stays";

  // A real FIFO is needed, as the filter looks at the file's type on disk.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::vector<fs::path> want;  // none: the drag stays as it was
  };
  // The cases build on each other. The first replaces a by b, the next two leave b recorded, and
  // the last differs from b by having two files.
  const std::vector<Case> cases{
      {"a FIFO and a relative path are dropped", {dir / "pipe", "L/a.txt", b}, {b}},
      {"a NUL in a path", {fs::path(a.string() + std::string(1, '\0') + "x")}, {}},
      {"nothing real left", {dir / "pipe", dir / "missing"}, {}},
      {"different files", {a, b}, {a, b}},
  };
  for (const Case& c : cases) {
    // Read anew for each case, since an earlier case may have started another drag.
    const uint64_t before = r().explorer_drag->ticket;
    const std::vector<fs::path> was = hosts();
    r().explorer_drag_from_outside(tab, c.paths);
    if (c.want.empty()) {
      EXPECT_EQ(r().explorer_drag->ticket, before) << c.name;
      EXPECT_EQ(hosts(), was) << c.name;
    } else {
      // A new drag takes a higher ticket and starts without volumes; those of the former files are
      // not carried over.
      EXPECT_GT(r().explorer_drag->ticket, before) << c.name;
      EXPECT_EQ(hosts(), c.want) << c.name;
      EXPECT_FALSE(r().explorer_drag->volumes) << c.name;
    }
  }
}

// Follows one drag out of the window and back. First explorer_drag_going_out is called by hand,
// then the exit event has to do the same by itself.
TEST_F(ExplorerDragRows, ADragLeavingTheWindowHandsOnItsFilesAndStaysExternalWhenItComesBack) {
  open_panels();
  model(0).select(at(0, "sub"));
  model(0).toggle_selected(at(0, "a.txt"));
  const toolkit::Bounds b = row(0, "a.txt");
  drag_row("a.txt", {20, 4}, {b.origin.x + 40, b.origin.y + 30});
  ASSERT_TRUE(r().window().has_active_drag());
  const auto payload = r().explorer_drag_going_out();
  ASSERT_TRUE(payload);
  // The paths come in the order of the recorded entries, and only sub carries the folder flag.
  EXPECT_EQ(*payload, (std::vector<std::pair<fs::path, bool>>{{dir / "L/sub", true}, {dir / "L/a.txt", false}}));
  // Undoes the mark set by the direct call, so that the check after the exit event proves the
  // event sets it.
  r().explorer_drag->external = false;

  w().drags.clear();
  // An x of -5 lies left of the window.
  w().simulate_input(toolkit::MouseExitEvent{{-5, 10}, {}});
  platform.run_until_idle();
  EXPECT_THAT(w().drags, ElementsAre(std::vector<fs::path>{dir / "L/sub", dir / "L/a.txt"}));
  EXPECT_FALSE(r().window().has_active_drag()) << "the window system carries it on";
  // The record outlives the window's own drag.
  ASSERT_TRUE(r().explorer_drag);
  EXPECT_TRUE(r().explorer_drag->external);

  // Back over a panel as the window system's drag of the same files.
  using Kind = toolkit::FileDropEvent::Kind;
  // The right panel shows the empty folder R, so the point below is over no row and no name there
  // is taken.
  const auto right = r().window().element_bounds("explorer-tree[1]");
  ASSERT_TRUE(right);
  const Point over{right->origin.x + 30, right->origin.y + 30};
  w().simulate_input(toolkit::FileDropEvent{Kind::Entered, over, {dir / "L/sub", dir / "L/a.txt"}});
  platform.run_until_idle();
  ASSERT_TRUE(r().explorer_drag);
  EXPECT_TRUE(r().explorer_drag->external);
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_FALSE(r().explorer_drop_target->moves()) << "a drag that went out copies";

  // A drag with nothing recorded offers nothing.
  r().explorer_drag.reset();
  // This is the none that a caller gets when there is nothing to hand to the window system.
  EXPECT_FALSE(r().explorer_drag_going_out());
}

}  // namespace
}  // namespace quibra::ui::testing
