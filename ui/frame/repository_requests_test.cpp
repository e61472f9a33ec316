// The frame's location requests in a real window: comparing the explorer's
// two folders with the focused panel's single selection carried along, a
// failed comparison's notice in the explorer, and exploring a comparison's
// folders in a new tab.
#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"
#include "view/explorer.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using request_codes::SessionJump;
using request_codes::SessionJumpKind;

// Each test opens a window on a link, writes a request straight into the root's
// session_jump_request as a command would, draws a frame and reads the resulting tabs and state.
// The tab the link opened stays in `tab`, so a test can tell it from one the request opened.
class LocationRequests : public ShellTest {
 protected:
  // The root goes first, while what ShellTest set up still exists.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  void open_on(app::QuibraURI link) {
    install("{}");
    root.emplace(open({.start = std::move(link), .geometry = {}, .launch = false}));
    tab = r().state.tabs().active_tab().id;
    frame(r());
  }
  // An explorer on both folders, each panel's folder listed.
  void open_explorer(const fs::path& left, const fs::path& right) {
    open_on(app::QuibraURI{app::QuibraURI::Explore{left, right}});
    ASSERT_TRUE(run_until([&] {
      // Looked up again on each poll: the entry may not exist yet, which counts as not ready.
      auto it = r().explorer_tabs.find(tab);
      if (it == r().explorer_tabs.end()) return false;
      for (const auto& p : it->second.panels) {
        if (!p || !p->panel) return false;
        if (p->panel->list_states[p->panel->cwd.index()].kind != view::explorer::ListState::Kind::Listed) return false;
      }
      // Roots still pending would mean the panels are not settled, even with a listing in each.
      return !it->second.pending_roots[0] && !it->second.pending_roots[1];
    }));
  }
  UiRoot& r() { return root->get(); }
  // Throws when the tab has no explorer state, so open_explorer has to come first.
  ExplorerTabState& ex() { return r().explorer_tabs.at(tab); }
  // The condition is tested before any work, so one that already holds draws no frame. Otherwise
  // each round runs the queued tasks and then a frame, because the frame polls background work
  // such as explorer listings. The limit is real time: a condition that never holds returns false
  // after about 60 seconds instead of hanging.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      frame(r());
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The entry must already be listed. Panel 1 also becomes the active one, since the carry is
  // taken from the focused panel.
  void select_right(std::string_view rel) {
    ex().active_panel = 1;
    view::explorer::ExplorerPanel& p = *ex().panels[1]->panel;
    auto entry = p.entry_at_rel_path(rel);
    ASSERT_TRUE(entry) << rel;
    p.select(*entry);
  }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab{};
};

TEST_F(LocationRequests, CompareFoldersOpensTheComparisonAndCarriesTheFocusedPanelsSingleSelection) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  write(dir / "b/y.txt", "3\n");
  open_explorer(dir / "a", dir / "b");
  select_right("y.txt");
  r().session_jump_request = SessionJump{SessionJumpKind::CompareFolders, false};
  // One frame: a later one completes the carry once the scan lists y.txt.
  platform_window(r()).draw();
  EXPECT_FALSE(r().session_jump_request) << "taken";
  const app::Tab& active = r().state.tabs().active_tab();
  // The comparison has a tab of its own even though new_tab is false.
  ASSERT_NE(active.id, tab);
  const auto* compared = active.context.get<app::CompareSessionContext>();
  ASSERT_TRUE(compared);
  EXPECT_EQ(compared->left, dir / "a");
  EXPECT_EQ(compared->right, dir / "b");
  EXPECT_EQ(ex().active_panel, 1u);
  EXPECT_EQ(r().tab_links[tab].comparison, active.id);
  // Keyed by the comparison's tab, not by the explorer's.
  ASSERT_TRUE(r().pending_carries.contains(active.id));
  const PendingCarry& carry = r().pending_carries.at(active.id);
  EXPECT_EQ(carry.path, "y.txt");
  EXPECT_EQ(carry.side, 1);
  EXPECT_EQ(carry.link, (app::QuibraURI{app::QuibraURI::Compare{dir / "a", dir / "b"}}));
  EXPECT_FALSE(ex().notice);
}

TEST_F(LocationRequests, ComparingWithoutASingleSelectionCarriesNothing) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  write(dir / "b/y.txt", "3\n");
  open_explorer(dir / "a", dir / "b");
  ex().active_panel = 1;
  // Selects x.txt and y.txt, so there is no single entry to carry.
  ex().panels[1]->panel->select_all();
  r().session_jump_request = SessionJump{SessionJumpKind::CompareFolders, false};
  frame(r());
  const app::TabId compared = r().state.tabs().active_tab().id;
  ASSERT_NE(compared, tab);
  EXPECT_FALSE(r().pending_carries.contains(compared));
}

TEST_F(LocationRequests, AFailedComparisonShowsItsNoticeInTheExplorerAndStoresNoCarry) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/y.txt", "3\n");
  open_explorer(dir / "a", dir / "b");
  select_right("y.txt");
  // Removed only after the explorer has listed it, so the comparison is what fails, not the
  // opening.
  fs::remove_all(dir / "a");
  const size_t tabs = r().state.tabs().tabs().size();
  r().session_jump_request = SessionJump{SessionJumpKind::CompareFolders, false};
  frame(r());
  EXPECT_EQ(r().state.tabs().active_tab().id, tab);
  EXPECT_EQ(r().state.tabs().tabs().size(), tabs);
  ASSERT_TRUE(ex().notice);
  EXPECT_THAT(*ex().notice, ::testing::HasSubstr((dir / "a").string()));
  EXPECT_TRUE(r().pending_carries.empty());
}

TEST_F(LocationRequests, ExploreInANewTabFromAComparisonTakesBothRoots) {
  write(dir / "a/x.txt", "1\n");
  write(dir / "b/x.txt", "2\n");
  open_on(app::QuibraURI{app::QuibraURI::Compare{dir / "a", dir / "b"}});
  // Explore takes two roots only from a comparison, so the starting tab must be one.
  ASSERT_TRUE(r().state.tabs().active_tab().context.get<app::CompareSessionContext>());
  r().session_jump_request = SessionJump{SessionJumpKind::Explore, true};
  frame(r());
  const auto& tabs = r().state.tabs().tabs();
  ASSERT_EQ(tabs.size(), 2u);
  const app::ExplorerContext* explorer = nullptr;
  // The loop assumes no tab order. The pointer stays null if the other tab is not an explorer,
  // which the assertion below catches.
  for (const app::Tab& t : tabs) {
    if (t.id == tab) EXPECT_TRUE(t.context.get<app::CompareSessionContext>()) << "the comparison stays";
    else explorer = t.context.get<app::ExplorerContext>();
  }
  ASSERT_TRUE(explorer);
  EXPECT_EQ(explorer->left, dir / "a");
  EXPECT_EQ(explorer->right, dir / "b");
}

}  // namespace
}  // namespace quibra::ui::testing
