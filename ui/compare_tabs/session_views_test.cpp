// One comparison shown in several tabs and windows: swaps mirrored into
// every view with one history entry, refreshes that keep the orientation
// and the manual pairings, and the refusal while edits are unsaved. Real
// coordinators in a temporary profile folder.
#include <gmock/gmock.h>

#include "app/history.h"
#include "ui/compare_tabs/session_views.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::FileId;
using core::model::kLeft;
using core::model::SideId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The helpers build tabs step by step, so a test decides which tabs have only a link, which have a
// comparison, and which share one model across windows.
class SessionsInWindows : public testing::ShellTest {
 protected:
  static app::QuibraURI link_of(const fs::path& left, const fs::path& right) {
    return app::QuibraURI{app::QuibraURI::Compare{left, right}};
  }
  // Adds only the tab and its link. It has no entry in compare_tabs until ensure_compare_tab or
  // mirror_tab supplies one.
  app::TabId add(UiRoot& root, const fs::path& left, const fs::path& right) {
    app::QuibraURI link = link_of(left, right);
    return root.state.add_tab(link, app::SessionContext::from_uri(link));
  }
  // A tab of `root` on the same link as `tab` of `from`, bound to its model,
  // as a tab moved in or opened on the session would be.
  app::TabId mirror_tab(UiRoot& root, UiRoot& from, app::TabId tab) {
    // The tab must exist in `from`, as the index is used unchecked, and it must already have
    // compare state for the lookup below.
    const app::Tab& source = from.state.tabs().tabs()[*from.state.tabs().index_of(tab)];
    app::TabId id = root.state.add_tab(source.link, source.context);
    const CompareTabState& s = from.compare_tabs.at(tab);
    // Only the model and the link text are shared with the source tab; the stage starts fresh.
    root.compare_tabs.insert_or_assign(id, CompareTabState::create(s.model, Stage{}, s.link_text, std::nullopt,
                                                                   false, false));
    return id;
  }
  const app::QuibraURI& link_in(const UiRoot& root, app::TabId tab) {
    return root.state.tabs().tabs()[*root.state.tabs().index_of(tab)].link;
  }
  static bool scanned(const SessionSnapshot& s) { return s.load.ready() && s.scan_done; }
  std::vector<std::string> history_file_uris() {
    std::vector<std::string> out;
    // Reads the history back from disk with a store of its own, so it shows what was really
    // written and not what the shell holds in memory.
    auto store = app::history::SessionHistoryStore::load(dir / "history.json");
    for (const auto& e : store.entries()) out.push_back(e.uri);
    return out;
  }
  // Takes the first file with that name anywhere on the side, whatever its folder, so the names in
  // a test have to be unique per side.
  static std::optional<FileId> file_named(const core::model::Session& session, SideId side, std::string_view name) {
    const auto& files = session.side(side).files;
    for (uint32_t i = 0; i < files.size(); ++i)
      if (files[i].name == name) return files[i].id;
    return std::nullopt;
  }
  // Whether the session pairs left `l` with right `r`.
  static bool paired(const core::model::Session& session, std::string_view l, std::string_view r) {
    auto left = file_named(session, kLeft, l), right = file_named(session, SideId(1), r);
    // Without this check a name that is not found would be an empty optional, and that equals the
    // empty side of an unpaired row.
    if (!left || !right) return false;
    for (uint32_t i = 0; i < session.file_aligns.size(); ++i)
      if (session.file_aligns[i].sides[0] == left && session.file_aligns[i].sides[1] == right) return true;
    return false;
  }
};

TEST_F(SessionsInWindows, ASwapInOneWindowSwapsTheTabInBothAndLeavesOneHistoryEntryUnderTheNewOrientation) {
  write(dir / "l/f.txt", "left");
  write(dir / "r/f.txt", "right");
  install();
  auto a = open(), b = open();
  app::TabId in_a = add(a.get(), dir / "l", dir / "r");
  a->ensure_compare_tab(in_a, {dir / "l", dir / "r"});
  // Has to follow ensure_compare_tab, because it copies the model out of the first window's state.
  app::TabId in_b = mirror_tab(b.get(), a.get(), in_a);
  const std::string old_link = link_of(dir / "l", dir / "r").to_uri_string();
  // An entry and a kept text under the old link are put in place first, so the checks below can
  // see that the swap removes them.
  ASSERT_TRUE(shell->get().history->record(old_link, {}));
  shell->get().kept_texts.insert(old_link);
  frame(a.get());

  // The flag is only a request; the next frame carries it out. Only the first window gets a frame
  // here, so the second one's tab must be changed from there.
  a->swap_requested = true;
  frame(a.get());
  const app::QuibraURI swapped = link_of(dir / "r", dir / "l");
  EXPECT_EQ(link_in(a.get(), in_a), swapped);
  EXPECT_EQ(link_in(b.get(), in_b), swapped) << "the other window follows";
  EXPECT_EQ(a->compare_tabs.at(in_a).link_text, swapped.to_uri_string());
  EXPECT_EQ(b->compare_tabs.at(in_b).link_text, swapped.to_uri_string());
  // Both windows record the same new link, and still there is a single entry and none under the
  // old link.
  EXPECT_THAT(history_file_uris(), ElementsAre(swapped.to_uri_string()));
  EXPECT_THAT(shell->get().kept_texts, IsEmpty());
  // One swap reaches the one session.
  auto handle = a->compare_tabs.at(in_a).handle;
  // Each window has a tab on this session. If each sent its own swap, the count would reach 2 and
  // the sides would be back where they began.
  ASSERT_TRUE(until(handle, [](const SessionSnapshot& s) { return s.swap_generation == 1; }));
  EXPECT_EQ(handle->snapshot()->swap_generation, 1u);
}

TEST_F(SessionsInWindows, OneCallSwapsEveryTabOfTheWindowBoundToTheModelAndNoOther) {
  write(dir / "l/x/f.txt", "1");
  write(dir / "r/x/f.txt", "2");
  write(dir / "o1/f.txt", "1");
  write(dir / "o2/f.txt", "2");
  install();
  auto a = open();
  app::TabId outer = add(a.get(), dir / "l", dir / "r");
  app::TabId inner = add(a.get(), dir / "l/x", dir / "r/x");
  app::TabId other = add(a.get(), dir / "o1", dir / "o2");
  // Only the inner tab is ensured, yet the outer one has state afterwards: x lies inside the outer
  // pair, so both end up on one model.
  a->ensure_compare_tab(inner, {dir / "l/x", dir / "r/x"});
  a->ensure_compare_tab(other, {dir / "o1", dir / "o2"});
  ASSERT_EQ(a->compare_tabs.at(inner).model, a->compare_tabs.at(outer).model);
  // The list follows the map's order by tab id, and the outer tab was added first.
  EXPECT_THAT(session_views::bound_to(a->compare_tabs, a->compare_tabs.at(outer).model), ElementsAre(outer, inner));

  // Called directly, this changes links without a swap being requested of the session.
  a->mirror_swap(a->compare_tabs.at(outer).model);
  EXPECT_EQ(link_in(a.get(), outer), link_of(dir / "r", dir / "l"));
  // The inner tab keeps its place x below each side; just the two sides trade places.
  EXPECT_EQ(link_in(a.get(), inner), link_of(dir / "r/x", dir / "l/x"));
  EXPECT_EQ(link_in(a.get(), other), link_of(dir / "o1", dir / "o2"));
  // No model is no tab.
  EXPECT_THAT(session_views::bound_to(a->compare_tabs, nullptr), IsEmpty());
}

TEST_F(SessionsInWindows, ARefreshOfASwappedComparisonKeepsItsOrientationAndItsManualPairings) {
  // The files have different names, and the test asks for their pairing by hand with the Align
  // command below.
  write(dir / "l/x.txt", "x");
  write(dir / "r/y.txt", "y");
  install();
  auto a = open(), b = open();
  app::TabId tab = add(a.get(), dir / "l", dir / "r");
  a->ensure_compare_tab(tab, {dir / "l", dir / "r"});
  app::TabId in_b = mirror_tab(b.get(), a.get(), tab);
  const std::shared_ptr<SessionModel> model = a->compare_tabs.at(tab).model;
  auto old = model->handle();
  // The ids needed for the pairing exist only once the folders have been loaded and scanned.
  ASSERT_TRUE(until(old, scanned));
  {
    const auto& session = *old->snapshot()->load.ready()->session;
    auto x = file_named(session, kLeft, "x.txt"), y = file_named(session, SideId(1), "y.txt");
    ASSERT_TRUE(x && y);
    ASSERT_TRUE(old->send(SessionCmd{SessionCmd::Align{{*x}, {*y}}}));
  }
  // A refresh reads the manual pairings from the latest snapshot, so the pairing has to show up
  // there before the refresh starts.
  ASSERT_TRUE(until(old, [](const SessionSnapshot& s) {
    return s.load.ready() && s.load.ready()->session && paired(*s.load.ready()->session, "x.txt", "y.txt");
  }));
  a->state.activate_tab(tab);
  a->swap_requested = true;
  frame(a.get());
  // The counter alone is not enough: the refresh takes the orientation from the loaded session's
  // own flag, so both must have arrived.
  ASSERT_TRUE(until(old, [](const SessionSnapshot& s) {
    return s.swap_generation == 1 && s.load.ready() && s.load.ready()->session && s.load.ready()->session->swapped;
  }));

  ASSERT_TRUE(a->refresh_compare_tab(tab));
  auto fresh = model->handle();
  ASSERT_NE(fresh, old);
  // The session was started on l, r and then swapped, so the new one is started on r, l.
  EXPECT_EQ(model->spawn_paths(), (SpawnPaths{dir / "r", dir / "l"})) << "the roots as the user sees them";
  // The pairings are sent to the new session as a command of their own, so a finished scan does
  // not yet mean they have been applied.
  ASSERT_TRUE(until(fresh, [](const SessionSnapshot& s) {
    return s.load.ready() && s.scan_done && s.load.ready()->session && !s.load.ready()->session->manual_seeds().empty();
  }));
  const auto& session = *fresh->snapshot()->load.ready()->session;
  EXPECT_FALSE(session.swapped) << "spawned the way round the user sees it";
  // The names trade sides as well: y.txt lies in r, which is now the left root.
  EXPECT_TRUE(paired(session, "y.txt", "x.txt")) << "the manual pairing came along";
  // Both windows' tabs move to the new session on their next frames.
  frame(a.get());
  // The refresh rebinds the shared model at once, but each tab keeps its old handle until its own
  // window draws a frame.
  frame(b.get());
  EXPECT_EQ(a->compare_tabs.at(tab).handle, fresh);
  EXPECT_EQ(b->compare_tabs.at(in_b).handle, fresh);
}

TEST_F(SessionsInWindows, ARefreshOfATabWithUnsavedEditsDoesNothingAndSaysSo) {
  write(dir / "l/f.txt", "1");
  write(dir / "r/f.txt", "2");
  install();
  auto a = open();
  app::TabId tab = add(a.get(), dir / "l", dir / "r");
  a->ensure_compare_tab(tab, {dir / "l", dir / "r"});
  const std::shared_ptr<SessionModel> model = a->compare_tabs.at(tab).model;
  auto before = model->handle();
  // Reports one unsaved file for this tab and none for others, which makes the tab dirty without a
  // real edit.
  a->editing.unsaved_files = [tab](app::TabId t) {
    return t == tab ? std::vector<EditorFocus>{EditorFocus{t, 0, core::model::FileId{900}}} : std::vector<EditorFocus>{};
  };
  // An undo record for this tab makes a half-done refresh visible, since a refresh that goes ahead
  // drops it.
  a->replace_undo = find_replace::UndoRecord{{}, tab};
  EXPECT_FALSE(a->refresh_compare_tab(tab));
  EXPECT_EQ(model->handle(), before);
  // The generation counts rebinds, so 0 means the model never left its first session.
  EXPECT_EQ(model->generation(), 0u);
  EXPECT_TRUE(a->holds_replace_undo(tab)) << "nothing at all happened";

  // With the hook cleared and nothing changed in the session, the same call now goes through.
  a->editing.unsaved_files = {};
  EXPECT_TRUE(a->refresh_compare_tab(tab));
  EXPECT_NE(model->handle(), before);
  EXPECT_FALSE(a->holds_replace_undo(tab)) << "the old session's undo is gone with it";
  // A tab without a comparison has nothing to refresh.
  EXPECT_FALSE(a->refresh_compare_tab(app::TabId{999}));
}

TEST_F(SessionsInWindows, TheStaleListNamesTabsWhoseModelMovedOnAndNoOther) {
  write(dir / "l/f.txt", "1");
  write(dir / "r/f.txt", "2");
  write(dir / "o1/f.txt", "1");
  write(dir / "o2/f.txt", "1");
  install();
  auto a = open();
  app::TabId tab = add(a.get(), dir / "l", dir / "r");
  app::TabId other = add(a.get(), dir / "o1", dir / "o2");
  a->ensure_compare_tab(tab, {dir / "l", dir / "r"});
  a->ensure_compare_tab(other, {dir / "o1", dir / "o2"});
  // Ensuring a tab also records the model's current counts, so nothing is stale at the start.
  EXPECT_THAT(session_views::stale_bindings(a->compare_tabs), IsEmpty());
  // The two tabs go stale in different ways: this one by its model's reseed count, the other by
  // the new generation a refresh brings.
  a->compare_tabs.at(other).model->reseed(0);
  ASSERT_TRUE(a->refresh_compare_tab(tab));
  // The order is that of the tab ids, not that of the two changes above.
  EXPECT_THAT(session_views::stale_bindings(a->compare_tabs), ElementsAre(tab, other));
  frame(a.get());
  EXPECT_THAT(session_views::stale_bindings(a->compare_tabs), IsEmpty()) << "the frame rebound both";
}

}  // namespace
}  // namespace quibra::ui
