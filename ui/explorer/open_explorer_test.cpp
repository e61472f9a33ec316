// An explorer tab's roots in a real window: probes held on the background
// thread, the slow-open notice on the test clock, stale results, the link
// and the history kept in step.
#include <gmock/gmock.h>

#include <fstream>

#include "app/history.h"
#include "app/layout.h"
#include "ui/explorer/roots.h"
#include "ui/shell/shell_testing.h"
#include "view/explorer.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;

// Drives one explorer tab through a shell window and asserts on what its two sides end up showing.
// A test opens the window with open_explorer, which also puts a shared gate in the way of root
// probes; it then asks for new roots and either shuts the gate to look at the state in between, or
// lets settled wait until neither side has a pending root. Two clocks are in play: the waiting
// loops give up by the steady clock, while the slow-open notice waits for platform.advance_clock.
class ExplorerRootsTest : public ShellTest {
 protected:
  // The order counts. A test that ended early may leave a probe blocked in gate->pass(), so the
  // gate opens first, then the window is released, and only then does the base fixture tear down.
  void TearDown() override {
    gate->set(true);
    root.reset();
    ShellTest::TearDown();
  }
  // A window whose first tab is an explorer on these roots, drawn once.
  void open_explorer(std::optional<fs::path> left, std::optional<fs::path> right, const std::string& settings = "{}") {
    install(settings);
    root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
    // The hook holds its own reference to the gate, so a probe can still pass it whatever becomes
    // of the fixture's member. It is set after open, so it reaches just the probes that call it
    // from here on.
    r().explorer_probe_hook = [g = gate] { g->pass(); };
    tab = r().state.tabs().active_tab().id;
    frame(r());
    // ex() relies on this entry, as at() throws for a tab that has none.
    ASSERT_TRUE(r().explorer_tabs.contains(tab));
  }
  UiRoot& r() { return root->get(); }
  // Looked up again on each call, so a test never keeps a reference to tab state across a pump or
  // a frame. Needs both root and tab to be set.
  ExplorerTabState& ex() { return r().explorer_tabs.at(tab); }
  // Pumps the platform until done() holds, sleeping 1 ms a round to leave the background thread
  // time to work. The condition is tested before the first pump, so one that holds already runs no
  // task. A wait of more than 60 s gives false, which turns a hang into a failed assertion.
  bool run_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    // Drawn only on success, so the caller's checks see the window after it has taken up what the
    // tasks changed.
    frame(r());
    return true;
  }
  // A pending root is cleared by a failed probe as well as by a mount, so true means that nothing
  // is in flight, not that the root asked for was installed. With nothing pending it returns true
  // at once.
  bool settled() {
    return run_until([&] { return !ex().pending_roots[0] && !ex().pending_roots[1]; });
  }
  // An empty result covers two cases: the side has no panel, or its panel has no place.
  std::optional<fs::path> mounted(size_t side) {
    if (!ex().panels[side]) return std::nullopt;
    return ex().panels[side]->place;
  }
  // The explorer's toast after a frame took the notices.
  std::optional<toolkit::Notification> toast() {
    frame(r());
    // The lookup goes by the Explorer kind with no further key, so the opening notice and a
    // probe's error are both found here. Tests tell them apart by the message.
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::Explorer, std::nullopt));
    if (!e) return std::nullopt;
    return e->notification;
  }
  // Waits for the background listing of the panel's current folder.
  void list_current(size_t side) {
    // Goes through ex() on each round, since a pump or a frame in between may have put another
    // panel on the side.
    const auto listed = [&] {
      const view::explorer::ExplorerPanel& p = *ex().panels[side]->panel;
      return p.list_states[p.cwd.index()].kind == view::explorer::ListState::Kind::Listed;
    };
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // Unlike run_until, this loop draws a frame on every round and not just at the end.
    while (!listed()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      platform.run_until_idle();
      frame(r());
      std::this_thread::sleep_for(1ms);
    }
  }
  // Reads through the panel's own vfs, so for a root inside an archive the names are those of the
  // members, not of files on disk.
  std::vector<std::string> listed_names(size_t side) {
    ExplorerPanel& p = *ex().panels[side];
    auto entries = p.vfs->read_dir(p.panel->entry_path(core::model::FileOrFolderId{core::model::FolderId{0}}));
    std::vector<std::string> out;
    // A failed read leaves the list empty and a failed entry is skipped, so either shows up as a
    // difference from the expected names.
    if (entries)
      for (const auto& e : *entries)
        if (e) out.push_back(e->name);
    // Sorted so that comparisons don't depend on the order in which entries are read.
    std::sort(out.begin(), out.end());
    return out;
  }
  // History is keyed by the link's URI string, so the link has to match in both roots.
  bool in_history(const app::QuibraURI& link) {
    return shell->get().history->entry(link.to_uri_string()) != nullptr;
  }
  app::QuibraURI explore(std::optional<fs::path> left, std::optional<fs::path> right) {
    return app::QuibraURI{app::QuibraURI::Explore{std::move(left), std::move(right)}};
  }

  std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
  // Empty until a test opens its window; r() may be used only after that.
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab{0};
};

TEST_F(ExplorerRootsTest, ASlowProbeSaysSoOnlyAfterItsWaitAndTheNoticeGoesWithTheMount) {
  open_explorer(folder("a"), std::nullopt);
  ASSERT_TRUE(settled());
  gate->set(false);
  // The gate counts a probe on arrival, also while it is shut. One more than seen therefore means
  // that the probe for b has started and is being held.
  const int seen = gate->count();
  r().explorer_set_root(tab, 0, folder("b"), std::nullopt);
  ASSERT_TRUE(run_until([&] { return gate->count() == seen + 1; }));
  // The two steps straddle the notice's wait of 400 ms: 399 falls just short of it, and 399 + 2 =
  // 401 is just past it.
  platform.advance_clock(399ms);
  EXPECT_FALSE(toast()) << "a quick probe shows nothing";
  EXPECT_EQ(mounted(0), dir / "a") << "the old panel stays while the probe runs";
  platform.advance_clock(2ms);
  auto opening = toast();
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->message, "Opening " + (dir / "b").string() + "\u2026");
  // With no autohide the notice can't time out by itself, so its absence at the end is the work of
  // the mount.
  EXPECT_FALSE(opening->autohide);
  gate->set(true);
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(0), dir / "b");
  EXPECT_FALSE(toast()) << "the mount dismisses the notice";
}

// Under load the notice's wait and the probe can both end between two
// frames: a timer due with the notice's mounts the probe's result at once.
TEST_F(ExplorerRootsTest, AMountBeforeTheNextFrameTakesTheOpeningNoticeQueuedBeforeIt) {
  open_explorer(folder("a"), std::nullopt);
  ASSERT_TRUE(settled());
  gate->set(false);
  const int seen = gate->count();
  r().explorer_set_root(tab, 0, folder("b"), std::nullopt);
  ASSERT_TRUE(run_until([&] { return gate->count() == seen + 1; }));
  // Read after the request, so the result handed in below carries the current generation and isn't
  // dropped as stale.
  const uint64_t generation = ex().root_generation[0];
  bool mounted_with_it = false;
  // Falls due at 400 ms together with the notice's own timer, so both run inside one clock step
  // with no frame between them. The queue is looked at before the result is applied, because
  // applying it is what takes the notice out.
  platform.post_after(400ms, [&] {
    mounted_with_it = !r().pending_notices.empty();
    // The background probe is still held at the gate, so the callback probes b itself and hands
    // the result over directly.
    r().explorer_apply_probe(tab, 0, generation, explorer_view::probe_explorer_root(dir / "b"), std::nullopt);
  });
  platform.advance_clock(401ms);
  ASSERT_TRUE(mounted_with_it) << "the opening notice was queued, no frame since";
  EXPECT_EQ(mounted(0), dir / "b");
  EXPECT_FALSE(toast()) << "no opening notice stays on the mounted panel";
}

TEST_F(ExplorerRootsTest, OfTwoQuickRootChangesOnlyTheLaterInstallsWhateverFinishesLast) {
  open_explorer(folder("a"), std::nullopt);
  ASSERT_TRUE(settled());
  const uint64_t before = ex().root_generation[0];
  gate->set(false);
  const int seen = gate->count();
  r().explorer_set_root(tab, 0, folder("b"), std::nullopt);
  ASSERT_TRUE(run_until([&] { return gate->count() == seen + 1; }));
  r().explorer_probe_hook = nullptr;  // the second probe runs through at once
  r().explorer_set_root(tab, 0, folder("c"), std::nullopt);
  ASSERT_TRUE(run_until([&] { return mounted(0) == dir / "c"; }));
  // Each request raises the generation by one, the overtaken one included: b takes before + 1 and
  // c takes before + 2. A result for b is thus older than the current generation when it arrives.
  EXPECT_EQ(ex().root_generation[0], before + 2);
  gate->set(true);  // the first probe lands now, on a newer generation
  // 500 ms is past the notice's 400 ms, so a timer left over from b would fire here. The sleep
  // after it is in real time and gives the released probe a chance to post its result before the
  // pump.
  platform.advance_clock(500ms);
  std::this_thread::sleep_for(20ms);
  platform.run_until_idle();
  frame(r());
  EXPECT_EQ(mounted(0), dir / "c");
  EXPECT_FALSE(toast()) << "neither the stale result nor its notice shows";
}

TEST_F(ExplorerRootsTest, AFailedProbeKeepsThePanelAndSaysWhy) {
  open_explorer(folder("a"), std::nullopt);
  ASSERT_TRUE(settled());
  // The key tells the panel apart from a new one built on the same folder, which the mounted path
  // alone could not show.
  const uint64_t key = ex().panels[0]->watch_key;
  r().explorer_set_root(tab, 0, dir / "missing", std::nullopt);
  ASSERT_TRUE(settled());
  auto error = toast();
  ASSERT_TRUE(error);
  // Only the start is matched, since the reason after the colon may differ between systems.
  EXPECT_THAT(error->message, ::testing::StartsWith("cannot open " + (dir / "missing").string() + ": "));
  EXPECT_EQ(mounted(0), dir / "a");
  EXPECT_EQ(ex().panels[0]->watch_key, key) << "the same panel, not a rebuilt one";
  EXPECT_EQ(r().state.tabs().active_tab().link, explore(dir / "a", std::nullopt));
}

TEST_F(ExplorerRootsTest, ALinkNamingAFileIsRecordedAsItsFolder) {
  write(dir / "a/note.txt", "n");
  open_explorer(dir / "a/note.txt", std::nullopt);
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(0), dir / "a");
  // True for a folder on disk; the archive test expects false for a root inside a zip.
  EXPECT_TRUE(ex().panels[0]->host_root);
  const app::QuibraURI folder_link = explore(dir / "a", std::nullopt);
  EXPECT_EQ(r().state.tabs().active_tab().link, folder_link);
  // The link the window was opened with must leave no entry of its own, or history would offer two
  // links for one place.
  EXPECT_FALSE(in_history(explore(dir / "a/note.txt", std::nullopt)));
  EXPECT_TRUE(in_history(folder_link));
}

TEST_F(ExplorerRootsTest, ReRootingBothSidesRecordsOnceBothAreMounted) {
  open_explorer(folder("a"), folder("b"));
  ASSERT_TRUE(settled());
  const app::QuibraURI both = explore(folder("c"), folder("d"));
  gate->set(false);
  const int seen = gate->count();
  r().reroot_explorer(tab, {dir / "c", dir / "d"});
  // Both probes are at the gate, so neither side can have mounted when history is checked next.
  ASSERT_TRUE(run_until([&] { return gate->count() == seen + 2; }));
  EXPECT_FALSE(in_history(both));
  gate->set(true);
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(0), dir / "c");
  EXPECT_EQ(mounted(1), dir / "d");
  EXPECT_TRUE(in_history(both));
  // c beside b is the pair that would be recorded if the left mount wrote its link without waiting
  // for the right one.
  EXPECT_FALSE(in_history(explore(dir / "c", dir / "b"))) << "no record between the two mounts";
}

// The first side's probe is held until the second side, asked after it, is
// mounted: its late result must not take the focus.
TEST_F(ExplorerRootsTest, TheSideAskedLastHasTheFocusWhicheverProbeFinishesLast) {
  open_explorer(folder("a"), folder("b"));
  ASSERT_TRUE(settled());
  // Runs the race both ways round: with first = 0 the left side is held while the right one
  // mounts, with first = 1 the reverse. The hook is set again in each round because the round
  // before cleared it.
  for (const size_t first : {0u, 1u}) {
    SCOPED_TRACE(first);
    const size_t second = 1 - first;
    r().explorer_probe_hook = [g = gate] { g->pass(); };
    gate->set(false);
    const int seen = gate->count();
    r().explorer_set_root(tab, first, folder("c"), std::nullopt);
    ASSERT_TRUE(run_until([&] { return gate->count() == seen + 1; }));
    // Clearing the hook lets the second probe run straight through, while the first is already
    // inside the gate and stays there.
    r().explorer_probe_hook = nullptr;
    r().explorer_set_root(tab, second, folder("d"), std::nullopt);
    ASSERT_TRUE(run_until([&] { return mounted(second) == dir / "d"; }));
    EXPECT_EQ(ex().active_panel, second);
    gate->set(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(mounted(first), dir / "c");
    EXPECT_EQ(ex().active_panel, second) << "the late probe leaves the focus where it was";
    // Asked alone, a side takes the focus when it mounts.
    r().explorer_set_root(tab, first, folder("e"), std::nullopt);
    ASSERT_TRUE(settled());
    EXPECT_EQ(ex().active_panel, first);
  }
}

TEST_F(ExplorerRootsTest, DroppedPathsRootTheSidesInOrder) {
  open_explorer(folder("a"), folder("b"));
  ASSERT_TRUE(settled());
  write(dir / "x/f.txt", "f");
  // The drop lands on side 1, yet the first path goes to side 0 and the second to side 1. The
  // third has no side left and is ignored.
  r().explorer_drop_paths(tab, 1, {folder("c"), dir / "x/f.txt", folder("e")});
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(0), dir / "c");
  EXPECT_EQ(mounted(1), dir / "x") << "a dropped file opens its folder";
  // A single path changes one side only, so x must still be on the right.
  r().explorer_drop_paths(tab, 0, {folder("e")});
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(0), dir / "e");
  EXPECT_EQ(mounted(1), dir / "x");
}

// pack.zip holds inner.zip and a member folder "a!" with b.zip inside.
TEST_F(ExplorerRootsTest, AnArchiveRowIsEnteredInsideThePanelsOwnArchive) {
  write(dir / "w/x.txt", "x");
  write(dir / "w/y.txt", "y");
  // The folder name ends in "!" on purpose: in pack.zip!/a!/b.zip the first "!/" enters an
  // archive, while the second only follows a folder name.
  fs::create_directories(dir / "w/pack/a!");
  // The last step runs in w/pack, so ../../pack.zip lands beside w, directly in the test folder.
  // The quotes keep the shell from reading "a!" in a special way.
  const std::string script = "cd '" + (dir / "w").string() +
                             "' && zip -q pack/inner.zip x.txt && zip -q 'pack/a!/b.zip' y.txt && "
                             "cd pack && zip -qr ../../pack.zip inner.zip 'a!'";
  // Needs a zip program on the machine. The steps are joined by &&, so a failure in one makes the
  // whole result non-zero.
  ASSERT_EQ(std::system(script.c_str()), 0);
  const std::string pack = (dir / "pack.zip").string();
  struct Case {
    fs::path root;
    std::string row;
    std::string ends;
    std::vector<std::string> listed;
  } cases[] = {
      {dir / "pack.zip", "inner.zip", "pack.zip!/inner.zip!/", {"x.txt"}},
      {fs::path(pack + "!/a!"), "b.zip", "pack.zip!/a!/b.zip!/", {"y.txt"}},
  };
  open_explorer(std::nullopt, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.string());
    r().explorer_set_root(tab, 0, c.root, std::nullopt);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(ex().panels[0]);
    // The row can be looked up by name only once the folder's listing has arrived.
    list_current(0);
    ExplorerPanel& p = *ex().panels[0];
    auto row = p.panel->child_named(core::model::FolderId{0}, c.row);
    ASSERT_TRUE(row);
    // std::get throws if the row is a folder, so this also checks that an archive is listed as a
    // file.
    r().explorer_enter_archive(tab, 0, std::get<core::model::FileId>(row->value));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(mounted(0));
    EXPECT_TRUE(mounted(0)->string().ends_with(c.ends)) << *mounted(0);
    EXPECT_FALSE(ex().panels[0]->host_root);
    EXPECT_EQ(listed_names(0), c.listed);
  }
}

TEST_F(ExplorerRootsTest, SyncingCopiesTheActiveRootOrTurnsTheOrientationIntoThePicker) {
  open_explorer(std::nullopt, std::nullopt);
  EXPECT_EQ(ex().empty_mode[1], EmptyPanelMode::Orientation);
  // The left side is active and has no root to copy, so only the right side's empty mode changes
  // and no probe starts.
  r().explorer_sync_panels(tab);
  EXPECT_EQ(ex().empty_mode[1], EmptyPanelMode::Picker) << "synced from an empty left";
  EXPECT_FALSE(ex().pending_roots[1]);

  r().reroot_explorer(tab, {folder("a"), std::nullopt});
  ASSERT_TRUE(settled());
  r().explorer_sync_panels(tab);
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(1), dir / "a");
  EXPECT_TRUE(in_history(explore(dir / "a", dir / "a"))) << "recorded once the copy is mounted";

  // The same root on both sides: the panel stays and takes the sort.
  EXPECT_EQ(ex().active_panel, 1u) << "the side mounted last has the focus";
  const uint64_t key = ex().panels[1]->watch_key;
  // Syncing copies from the active side, and mounting the copy moved the focus to the right, so it
  // is put back by hand. After the next line the sort order is the difference that the sync has to
  // carry over.
  ex().active_panel = 0;
  ex().panels[0]->sort.ascending = false;
  r().explorer_sync_panels(tab);
  EXPECT_FALSE(ex().pending_roots[1]);
  EXPECT_EQ(ex().panels[1]->watch_key, key);
  EXPECT_FALSE(ex().panels[1]->sort.ascending);
}

TEST_F(ExplorerRootsTest, ARootlessLinkOpensTheRememberedRootsOrReRootsTheExplorerTab) {
  install();
  // Starts on a comparison, so there is no explorer tab yet and the first request has to make one.
  root.emplace(open({.start = compare("p", "q"), .geometry = {}, .launch = false}));
  const app::TabId first = r().state.tabs().active_tab().id;
  r().layout->update([&](app::layout::Layout& l) { l.explorer_roots = {folder("l").string(), folder("m").string()}; });
  auto opened = r().open_or_reroot_explorer(std::nullopt, std::nullopt, false);
  ASSERT_TRUE(std::holds_alternative<RouteHere>(opened));
  tab = r().state.tabs().active_tab().id;
  EXPECT_NE(tab, first);
  EXPECT_EQ(r().state.tabs().active_tab().link, explore(dir / "l", dir / "m"));
  frame(r());
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(1), dir / "m");

  // Another tab active: the explorer tab is found and re-rooted, not doubled.
  const size_t tabs = r().state.tabs().tabs().size();
  r().state.activate_tab(first);
  // Only the left root is given, so the right side keeps m, and the remembered left root becomes
  // n.
  auto rerooted = r().open_or_reroot_explorer(folder("n"), std::nullopt, false);
  ASSERT_TRUE(std::holds_alternative<RouteHere>(rerooted));
  EXPECT_EQ(std::get<RouteHere>(rerooted).tab, tab);
  EXPECT_EQ(r().state.tabs().active_tab().id, tab);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  ASSERT_TRUE(settled());
  EXPECT_EQ(mounted(0), dir / "n");
  EXPECT_EQ(mounted(1), dir / "m");
  EXPECT_EQ(r().layout->snapshot().explorer_roots.left, (dir / "n").string());
}

TEST_F(ExplorerRootsTest, AnUnrootedRightSideOrientsAndHidingTheLeftMovesTheFocus) {
  open_explorer(folder("a"), std::nullopt);
  EXPECT_EQ(ex().empty_mode[1], EmptyPanelMode::Orientation);
  EXPECT_EQ(ex().empty_mode[0], EmptyPanelMode::Picker);
  ASSERT_TRUE(settled());
  // Hiding the left side sets closed_side to 0 and moves the focus to 1. The second call then
  // changes neither, so one side stays visible.
  r().explorer_close_panel(tab, 0);
  EXPECT_EQ(ex().active_panel, 1u);
  r().explorer_close_panel(tab, 1);  // one is hidden already
  EXPECT_EQ(ex().closed_side, 0u);
  EXPECT_EQ(ex().active_panel, 1u);
}

}  // namespace
}  // namespace quibra::ui::testing
