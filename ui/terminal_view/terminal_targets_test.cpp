// The terminal's targets from explorer and compare tabs: both sides' folders, the
// selected item as an absolute path, and whether it is a file that runs.
#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"
#include "view/explorer.h"

namespace quibra::ui::terminal_targets_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs explorer tabs in a real window over files in a test folder. Each test writes its files
// first and then emplaces root, which is why root is optional.
class TerminalTargetsTest : public testing::ShellTest {
 protected:
  // The window is destroyed before the base fixture takes down what it ran on.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  // Tests the condition first, then lets pending work run and draws a frame between tries. After
  // 30 seconds it returns false without failing the test itself, so callers wrap it in an
  // assertion.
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
  // Gives run.sh its execute bit; notes.txt gets no such call and serves as the counterexample.
  fs::permissions(left / "run.sh", fs::perms::owner_all);
  write(left / "notes.txt", "x\n");
  install("{}");
  root.emplace(open({.start = app::QuibraURI{app::QuibraURI::Explore{left, right}}, .geometry = {}, .launch = false}));
  const app::TabId tab = r().state.tabs().active_tab().id;
  // Returns null while the tab, the panel or its tree is not there yet, so the wait below can poll
  // it from the start.
  auto tree = [&](size_t side) -> view::explorer::ExplorerPanel* {
    auto it = r().explorer_tabs.find(tab);
    if (it == r().explorer_tabs.end() || !it->second.panels[side]) return nullptr;
    return it->second.panels[side]->panel.get();
  };
  // The folder contents may arrive some frames after the window opens. Both trees must exist,
  // since the other side's folder is checked too, and the left one must list both files.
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
  // The folder is in the list because executable is read from file entries only: sub must give
  // false whatever its permission bits are.
  for (const Case& c : {Case{"run.sh", true}, Case{"notes.txt", false}, Case{"sub", false}}) {
    SCOPED_TRACE(c.name);
    p.focus = p.child_named(p.cwd, c.name);
    t = r().terminal_targets();
    EXPECT_EQ(t.path, left / c.name);
    EXPECT_EQ(t.executable, c.executable);
    EXPECT_EQ(t.other_path, std::nullopt) << "an explorer names no item on the other side";
  }
}


// The compare tab's targets: the focused side's root and item, the other
// side's, and nothing from a side that is not a plain local folder.
class CompareTerminalTargetsTest : public testing::CompareTabTest {
 protected:
  using SelectionItem = view::selection::SelectionItem;
  // Sets the selected rows and the focus together, so they agree; nullopt leaves both empty.
  void focus(std::optional<SelectionItem> item) {
    stage().row_selection.clear();
    if (item) stage().row_selection.items.insert(*item);
    stage().row_selection.focus = item;
  }
  SelectionItem on(core::model::FileAlignId id, uint32_t side) {
    return {core::model::AlignId::file(id), core::model::SideId{side}};
  }
  // Finds a folder row by its name on either side. The search starts at 1, so row 0 is never a
  // match; it is returned only after a failure has been recorded, to give the caller a usable id.
  core::model::FolderAlignId folder_named(const std::string& name) {
    const ReadyCompare held = ready();
    for (uint32_t i = 1; i < held.session->folder_aligns.size(); ++i) {
      const auto& a = held.session->folder_align(core::model::FolderAlignId{i});
      for (uint32_t side = 0; side < 2; ++side)
        if (a.sides[side] && held.session->side(core::model::SideId{side}).folder(*a.sides[side]).name == name)
          return core::model::FolderAlignId{i};
    }
    ADD_FAILURE() << name;
    return core::model::FolderAlignId{0};
  }
};

TEST_F(CompareTerminalTargetsTest, TheFocusedSideGivesFolderAndItemAndTheOtherSideItsOwn) {
  const fs::path a = dir / "a", b = dir / "b";
  write(a / "x.txt", "left\n");
  write(b / "x.txt", "right\n");
  write(a / "run.sh", "#!/bin/sh\n");
  write(b / "run.sh", "#!/bin/sh\n");
  // Only the left copy gets the execute bit, so the same row must answer true on the left and
  // false on the right.
  fs::permissions(a / "run.sh", fs::perms::owner_all);
  // Exists on the right only, for the case where the focused side has no item.
  write(b / "lone.txt", "right only\n");
  write(a / "sub/in.txt", "in\n");
  write(b / "sub/in.txt", "in\n");
  ASSERT_NO_FATAL_FAILURE(open_compare());

  focus(std::nullopt);
  EXPECT_EQ(r().terminal_targets(), (TerminalTargets{.folder = a, .other_folder = b})) << "nothing focused: the left";

  struct Case {
    const char* what;
    std::optional<SelectionItem> item;
    TerminalTargets want;
  };
  // Fields not named here keep their defaults, and the whole struct is compared. Each case thus
  // also checks what must be absent: lone.txt focused on the left expects no path and executable
  // false.
  const Case cases[] = {
      {"a file on the right", on(file("x.txt"), 1),
       {.folder = b, .other_folder = a, .path = b / "x.txt", .other_path = a / "x.txt"}},
      {"an executable on the left", on(file("run.sh"), 0),
       {.folder = a, .other_folder = b, .path = a / "run.sh", .other_path = b / "run.sh", .executable = true}},
      {"the same row's right file has no execute bit", on(file("run.sh"), 1),
       {.folder = b, .other_folder = a, .path = b / "run.sh", .other_path = a / "run.sh"}},
      {"a file only on the other side", on(file("lone.txt"), 0),
       {.folder = a, .other_folder = b, .other_path = b / "lone.txt"}},
      {"a folder row", SelectionItem{core::model::AlignId::folder(folder_named("sub")), core::model::SideId{0}},
       {.folder = a, .other_folder = b, .path = a / "sub", .other_path = b / "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    focus(c.item);
    EXPECT_EQ(r().terminal_targets(), c.want);
  }
}

// The archive is on the left and focused, so folder and path must be empty while the plain right
// side still fills the other two fields.
TEST_F(CompareTerminalTargetsTest, ASideInsideAZipArchiveGivesNoTargetAndCdIsDisabled) {
  write(dir / "za/x.txt", "one\n");
  write(dir / "b/x.txt", "two\n");
  // Needs the zip tool on the machine. The cd puts x.txt at the top of the archive, where it lines
  // up with b/x.txt.
  ASSERT_EQ(std::system(("cd '" + (dir / "za").string() + "' && zip -q -r ../za.zip x.txt").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(open_compare(fs::path((dir / "za.zip").string() + "!/"), dir / "b"));
  focus(on(file("x.txt"), 0));
  EXPECT_EQ(r().terminal_targets(), (TerminalTargets{.other_folder = dir / "b", .other_path = dir / "b/x.txt"}));
  frame();  // publishes the targets for the commands
  EXPECT_EQ(r().execute_command(ActionTriggerSource::Palette, "terminal.cd").kind, DispatchOutcome::Disabled);
  // The disabled command must also leave no request behind.
  EXPECT_EQ(r().terminal_request, request_codes::kNone);
}

TEST_F(CompareTerminalTargetsTest, ASettingsTabOffersNothing) {
  write(dir / "a/x.txt", "x\n");
  write(dir / "b/x.txt", "x\n");
  ASSERT_NO_FATAL_FAILURE(open_compare());
  // Shows that the compare tab did offer targets, so the empty result at the end comes from the
  // change of tab.
  ASSERT_NE(r().terminal_targets(), TerminalTargets{});
  ASSERT_TRUE(r().execute_command(ActionTriggerSource::Palette, "app.settings.open").done());
  frame();
  // Confirms that the settings tab is the active one; otherwise the last check would be asking
  // about another tab.
  ASSERT_TRUE(r().settings_tabs.contains(r().state.tabs().active_tab().id));
  EXPECT_EQ(r().terminal_targets(), TerminalTargets{});
}

}  // namespace
}  // namespace quibra::ui::terminal_targets_test
