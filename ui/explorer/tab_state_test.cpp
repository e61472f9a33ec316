// An explorer tab's state with its coordinator: recorded panels taken on the
// first frame, the tab's record, a panel's provider reaching the coordinator,
// and root changes held back while a panel's inline file has unsaved edits.
#include <gmock/gmock.h>

#include <fstream>

#include "ui/explorer/explorer_testing.h"

namespace quibra::ui::testing {
namespace {

using namespace std::chrono_literals;
using core::coordinator::explorer::ExplorerCmd;
using core::model::FileId;
namespace wr = app::workbench_restore;

class ExplorerTabStateTest : public ExplorerShellTest {
 protected:
  // A frame is drawn before the lookup, and the notice is found by the explorer's own identity, so
  // a notice of another kind cannot pass for it. The result is empty when the list holds none.
  std::optional<toolkit::Notification> toast() {
    frame(r());
    const auto* e = r().notifications.list().find(notice_identity(NoticeKind::Explorer, std::nullopt));
    if (!e) return std::nullopt;
    return e->notification;
  }
};

// The tab's record is taken twice: before its first frame, when only the roots passed in are
// known, and after its panel has mounted, when everything comes from the tab's state.
TEST_F(ExplorerTabStateTest, RecordedPanelsAreTakenByTheFirstFrameAndGiveTheTabItsRecordBack) {
  write(dir / "a" / "x.txt", "x");
  open_explorer(folder("b"));
  // A second explorer tab, recorded with its left panel, the right side
  // focused and the left hidden, shown for the first time.
  const app::QuibraURI link{app::QuibraURI::Explore{dir / "a", std::nullopt}};
  // Adding the tab does not draw it here; it is activated only further down, which leaves room to
  // take the undrawn record first.
  const app::TabId second = r().state.add_tab(link, app::SessionContext::from_uri(link));
  wr::ExplorerRestore left;
  left.show_all = true;
  left.sort.ascending = false;
  left.place.selection = "x.txt";
  // The restore names the left panel alone, with focus on side 1 and side 0 hidden. Focus and
  // hidden side differ on purpose from a fresh tab's 0 and 1, so values left at their defaults
  // would fail the checks.
  r().pending_explorer_restores[second] = PendingExplorerRestore{{left, std::nullopt}, 1, 0};

  // The waiting restore must not leak into this record: it holds a left panel and focus 1, yet the
  // record has no panels, focus 0 and no closed side.
  const wr::TabRestore undrawn = r().explorer_tab_restore(second, {dir / "a", std::nullopt});
  const auto& u = std::get<wr::TabRestore::Explore>(undrawn.tab);
  EXPECT_EQ(u.roots.left, (dir / "a").string());
  EXPECT_FALSE(u.roots.right);
  EXPECT_FALSE(u.panels.left) << "a tab never drawn has no panels";
  EXPECT_EQ(u.focused, 0u);
  EXPECT_FALSE(u.closed);

  r().state.activate_tab(second);
  // One frame consumes the waiting entry and sets the focus and the hidden side at once. The panel
  // itself comes later, when the probe of its root lands.
  frame(r());
  ASSERT_TRUE(r().explorer_tabs.contains(second));
  EXPECT_FALSE(r().pending_explorer_restores.contains(second));
  EXPECT_EQ(ex(second).active_panel, 1u);
  EXPECT_TRUE(ex(second).panel_closed);
  EXPECT_EQ(ex(second).closed_side, 0u);
  EXPECT_EQ(ex(second).empty_mode[1], EmptyPanelMode::Picker) << "a restored tab does not orient";
  // Both conditions matter: the panel has to be mounted and its probe no longer pending before the
  // recorded choices can be read from it.
  ASSERT_TRUE(run_until([&] { return ex(second).panels[0] && !ex(second).pending_roots[0]; }));
  EXPECT_TRUE(ex(second).panels[0]->show_all);
  EXPECT_FALSE(ex(second).panels[0]->sort.ascending);
  EXPECT_EQ(ex(second).active_panel, 1u) << "the recorded focus wins over the side mounted";
  // A hidden panel is not listed; shown again, it lists and takes its place.
  EXPECT_EQ(ex(second).panels[0]->panel->list_states[0].kind, view::explorer::ListState::Kind::Unlisted);
  ex(second).panel_closed = false;
  ASSERT_TRUE(run_until([&] { return listed(second, 0); }));
  // Closing the side again restores the hidden state that was cleared by hand above, so the second
  // record has a closed side to report.
  r().explorer_close_panel(second, 0);

  // No roots are passed this time, so the left root in the record can only come from the tab's own
  // state.
  const wr::TabRestore drawn = r().explorer_tab_restore(second, {});
  const auto& d = std::get<wr::TabRestore::Explore>(drawn.tab);
  EXPECT_EQ(d.roots.left, (dir / "a").string());
  ASSERT_TRUE(d.panels.left);
  EXPECT_TRUE(d.panels.left->show_all);
  EXPECT_EQ(d.panels.left->place.selection, "x.txt");
  EXPECT_FALSE(d.panels.right);
  EXPECT_EQ(d.focused, 1u);
  EXPECT_EQ(d.closed, 0u);

  // The workbench records the explorer tab with its panels.
  const wr::WindowRestore window = r().capture_window_restore();
  // The left root tells the two explorer tabs apart: the one opened first shows folder b, this one
  // shows folder a.
  const auto recorded = std::find_if(window.tabs.begin(), window.tabs.end(), [&](const wr::TabRestore& t) {
    const auto* e = std::get_if<wr::TabRestore::Explore>(&t.tab);
    return e && e->roots.left == (dir / "a").string();
  });
  ASSERT_NE(recorded, window.tabs.end());
  EXPECT_EQ(*recorded, drawn);
}

TEST_F(ExplorerTabStateTest, APanelsProviderReachesTheCoordinatorSoAnArchiveMemberOpensInline) {
  write(dir / "w" / "doc.txt", "inside the archive\n");
  // The shell changes into the folder first so that the member is stored as plain doc.txt at the
  // top of the archive. A machine without the zip command fails here.
  ASSERT_EQ(std::system(("cd '" + (dir / "w").string() + "' && zip -q ../pack.zip doc.txt").c_str()), 0);
  open_explorer(dir / "pack.zip");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  ASSERT_FALSE(ex().panels[0]->host_root);
  const FileId doc = file_named(0, "doc.txt");
  // The panel's file paths are indexed by file id, so the id found by name also gives the path the
  // command needs.
  const fs::path path = ex().panels[0]->panel->file_paths[doc.index()];
  ASSERT_TRUE(ex().coordinator->send(ExplorerCmd::OpenFile{0, doc, path}));
  ASSERT_TRUE(run_until([&] { return inline_content(0, doc) != nullptr; }));
  EXPECT_EQ(inline_content(0, doc)->line_text(0), "inside the archive");
}

// A side's panel is reached only where one is mounted, and a folder row's
// expand control flips that folder alone, there and back.
TEST_F(ExplorerTabStateTest, AFolderRowTogglesOnlyWhereItsSideHasAPanel) {
  write(dir / "a" / "sub" / "x.txt", "x\n");
  write(dir / "a" / "other" / "y.txt", "y\n");
  open_explorer(dir / "a");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  // Addresses are compared, not contents: the lookup has to return the panel held in the tab's
  // state, since changes made through it must show there.
  EXPECT_EQ(explorer_panel_mut(r(), tab, 0), &*ex().panels[0]);
  EXPECT_EQ(explorer_panel_mut(r(), tab, 1), nullptr) << "no right root was given";
  EXPECT_EQ(explorer_panel_mut(r(), app::TabId{tab.value + 100}, 0), nullptr) << "no such tab";

  const view::explorer::ExplorerPanel& panel = *ex().panels[0]->panel;
  const auto sub = std::get<core::model::FolderId>(panel.entry_at_rel_path("sub")->value);
  const auto other = std::get<core::model::FolderId>(panel.entry_at_rel_path("other")->value);
  // The starting states are read instead of assumed, so the test holds whether folders begin open
  // or collapsed.
  const bool sub_was = panel.is_collapsed(sub), other_was = panel.is_collapsed(other);
  explorer_toggle(r(), tab, 0, sub);
  EXPECT_NE(panel.is_collapsed(sub), sub_was);
  EXPECT_EQ(panel.is_collapsed(other), other_was);
  explorer_toggle(r(), tab, 0, sub);
  EXPECT_EQ(panel.is_collapsed(sub), sub_was);
  explorer_toggle(r(), tab, 1, sub);  // the side without a panel: nothing
  EXPECT_EQ(panel.is_collapsed(sub), sub_was);
}

// Each refused change must leave the generation, the pending root, the record request and the
// mounted panel as they were, and must offer the edited file for discarding.
TEST_F(ExplorerTabStateTest, UnsavedInlineEditsHoldBackTheSidesRootChangesUntilDiscarded) {
  write(dir / "a" / "x.txt", "x\n");
  fs::create_directories(dir / "b");
  open_explorer(dir / "a");
  ASSERT_TRUE(run_until([&] { return listed(tab, 0); }));
  const FileId x = file_named(0, "x.txt");
  edit_inline(0, x);
  ASSERT_EQ(r().explorer_side_unsaved(tab, 0), (std::vector<EditorFocus>{{tab, 0, x}}));
  EXPECT_TRUE(r().explorer_side_unsaved(tab, 1).empty());

  // These two values are the baseline: a root change that got through would raise the generation,
  // and a newly mounted panel would carry another watch key.
  const uint64_t generation = ex().root_generation[0];
  const uint64_t key = ex().panels[0]->watch_key;
  // Every way of changing the left root is held back alike.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"re-root", [&] { r().reroot_explorer(tab, {dir / "b", std::nullopt}); }},
      {"dropped path", [&] { r().explorer_drop_paths(tab, 0, {dir / "b"}); }},
      {"filter re-applied", [&] { r().explorer_reapply_filter(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Cleared in each round, so that a discard request left by the previous change cannot satisfy
    // the check for this one.
    r().pending_discard.reset();
    change();
    EXPECT_EQ(ex().root_generation[0], generation);
    EXPECT_FALSE(ex().pending_roots[0]);
    EXPECT_FALSE(ex().record_on_mount[0]);
    EXPECT_EQ(ex().panels[0]->watch_key, key);
    auto warned = toast();
    ASSERT_TRUE(warned);
    EXPECT_EQ(warned->message, "The left panel has unsaved changes; save or discard them before changing its folder.");
    ASSERT_TRUE(r().pending_discard);
    EXPECT_EQ(r().pending_discard->files, (std::vector<EditorFocus>{{tab, 0, x}}));
  }

  // The discard request from the loop's last round is still pending here, and it is the one being
  // confirmed.
  r().confirm_discard();
  ASSERT_TRUE(run_until([&] { return r().explorer_side_unsaved(tab, 0).empty(); }));
  r().reroot_explorer(tab, {dir / "b", std::nullopt});
  ASSERT_TRUE(run_until([&] { return listed(tab, 0) && ex().panels[0]->place == dir / "b"; }));
  // Exactly one step up: the three refused changes used no generation, and only the re-root after
  // the discard did.
  EXPECT_EQ(ex().root_generation[0], generation + 1);
}

}  // namespace
}  // namespace quibra::ui::testing
