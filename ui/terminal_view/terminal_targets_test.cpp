// The terminal's targets from an explorer tab: both panels' folders, the
// selected item as an absolute path, and whether it is a file that runs.
#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"
#include "view/explorer.h"

namespace quibra::ui::terminal_targets_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TerminalTargetsTest : public testing::ShellTest {
 protected:
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      frame(r());
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(TerminalTargetsTest, AnExplorerTabGivesTheSelectedItemAndWhetherItRuns) {
  const fs::path left = dir / "l", right = dir / "r";
  fs::create_directories(left / "sub");
  fs::create_directories(right);
  write(left / "run.sh", "#!/bin/sh\n");
  fs::permissions(left / "run.sh", fs::perms::owner_all);
  write(left / "notes.txt", "x\n");
  install("{}");
  root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
  const app::TabId tab = r().state.tabs().active_tab().id;
  auto tree = [&](size_t side) -> view::explorer::ExplorerPanel* {
    auto it = r().explorer_tabs.find(tab);
    if (it == r().explorer_tabs.end() || !it->second.panels[side]) return nullptr;
    return it->second.panels[side]->panel.get();
  };
  ASSERT_TRUE(until([&] {
    view::explorer::ExplorerPanel* p = tree(0);
    return p && tree(1) && p->child_named(p->cwd, "run.sh") && p->child_named(p->cwd, "notes.txt");
  }));
  view::explorer::ExplorerPanel& p = *tree(0);
  // The left panel holds the focus, whichever side mounted last.
  r().explorer_tabs.at(tab).active_panel = 0;

  // Nothing selected: only the folders.
  p.focus.reset();
  TerminalTargets t = r().terminal_targets();
  EXPECT_EQ(t.folder, left);
  EXPECT_EQ(t.other_folder, right);
  EXPECT_EQ(t.path, std::nullopt);
  EXPECT_EQ(t.other_path, std::nullopt);

  struct Case {
    const char* name;
    bool executable;
  };
  for (const Case& c : {Case{"run.sh", true}, Case{"notes.txt", false}, Case{"sub", false}}) {
    SCOPED_TRACE(c.name);
    p.focus = p.child_named(p.cwd, c.name);
    t = r().terminal_targets();
    EXPECT_EQ(t.path, left / c.name);
    EXPECT_EQ(t.executable, c.executable);
    EXPECT_EQ(t.other_path, std::nullopt) << "an explorer names no item on the other side";
  }
}

}  // namespace
}  // namespace quibra::ui::terminal_targets_test
