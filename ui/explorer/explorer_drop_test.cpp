// Dropping onto explorer panels: the verdict table, then drags of rows and
// of outside files through the window, with the volumes answered by a stub
// so that one test can tell a move on one volume from a copy across.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "core/vfs/test_zip_writer.h"
#include "ui/explorer/explorer_drop.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/explorer_testing.h"
#include "ui/explorer/row.h"
#include "view/explorer_paths.h"

namespace quibra::ui::testing {
namespace {

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using toolkit::CursorStyle;
using toolkit::Modifiers;
using toolkit::Point;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The calls go straight to judge and plan with paths this test never creates. A Verdict's code
// must be read together with refused: {false, 1} is a move and {true, 1} is IntoItself, {false, 0}
// is a copy and {true, 0} is AlreadyThere.
TEST(ExplorerDropJudge, TheModeAndVolumesChooseTheOperationAndThePlannerHasTheLastWord) {
  // The entry a lies directly in /d, so the cases that drop it on "/d" test its own folder, while
  // /e is unrelated to both entries.
  const fs::path a = "/d/a.txt", b = "/d/b", other = "/e";
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    fs::path folder;
    SameVolume same;
    DropMode mode;
    bool copy, move;
    explorer_drop::Verdict want;
  };
  using enum SameVolume;
  using enum DropMode;
  // The columns are paths, folder, volumes, mode, may copy, may move, wanted verdict. "/d/bc"
  // begins with the characters of "/d/b" and is still accepted, so containment has to be decided
  // by whole path components and not by text prefix.
  const std::vector<Case> cases{
      {"nothing allowed", {a}, other, Yes, Natural, false, false, {true, 0}},
      {"one volume moves", {a}, other, Yes, Natural, true, true, {false, 1}},
      {"one volume, no moving: a copy", {a}, other, Yes, Natural, true, false, {false, 0}},
      {"two volumes copy", {a}, other, No, Natural, true, true, {false, 0}},
      {"unknown volumes copy", {a}, other, Unknown, Natural, true, true, {false, 0}},
      {"two volumes, no copying: a move", {a}, other, No, Natural, false, true, {false, 1}},
      {"Ctrl copies on one volume", {a}, other, Yes, ForceCopy, true, true, {false, 0}},
      {"Ctrl without copying", {a}, other, Yes, ForceCopy, false, true, {true, 0}},
      {"Shift moves across volumes", {a}, other, No, ForceMove, true, true, {false, 1}},
      {"Shift without moving", {a}, other, No, ForceMove, true, false, {true, 0}},
      {"a folder into itself", {b}, b, Yes, ForceCopy, true, true, {true, 1}},
      {"a folder into its subfolder", {b}, b / "c", Yes, Natural, true, true, {true, 1}},
      {"a sibling with a longer name is not inside", {b}, "/d/bc", Yes, Natural, true, true, {false, 1}},
      {"a move into the folder it is in", {a}, "/d", Yes, Natural, true, true, {true, 0}},
      {"a copy into its own folder", {a}, "/d", Yes, ForceCopy, true, true, {false, 0}},
      {"a move of one entry that is not there yet", {a, "/f/g"}, "/d", Yes, ForceMove, true, true, {false, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(explorer_drop::judge(c.paths, c.folder, c.same, c.mode, c.copy, c.move), c.want) << c.name;
  // The plan of a move leaves out what already lies in the folder.
  const auto plan = explorer_drop::plan({a, "/f/g"}, "/d", Yes, Natural, true, true);
  // Reading through an std::expected that holds an error is undefined, so the test has to stop
  // here if the plan was refused.
  ASSERT_TRUE(plan);
  // Of the two paths, /d/a.txt already lies in /d and drops out, which leaves one. With a alone
  // nothing would be left, and the table expects AlreadyThere for that.
  EXPECT_THAT(plan->paths, ElementsAre(fs::path("/f/g")));
}

// Ctrl together with Shift gives ForceCopy, Alt alone changes nothing, and an external drag is
// Natural under each combination tried with it.
TEST(ExplorerDropJudge, KeysGiveTheModeUnlessTheDragIsExternal) {
  const Modifiers none{}, ctrl{.control = true}, shift{.shift = true}, both{.control = true, .shift = true},
      alt{.alt = true};
  struct Case {
    Modifiers held;
    bool external;
    DropMode want;
  } cases[] = {{none, false, DropMode::Natural},  {ctrl, false, DropMode::ForceCopy}, {shift, false, DropMode::ForceMove},
               {both, false, DropMode::ForceCopy}, {alt, false, DropMode::Natural},   {ctrl, true, DropMode::Natural},
               {shift, true, DropMode::Natural},  {both, true, DropMode::Natural}};
  for (const Case& c : cases)
    EXPECT_EQ(explorer_drop_mode(c.held, c.external), c.want) << c.held.control << c.held.shift << c.external;
}

// Two panels: L holds sub/in.txt, sub/deep/x.txt, a.txt and b.txt; R holds
// dest/ and r.txt. Paths under "far" lie on a second volume.
class ExplorerDropTest : public ExplorerShellTest {
 protected:
  // The files are written before the explorer opens, so the first listing already holds them. The
  // trace hook is set only after both panels are listed, which keeps the calls made while opening
  // out of traced.
  void open_panels(const std::string& settings = "{}") {
    write(dir / "L/sub/in.txt", "in\n");
    write(dir / "L/sub/deep/x.txt", "x\n");
    write(dir / "L/a.txt", "a\n");
    write(dir / "L/b.txt", "b\n");
    write(dir / "R/dest/inner.txt", "inner\n");
    write(dir / "R/r.txt", "r\n");
    write(dir / "far/f.txt", "far\n");
    open_explorer(dir / "L", dir / "R", settings);
    // A fatal assertion returns from the function it stands in, so helpers that use one must
    // return void.
    ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
    stub_volumes();
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    show();
  }
  // Answers 2 for paths under far and 1 for the rest. While held_ is true the answer is withheld,
  // so a test can look at a drag whose volumes are still unknown.
  void stub_volumes() {
    // The folder and the flag are captured by value, the flag as a shared_ptr, so a probe still
    // waiting on another thread does not reach into the fixture.
    r().drag_volume_probe = [far = dir / "far", held = held_](const fs::path& p) -> std::optional<core::vfs::VolumeId> {
      while (held->load()) std::this_thread::sleep_for(1ms);
      return view::explorer::paths::starts_with(p, far) ? 2 : 1;
    };
  }
  // Both rel and child are paths relative to the panel's root. The rows are rebuilt on each poll
  // until the child is in the model, and the last frame gives the new rows bounds that a test can
  // aim at.
  void expand(size_t side, const std::string& rel, const std::string& child) {
    model(side).toggle(folder_named(side, rel));
    ASSERT_TRUE(run_until([&] {
      build_rows(side);
      return model(side).entry_at_rel_path(child).has_value();
    }));
    show();
  }
  static Point centre(const toolkit::Bounds& b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  toolkit::Bounds tree(uint8_t side) {
    // A missing element fails the test without ending it, because a function that returns a value
    // cannot use ASSERT. The caller then gets empty bounds.
    const auto b = r().window().element_bounds(fmt::format("explorer-tree[{}]", side));
    EXPECT_TRUE(b);
    return b.value_or(toolkit::Bounds{});
  }
  // Below the rows of the side's panel.
  Point empty_space(uint8_t side) {
    // The point is half way across and 20 above the bottom edge: a tree at the origin, 400 wide
    // and 600 high, gives (200, 580). It misses the rows only while the list is short enough to
    // end above it.
    const toolkit::Bounds t = tree(side);
    return {t.origin.x + t.size.width / 2, t.origin.y + t.size.height - 20};
  }
  toolkit::TestWindow& w() { return platform_window(r()); }
  // Presses the row and drags it past the threshold.
  void grab(uint8_t side, const std::string& name, Modifiers held = {}) {
    // The row must already have been drawn, since the pointer is aimed at the middle of its
    // bounds.
    const Point at = centre(row(side, name));
    // The first move has no button down, so the pointer rests on the row before the press.
    w().simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, held});
    w().simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, held, 1});
    // The pointer goes 12 to the right at the same height, which is enough to start a drag while
    // staying level with the row.
    move_to({at.x + 12, at.y}, held);
    ASSERT_TRUE(r().window().active_drag<ExplorerRowDrag>()) << name;
  }
  // The left button counts as held during the move. Pending work runs and a frame is drawn before
  // returning, so callers can read the target, the mark and the cursor at once.
  void move_to(Point at, Modifiers held = {}) {
    w().simulate_input(toolkit::MouseMoveEvent{at, toolkit::MouseButton::Left, held});
    platform.run_until_idle();
    frame(r());
  }
  // Sends only the change of keys, with no pointer event, so whatever changes afterwards was
  // caused by the keys alone.
  void keys(Modifiers held) {
    w().simulate_input(toolkit::ModifiersChangedEvent{held});
    platform.run_until_idle();
  }
  // The button-up event carries no modifiers, even after a drag with Ctrl. A copy that follows
  // must therefore come from the mode settled during the drag, not from the keys in the release
  // event.
  void release(Point at) {
    w().simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 1});
    platform.run_until_idle();
  }
  // A plain drop is judged as a copy until the volumes are known, so tests that expect a move wait
  // here first. Without a recorded drag the condition stays false and the wait fails.
  bool volumes_known() {
    return run_until([&] { return r().explorer_drag && r().explorer_drag->volumes; });
  }
  std::optional<CursorStyle> cursor() { return r().window().active_drag_cursor(); }
  // The background look-up of the release answers.
  void answered() {
    // Fifty rounds of 2 ms give background work at least 100 ms. This serves tests that expect
    // nothing to happen, where there is no condition to wait for.
    for (int i = 0; i < 50; ++i) {
      platform.run_until_idle();
      std::this_thread::sleep_for(2ms);
    }
    platform.run_until_idle();
  }
  // Gives the file operation notice now on show, or nothing, and empties the whole list, so a
  // later pass of a loop cannot read an old warning.
  std::optional<std::string> warning() {
    frame(r());
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::FileOperation, std::nullopt));
    if (!e) return std::nullopt;
    // The text is copied first because clearing the list destroys the entry that e points to.
    std::string text = e->notification.message;
    r().notifications.list().clear();
    return text;
  }
  // The trace is never emptied during a test, so an expectation of no calls covers everything
  // since open_panels, earlier passes of a loop included.
  std::vector<std::string> calls(std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& s : traced)
      if (s.starts_with(prefix)) out.push_back(s);
    return out;
  }
  size_t named_like(const fs::path& folder, const std::string& start) {
    size_t n = 0;
    // Each comparison adds 0 or 1, and subfolders are not entered. In L the start "a" counts 1 for
    // a.txt and 2 once a copy lies beside it, whatever name the copy got.
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().starts_with(start);
    return n;
  }
  // Atomic because the probe polls it away from the test's thread; shared so that it lives as long
  // as the last probe that holds it.
  std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> traced;
};

// Both cases run in the same panels, so each drags a file of its own: a.txt has left L by the time
// b.txt is dragged.
TEST_F(ExplorerDropTest, ARowOntoAFolderOfTheOtherPanelMovesOnOneVolumeAndCopiesWithCtrl) {
  open_panels();
  struct Case {
    const char* name;
    Modifiers held;
    CursorStyle cursor;
    bool moves;
  } cases[] = {{"a.txt", {}, CursorStyle::Arrow, true}, {"b.txt", {.control = true}, CursorStyle::DragCopy, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grab(0, c.name, c.held);
    // Without this wait the first case could be judged with unknown volumes and would show the
    // copy cursor instead of the arrow.
    ASSERT_TRUE(volumes_known());
    const Point over = centre(row(1, "dest"));
    move_to(over, c.held);
    ASSERT_TRUE(r().explorer_drop_target);
    EXPECT_EQ(r().explorer_drop_target->folder, folder_named(1, "dest"));
    EXPECT_EQ(r().explorer_drop_target->path, dir / "R/dest");
    EXPECT_EQ(r().explorer_drop_target->moves(), c.moves);
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(r().explorer_drop_mark(tab, 1), DropMark::mark_folder(folder_named(1, "dest")));
    EXPECT_FALSE(r().explorer_drop_mark(tab, 0));
    // The highlight is looked up by element, so a frame has to be drawn with the new target before
    // its bounds can be found.
    show();
    EXPECT_TRUE(r().window().element_bounds("explorer-drop-row")) << "the folder's row is highlighted";
    EXPECT_FALSE(r().window().element_bounds("explorer-drop-panel"));
    release(over);
    EXPECT_FALSE(r().explorer_drop_target);
    ASSERT_TRUE(settle([&] { return fs::exists(dir / "R/dest" / c.name); }));
    // A move takes the source away and a copy leaves it, so the source must exist exactly when the
    // case does not move.
    EXPECT_EQ(fs::exists(dir / "L" / c.name), !c.moves);
    EXPECT_THAT(calls("open_paths_dialog"), IsEmpty()) << "nothing to ask";
    // Selecting comes after the file operation and a new listing of the target panel, so it is
    // waited for separately from the file on disk.
    ASSERT_TRUE(settle([&] {
      const auto landed = model(1).entry_at_rel_path(std::string("dest/") + c.name);
      return landed && model(1).is_selected(*landed);
    })) << "the landed entry is selected in the target panel";
  }
}

TEST_F(ExplorerDropTest, CtrlPressedDuringTheDragTurnsTheArrowIntoTheCopyCursorAndBack) {
  open_panels();
  grab(0, "a.txt");
  ASSERT_TRUE(volumes_known());
  // Over empty space the target is the panel's current folder, and the mark covers the whole panel
  // instead of one row.
  move_to(empty_space(1));
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_EQ(cursor(), CursorStyle::Arrow);
  EXPECT_EQ(r().explorer_drop_mark(tab, 1), DropMark::mark_panel(model(1).cwd)) << "the current folder is the panel";
  show();
  EXPECT_TRUE(r().window().element_bounds("explorer-drop-panel"));
  // The pointer stays put from here on, so the target and the cursor have to be worked out again
  // from the key change alone.
  keys({.control = true});
  EXPECT_EQ(cursor(), CursorStyle::DragCopy);
  EXPECT_EQ(r().explorer_drop_target->mode, DropMode::ForceCopy);
  keys({.control = true, .shift = true});
  EXPECT_EQ(cursor(), CursorStyle::DragCopy) << "Ctrl wins over Shift";
  keys({});
  EXPECT_EQ(cursor(), CursorStyle::Arrow);
  EXPECT_TRUE(r().explorer_drop_target->moves());
}

TEST_F(ExplorerDropTest, BeforeTheVolumesAnswerAPlainDropCopiesAndTheCursorFollowsTheAnswer) {
  open_panels();
  // The flag must be set before the grab, because starting the drag is what sends out the volume
  // look-up.
  held_->store(true);
  grab(0, "a.txt");
  move_to(centre(row(1, "dest")));
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_FALSE(r().explorer_drag->volumes);
  EXPECT_EQ(cursor(), CursorStyle::DragCopy);
  EXPECT_FALSE(r().explorer_drop_target->moves());
  held_->store(false);
  ASSERT_TRUE(volumes_known());
  EXPECT_EQ(cursor(), CursorStyle::Arrow) << "without moving the pointer";
  EXPECT_TRUE(r().explorer_drop_target->moves());

  // Letting go outside the window ends the drag without a drop, so a.txt is still in L for the
  // second half.
  release({-100, -100});

  // Onto a panel of the second volume a plain drop copies.
  r().explorer_set_root(tab, 1, dir / "far", std::nullopt);
  ASSERT_TRUE(run_until([&] { return listed(tab, 1); }));
  show();
  grab(0, "a.txt");
  ASSERT_TRUE(volumes_known());
  move_to(empty_space(1));
  EXPECT_EQ(cursor(), CursorStyle::DragCopy);
  release(empty_space(1));
  ASSERT_TRUE(settle([&] { return fs::exists(dir / "far/a.txt"); }));
  EXPECT_TRUE(fs::exists(dir / "L/a.txt"));
}

TEST_F(ExplorerDropTest, AStaleVolumeAnswerNeverTouchesANewerDrag) {
  open_panels();
  // The drag is made by hand with ticket 5, and the counter is set to match, so the look-ups below
  // can be given an old or a current ticket at will.
  r().explorer_drag = ExplorerDrag{.origin = DragOrigin::FromPanel, .entries = {}, .tab = tab, .ticket = 5};
  r().drag_tickets = 5;
  // Ticket 4 belongs to an earlier drag. Its answer does arrive but must be thrown away, or a new
  // drag would be judged by the volumes of the old one.
  r().explorer_drag_look_up(4, dir / "L/a.txt", {dir / "L", dir / "far"});
  answered();
  EXPECT_FALSE(r().explorer_drag->volumes);
  r().explorer_drag_look_up(5, dir / "L/a.txt", {dir / "L", dir / "far"});
  answered();
  ASSERT_TRUE(r().explorer_drag->volumes);
  // The source in L is on volume 1, the left folder on 1 and the right folder, far, on 2.
  EXPECT_EQ(*r().explorer_drag->volumes, (DragVolumes{1, {1, 2}}));
  // A path that is not given stays unknown in the answer, and the new answer replaces the earlier
  // one as a whole: the source and the left side go back to nothing.
  r().explorer_drag_look_up(5, std::nullopt, {std::nullopt, dir / "R"});
  answered();
  EXPECT_EQ(*r().explorer_drag->volumes, (DragVolumes{std::nullopt, {std::nullopt, 1}}));
}

TEST_F(ExplorerDropTest, AFolderOntoItselfOrItsSubfolderIsRefusedWithAWarning) {
  open_panels();
  // The folder has to be open for its subfolder deep to have a row to drop on.
  expand(0, "sub", "sub/deep");
  // The first pass drops the folder on its own row, the second on a folder inside it. Both must
  // give the same refusal.
  for (const char* onto : {"sub", "deep"}) {
    SCOPED_TRACE(onto);
    grab(0, "sub");
    ASSERT_TRUE(volumes_known());
    const Point over = centre(row(0, onto));
    move_to(over);
    ASSERT_TRUE(r().explorer_drop_target);
    EXPECT_TRUE(r().explorer_drop_target->refused);
    EXPECT_EQ(r().explorer_drop_target->code, uint8_t(DropRefusal::IntoItself));
    EXPECT_EQ(cursor(), CursorStyle::OperationNotAllowed);
    EXPECT_FALSE(r().explorer_drop_mark(tab, 0)) << "a refused target is not highlighted";
    release(over);
    answered();
    EXPECT_EQ(warning(), "A folder cannot be put inside itself.");
    EXPECT_THAT(calls("start_explorer_jobs"), IsEmpty());
  }
}

TEST_F(ExplorerDropTest, EntriesOntoTheirOwnFolderStayWithoutKeysAndCopyBesideThemselvesWithCtrl) {
  open_panels();
  grab(0, "a.txt");
  ASSERT_TRUE(volumes_known());
  move_to(empty_space(0));
  ASSERT_TRUE(r().explorer_drop_target);
  // This refusal keeps the plain arrow and gives no warning, unlike IntoItself and ReadOnlyPlace,
  // which show the forbidden cursor and a message.
  EXPECT_EQ(r().explorer_drop_target->code, uint8_t(DropRefusal::AlreadyThere));
  EXPECT_EQ(cursor(), CursorStyle::Arrow);
  release(empty_space(0));
  answered();
  EXPECT_EQ(warning(), std::nullopt) << "nothing to do is said by nothing";
  EXPECT_THAT(calls("start_explorer_jobs"), IsEmpty());

  grab(0, "a.txt");
  ASSERT_TRUE(volumes_known());
  // With Ctrl the same place is accepted, because a copy into the entry's own folder is real work
  // while a move there is none.
  move_to(empty_space(0), {.control = true});
  EXPECT_EQ(cursor(), CursorStyle::DragCopy);
  release(empty_space(0));
  ASSERT_TRUE(settle([&] { return named_like(dir / "L", "a") == 2; })) << "a keep-both copy beside it";
  EXPECT_THAT(calls("open_paths_dialog"), IsEmpty());
}

TEST_F(ExplorerDropTest, ADropOntoAFileRowGoesIntoItsFolder) {
  open_panels();
  expand(1, "dest", "dest/inner.txt");
  struct Case {
    const char* onto;
    std::string folder;  // empty: the current folder, the whole panel marked
  } cases[] = {{"inner.txt", "dest"}, {"r.txt", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onto);
    grab(0, "a.txt");
    // Only the folder and the mark are checked, and neither depends on the volumes, so their
    // answer is not awaited.
    move_to(centre(row(1, c.onto)));
    ASSERT_TRUE(r().explorer_drop_target);
    // The row inner.txt lies in dest, so dest is the target and its row is marked; r.txt lies in
    // the current folder, so the whole panel is marked.
    const FolderId want = c.folder.empty() ? model(1).cwd : folder_named(1, c.folder);
    EXPECT_EQ(r().explorer_drop_target->folder, want);
    EXPECT_EQ(r().explorer_drop_mark(tab, 1),
              c.folder.empty() ? DropMark::mark_panel(want) : DropMark::mark_folder(want));
    // Nothing is dropped, which leaves a.txt in place for the next pass.
    release({-100, -100});
  }
}

TEST_F(ExplorerDropTest, ATakenNameAsksInTheDialogWithTheFolderAsDestination) {
  open_panels();
  // The name is taken in advance, with different content, so that the check at the end can tell
  // the two files apart.
  write(dir / "R/dest/a.txt", "there\n");
  grab(0, "a.txt");
  ASSERT_TRUE(volumes_known());
  const Point over = centre(row(1, "dest"));
  move_to(over);
  release(over);
  ASSERT_TRUE(run_until([&] { return !calls("open_paths_dialog").empty(); }));
  EXPECT_THAT(calls("open_paths_dialog"),
              ElementsAre(fmt::format("open_paths_dialog {} 0 move [{}] {}", tab.value,
                                      explorer_ops::into(dir / "R/dest"), (dir / "L/a.txt").string())));
  ASSERT_TRUE(r().transfer_dialog && r().transfer_dialog->explorer_job);
  EXPECT_TRUE(r().transfer_dialog->explorer_job->moves);
  EXPECT_THAT(calls("start_explorer_jobs"), IsEmpty());
  // The first character is t for the file that was there and would be a if the dragged one had
  // replaced it.
  EXPECT_EQ(std::ifstream(dir / "R/dest/a.txt").get(), 't') << "nothing replaced yet";
}

TEST_F(ExplorerDropTest, APanelInsideAnArchiveTakesNoDrop) {
  write(dir / "pack.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"in.txt", "hello"});
    return zip.finish();
  }());
  open_panels();
  // The "!/" after the archive's path makes the inside of the archive the panel's root.
  r().explorer_set_root(tab, 1, fs::path((dir / "pack.zip").string() + "!/"), std::nullopt);
  ASSERT_TRUE(run_until([&] { return listed(tab, 1); }));
  show();
  grab(0, "a.txt");
  move_to(empty_space(1));
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_EQ(r().explorer_drop_target->code, uint8_t(DropRefusal::ReadOnlyPlace));
  EXPECT_EQ(cursor(), CursorStyle::OperationNotAllowed);
  release(empty_space(1));
  // The warning is read right after the release, with no wait for a look-up, since the target was
  // already refused while hovering.
  EXPECT_EQ(warning(), "Nothing can be dropped into a read-only place.");
  EXPECT_TRUE(fs::exists(dir / "L/a.txt"));

  // Its rows give no drag: an empty image, nothing recorded.
  const FileOrFolderId in = at(1, "in.txt");
  const ExplorerDragGhost ghost = r().explorer_drag_ghost(
      ExplorerRowDrag{tab, 1, 0, uint32_t(std::get<FileId>(in.value).index())}, 3, 4);
  EXPECT_FALSE(ghost.facts);
  EXPECT_FALSE(r().explorer_drag);
}

// The right panel shows the parent of L, so that an inline file of L can be
// edited in a panel the drag does not come from.
TEST_F(ExplorerDropTest, UnsavedEditsElsewhereStopAMoveAndSendACopyToTheDialog) {
  open_panels();
  r().explorer_set_root(tab, 1, dir, std::nullopt);
  ASSERT_TRUE(run_until([&] { return listed(tab, 1); }));
  expand(1, "L", "L/a.txt");
  edit_inline(1, file_named(1, "L/a.txt"));
  show();
  // The rest of the test means nothing unless the edit really counts as unsaved, so this is
  // checked before any drag.
  ASSERT_FALSE(r().unsaved_under_anywhere(dir / "L/a.txt").empty());

  grab(0, "a.txt");
  ASSERT_TRUE(volumes_known());
  Point over = centre(row(1, "R"));
  move_to(over);
  // Hovering still promises a move. The unsaved edit is only noticed on release, which then stops
  // the move with a warning.
  ASSERT_TRUE(r().explorer_drop_target && r().explorer_drop_target->moves());
  release(over);
  answered();
  EXPECT_EQ(warning(), "It has unsaved changes; save or discard them before moving.");
  EXPECT_TRUE(fs::exists(dir / "L/a.txt"));
  EXPECT_FALSE(fs::exists(dir / "R/a.txt"));
  EXPECT_THAT(calls("open_paths_dialog"), IsEmpty());

  grab(0, "a.txt");
  over = centre(row(1, "R"));
  // Ctrl settles the operation by itself, so this drag does not wait for the volumes.
  move_to(over, {.control = true});
  release(over);
  ASSERT_TRUE(run_until([&] { return !calls("open_paths_dialog").empty(); }));
  EXPECT_THAT(calls("open_paths_dialog").front(), ::testing::HasSubstr(" copy ["));
  EXPECT_THAT(calls("start_explorer_jobs"), IsEmpty());
}

TEST_F(ExplorerDropTest, FilesFromAnotherProgramAreCopiedWhateverKeysAreHeld) {
  open_panels();
  using Kind = toolkit::FileDropEvent::Kind;
  const Point over = centre(row(1, "dest"));
  const fs::path from = dir / "L/a.txt";
  // Shift goes down before the files enter, so it is held for the whole drag and would force a
  // move if the keys counted.
  keys({.shift = true});
  w().simulate_input(toolkit::FileDropEvent{Kind::Entered, over, {from}});
  // Only Entered and Submit carry the paths. The Pending events give a position alone, so the drag
  // has to remember the files from when they entered.
  w().simulate_input(toolkit::FileDropEvent{Kind::Pending, {over.x, over.y + 1}, {}});
  platform.run_until_idle();
  ASSERT_TRUE(r().explorer_drag);
  EXPECT_EQ(r().explorer_drag->origin, DragOrigin::FromOutside);
  EXPECT_TRUE(r().explorer_drag->external);
  ASSERT_TRUE(volumes_known());
  // Another move after the volumes are known makes sure the target is judged with them and not
  // with the unknown state.
  w().simulate_input(toolkit::FileDropEvent{Kind::Pending, {over.x, over.y + 2}, {}});
  platform.run_until_idle();
  ASSERT_TRUE(r().explorer_drop_target);
  EXPECT_EQ(r().explorer_drop_target->mode, DropMode::Natural) << "Shift plays no part";
  // Source and target are both on volume 1, where a row dragged between panels would move. From
  // outside it stays a copy, and the source file must survive.
  EXPECT_FALSE(r().explorer_drop_target->moves()) << "one volume, still a copy";
  EXPECT_EQ(r().explorer_drop_target->folder, folder_named(1, "dest"));
  EXPECT_EQ(r().explorer_drop_mark(tab, 1), DropMark::mark_folder(folder_named(1, "dest")));
  w().simulate_input(toolkit::FileDropEvent{Kind::Submit, over, {from}});
  w().simulate_input(toolkit::FileDropEvent{Kind::Exited, over, {}});
  platform.run_until_idle();
  ASSERT_TRUE(settle([&] { return fs::exists(dir / "R/dest/a.txt"); }));
  EXPECT_TRUE(fs::exists(from));
  EXPECT_THAT(calls("pick_window"), IsEmpty()) << "the panel took the drop";
}

}  // namespace
}  // namespace quibra::ui::testing
