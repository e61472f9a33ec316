// Compare tabs that follow a repository tab, in one window and across
// windows: deferred links, equal links, Show Follower, the live editor, Stop
// Following and followers with unsaved edits. The repository tab is its
// state as the window keeps it; the comparisons run on real coordinators.
#include <gmock/gmock.h>

#include <algorithm>

#include "core/session/test_threads.h"
#include "ui/shell/shell_testing.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using app::QuibraURI;
using app::TabId;
using core::testing::coordinator_threads_once;
using ::testing::IsEmpty;

// Ties a follower to its repository: repository() stores this number in the tab's state and
// follower() files the compare tab under it in follower_tabs. A selection reaches a tab only when
// the two numbers match, so both helpers have to use the same one.
constexpr FollowerEntry kEntry = 7;
// Has to match the notice text in follower.cpp word for word, since logged() compares whole
// messages; after a change on one side only, the counts below would stay at 0.
constexpr const char* kBlocked = "Save or discard this tab's changes to let it follow the repository.";


// The helpers build by hand the state that follower.cpp reads. repository() and follower() add
// tabs to a window, choose() sets the panel's selection, and select() also announces it. A session
// appears in compare_tabs only after frame() has drawn the active tab, and a waiting link is
// likewise taken up in a frame, so the tests place their checks before or after that call on
// purpose.
class Followers : public testing::ShellTest {
 protected:
  // Pairs p0, p1, … of folders with one differing file each.
  std::pair<std::string, std::string> pair(int n) {
    fs::path l = dir / ("l" + std::to_string(n)), r = dir / ("r" + std::to_string(n));
    write(l / "f.txt", "left");
    write(r / "f.txt", "right");
    return {l.string(), r.string()};
  }
  // Side order counts: the first path is the left side, as in the links that follower.cpp builds.
  static QuibraURI link(const std::pair<std::string, std::string>& sides) {
    return QuibraURI{QuibraURI::Compare{sides.first, sides.second}};
  }
  // A repository tab with its state, as the repository view would keep it.
  TabId repository(UiRoot& root, std::vector<Worktree> worktrees = {}, FollowerEntry entry = kEntry) {
    fs::create_directories(dir / "repo");
    QuibraURI l{QuibraURI::Repo{dir / "repo", std::nullopt}};
    TabId tab = root.state.add_tab(l, app::SessionContext::from_uri(l));
    // Creates the state on first access. Without this entry repository_follow_uri and
    // repository_open_follower_on return at once, as they look the tab up here.
    RepositoryTabState& s = root.repository_tabs[tab];
    s.follower = entry;
    s.path = dir / "repo";
    s.worktrees = std::move(worktrees);
    return tab;
  }
  TabId follower(UiRoot& root, const std::pair<std::string, std::string>& sides) {
    QuibraURI l = link(sides);
    TabId tab = root.state.add_tab(l, app::SessionContext::from_uri(l));
    // This entry alone makes the compare tab a follower; follower_of searches this map and nothing
    // else.
    root.follower_tabs[tab] = kEntry;
    return tab;
  }
  // The working copies of two worktrees selected as a pair: the tab
  // compares the two folders.
  void choose(UiRoot& root, TabId repo, const std::pair<std::string, std::string>& sides) {
    view::repo::RepositoryPanel& panel = root.repository_tabs.at(repo).panel;
    // Drops the rows of an earlier call, so that rows 0 and 1 chosen below are the new sides and
    // not the old ones.
    panel.worktrees.clear();
    for (const std::string& side : {sides.first, sides.second}) {
      core::repo::Worktree w;
      w.path = side;
      panel.worktrees.push_back(std::move(w));
    }
    panel.selection = view::repo::RowId{view::repo::RowId::Worktree{0}};
    panel.second = view::repo::RowId{view::repo::RowId::Worktree{1}};
  }
  void select(UiRoot& root, TabId repo, const std::pair<std::string, std::string>& sides) {
    // The panel has to be set first: repository_selection_changed takes no sides and asks for the
    // current comparison itself.
    choose(root, repo, sides);
    root.repository_selection_changed(repo);
  }
  // The tab must be in the given window, because the index is dereferenced unchecked. The result
  // refers into the tab list, so read it before the list changes.
  const QuibraURI& link_in(const UiRoot& root, TabId tab) {
    return root.state.tabs().tabs()[*root.state.tabs().index_of(tab)].link;
  }
  // Counts over the one log of the shell, which all windows share, and only whole-text matches
  // count.
  size_t logged(std::string_view text) {
    const auto& entries = shell->get().log.entries();
    return std::count_if(entries.begin(), entries.end(), [&](const AppLogEntry& e) { return *e.text == text; });
  }
};

TEST_F(Followers, ABackgroundFollowerShowsOnlyTheLastSelectionOnceActivatedWithOneNewSession) {
  install();
  auto a = open();
  auto p0 = pair(0), p1 = pair(1), p2 = pair(2), p3 = pair(3);
  TabId repo = repository(a.get());
  TabId tab = follower(a.get(), p0);
  frame(a.get());  // the follower is active: its first session
  ASSERT_TRUE(a->compare_tabs.contains(tab));
  // Holding the first handle keeps it comparable after the tab has let go of it.
  auto first = a->compare_tabs.at(tab).handle;
  a->state.activate_tab(repo);
  frame(a.get());

  for (const auto& p : {p1, p2, p3}) {
    select(a.get(), repo, p);
    frame(a.get());
    EXPECT_EQ(link_in(a.get(), tab), link(p0)) << "nothing visible changes";
    EXPECT_EQ(a->compare_tabs.at(tab).handle, first);
  }
  // Each selection overwrote the one before under the same tab key: p1, then p2, then p3, so a
  // single link is left to apply.
  EXPECT_EQ(a->pending_retargets.at(tab), link(p3));

  a->state.activate_tab(tab);
  frame(a.get());
  EXPECT_EQ(link_in(a.get(), tab), link(p3));
  ASSERT_TRUE(a->compare_tabs.contains(tab));
  EXPECT_NE(a->compare_tabs.at(tab).handle, first);
  EXPECT_EQ(a->compare_tabs.at(tab).model->spawn_paths(), (SpawnPaths{p3.first, p3.second}));
  EXPECT_FALSE(a->pending_retargets.contains(tab));
  // The test's own hold has to go before the threads are counted, or it could keep the old
  // session's thread in the count.
  first.reset();
  EXPECT_EQ(coordinator_threads_once(1), 1u) << "one session: the old one ended";
}

TEST_F(Followers, AFollowerActiveInAnotherWindowIsRetargetedThereAtOnce) {
  install();
  auto a = open(), b = open();
  auto p0 = pair(0), p1 = pair(1);
  TabId repo = repository(a.get());
  TabId tab = follower(b.get(), p0);
  frame(b.get());
  ASSERT_TRUE(b->compare_tabs.contains(tab));

  // Window a holds no follower, so its own pass does nothing and the link travels on to b. Being
  // active is judged per window: the tab is the active one in b, so the link applies there without
  // waiting.
  select(a.get(), repo, p1);
  EXPECT_EQ(link_in(b.get(), tab), link(p1)) << "before b draws again";
  EXPECT_FALSE(b->compare_tabs.contains(tab)) << "its old session is let go";
  EXPECT_FALSE(b->pending_retargets.contains(tab));
  frame(b.get());
  ASSERT_TRUE(b->compare_tabs.contains(tab));
  EXPECT_EQ(b->compare_tabs.at(tab).model->spawn_paths(), (SpawnPaths{p1.first, p1.second}));
}

TEST_F(Followers, AnEqualLinkKeepsTheFollowersSessionRunning) {
  install();
  auto a = open(), b = open();
  auto p0 = pair(0);
  TabId repo = repository(a.get());
  TabId tab = follower(b.get(), p0);
  frame(b.get());
  auto handle = b->compare_tabs.at(tab).handle;
  // The tab is active, so the link goes to retarget_tab, which returns early when the tab already
  // shows it, before the session would be dropped.
  select(a.get(), repo, p0);
  frame(b.get());
  ASSERT_TRUE(b->compare_tabs.contains(tab));
  EXPECT_EQ(b->compare_tabs.at(tab).handle, handle);
}

TEST_F(Followers, ShowFollowerBringsAnotherWindowsFollowerForward) {
  install();
  auto a = open(), b = open();
  auto p0 = pair(0);
  TabId repo = repository(a.get());
  TabId tab = follower(b.get(), p0);
  const QuibraURI blank{QuibraURI::Explore{dir, std::nullopt}};
  // The added tab becomes b's active one, so the follower is in the background and the call below
  // has something to bring forward.
  b->state.add_tab(blank, app::SessionContext::from_uri(blank));
  // Without this the later check on the window could pass with nothing having activated it.
  platform_window(b.get()).simulate_active(false);
  a->state.activate_tab(repo);
  const size_t tabs_before = a->state.tabs().tabs().size();

  a->repository_open_follower_on(repo, std::nullopt);
  EXPECT_EQ(b->state.tabs().active_tab().id, tab);
  EXPECT_TRUE(b->window().platform_window().is_active()) << "the window comes to the front";
  EXPECT_EQ(a->state.tabs().tabs().size(), tabs_before) << "no second follower";
  EXPECT_EQ(a->state.tabs().active_tab().id, repo);
}

// With no follower anywhere: the selection, else HEAD against the working
// copy, else the notice.
TEST_F(Followers, ShowFollowerWithoutAFollowerOpensOneRightAfterTheRepositoryTab) {
  install();
  auto p0 = pair(0);
  const std::string repo_path = (dir / "repo").string();
  struct Case {
    const char* name;
    std::vector<Worktree> worktrees;
    bool selected;
    std::optional<QuibraURI> opens;
  } cases[] = {
      {"the selection", {{true, "abc"}}, true, link(p0)},
      {"HEAD against the working copy",
       {{false, "def"}, {true, "abc"}},
       false,
       link({repo_path + "@HEAD", repo_path})},
      {"a repository without commits", {{true, std::nullopt}}, false, std::nullopt},
      {"no main worktree", {{false, "abc"}}, false, std::nullopt},
  };
  // Raised before each use, so the cases run with 101 to 104. Windows of earlier cases may still
  // be searched, and a shared number would find their follower instead of opening a new one.
  FollowerEntry entry = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window and a repository of its own: an earlier case's follower
    // would otherwise be found in its window.
    auto a = open();
    TabId repo = repository(a.get(), c.worktrees, ++entry);
    const QuibraURI after{QuibraURI::Explore{dir, std::nullopt}};
    // A tab behind the repository tab tells "right after it" from "at the end": with the
    // repository at index i, the follower must land at i + 1 and push this one to i + 2.
    a->state.add_tab(after, app::SessionContext::from_uri(after));
    if (c.selected) choose(a.get(), repo, p0);
    a->state.activate_tab(repo);
    const size_t tabs_before = a->state.tabs().tabs().size();
    // The log carries over from case to case, so only the increase is checked.
    const size_t notices_before = logged("Nothing to compare yet");

    a->repository_open_follower_on(repo, std::nullopt);
    if (!c.opens) {
      EXPECT_EQ(a->state.tabs().tabs().size(), tabs_before);
      EXPECT_EQ(logged("Nothing to compare yet"), notices_before + 1);
      EXPECT_THAT(a->follower_tabs, IsEmpty());
      continue;
    }
    const auto& tabs = a->state.tabs();
    ASSERT_EQ(tabs.tabs().size(), tabs_before + 1);
    const size_t at = *tabs.index_of(repo) + 1;
    EXPECT_EQ(tabs.tabs()[at].link, *c.opens);
    EXPECT_EQ(tabs.active(), at);
    EXPECT_EQ(a->follower_tabs.at(tabs.tabs()[at].id), entry);
    // Asked again, it is only brought forward.
    a->state.activate_tab(repo);
    a->repository_open_follower_on(repo, std::nullopt);
    EXPECT_EQ(tabs.tabs().size(), tabs_before + 1);
    EXPECT_EQ(tabs.active(), at);
  }
}

TEST_F(Followers, RetargetingTheTabWhoseEditorIsLiveLeavesAnEmptyEditorAndNoCaretsInTheNewSession) {
  install();
  auto a = open();
  auto p0 = pair(0), p1 = pair(1);
  TabId repo = repository(a.get());
  TabId tab = follower(a.get(), p0);
  frame(a.get());
  ASSERT_EQ(a->parked_editor_tab, tab);
  // Focus and a caret make the editor differ from an empty one; otherwise the comparisons below
  // would hold without any reset.
  a->editor.text_focus = EditorFocus{tab, 0, core::model::FileId{0}};
  a->editor.set_caret(3, 4);

  select(a.get(), repo, p1);
  // Checked before the next frame, since retarget_tab itself parks the editor once the tab's state
  // is gone; the frame must not bring the old carets back.
  EXPECT_EQ(a->editor, EditorState{});
  frame(a.get());
  ASSERT_TRUE(a->compare_tabs.contains(tab));
  EXPECT_EQ(a->editor, EditorState{});
  EXPECT_EQ(a->compare_tabs.at(tab).parked_editor, EditorState{});
}

TEST_F(Followers, AfterStopFollowingSelectionsNoLongerReachTheTabAndItsDeferredLinkIsGone) {
  install();
  auto a = open();
  auto p0 = pair(0), p1 = pair(1), p2 = pair(2);
  TabId repo = repository(a.get());
  TabId tab = follower(a.get(), p0);
  // Puts the follower in the background, so the selection is deferred and there is a waiting link
  // to drop.
  a->state.activate_tab(repo);
  select(a.get(), repo, p1);
  ASSERT_TRUE(a->pending_retargets.contains(tab));

  a->stop_following(tab);
  EXPECT_FALSE(a->pending_retargets.contains(tab));
  EXPECT_FALSE(a->follower_tabs.contains(tab));
  select(a.get(), repo, p2);
  // Showing the tab is what would apply a waiting link. That it still shows p0 proves both that p1
  // was dropped and that p2 never arrived.
  a->state.activate_tab(tab);
  frame(a.get());
  EXPECT_EQ(link_in(a.get(), tab), link(p0));
}

TEST_F(Followers, AFollowerWithUnsavedEditsKeepsItsComparisonAndItsDeferredLinkAndSaysSoOnce) {
  install();
  auto a = open();
  auto p0 = pair(0), p1 = pair(1), p2 = pair(2);
  TabId repo = repository(a.get());
  TabId tab = follower(a.get(), p0);
  frame(a.get());
  auto handle = a->compare_tabs.at(tab).handle;
  bool dirty = true;
  // Reads dirty by reference, so the test can make and discard edits by flipping the flag.
  a->editing.unsaved_files = [&, tab](TabId t) {
    return dirty && t == tab ? std::vector<EditorFocus>{EditorFocus{t, 0, core::model::FileId{900}}}
                             : std::vector<EditorFocus>{};
  };

  // Active: the link waits instead of being applied.
  select(a.get(), repo, p1);
  select(a.get(), repo, p2);
  frame(a.get());
  frame(a.get());
  EXPECT_EQ(link_in(a.get(), tab), link(p0));
  EXPECT_EQ(a->compare_tabs.at(tab).handle, handle);
  EXPECT_EQ(a->pending_retargets.at(tab), link(p2)) << "the newer link replaced the older";
  // Two selections and two frames met the block, but follow_blocked_told lets only the first one
  // speak.
  EXPECT_EQ(logged(kBlocked), 1u);

  // Once the edits are gone, the next frame follows.
  dirty = false;
  frame(a.get());
  EXPECT_EQ(link_in(a.get(), tab), link(p2));
  EXPECT_FALSE(a->pending_retargets.contains(tab));
  // Edits again: the notice is due once more.
  frame(a.get());
  dirty = true;
  select(a.get(), repo, p1);
  // Applying p2 cleared the tab's mark in follow_blocked_told, so this new block is told again and
  // the count goes from 1 to 2.
  EXPECT_EQ(logged(kBlocked), 2u);
  (void)repo;
}

TEST_F(Followers, AFollowerTakesTheFollowerProfileAndIsRecordedAsFollowing) {
  install();
  auto a = open();
  auto p0 = pair(0);
  repository(a.get());
  TabId tab = follower(a.get(), p0);
  frame(a.get());
  ASSERT_TRUE(a->compare_tabs.contains(tab));
  const auto now = a->settings.snapshot();
  // If both profiles were the same, the next check could not tell which one the follower took.
  ASSERT_NE(now.follower_profile().id, now.default_profile().id);
  EXPECT_EQ(a->compare_tabs.at(tab).model->profile_id(), now.follower_profile().id);
  auto record = a->capture_window_restore();
  bool found = false;
  for (const auto& t : record.tabs)
    if (const auto* c = std::get_if<app::workbench_restore::TabRestore::Compare>(&t.tab)) {
      EXPECT_EQ(c->follows, kEntry);
      found = true;
    }
  // Guards the loop: a record without a compare tab would otherwise pass with nothing checked.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quibra::ui
