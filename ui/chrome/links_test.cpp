// Tab links over the real shell: comparing again from an explorer reuses
// the comparison it opened, a new tab takes the link over, a target shown
// in another window gets none, and the sweep forgets closed tabs.
#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

// Each test starts with one window, in which an explorer tab over two folders has been added last
// and is active. A second window exists only in the test that fills `other`.
class TabLinkTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open());
    platform.run_until_idle();
    explorer = add(r(), app::QuibraURI{app::QuibraURI::Explore{folder("l"), folder("r")}});
  }
  // Both windows are let go before the base fixture is torn down, while what it set up is still
  // there.
  void TearDown() override {
    other.reset();
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  app::TabId add(UiRoot& in, const app::QuibraURI& link) {
    const app::TabId tab = in.state.add_tab(link, app::SessionContext::from_uri(link));
    in.state.activate_tab(tab);
    return tab;
  }
  app::TabId active() { return r().state.tabs().active_tab().id; }
  size_t tab_count() { return r().state.tabs().tabs().size(); }
  // The tab must be open in the first window: the index is dereferenced unchecked.
  const app::QuibraURI& link_of(app::TabId tab) {
    return r().state.tabs().tabs()[*r().state.tabs().index_of(tab)].link;
  }
  // Compares from the explorer, with the explorer active as a click would find it.
  app::TabId compare_from_explorer(const app::QuibraURI& link, bool new_tab = false) {
    // Activating the explorer first makes the result meaningful: the tab active afterwards is the
    // one the jump brought forward, and a jump that moved nothing would return the explorer
    // itself.
    r().state.activate_tab(explorer);
    EXPECT_TRUE(r().jump_to_comparison(explorer, link, new_tab).has_value());
    return active();
  }
  // Sweeps by hand so that a test need not draw a frame. Closing the tab alone leaves its links in
  // place.
  void close(app::TabId tab) {
    r().state.close_tab(tab);
    r().sweep_links();
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  std::optional<toolkit::Entity<UiRoot>> other;
  app::TabId explorer;
};

TEST_F(TabLinkTest, ComparingAgainRetargetsTheLinkedTabOrOnlyActivatesItForTheSameFolders) {
  const app::TabId first = compare_from_explorer(compare("a", "b"));
  ASSERT_NE(first, explorer);
  // A link is two records, one under each tab's id, and each fills only the field that names the
  // other tab.
  EXPECT_EQ(r().tab_links.at(explorer), (TabLinks{std::nullopt, first}));
  EXPECT_EQ(r().tab_links.at(first), (TabLinks{explorer, std::nullopt}));
  const size_t tabs = tab_count();

  // A different link takes the retargeting branch: the tab id and the tab count stay, and only the
  // tab's link changes.
  EXPECT_EQ(compare_from_explorer(compare("c", "d")), first);
  EXPECT_EQ(tab_count(), tabs);
  EXPECT_EQ(link_of(first), compare("c", "d"));

  // The same folders: the tab comes forward and keeps its session.
  const auto session = r().session_id_for_tab(first);
  // An equal link skips the retargeting and goes straight to activation, which is why the session
  // id must survive.
  EXPECT_EQ(compare_from_explorer(compare("c", "d")), first);
  EXPECT_EQ(tab_count(), tabs);
  EXPECT_EQ(r().session_id_for_tab(first), session);
}

TEST_F(TabLinkTest, AfterTheComparisonClosesTheNextCompareOpensAndLinksANewTab) {
  const app::TabId first = compare_from_explorer(compare("a", "b"));
  close(first);
  // The explorer is still open, but the sweep keeps no entry whose two fields are both empty.
  EXPECT_FALSE(r().tab_links.contains(explorer)) << "the explorer had no other link";
  const app::TabId second = compare_from_explorer(compare("a", "b"));
  EXPECT_NE(second, first);
  EXPECT_NE(second, explorer);
  EXPECT_EQ(r().tab_links.at(explorer).comparison, second);
}

TEST_F(TabLinkTest, ANewTabTakesTheLinkAndTheOlderKeepsItsExplorerUntilItCloses) {
  const app::TabId first = compare_from_explorer(compare("a", "b"));
  // Passing true skips the lookup of the linked tab. Linking then overwrites the explorer's
  // comparison but does not touch the entry of the first tab, so two comparisons name one
  // explorer.
  const app::TabId second = compare_from_explorer(compare("c", "d"), true);
  EXPECT_NE(second, first);
  EXPECT_EQ(r().tab_links.at(explorer).comparison, second);
  r().sweep_links();
  EXPECT_EQ(r().tab_links.at(first).explorer, explorer);
  EXPECT_EQ(r().tab_links.at(second).explorer, explorer);
  close(first);
  EXPECT_FALSE(r().tab_links.contains(first));
  EXPECT_EQ(r().tab_links.at(explorer).comparison, second);
}

TEST_F(TabLinkTest, ClosingTheExplorerDropsTheComparisonsLinkAtTheNextSweep) {
  const app::TabId first = compare_from_explorer(compare("a", "b"));
  // Closes through the state and not through the helper, so that the links can be seen before the
  // sweep. Afterwards both entries go: the explorer's because its tab is closed, the comparison's
  // because its only link named that tab.
  r().state.close_tab(explorer);
  EXPECT_TRUE(r().tab_links.contains(first)) << "not before the sweep";
  r().sweep_links();
  EXPECT_TRUE(r().tab_links.empty());
}

TEST_F(TabLinkTest, ATargetShownInAnotherWindowIsBroughtForwardWithoutALink) {
  other.emplace(open());
  const app::TabId there = add(other->get(), compare("a", "b"));
  // This second tab takes the activation in the other window. Without it the a/b tab would be
  // active already, and the check below would prove nothing.
  add(other->get(), compare("x", "y"));
  platform.run_until_idle();
  const size_t tabs = tab_count();
  r().state.activate_tab(explorer);
  EXPECT_TRUE(r().jump_to_comparison(explorer, compare("a", "b"), false).has_value());
  EXPECT_EQ(other->get().state.tabs().active_tab().id, there);
  EXPECT_EQ(tab_count(), tabs);
  EXPECT_TRUE(r().tab_links.empty());
}

TEST_F(TabLinkTest, TheFramesSweepRunsWithoutBeingAsked) {
  const app::TabId first = compare_from_explorer(compare("a", "b"));
  r().state.close_tab(first);
  // Drawing a frame is the only step between the close and the check, so the sweep must come from
  // the frame itself.
  frame(r());
  EXPECT_TRUE(r().tab_links.empty());
}

}  // namespace
}  // namespace quibra::ui
