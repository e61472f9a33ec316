// The explorer's locations: the part of a location under a root, typed
// locations going in place or re-rooting, one level up, the bar's buttons
// and the texts entries are shown under.
#include "ui/explorer/explorer_location.h"

#include <gmock/gmock.h>

#include "core/vfs/test_zip_writer.h"
#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using explorer_location::place_under;

TEST(PlaceUnder, TakesWholeComponentsOfTheRootOnly) {
  struct Case {
    const char* root;
    const char* text;
    std::optional<std::string> want;
  };
  // The rows pair near misses with hits. "repo@mainline:docs" shares the bytes of "repo@main" but
  // goes on with "l", so it is refused; "/a/pack.zip!/" ends in "/", so "dir" follows it directly.
  // A text equal to its root wants "", not nullopt.
  const Case cases[] = {
      {"/home/u/src", "/home/u/src/app", "app"},
      {"/home/u/src", "/home/u/src/app/inner", "app/inner"},
      {"/home/u/src", "/home/u/srcx", std::nullopt},
      {"/home/u/src", "/home/u/src", ""},
      {"/home/u/src", "/home/u/src/", ""},
      {"/home/u/src", "/home/u", std::nullopt},
      {"/", "/etc/hosts", "etc/hosts"},
      {"/", "/", ""},
      {"repo@main", "repo@main:docs", "docs"},
      {"repo@main", "repo@mainline:docs", std::nullopt},
      {"/a/pack.zip!/", "/a/pack.zip!/dir", "dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(place_under(c.root, c.text), c.want) << c.root << " | " << c.text;
}

TEST(CompareBlocked, OnlyAFolderAgainstAFileIsBlocked) {
  EXPECT_EQ(explorer_location::compare_blocked(true, false),
            "Left is a folder, right is a file: select a file on the left, or a folder on the right");
  EXPECT_EQ(explorer_location::compare_blocked(false, true),
            "Left is a file, right is a folder: select a file on the right, or a folder on the left");
  EXPECT_EQ(explorer_location::compare_blocked(true, true), std::nullopt);
  EXPECT_EQ(explorer_location::compare_blocked(false, false), std::nullopt);
}

// Drives the location bar through the shell as a user would. The gate lets a test hold a location
// probe midway, and the helpers wait on conditions because probes and listings finish later than
// the call that starts them.
class ExplorerLocation : public ExplorerShellTest {
 protected:
  // src holds app (with inner) and a file; srcx is a sibling whose name
  // begins with src.
  void open_src() {
    fs::create_directories(dir / "src" / "app" / "inner");
    write(dir / "src" / "a.txt", "a\n");
    fs::create_directories(dir / "srcx");
    open_explorer(dir / "src");
    // The hook takes its own shared reference to the gate, so a probe that is still running never
    // touches a destroyed one.
    r().location_probe_hook = [g = gate] { g->pass(); };
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
    ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  }
  void TearDown() override {
    // The gate is opened before the base teardown, so a probe held by a test can finish instead of
    // blocking it.
    gate->set(true);
    ExplorerShellTest::TearDown();
  }
  void type(size_t side, const std::string& text) {
    // An edit already open on this side is kept, together with its probing state. That lets a test
    // change the text while an earlier probe is still out.
    if (!r().location_edit || r().location_edit->side != side)
      r().location_edit = LocationEdit{.side = side, .tab = tab, .focus_pending = false};
    r().location_inputs[side].set_text(text);
    r().location_typed_changed(side);
  }
  // Typed and entered; true once the probe answered.
  bool go(size_t side, const fs::path& path) {
    type(side, path.string());
    r().location_commit(side);
    // The wait ends when the edit is gone or no longer probing, so true covers an accepted folder
    // and a refusal alike; the caller checks which one it was.
    return run_until([&] { return !r().location_edit || !r().location_edit->probing; });
  }
  fs::path cwd_path(size_t side = 0) { return model(side).entry_path(core::model::FileOrFolderId{model(side).cwd}); }
  std::optional<std::string> toast() {
    // A frame is drawn before the notification list is read, and the notice is then found by its
    // identity rather than by its text.
    frame(r());
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::LocationBar, std::nullopt));
    if (!e) return std::nullopt;
    return e->notification.message;
  }
  std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
  std::vector<std::string> traced;
};

TEST_F(ExplorerLocation, ATypedFolderUnderTheRootOpensInPlaceAndAnyOtherReRoots) {
  open_src();
  // The raw tree pointer is kept to tell the two ways of moving apart: a move in place leaves it
  // unchanged, whereas a new root would mount another panel.
  const auto* tree = ex().panels[0]->panel.get();
  ASSERT_TRUE(go(0, dir / "src" / "app"));
  EXPECT_FALSE(r().location_edit) << "a folder ends the edit";
  EXPECT_EQ(cwd_path(), dir / "src" / "app");
  EXPECT_EQ(ex().panels[0]->panel.get(), tree) << "in place: the same panel";
  EXPECT_FALSE(ex().pending_roots[0]);
  EXPECT_EQ(r().explorer_location_bar(tab).sides[0]->place, (dir / "src" / "app").string());

  // Not listed yet: the panel opens the way there as the listings land.
  ASSERT_TRUE(go(0, dir / "src" / "app" / "inner"));
  // The listing of app has not landed yet, so inner has no folder to switch to at once. The panel
  // reaches it through restore_place, and the test has to wait for it.
  ASSERT_TRUE(run_until([&] { return cwd_path() == dir / "src" / "app" / "inner"; }));
  EXPECT_EQ(ex().panels[0]->panel.get(), tree);

  // The root itself goes back to the top folder, still in place.
  ASSERT_TRUE(go(0, dir / "src"));
  EXPECT_EQ(cwd_path(), dir / "src");
  EXPECT_EQ(ex().panels[0]->panel.get(), tree);

  // A sibling whose name merely begins with the root's is another root.
  ASSERT_TRUE(go(0, dir / "srcx"));
  // Both conditions are needed: the pending root has to be cleared and the panel has to carry the
  // new place, since until then the old panel may still be mounted.
  ASSERT_TRUE(run_until([&] { return !ex().pending_roots[0] && ex().panels[0]->place == dir / "srcx"; }));
  EXPECT_TRUE(ex().rerooted[0]);
}

TEST_F(ExplorerLocation, TheCurrentPlaceJustEndsTheEditAndAFileIsRefusedWithTheEditKept) {
  open_src();
  // Moves the panel directly, with no probe, so that the gate's count still stands at zero when
  // the same place is typed and committed.
  r().explorer_go_to(tab, 0, dir / "src" / "app");
  type(0, (dir / "src" / "app").string());
  r().location_commit(0);
  EXPECT_FALSE(r().location_edit);
  EXPECT_EQ(gate->count(), 0) << "nothing to check";

  const fs::path file = dir / "src" / "a.txt";
  ASSERT_TRUE(go(0, file));
  ASSERT_TRUE(r().location_edit) << "the edit stays for another try";
  EXPECT_EQ(toast(), file.string() + " is a file: choose a folder");
  EXPECT_EQ(cwd_path(), dir / "src" / "app");
}

TEST_F(ExplorerLocation, AnAnswerAfterTheTextChangedOnlyRedraws) {
  open_src();
  gate->set(false);
  type(0, (dir / "src" / "app").string());
  r().location_commit(0);
  // Waits until the probe has reached the closed gate, so the text surely changes while the answer
  // is outstanding rather than before the probe starts.
  ASSERT_TRUE(run_until([&] { return gate->count() == 1; }));
  type(0, (dir / "srcx").string());
  gate->set(true);
  ASSERT_TRUE(run_until([&] { return !r().location_edit->probing; }));
  EXPECT_TRUE(r().location_edit) << "the newer text waits for its own Enter";
  // The late answer was about src/app, a folder that would have opened in place. The panel still
  // standing at src shows that the answer was dropped.
  EXPECT_EQ(cwd_path(), dir / "src");
  EXPECT_FALSE(ex().pending_roots[0]);
}

TEST_F(ExplorerLocation, UpGoesToTheParentFolderThenAboveTheRootKeepingTheViewSettings) {
  open_src();
  r().explorer_go_to(tab, 0, dir / "src" / "app");
  ASSERT_EQ(cwd_path(), dir / "src" / "app");
  EXPECT_TRUE(r().explorer_up(tab, 0));
  EXPECT_EQ(cwd_path(), dir / "src");
  EXPECT_EQ(model().focus, core::model::FileOrFolderId{folder_named(0, "app")}) << "the folder it came from";

  // Sort key and show_all are changed just before the re-root, so finding them again on the new
  // panel shows that they were carried over by the restore state.
  ex().panels[0]->sort.key = view::sort::SortKey::Size;
  ex().panels[0]->show_all = true;
  EXPECT_TRUE(r().explorer_up(tab, 0));
  // The first step up stayed inside the tree. This one starts at the root's top folder, so it sets
  // a pending root at the parent, and the panel follows once that root is listed.
  EXPECT_EQ(ex().pending_roots[0], dir);
  ASSERT_TRUE(run_until([&] { return !ex().pending_roots[0] && listed(tab, 0); }));
  EXPECT_EQ(ex().panels[0]->place, dir);
  EXPECT_EQ(cwd_path(), dir) << "the new root opens at its top";
  EXPECT_EQ(ex().panels[0]->sort.key, view::sort::SortKey::Size);
  EXPECT_TRUE(ex().panels[0]->show_all);
  EXPECT_TRUE(ex().rerooted[0]);
  EXPECT_FALSE(r().explorer_up(tab, 1)) << "no panel on the right";
}

TEST_F(ExplorerLocation, UpAtTheTopOfTheFileSystemShowsTheRootPicker) {
  // The root of the file system has no location above it, so explorer_up takes its picker branch
  // and still reports true.
  open_explorer(fs::path("/"));
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  EXPECT_TRUE(r().explorer_up(tab, 0));
  EXPECT_FALSE(ex().panels[0]) << "the picker replaces the panel";
  EXPECT_EQ(ex().empty_mode[0], EmptyPanelMode::Picker);
  EXPECT_FALSE(ex().pending_roots[0]) << "nothing above to re-root at";
}

TEST_F(ExplorerLocation, TheBarsButtonsFollowTheClosedPanel) {
  fs::create_directories(dir / "l");
  fs::create_directories(dir / "r");
  open_explorer(dir / "l", dir / "r");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && listed(tab, 1); }));
  const auto ids = [](const std::optional<ExplorerSideBar>& b) {
    std::vector<std::string> out;
    for (const auto& button : b->buttons) out.push_back(button.id);
    return out;
  };
  ExplorerLocationBar bar = r().explorer_location_bar(tab);
  ASSERT_TRUE(bar.sides[0] && bar.sides[1]);
  EXPECT_THAT(ids(bar.sides[0]), ::testing::ElementsAre("location-up", "location-home", "location-close"));
  EXPECT_EQ(bar.sides[0]->buttons[2].tooltip, "Close the left panel");
  EXPECT_EQ(bar.sides[1]->buttons[2].tooltip, "Close the right panel");
  // The left place is the first of the pair and the right place the second, so the right bar has
  // to carry the second half of the runs.
  EXPECT_EQ(bar.sides[1]->runs, PathRuns::of_pair((dir / "l").string(), (dir / "r").string()).second);

  frame(r());
  std::string close;
  // Element ids end in the side in brackets, so "location-close[0]" picks the left button. The
  // frame drawn just before makes the elements available to look up.
  for (const std::string& p : dump_paths(r()))
    if (p.ends_with("location-close[0]")) close = p;
  ASSERT_FALSE(close.empty());
  click(r(), close);
  bar = r().explorer_location_bar(tab);
  EXPECT_FALSE(bar.sides[0]) << "the closed side has no bar";
  EXPECT_THAT(ids(bar.sides[1]), ::testing::ElementsAre("location-up", "location-home"));
  EXPECT_EQ(bar.middle.tooltip, "Open the left panel");
  // With the left side closed there is no partner to pair with, so the same place now gets plain
  // runs.
  EXPECT_EQ(bar.sides[1]->runs, PathRuns::plain((dir / "r").string()));

  // The right side's up button re-roots it at the parent folder.
  frame(r());
  std::string up;
  for (const std::string& p : dump_paths(r()))
    if (p.ends_with("location-up[1]")) up = p;
  ASSERT_FALSE(up.empty());
  click(r(), up);
  // Waits for dir as the new place, because the click only starts the change of root and the probe
  // and mount follow later.
  ASSERT_TRUE(run_until([&] { return !ex().pending_roots[1] && ex().panels[1]->place == dir; }));
}

TEST_F(ExplorerLocation, BothSidesEmptyOfferTheRightRootFromTheLeft) {
  open_explorer(std::nullopt);
  const ExplorerLocationBar bar = r().explorer_location_bar(tab);
  ASSERT_TRUE(bar.sides[0]);
  EXPECT_FALSE(bar.sides[0]->place);
  EXPECT_FALSE(bar.sides[0]->buttons[0].enabled) << "no panel to go up in";
  // Without a root there is no place, and the second button's enabled state follows the place, not
  // the panel.
  EXPECT_FALSE(bar.sides[0]->buttons[1].enabled);
  EXPECT_EQ(bar.middle, (location_row::LocationButton{"location-sync", "icons/arrow-right.svg", "Choose the right root", true}));
}

TEST_F(ExplorerLocation, AnArchiveEntryReadsInsideTheArchivesLocation) {
  fs::create_directories(dir / "a");
  // The archive holds one entry, dir/file.txt, and none for dir itself, so the folder the test
  // goes to comes from the path of the file.
  write(dir / "a" / "pack.zip", [] {
    core::testing::ZipWriter zip;
    zip.add({"dir/file.txt", "x"});
    return zip.finish();
  }());
  open_explorer(dir / "a" / "pack.zip");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  // The archive's location ends in "!/", so place_under strips it from the typed text without
  // looking for a further separator, and "dir" is left to open in place.
  const std::string root = (dir / "a" / "pack.zip").string() + "!/";
  r().explorer_go_to(tab, 0, root + "dir");
  ASSERT_TRUE(run_until([&] { return model().entry_at_rel_path("dir/file.txt").has_value(); }));
  EXPECT_EQ(explorer_location::explorer_place_text(*ex().panels[0]), root + "dir");
  const core::model::FileOrFolderId file{file_named(0, "dir/file.txt")};
  // An archive panel has no host root, so the entry text and the compare path are both built from
  // the joined location and agree.
  EXPECT_EQ(explorer_location::explorer_entry_text(*ex().panels[0], file), root + "dir/file.txt");
  EXPECT_EQ(explorer_location::explorer_compare_path(*ex().panels[0], file), fs::path(root + "dir/file.txt"));
}

}  // namespace
}  // namespace quibra::ui::testing
