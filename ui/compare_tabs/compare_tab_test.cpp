// Compare tabs bound to sessions with the real coordinator: joining, the
// spawn's roots and filters, the wake path, hints and the drop clean-up.
#include <thread>

#include "core/compare/align.h"
#include "core/compare/filter.h"
#include "core/session/test_threads.h"
#include "core/vfs/local_fs.h"
#include "fmt/format.h"
#include "ui/shell/shell_testing.h"
#include "ui/compare_tabs/spawn.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;

// Assigning over a state (a tab handed on, a map slot reused) carries the
// find bar and the view's measures with it.
TEST(CompareTabStateMove, TheFindBarAndTheViewsRecordsGoWithTheState) {
  // Every field set here is read back from `to` below, so a field that the move assignment leaves
  // out shows up as a value the target already had.
  CompareTabState from;
  from.find_bar_open = true;
  from.pending_jump = PendingJump{false, core::model::FileAlignId{3}};
  from.max_scroll_x = 12;
  from.difference_focus = aligned_view::DifferenceFocus{core::model::FileAlignId{4}, false};
  from.buckets.count = 7;
  CompareTabState to;
  to = std::move(from);
  EXPECT_TRUE(to.find_bar_open);
  EXPECT_EQ(to.pending_jump, (PendingJump{false, core::model::FileAlignId{3}}));
  EXPECT_EQ(to.max_scroll_x, 12);
  EXPECT_EQ(to.difference_focus, (aligned_view::DifferenceFocus{core::model::FileAlignId{4}, false}));
  EXPECT_EQ(to.buckets.count, 7u);
}
using core::coordinator::snapshot::SessionSnapshot;
using testing::ShellTest;

using core::testing::coordinator_threads;
using core::testing::coordinator_threads_once;

// Opening a comparison takes two steps in these tests. `add` only puts a tab into the window's
// state, and no compare state or session exists until `ensure_compare_tab` builds one or the test
// inserts its own. That gap lets a test check which tabs get built, and in what order.
class CompareTabs : public ShellTest {
 protected:
  // The tab's link and its session context come from the same URI, so the two cannot name
  // different roots.
  app::TabId add(UiRoot& root, const fs::path& left, const fs::path& right) {
    app::QuibraURI link{app::QuibraURI::Compare{left, right}};
    return root.state.add_tab(link, app::SessionContext::from_uri(link));
  }
  // Tests that look at pairs or folders wait for both halves: the first means there is a loaded
  // session to read, the second that the scan has finished filling it.
  static bool scanned(const SessionSnapshot& s) { return s.load.ready() && s.scan_done; }
  // Folders a and b with a differing x/f.txt each, and a tab on a–b with
  // its session spawned.
  app::TabId nested_session(UiRoot& root) {
    // Both files are one byte long, so the pair differs by content and not by size.
    write(dir / "a/x/f.txt", "1");
    write(dir / "b/x/f.txt", "2");
    app::TabId outer = add(root, dir / "a", dir / "b");
    // The roots repeat those of the tab's link. Tests that use this helper rely on the a–b session
    // existing when it returns, so that a later tab on a/x and b/x has something to join.
    root.ensure_compare_tab(outer, {dir / "a", dir / "b"});
    return outer;
  }
};

TEST_F(CompareTabs, ATabInsideAnotherTabsRootsJoinsItsSessionEvenBeforeThatTabsFirstFrame) {
  install();
  write(dir / "a/x/f.txt", "1");
  write(dir / "b/x/f.txt", "2");
  write(dir / "a/top.txt", "t");
  auto root = open();
  // The outer tab is added but not ensured, which stands for a restored or background tab that has
  // not been drawn yet.
  app::TabId outer = add(root.get(), dir / "a", dir / "b");
  app::TabId inner = add(root.get(), dir / "a/x", dir / "b/x");
  // Only the inner tab is asked for. Building it has to build the outer one first, because the
  // inner tab is to share that session and not spawn a narrower one.
  root->ensure_compare_tab(inner, {dir / "a/x", dir / "b/x"});
  ASSERT_TRUE(root->compare_tabs.contains(outer)) << "the outer tab was ensured first";
  ASSERT_TRUE(root->compare_tabs.contains(inner));
  const CompareTabState& joined = root->compare_tabs.at(inner);
  // Joining means the very same handle and model objects, not equal copies. Later tests depend on
  // this: a reseed through one tab's model reaches the other tab too.
  EXPECT_EQ(joined.handle, root->compare_tabs.at(outer).handle);
  EXPECT_EQ(joined.model, root->compare_tabs.at(outer).model);
  EXPECT_EQ(coordinator_threads_once(1), 1u);
  // The view root is the tab's path relative to the session's roots: a/x under a and b/x under b
  // both give "x", so the second member stays empty.
  EXPECT_EQ(joined.view_root, (ViewRoot{"x", {}}));
  // There is one mark per view value. A joined tab has them all set because its values were taken
  // over from the sibling, while the spawning tab has none because its values come from the
  // profile.
  EXPECT_EQ(joined.view_value_marks, (std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(root->compare_tabs.at(outer).view_value_marks, (std::array<uint8_t, 6>{}));
  EXPECT_EQ(joined.auto_expand, CompareTabState::AutoExpand::WhenScanned);
  EXPECT_EQ(root->session_id_for_tab(inner), root->session_id_for_tab(outer)) << "one session for clients";

  // `ready_compare` is asked before the snapshot is read. If the session becomes ready between the
  // two calls the expectation still holds; in the opposite order that timing could fail the test.
  EXPECT_FALSE(root->ready_compare(inner) && !joined.handle->snapshot()->load.ready());
  ASSERT_TRUE(until(joined.handle, scanned));
  auto ready_now = root->ready_compare(inner);
  ASSERT_TRUE(ready_now);
  EXPECT_TRUE(ready_now->dirty.empty());
  const auto* ready = joined.handle->snapshot()->load.ready();
  // A view root is only a path until a loaded session turns it into a folder of its own, so this
  // has to come after the wait above.
  auto got = joined.view_root->resolve(*ready->session, true);
  auto* r = std::get_if<ViewRoot::Resolved>(&got);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->narrower);
  // A side of a folder pair is optional, hence the check before it is dereferenced.
  auto left = ready->session->folder_align(r->folder).sides[0];
  ASSERT_TRUE(left);
  EXPECT_EQ(ready->session->side(core::model::kLeft).folder(*left).name, "x");
}

// Both paths lie inside the outer tab's roots, so containment alone would allow a join. The kinds
// differ, a folder on the left and a file on the right, and that has to be enough to give the tab
// its own session without a view root.
TEST_F(CompareTabs, AFolderAgainstAFileNeverJoins) {
  install();
  auto root = open();
  app::TabId outer = nested_session(root.get());
  app::TabId mixed = add(root.get(), dir / "a/x", dir / "b/x/f.txt");
  root->ensure_compare_tab(mixed, {dir / "a/x", dir / "b/x/f.txt"});
  EXPECT_NE(root->compare_tabs.at(mixed).handle, root->compare_tabs.at(outer).handle);
  EXPECT_FALSE(root->compare_tabs.at(mixed).view_root);
}

TEST_F(CompareTabs, TwoRestoredTabsWithMissingFoldersEachGetASession) {
  install();
  // Just the parents are created. The four folders named by the two links stay missing throughout
  // the test.
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  auto root = open();
  app::QuibraURI x{app::QuibraURI::Compare{dir / "a/x", dir / "b/x"}}, y{app::QuibraURI::Compare{dir / "a/y", dir / "b/y"}};
  // `std::get` throws for any other outcome, so a link routed somewhere else than into this window
  // fails the test here instead of giving a wrong tab id.
  auto tab_of = [](const RouteOutcome& o) { return std::get<RouteHere>(o).tab; };
  app::TabId tx = tab_of(root->open_uri_in_tab_from(x, true));
  app::TabId ty = tab_of(root->open_uri_in_tab_from(y, true));
  // Only `tx` is asked for, yet both tabs are expected to have a state afterwards and to have left
  // the restored set. In the test with fifty tabs, whose folders exist, the tabs that are not
  // drawn stay unbuilt.
  root->ensure_compare_tab(tx, {dir / "a/x", dir / "b/x"});
  EXPECT_TRUE(root->compare_tabs.contains(tx));
  EXPECT_TRUE(root->compare_tabs.contains(ty));
  EXPECT_FALSE(root->restored_tabs.contains(tx)) << "a built state leaves the restored set";
  EXPECT_FALSE(root->restored_tabs.contains(ty));
}

TEST_F(CompareTabs, RestoringFiftyTabsStartsOnlyTheDrawnTabsCoordinator) {
  install();
  auto root = open();
  std::vector<app::TabId> tabs;
  // Each tab gets its own pair of folders, none inside another, so no tab can share a session and
  // every built tab would need a coordinator.
  for (int i = 0; i < 50; ++i) {
    fs::path l = dir / fmt::format("l{}", i), r = dir / fmt::format("r{}", i);
    write(l / "f", "1");
    write(r / "f", "1");
    tabs.push_back(std::get<RouteHere>(root->open_uri_in_tab_from({app::QuibraURI::Compare{l, r}}, true)).tab);
  }
  // The test asks which tab is active and does not assume the first or the last, so it holds
  // whichever one restoring selects.
  const app::Tab& drawn = root->state.tabs().active_tab();
  const auto* c = drawn.context.get<app::CompareSessionContext>();
  ASSERT_TRUE(c);
  root->ensure_compare_tab(drawn.id, {c->left, c->right});
  // Work queued for later must have had its chance to run before the count, or a coordinator
  // started late would go unnoticed.
  platform.run_until_idle();
  EXPECT_EQ(coordinator_threads_once(1), 1u);
  EXPECT_EQ(root->compare_tabs.size(), 1u);
  // The one built state has left the set: 50 - 1 = 49.
  EXPECT_EQ(root->restored_tabs.size(), 49u);
}

TEST_F(CompareTabs, FilesInArchivesRunAsTheirFoldersNarrowedToTheirNames) {
  fs::create_directories(dir / "z1");
  fs::create_directories(dir / "z2");
  // Each name holds something a filter pattern could take as syntax or drop: brackets, a leading
  // exclamation mark, a leading hash, a backslash and a trailing space. Unescaped, such a pattern
  // could miss its file or match others.
  const std::vector<std::string> names = {"a[1].txt", "!a", "#b", "a\\b", "t "};
  for (const std::string& n : names) {
    write(dir / "z1" / n, "one " + n);
    write(dir / "z2" / n, "two " + n);
  }
  // This file is not in the list of names. If the filter did not narrow the archive, the session
  // would show six pairs instead of one.
  write(dir / "z1/other.txt", "x");
  for (const char* z : {"z1", "z2"}) {
    // Zipping from inside the folder stores the names relative to it, so each file sits at the
    // archive's root and can be addressed as archive, "!/" and name.
    std::string cmd = fmt::format("cd '{}' && zip -q -r ../{}.zip . >/dev/null 2>&1", (dir / z).string(), z);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "zip";
  }
  fs::path z1 = dir / "z1.zip", z2 = dir / "z2.zip";

  // A file in an archive is not planned as a file pair. The spawn's root becomes the archive's top
  // folder and the filter picks out the file.
  auto same = compare_tab::plan_spawn(z1.string() + "!/a[1].txt", z2.string() + "!/a[1].txt", {});
  EXPECT_FALSE(same.file_pair);
  // Each bracket is wrapped in a character class of its own, so a[1].txt becomes a[[]1[]].txt and
  // matches the literal name, not "a1.txt".
  EXPECT_EQ(same.filter->include, std::vector<std::string>{"a[[]1[]].txt"});
  // Depth 1 keeps out a file of the same name further down in the archive.
  EXPECT_EQ(same.filter->max_depth, 1u);
  // Equal names pair up by themselves, so no explicit pairing is planned.
  EXPECT_FALSE(same.names);
  EXPECT_EQ(same.roots[0], fs::path(z1.string() + "!/"));

  // Both archives contain both names, so the include list alone would let through two files per
  // side. The planned names say which left file belongs with which right one.
  auto differ = compare_tab::plan_spawn(z1.string() + "!/!a", z2.string() + "!/#b", {});
  EXPECT_EQ(differ.filter->include, (std::vector<std::string>{"\\!a", "\\#b"}));
  ASSERT_TRUE(differ.names);
  EXPECT_EQ(differ.names->left, "!a");
  EXPECT_EQ(differ.names->right, "#b");

  install();
  auto root = open();
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    // The checks above look at the plan only. This loop sends every name through a real session,
    // where the pattern has to match the archive's entry.
    auto h = root->spawn_compare_session(z1.string() + "!/" + n, z2.string() + "!/" + n, {});
    ASSERT_TRUE(until(h, scanned));
    const auto* ready = h->snapshot()->load.ready();
    ASSERT_TRUE(ready);
    const auto& s = *ready->session;
    ASSERT_EQ(s.file_aligns.size(), 1u) << "only the named pair";
    const auto& pair = s.file_aligns[0];
    ASSERT_TRUE(pair.sides[0] && pair.sides[1]);
    EXPECT_EQ(s.side(core::model::kLeft).file(*pair.sides[0]).name, n);
  }
}

// A filter the user wrote is extended for a revision side and left as it is otherwise, which is
// why the same filter is planned twice.
TEST_F(CompareTabs, ARevisionSideKeepsOutVersionControlFoldersAndLinks) {
  fs::path repo = dir / "repo";
  write(repo / "f.txt", "1");
  // HOME points into the test's folder and the system configuration is switched off, so the
  // settings of the machine running the test cannot change the commit. The name and email are
  // passed along because git refuses to commit without an identity.
  std::string git = fmt::format(
      "cd '{}' && HOME='{}' GIT_CONFIG_NOSYSTEM=1 git init -q && HOME='{}' GIT_CONFIG_NOSYSTEM=1 git add f.txt && "
      "HOME='{}' GIT_CONFIG_NOSYSTEM=1 git -c user.name=t -c user.email=t@t commit -q -m one",
      repo.string(), dir.string(), dir.string(), dir.string());
  ASSERT_EQ(std::system(git.c_str()), 0);
  core::filter::FileFilterConfig filter;
  filter.exclude = {".hg"};
  filter.exclude_folders = {"build", ".svn"};
  filter.follow_links = true;
  auto plan = compare_tab::plan_spawn(repo.string() + "@HEAD", repo, filter);
  // Just .git is appended. The filter already names .svn among its folders and .hg among its plain
  // excludes, so neither is added a second time, and the user's own entries keep their order.
  EXPECT_EQ(plan.filter->exclude_folders, (std::vector<std::string>{"build", ".svn", ".git"}));
  EXPECT_EQ(plan.filter->exclude, std::vector<std::string>{".hg"});
  // The user asked for links to be followed, and the revision side overrides that for the whole
  // plan.
  EXPECT_FALSE(plan.filter->follow_links);
  auto plain = compare_tab::plan_spawn(repo, repo, filter);
  EXPECT_EQ(*plain.filter, filter);
}

TEST_F(CompareTabs, AutoOpenMarksTheFilePairOfAFileComparisonAndALoneDifferingPair) {
  install();
  write(dir / "files/l.txt", "one");
  write(dir / "files/r.txt", "two");
  write(dir / "differ/l/only.txt", "one");
  write(dir / "differ/r/only.txt", "three");
  write(dir / "same/l/only.txt", "same");
  write(dir / "same/r/only.txt", "same");
  auto root = open();
  // `mark` is what building the tab leaves behind and `opened` is whether the next frame acts on
  // it. The last two cases carry the same mark and part only once the pair's status is known.
  struct Case {
    const char* name;
    fs::path left, right;
    CompareTabState::AutoExpand mark;
    bool opened;
  } cases[] = {
      {"two files", dir / "files/l.txt", dir / "files/r.txt", CompareTabState::AutoExpand::WhenReady, true},
      {"one differing pair", dir / "differ/l", dir / "differ/r", CompareTabState::AutoExpand::WhenScanned, true},
      {"one identical pair", dir / "same/l", dir / "same/r", CompareTabState::AutoExpand::WhenScanned, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::TabId tab = add(root.get(), c.left, c.right);
    root->ensure_compare_tab(tab, {c.left, c.right});
    CompareTabState& s = root->compare_tabs.at(tab);
    EXPECT_EQ(s.auto_expand, c.mark);
    // The mark can be resolved only when the statuses are final, since until then a differing pair
    // cannot be told from an identical one.
    ASSERT_TRUE(until(s.handle, [](const SessionSnapshot& snap) { return snap.statuses_final(); }));
    frame(root.get());
    // The mark is spent in all three cases, also where nothing was opened. If it stayed, a pair
    // the user closes later could open again.
    EXPECT_EQ(s.auto_expand, CompareTabState::AutoExpand::None);
    EXPECT_EQ(s.stage.aligned.expanded(),
              c.opened ? std::vector{core::model::FileAlignId(0)} : std::vector<core::model::FileAlignId>{});
  }
}

TEST_F(CompareTabs, FourColumnRequestsBringATabBackAndTheSettingsFollowEachOne) {
  install();
  write(dir / "l/f", "1");
  write(dir / "r/f", "1");
  auto root = open();
  app::TabId tab = add(root.get(), dir / "l", dir / "r");
  root->ensure_compare_tab(tab, {dir / "l", dir / "r"});
  // Reads what the view shows now, so the loop can compare it with what was written to the
  // settings.
  auto pair_of = [&] {
    ViewColumns c = root->view_columns(tab);
    return std::pair(c.size, c.modified);
  };
  EXPECT_EQ(pair_of(), std::pair(true, true)) << "seeded from the settings";
  std::vector<std::pair<bool, bool>> seen;
  // Size and modified go through (true, true), (false, true), (false, false), (true, false) and
  // back to (true, true): four requests make one full round.
  for (int i = 0; i < 4; ++i) {
    root->apply_columns_request(tab);
    auto now = pair_of();
    seen.push_back(now);
    // Saving now, and not at some later moment, makes sure that the file read next belongs to this
    // step.
    ASSERT_TRUE(shell->get().settings.save_now());
    // The file on disk is parsed, not the settings in memory, so the test also covers that both
    // columns are written under their own keys.
    std::ifstream f(dir / "settings.json");
    auto doc = base::json::parse(std::string((std::istreambuf_iterator<char>(f)), {}));
    ASSERT_TRUE(doc);
    const auto* editor = doc->find("editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->find("show_size_column")->as_bool(), now.first);
    EXPECT_EQ(editor->find("show_modified_column")->as_bool(), now.second);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}, {true, false}, {true, true}}));
}

TEST_F(CompareTabs, AJoinedTabTakesOverTheSiblingsViewValuesAndAReseedGivesBackTheProfiles) {
  namespace st = app::settings;
  using core::model::FileAlignId;
  install();
  auto root = open();
  app::TabId outer = nested_session(root.get());
  {
    CompareTabState& sibling = root->compare_tabs.at(outer);
    EXPECT_EQ(sibling.view_value_marks, (std::array<uint8_t, 6>{})) << "spawned: all from the profile";
    // These values are chosen to differ from the settings changed further down: onion skin against
    // heat map, and no soft wrap against soft wrap. That way the joined tab shows which source it
    // used.
    sibling.stage.aligned.image_diff = uint8_t(st::ImageDiffSetting::OnionSkin);
    sibling.stage.aligned.list_layout = true;
    sibling.stage.aligned.fold_mode = view::fold_map::ElisionMode::Collapse;
    sibling.stage.aligned.set_matching_items(3, 2);
    sibling.stage.sort.key = view::sort::SortKey::Size;
    sibling.stage.soft_wrap = false;
    // An open pair belongs to one tab. It is set here to prove that joining does not carry it
    // over.
    sibling.stage.aligned.toggle_expanded(FileAlignId(0));
  }
  // The settings change after the sibling was built and before the inner tab is. A joined tab that
  // seeded its values from the settings would now come up with the heat map and soft wrap.
  shell->get().settings.update([](st::Settings& s) {
    s.editor.image_diff = st::ImageDiffSetting::HeatMap;
    s.editor.soft_wrap = true;
    s.editor.item_details = true;
  });
  app::TabId inner = add(root.get(), dir / "a/x", dir / "b/x");
  root->ensure_compare_tab(inner, {dir / "a/x", dir / "b/x"});
  {
    const CompareTabState& joined = root->compare_tabs.at(inner);
    EXPECT_EQ(joined.view_value_marks, (std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    const Stage& s = joined.stage;
    EXPECT_EQ(s.aligned.image_diff, uint8_t(st::ImageDiffSetting::OnionSkin)) << "the sibling's, not the settings'";
    EXPECT_TRUE(s.aligned.list_layout);
    EXPECT_EQ(s.aligned.fold_mode, view::fold_map::ElisionMode::Collapse);
    EXPECT_EQ(s.aligned.matching_mode, 3);
    EXPECT_EQ(s.sort.key, view::sort::SortKey::Size);
    EXPECT_FALSE(s.soft_wrap);
    EXPECT_TRUE(s.aligned.details.all) << "details come with the seeding, from the settings";
    EXPECT_TRUE(s.aligned.expanded().empty()) << "the sibling's open pairs stay its own";
  }

  // The new profile's id comes out of the update through this variable, because the reseed below
  // needs it.
  uint32_t extension_first = 0;
  shell->get().settings.update([&](st::Settings& s) {
    st::ProfileMembers m;
    m.sort.key = st::SortKeySetting::Extension;
    extension_first = s.save_profile(std::nullopt, "By extension", m).value();
  });
  // The reseed is asked for on the outer tab's model only. The inner tab shares that model, and
  // each tab takes the new values over when the window draws its next frame.
  root->compare_tabs.at(outer).model->reseed(extension_first);
  frame(root.get());
  for (app::TabId tab : {outer, inner}) {
    SCOPED_TRACE(tab.value);
    const CompareTabState& s = root->compare_tabs.at(tab);
    // Cleared marks mean that no value counts as set or taken over any more, so the profile
    // decides all of them again.
    EXPECT_EQ(s.view_value_marks, (std::array<uint8_t, 6>{})) << "reseeded: from the profile again";
    EXPECT_EQ(s.stage.sort.key, view::sort::SortKey::Extension);
    EXPECT_FALSE(s.stage.aligned.list_layout);
    EXPECT_EQ(s.stage.aligned.image_diff, uint8_t(st::ImageDiffSetting::HeatMap));
    EXPECT_TRUE(s.stage.soft_wrap);
  }
  EXPECT_EQ(root->compare_tabs.at(outer).stage.aligned.expanded(), std::vector{FileAlignId(0)})
      << "a reseed keeps what the tab has open";
  const CompareTabState& inner_state = root->compare_tabs.at(inner);
  // Whether the frame has already turned the path into a folder depends on how far the scan got,
  // so either form is accepted as long as one remains.
  EXPECT_TRUE(inner_state.view_root || inner_state.stage.aligned.root) << "and where it shows the session";
  // Marks one value as changed in this tab and draws again. Had the frame applied the same reseed
  // a second time, it would have wiped this mark.
  root->compare_tabs.at(outer).view_value_marks[CompareTabState::Sort] = CompareTabState::kSetHere;
  frame(root.get());
  EXPECT_EQ(root->compare_tabs.at(outer).view_value_marks[CompareTabState::Sort], CompareTabState::kSetHere)
      << "one reseed is taken once";
}

TEST_F(CompareTabs, APendingRestoreGoesWithTheStateAndHoldsBackTheAutoOpen) {
  install();
  write(dir / "a/x/f.txt", "1");
  write(dir / "b/x/f.txt", "2");
  write(dir / "files/l.txt", "one");
  write(dir / "files/r.txt", "two");
  auto root = open();
  app::stage_restore::StageRestore remembered;
  // The remembered paths are relative to the tab's own root. A joined tab stores them relative to
  // the session's root, so "sub" becomes "x/sub" and "f.txt" becomes "x/f.txt".
  remembered.root_rel_path = "sub";
  remembered.anchor = app::stage_restore::StageAnchor{{"f.txt", std::nullopt}, {3, std::nullopt}, 0};
  struct Case {
    const char* name;
    fs::path left, right;
    CompareTabState::AutoExpand mark;
    std::string root, anchor;
  } cases[] = {
      {"spawned folders", dir / "a", dir / "b", CompareTabState::AutoExpand::None, "sub", "f.txt"},
      {"joined folders", dir / "a/x", dir / "b/x", CompareTabState::AutoExpand::None, "x/sub", "x/f.txt"},
      {"spawned files", dir / "files/l.txt", dir / "files/r.txt", CompareTabState::AutoExpand::WhenReady, "sub",
       "f.txt"},
  };
  app::TabId last{};
  // The order of the cases matters: the second tab can join only because the first has already
  // spawned the session on a and b.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::TabId tab = last = add(root.get(), c.left, c.right);
    // The restore has to be waiting before the state is built, since building takes it out of this
    // map and puts it into the state.
    root->pending_restores[tab] = remembered;
    root->ensure_compare_tab(tab, {c.left, c.right});
    EXPECT_FALSE(root->pending_restores.contains(tab));
    const CompareTabState& s = root->compare_tabs.at(tab);
    ASSERT_TRUE(s.stage_restore);
    EXPECT_EQ(s.stage_restore->root_rel_path, c.root);
    EXPECT_EQ(s.stage_restore->anchor->file_rel_path.left, c.anchor);
    // With a restore the folder tabs get no mark at all. The file comparison keeps its mark, and
    // the frame below shows that it is spent without opening anything.
    EXPECT_EQ(s.auto_expand, c.mark);
  }
  // `last` is the tab of the final case, the file comparison, the only one still carrying a mark.
  CompareTabState& files = root->compare_tabs.at(last);
  ASSERT_TRUE(until(files.handle, [](const SessionSnapshot& snap) { return snap.statuses_final(); }));
  frame(root.get());
  EXPECT_EQ(files.auto_expand, CompareTabState::AutoExpand::None) << "the mark is spent";
  EXPECT_TRUE(files.stage.aligned.expanded().empty()) << "the remembered view decides what is open";
}

TEST_F(CompareTabs, ASessionSpawnedWhileTheDebugViewIsOpenRecords) {
  install();
  auto root = open();
  // Recording needs both the open workbench and its debug view, so each of the other two cases
  // takes one of them away.
  struct Case {
    bool open;
    PanelView view;
    bool records;
  } cases[] = {{true, PanelView::Debug, true}, {true, PanelView::Log, false}, {false, PanelView::Debug, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // New folders for each case keep a tab from joining an earlier session and reporting that
    // session's recording state instead of its own.
    fs::path l = dir / fmt::format("l{}", n), r = dir / fmt::format("r{}", n);
    ++n;
    write(l / "f", "1");
    write(r / "f", "2");
    // The workbench is set up before the tab is built, because the session's recording is decided
    // when it is spawned.
    root->workbench.open = c.open;
    root->workbench.view = c.view;
    app::TabId tab = add(root.get(), l, r);
    root->ensure_compare_tab(tab, {l, r});
    EXPECT_EQ(root->compare_tabs.at(tab).handle->debug_active(), c.records);
  }
}

// --- with a recording handle ---

class RecordedSession : public CompareTabs {
 protected:
  // A handle over a queue the test reads, publishing `snapshot`.
  std::shared_ptr<SessionHandle> recording(SessionSnapshot snapshot, size_t capacity = 256) {
    // No coordinator stands behind this handle, so commands stay in the queue until `received`
    // takes them out. The snapshot is stored before the handle exists, so its users see the given
    // state from the start.
    auto shared = core::coordinator::handle::SessionShared::fresh();
    shared.snapshot->store(std::move(snapshot));
    // Taken before `shared` is moved away below. It is the same slot the handle writes to, which
    // lets a test read the hints a window stores.
    hints = shared.hints;
    auto [tx, rx] = base::bounded<SessionCmd>(capacity);
    commands.emplace(std::move(rx));
    return std::shared_ptr(SessionHandle::over_channel(std::move(tx), {}, std::move(shared)));
  }
  // Each state gets a model of its own over the shared handle, so two states on one handle behave
  // as two separate viewers.
  CompareTabState state_of(const std::shared_ptr<SessionHandle>& h, UiRoot& root) {
    auto model = SessionModel::create(h, {dir / "l", dir / "r"}, {}, 1);
    CompareTabState s = CompareTabState::create(model, {}, "", std::nullopt, true, true);
    // This is the window's own outbox, so commands that find the queue full go out with that
    // window's frames.
    s.outbox = root.outbox;
    return s;
  }
  std::vector<std::string> received() {
    std::vector<std::string> out;
    // Takes what is there without waiting and leaves the queue empty, so each call reports only
    // the commands sent since the last one. Anything but a close is listed as "other" and so
    // cannot slip by unseen.
    while (auto c = commands->try_recv()) {
      if (auto* close = std::get_if<SessionCmd::CloseFile>(&c->value))
        out.push_back(fmt::format("close {} {}", close->side.value, close->file.value));
      else
        out.push_back("other");
    }
    return out;
  }
  std::shared_ptr<base::AtomicSlot<core::coordinator::handle::SchedulerHints>> hints;
  std::optional<base::Receiver<SessionCmd>> commands;
};

TEST_F(RecordedSession, ClosingOneOfTwoTabsClosesOnlyThePairsNobodyElseShowsAndNoneWithUnsavedEdits) {
  install();
  for (const char* n : {"p.txt", "q.txt", "r.txt"}) {
    write(dir / "l" / n, "left");
    write(dir / "r" / n, "right");
  }
  // The alignment runs directly, without a coordinator, because the test needs a real session with
  // real file ids but no thread that would take its commands.
  auto out = core::align::run_pioneer_paired({core::vfs::LocalFs::arc(), core::vfs::LocalFs::arc()}, dir / "l",
                                             dir / "r", core::filter::FileFilter::shared_empty(), false, std::nullopt);
  ASSERT_TRUE(out);
  auto session = std::make_shared<const core::model::Session>(std::move(out->session));
  SessionSnapshot snap = SessionSnapshot::initial();
  snap.load.value = core::coordinator::snapshot::LoadProgress::Ready{session, std::make_shared<core::align::SessionStatuses>()};
  using core::model::FileAlignId;
  ASSERT_EQ(session->file_aligns.size(), 3u);
  // The middle pair gets unsaved edits on its left side only. That one side has to keep the whole
  // pair from being closed.
  const auto& dirty_pair = session->file_aligns[1];
  auto edited = core::content::ContentSnapshot::of_loaded(core::content::FileContentReadonly::of_bytes(
      core::content::ContentBytes::buffer("edited"), std::nullopt));
  edited.dirty = true;
  snap.contents.emplace(std::pair(core::model::kLeft, *dirty_pair.sides[0]), edited);
  auto h = recording(snap);

  auto root = open();
  // The closing tab shows pairs 0, 1 and 2 and the staying one shows pair 2. Pair 1 has edits and
  // pair 2 is still shown elsewhere, which leaves pair 0 as the only one to close, once for each
  // side.
  CompareTabState closing = state_of(h, root.get());
  for (uint32_t i : {0, 1, 2}) closing.stage.aligned.toggle_expanded(FileAlignId(i));
  CompareTabState staying = state_of(h, root.get());
  staying.stage.aligned.toggle_expanded(FileAlignId(2));
  app::TabId tab = add(root.get(), dir / "l", dir / "r");
  root->compare_tabs.insert_or_assign(tab, std::move(staying));
  // By the time the other state goes, the staying tab is in the window's map and its open pair has
  // been published.
  root->push_scheduler_hints(tab);
  { CompareTabState gone = std::move(closing); }
  const auto& p = session->file_aligns[0];
  EXPECT_EQ(received(), (std::vector<std::string>{fmt::format("close 0 {}", p.sides[0]->value),
                                                  fmt::format("close 1 {}", p.sides[1]->value)}));
  // The test's own reference goes first. With it still alive, clearing the map would not release
  // the last owner and no shutdown would be sent.
  h.reset();
  root->compare_tabs.clear();
  EXPECT_EQ(received(), std::vector<std::string>{"other"}) << "the last state lets the session go: shut down only";
}

TEST_F(RecordedSession, ABurstOfWakesIsOneFramePerViewingWindow) {
  install();
  auto h = recording(SessionSnapshot::initial());
  auto a = open(), b = open(), c = open();
  a->compare_tabs.insert_or_assign(add(a.get(), dir / "l", dir / "r"), state_of(h, a.get()));
  b->compare_tabs.insert_or_assign(add(b.get(), dir / "l", dir / "r"), state_of(h, b.get()));
  // Frames caused by opening the windows must be over before the counts are taken, or they would
  // be mistaken for frames caused by the wakes.
  platform.run_until_idle();
  int drawn[3] = {platform_window(a.get()).frame_count(), platform_window(b.get()).frame_count(),
                  platform_window(c.get()).frame_count()};
  auto waker = compare_tab::make_waker(shell->get().wake_hub);
  waker.bind(h);
  // The wakes come from another thread and all of them are in before the UI loop runs again, so a
  // thousand requests are pending at once and have to collapse into one frame per window.
  std::thread burst([&] {
    for (int i = 0; i < 1000; ++i) waker.wake();
  });
  burst.join();
  platform.run_until_idle();
  EXPECT_EQ(platform_window(a.get()).frame_count() - drawn[0], 1);
  EXPECT_EQ(platform_window(b.get()).frame_count() - drawn[1], 1);
  EXPECT_EQ(platform_window(c.get()).frame_count() - drawn[2], 0) << "it does not show the session";
  // Checks that collapsing ends with the frame: a request still counted as pending after it was
  // drawn would swallow this wake.
  waker.wake();
  platform.run_until_idle();
  EXPECT_EQ(platform_window(a.get()).frame_count() - drawn[0], 2) << "a later wake is a frame of its own";
}

TEST_F(RecordedSession, AnUnchangedFrameStoresNoHint) {
  install();
  auto h = recording(SessionSnapshot::initial());
  auto root = open();
  app::TabId tab = add(root.get(), dir / "l", dir / "r");
  root->compare_tabs.insert_or_assign(tab, state_of(h, root.get()));
  root->push_scheduler_hints(tab);
  // The loaded value is kept so that later loads can be compared with this very one. Storing an
  // equal hint afresh would wake its reader for nothing.
  auto stored = hints->load();
  ASSERT_EQ(stored->stages.size(), 1u);
  root->push_scheduler_hints(tab);
  EXPECT_EQ(hints->load(), stored) << "the same hint is not stored again";
  root->compare_tabs.at(tab).stage.aligned.scroll_rows = 40;
  root->push_scheduler_hints(tab);
  EXPECT_NE(hints->load(), stored);
  EXPECT_FLOAT_EQ(hints->load()->stages[0].scroll, 40);
  // The row count is rounded up so that a partly visible last row counts too: with a row height of
  // 22, 600 / 22 = 27.3 gives 28.
  EXPECT_EQ(hints->load()->stages[0].rows, uint32_t(std::ceil(600 / root->content_row_height())));
}

TEST_F(RecordedSession, WithTheQueueFullTheFrameGoesOnAndHeldCommandsLeaveInOrder) {
  install();
  // With room for two, sending five commands puts 0 and 1 into the queue and leaves 2, 3 and 4
  // held in the outbox.
  auto h = recording(SessionSnapshot::initial(), 2);
  auto root = open();
  for (uint32_t i = 0; i < 5; ++i)
    root->outbox->send(h, SessionCmd{SessionCmd::CloseFile{core::model::kLeft, core::model::FileId(i)}});
  EXPECT_EQ(root->outbox->held.size(), 3u);
  frame(root.get());  // does not wait for room
  // Nobody has read from the queue yet, so the frame can move nothing. It has to return all the
  // same, with the three still held.
  EXPECT_EQ(root->outbox->held.size(), 3u);
  EXPECT_EQ(received(), (std::vector<std::string>{"close 0 0", "close 0 1"}));
  // Reading made room for two, and this frame fills it with the oldest held commands. The last one
  // has to wait for another frame.
  frame(root.get());
  EXPECT_EQ(received(), (std::vector<std::string>{"close 0 2", "close 0 3"}));
  frame(root.get());
  EXPECT_EQ(received(), (std::vector<std::string>{"close 0 4"}));
  EXPECT_TRUE(root->outbox->held.empty());
}

TEST_F(CompareTabs, TheSweepGivesTheKeysWhoseTabLeftInMapOrder) {
  install();
  auto root = open();
  app::TabId kept = add(root.get(), dir / "k", dir / "k2");
  // The ids 900 and 901 were never given to a tab of this window, so they stand for closed ones.
  // Only the keys matter; the mapped values are arbitrary.
  std::map<app::TabId, int> map{{app::TabId{900}, 0}, {kept, 1}, {app::TabId{901}, 2}};
  EXPECT_EQ(root->swept(map), (std::vector<app::TabId>{app::TabId{900}, app::TabId{901}}));
  EXPECT_TRUE(root->swept(std::map<app::TabId, int>{{kept, 1}}).empty());
}

TEST_F(CompareTabs, TheWorkbenchTopProbeRefreshesOnlyForAMoveOverHalfAPixel) {
  install();
  auto root = open();
  auto& w = platform_window(root.get());
  platform.run_until_idle();
  // The settled position is the reference that both moves below start from.
  float top = *root->workbench.body_top;
  const int frames = w.frame_count();
  *root->workbench.body_top = top + 0.4f;
  // A shift of 0.4 is under the limit, so the forced draw is the only new frame.
  w.draw();
  platform.run_until_idle();
  EXPECT_EQ(w.frame_count(), frames + 1) << "no frame after the one drawn";
  *root->workbench.body_top = top + 1;
  // A shift of 1 is over the limit. The forced draw makes the second frame since the count was
  // taken, and the refresh the probe asks for makes the third.
  w.draw();
  platform.run_until_idle();
  EXPECT_EQ(w.frame_count(), frames + 3) << "the probe asks for one more";
  EXPECT_FLOAT_EQ(*root->workbench.body_top, top);
}

}  // namespace
}  // namespace quibra::ui
