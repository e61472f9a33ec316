// Tabs moving between windows of one application: a compare tab with its
// running session and state, one never drawn, its id for waiting clients,
// drop slots, the settings tab, the closed-tab record and a new window that
// does not open. Real coordinators in a temporary profile folder.
#include <gmock/gmock.h>

#include "core/session/test_threads.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using app::QuibraURI;
using app::TabId;
using core::testing::coordinator_threads_once;
using core::coordinator::snapshot::SessionSnapshot;
using ::testing::IsEmpty;


// Fixture for tabs that change windows. A moved tab gets a new id, so the tests find it again by
// its link.
class TabMoves : public testing::ShellTest {
 protected:
  TabId add(UiRoot& root, const QuibraURI& link) { return root.state.add_tab(link, app::SessionContext::from_uri(link)); }
  // The two sides get different text, so each pair differs. `folders("", 200)` fills "l" and "r"
  // with f0.txt to f199.txt.
  QuibraURI folders(const std::string& name, int files = 1) {
    for (int i = 0; i < files; ++i) {
      write(dir / ("l" + name) / ("f" + std::to_string(i) + ".txt"), "left");
      write(dir / ("r" + name) / ("f" + std::to_string(i) + ".txt"), "right");
    }
    return QuibraURI{QuibraURI::Compare{dir / ("l" + name), dir / ("r" + name)}};
  }
  std::vector<QuibraURI> links(const UiRoot& root) {
    std::vector<QuibraURI> out;
    for (const app::Tab& t : root.state.tabs().tabs()) out.push_back(t.link);
    return out;
  }
  bool holds(const UiRoot& root, const QuibraURI& link) {
    auto all = links(root);
    return std::find(all.begin(), all.end(), link) != all.end();
  }
  // Gives the first tab with the link. When there is none the test is marked failed but runs on
  // with a default id.
  TabId id_of(const UiRoot& root, const QuibraURI& link) {
    for (const app::Tab& t : root.state.tabs().tabs())
      if (t.link == link) return t.id;
    ADD_FAILURE() << "no tab " << link.to_uri_string();
    return {};
  }
};

TEST_F(TabMoves, AScanningCompareTabMovesWithItsSessionAndStateAndTheTargetShowsIt) {
  install();
  auto a = open(), b = open();
  const QuibraURI link = folders("", 200);
  // A second tab, so that the source window is not left without tabs by the move.
  add(a.get(), QuibraURI{QuibraURI::Explore{folder("x"), std::nullopt}});
  TabId tab = add(a.get(), link);
  frame(a.get());
  ASSERT_TRUE(a->compare_tabs.contains(tab));
  const CompareTabState& before = a->compare_tabs.at(tab);
  // Copies, because `before` refers into the source's map and the move takes that entry away.
  // Holding the handle and the model also keeps both alive, so equal pointers later mean the same
  // objects and not a reused address.
  const auto handle = before.handle;
  const auto model = before.model;
  const ViewHintId hint = before.hint_id;
  // The live editor of the tab.
  a->editor.set_caret(2, 1);

  a->move_tab_to_window(tab, b->weak_self, std::nullopt);
  platform.run_until_idle();
  EXPECT_FALSE(holds(a.get(), link)) << "the source no longer shows it";
  EXPECT_FALSE(a->compare_tabs.contains(tab));
  ASSERT_TRUE(holds(b.get(), link));
  const TabId moved = id_of(b.get(), link);
  EXPECT_EQ(b->state.tabs().active_tab().id, moved);
  ASSERT_TRUE(b->compare_tabs.contains(moved));
  const CompareTabState& after = b->compare_tabs.at(moved);
  EXPECT_EQ(after.handle, handle) << "the same session, not a new one";
  EXPECT_EQ(after.model, model);
  EXPECT_EQ(after.hint_id, hint);
  EXPECT_EQ(b->editor.cursor().row, 2u) << "the tab's editor travelled and is live in the target";
  EXPECT_EQ(a->editor, EditorState{});
  // Two windows but one coordinator: a session started anew by the target would add a thread.
  EXPECT_EQ(coordinator_threads_once(1), 1u);
  // The target draws the comparison, whatever its progress, on its own.
  EXPECT_TRUE(painted(b.get(), "Scanning folders…") || painted(b.get(), "f0.txt"));
  // The scan goes on in the background, so the file name is demanded only after the session itself
  // reports the scan done.
  ASSERT_TRUE(until(handle, [](const SessionSnapshot& s) { return s.load.ready() && s.scan_done; }));
  frame(b.get());
  EXPECT_TRUE(painted(b.get(), "f0.txt"));
}

TEST_F(TabMoves, ATabNeverDrawnMovesWithoutStateAndStartsItsSessionInTheTarget) {
  install();
  auto a = open(), b = open();
  const QuibraURI link = folders("");
  add(a.get(), QuibraURI{QuibraURI::Explore{folder("x"), std::nullopt}});
  TabId tab = add(a.get(), link);
  // Taking and adopting are called by hand, without `move_tab_to_window`, so that what travels can
  // be looked at in between. No frame has run for this tab, so there is no state to take.
  auto taken = a->take_tab_for_move(tab);
  ASSERT_TRUE(taken);
  const auto* compare = std::get_if<MovedTab::Compare>(&taken->second.value);
  ASSERT_TRUE(compare);
  EXPECT_FALSE(compare->state);
  // `compare` points into `taken`, so its check has to come before this move.
  const TabId moved = b->adopt_tab(std::move(taken->first), std::move(taken->second));
  EXPECT_FALSE(b->compare_tabs.contains(moved));
  // The state and its session are made by the target's frame, not by the adoption, which is why
  // the map is checked on both sides of this line.
  frame(b.get());
  ASSERT_TRUE(b->compare_tabs.contains(moved));
  EXPECT_TRUE(b->compare_tabs.at(moved).handle);
  EXPECT_EQ(coordinator_threads_once(1), 1u);
}

TEST_F(TabMoves, AMovedTabHasANewIdAndItsWaitingClientIsAnsweredWhenItCloses) {
  install();
  auto a = open(), b = open();
  const QuibraURI link = folders("");
  // Tabs ahead in the target so that ids cannot coincide.
  for (const char* name : {"x", "y"}) add(b.get(), QuibraURI{QuibraURI::Explore{folder(name), std::nullopt}});
  add(a.get(), QuibraURI{QuibraURI::Explore{folder("w"), std::nullopt}});
  TabId tab = add(a.get(), link);
  frame(a.get());
  // The session id, unlike the tab id, must stay the same across windows: the waiting client is
  // registered under it.
  const SessionId id = a->session_id_for_tab(tab);
  auto verdict = waiter(id);

  a->move_tab_to_window(tab, b->weak_self, std::nullopt);
  platform.run_until_idle();
  // A frame in the source after the tab has gone, so that its upkeep has the chance to mistake the
  // move for a close and answer the client.
  frame(a.get());
  const TabId moved = id_of(b.get(), link);
  EXPECT_NE(moved, tab);
  EXPECT_EQ(b->session_ids.at(moved), id);
  EXPECT_FALSE(verdict.try_recv()) << "the source's upkeep did not end it";
  EXPECT_THAT(shell->get().closed_groups, IsEmpty()) << "a moved tab is not a closed one";

  // Closing must wait for final statuses, since the expected verdict rests on a finished
  // comparison. It is Differences because the fixture writes "left" and "right" into the two
  // files.
  ASSERT_TRUE(until(b->compare_tabs.at(moved).handle, [](const SessionSnapshot& s) { return s.statuses_final(); }));
  b->state.close_tab(moved);
  frame(b.get());
  auto got = verdict.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, ipc::protocol::Verdict::Differences);
}

// The drop slot: the tab and side it lands by, and where it ends up.
TEST_F(TabMoves, ADroppedTabLandsByItsSlotAndIsActive) {
  install();
  // With x, y, z in the target, landing after index 1 gives x, y, moved, z and so index 2, while
  // landing before it gives index 1. The last two cases are the ends: before the first is 0, after
  // the last is 3.
  struct Case {
    bool after;
    size_t next_to;  // among the target's three tabs
    size_t lands_at;
  } cases[] = {{true, 1, 2}, {false, 1, 1}, {false, 0, 0}, {true, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::pair(c.after, c.next_to)));
    // Fresh windows for each case, so that the target starts with exactly three tabs and the slots
    // mean the same each time.
    auto a = open(), b = open();
    std::vector<TabId> there;
    for (const char* name : {"x", "y", "z"})
      there.push_back(add(b.get(), QuibraURI{QuibraURI::Explore{folder(name), std::nullopt}}));
    const QuibraURI link = folders("");
    TabId tab = add(a.get(), link);
    a->move_tab_to_window(tab, b->weak_self, TabDropSlot{c.after, there[c.next_to]});
    platform.run_until_idle();
    const auto& tabs = b->state.tabs();
    // Stops the test here on a wrong count, because the last case reads index 3.
    ASSERT_EQ(tabs.tabs().size(), 4u);
    EXPECT_EQ(tabs.tabs()[c.lands_at].link, link);
    EXPECT_EQ(tabs.active(), c.lands_at);
  }
}

TEST_F(TabMoves, TheSettingsTabMovedIntoAWindowThatHasOneOnlyActivatesIt) {
  install();
  auto a = open(), b = open();
  const QuibraURI settings{QuibraURI::Settings{}};
  TabId from = add(a.get(), settings);
  TabId there = add(b.get(), settings);
  // With the settings tab alone in the target it would be active anyway; a second tab gives the
  // activation check something to tell apart.
  add(b.get(), QuibraURI{QuibraURI::Explore{folder("x"), std::nullopt}});
  const size_t count = b->state.tabs().tabs().size();
  a->move_tab_to_window(from, b->weak_self, std::nullopt);
  platform.run_until_idle();
  EXPECT_EQ(b->state.tabs().tabs().size(), count);
  EXPECT_EQ(b->state.tabs().active_tab().id, there);
  EXPECT_FALSE(holds(a.get(), settings));
}

TEST_F(TabMoves, StartTabsAndTabsNotInTheWindowDoNotMove) {
  install();
  auto a = open();
  EXPECT_FALSE(a->take_tab_for_move(a->state.tabs().active_tab().id)) << "the start tab";
  EXPECT_FALSE(a->take_tab_for_move(TabId{99}));
  // An explorer link without a folder is refused as well, just like the window's first tab.
  TabId empty = add(a.get(), QuibraURI{QuibraURI::Explore{}});
  EXPECT_FALSE(a->take_tab_for_move(empty));
  // A refused take must leave no record of a move behind.
  EXPECT_THAT(a->moved_away_tabs, IsEmpty());
}

TEST_F(TabMoves, ADetachedTabGoesToANewWindowAndComesBackWhenNoneOpens) {
  install();
  auto a = open();
  const QuibraURI link = folders("");
  TabId tab = add(a.get(), link);
  frame(a.get());
  const auto handle = a->compare_tabs.at(tab).handle;

  // An opener that returns no window stands for a failed opening, and the detached tab has to
  // return with its session still running.
  a->window_opener = [](std::optional<WindowGeometry>) { return std::optional<toolkit::Entity<UiRoot>>{}; };
  a->detach_tab_to(tab, std::nullopt);
  platform.run_until_idle();
  EXPECT_EQ(shell->get().window_roots().size(), 1u);
  ASSERT_TRUE(holds(a.get(), link)) << "the tab is back in its window";
  // Looked up by link again, as the tab may have come back under another id; the second detach
  // below uses this one.
  const TabId back = id_of(a.get(), link);
  EXPECT_EQ(a->state.tabs().active_tab().id, back);
  ASSERT_TRUE(a->compare_tabs.contains(back));
  EXPECT_EQ(a->compare_tabs.at(back).handle, handle);

  // Clearing the opener lets the second detach succeed, so one test covers both outcomes with the
  // same session.
  a->window_opener = {};
  a->detach_tab_to(back, std::nullopt);
  platform.run_until_idle();
  // The source, left without tabs, closes once the tab is in its new window.
  auto roots = shell->get().window_roots();
  ASSERT_EQ(roots.size(), 1u);
  UiRoot& made = roots[0].get();
  // One window is left and it is not `a`, which shows both that the new one opened and that the
  // emptied source closed.
  ASSERT_NE(&made, &a.get());
  EXPECT_FALSE(holds(a.get(), link));
  ASSERT_TRUE(holds(made, link));
  EXPECT_EQ(made.compare_tabs.at(id_of(made, link)).handle, handle);
  EXPECT_EQ(coordinator_threads_once(1), 1u);
}

TEST_F(TabMoves, AFollowerTakesItsRelationAlong) {
  install();
  auto a = open(), b = open();
  const QuibraURI link = folders("");
  TabId tab = add(a.get(), link);
  // The relation is set by hand, with 5 as an arbitrary value. The map is keyed by tab id, so the
  // move has to remove the old key in the source and store the value under the new id in the
  // target.
  a->follower_tabs[tab] = 5;
  a->move_tab_to_window(tab, b->weak_self, std::nullopt);
  platform.run_until_idle();
  EXPECT_THAT(a->follower_tabs, IsEmpty());
  EXPECT_EQ(b->follower_tabs.at(id_of(b.get(), link)), 5u);
}

}  // namespace
}  // namespace quibra::ui
