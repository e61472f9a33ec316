// A compare tab's view values as stages carry them: seeding, taking over,
// restoring a saved record, and the per-tab lookups.
#include "ui/compare_tabs/session_toolbar.h"

#include "ui/shell/shell_testing.h"
#include "ui/compare_tabs/spawn.h"

namespace quibra::ui {
namespace {

namespace st = app::settings;
using session_toolbar::apply_view_values_to;
using testing::ShellTest;
using view::fold_map::ElisionMode;
using view::sort::SortConfig;
using view::sort::SortGrouping;
using view::sort::SortKey;

// Every view value away from its default.
Stage unusual_stage() {
  // Fold count 6, context 5 and image diff 2 all differ, so a value that lands in the wrong field
  // shows up. The lookup test further down expects the 6 and the 5 again.
  Stage s;
  s.sort = {false, false, true, SortGrouping::Interleaved, SortKey::Extension};
  s.soft_wrap = false;
  s.aligned.list_layout = true;
  s.aligned.fold_mode = ElisionMode::Preview;
  s.aligned.fold_count = 6;
  s.aligned.set_matching_items(1, 5);
  s.aligned.image_diff = 2;
  return s;
}

// Settings and records use different counts, which tells where each result came from. In the last
// case the record's 0 preview lines stay 0 instead of becoming the settings' 7: a count falls back
// only when it is absent, not when it is zero.
TEST(ViewValues, ARestoreWritesItsRecordAndTakesMissingCountsFromTheSettings) {
  st::EditorSettings editor;
  editor.matching_preview_lines = 7;
  editor.matching_items_context = 4;
  struct Case {
    const char* name;
    std::optional<uint8_t> preview_lines, items_context;
    bool list_before;
    uint8_t want_lines, want_context;
  } cases[] = {
      {"no counts: both from the settings", std::nullopt, std::nullopt, true, 7, 4},
      {"own counts kept though the settings differ", 2, 9, false, 2, 9},
      {"one of each", 0, std::nullopt, true, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage stage;
    // The cases start with both layouts, so a restore that wrote either one would fail.
    stage.aligned.list_layout = c.list_before;
    st::RestoredViewValues values;
    // The stored form names grouping and key before its three flags, the stage's SortConfig names
    // them after.
    values.sort = {st::SortGroupingSetting::FilesFirst, st::SortKeySetting::Modified, false, true, false};
    values.matching_display = st::MatchingDisplaySetting::Preview;
    values.matching_items = st::MatchingItemsDisplaySetting::Preview;
    values.soft_wrap = false;
    values.image_diff = st::ImageDiffSetting::OnionSkin;
    values.matching_preview_lines = c.preview_lines;
    values.matching_items_context = c.items_context;
    apply_view_values_to(stage, values, editor);
    EXPECT_EQ(stage.sort, (SortConfig{false, true, false, SortGrouping::FilesFirst, SortKey::Modified}));
    EXPECT_FALSE(stage.soft_wrap);
    EXPECT_EQ(stage.aligned.fold_mode, ElisionMode::Preview);
    EXPECT_EQ(stage.aligned.fold_count, c.want_lines);
    // Mode 1 is the stage's form of the Preview choice for matching items.
    EXPECT_EQ(stage.aligned.matching_mode, 1);
    EXPECT_EQ(stage.aligned.matching_context, c.want_context);
    // The stage keeps the image diff as a plain number, so the accessor turns it back into the
    // setting before comparing.
    EXPECT_EQ(session_toolbar::image_diff(stage), st::ImageDiffSetting::OnionSkin);
    EXPECT_EQ(stage.aligned.list_layout, c.list_before) << "the layout is no part of the record";
  }
}

TEST(ViewValues, TheStoredAndTheStagesFormsConvertBothWays) {
  // The fold modes run in another order than the settings' choices.
  struct Case {
    // Since the two enums are ordered differently, a plain cast between them would mix up the
    // choices. The conversion has to go by name, in both directions.
    st::MatchingDisplaySetting stored;
    ElisionMode mode;
  } cases[] = {{st::MatchingDisplaySetting::Show, ElisionMode::Show},
               {st::MatchingDisplaySetting::Preview, ElisionMode::Preview},
               {st::MatchingDisplaySetting::Collapse, ElisionMode::Collapse}};
  for (const Case& c : cases) {
    EXPECT_EQ(session_toolbar::elision_mode(c.stored), c.mode);
    EXPECT_EQ(session_toolbar::matching_display(c.mode), c.stored);
  }
  // Going to the stored form and back must lose nothing. The third config has mixed flags and a
  // grouping and key of its own, so a dropped or exchanged member shows.
  for (SortConfig sort : {SortConfig{}, SortConfig::plain(),
                          SortConfig{false, true, false, SortGrouping::Interleaved, SortKey::Extension}})
    EXPECT_EQ(session_toolbar::sort_config(session_toolbar::sort_setting(sort)), sort);
}

TEST(ViewValues, AnInheritedStageTakesTheValuesAndDetailsButNotThePlace) {
  Stage source = unusual_stage();
  // The source gets an expanded row and a root folder of its own; without them the checks that the
  // new stage has neither would prove nothing.
  source.aligned.toggle_expanded(core::model::FileAlignId(3));
  source.aligned.set_root(core::model::FolderAlignId(2), std::nullopt);
  // Details are tried both ways, so a stage that simply kept one fixed value would fail one of the
  // rounds.
  for (bool details : {false, true}) {
    SCOPED_TRACE(details);
    source.aligned.set_details_all(details);
    Stage got = UiRoot::inherited_stage(source);
    EXPECT_EQ(got.sort, source.sort);
    EXPECT_EQ(got.soft_wrap, false);
    EXPECT_TRUE(got.aligned.list_layout);
    EXPECT_EQ(session_toolbar::matching_content(got), session_toolbar::matching_content(source));
    EXPECT_EQ(session_toolbar::matching_items(got), session_toolbar::matching_items(source));
    EXPECT_EQ(got.aligned.image_diff, 2);
    EXPECT_EQ(got.aligned.details.all, details);
    // Expanded rows and the root make up the place in the tree, and an inheriting tab starts
    // without them.
    EXPECT_TRUE(got.aligned.expanded().empty());
    EXPECT_FALSE(got.aligned.root);
  }
}

// Paths are compared by whole components: x/yz does not lie below x/y and so becomes x/y/x/yz,
// while x/y/sub is already below it and stays. In the same case as x/yz, the right anchor x/y
// equals the place itself and is still moved, to x/y/x/y.
TEST(ViewValues, AJoiningTabsRestoreMovesBelowItsPlaceInTheSession) {
  using app::stage_restore::StageAnchor;
  struct Case {
    const char* name;
    std::string relative, root;
    std::optional<std::string> left, right;
    std::string want_root;
    std::optional<std::string> want_left, want_right;
  } cases[] = {
      {"root and both anchors", "x/y", "sub", "f.txt", "g.txt", "x/y/sub", "x/y/f.txt", "x/y/g.txt"},
      {"the link's own roots stay", "x/y", "", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
      {"already below it", "x/y", "x/y/sub", "x/y/f.txt", std::nullopt, "x/y/sub", "x/y/f.txt", std::nullopt},
      {"a name that only starts alike", "x/y", "x/yz", std::nullopt, "x/y", "x/y/x/yz", std::nullopt, "x/y/x/y"},
      {"the session's own place", "", "sub", "f.txt", std::nullopt, "sub", "f.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::stage_restore::StageRestore r;
    r.root_rel_path = c.root;
    // A case that names neither side gets no anchor at all, so the rebase is also run on a restore
    // without one.
    if (c.left || c.right) r.anchor = StageAnchor{{c.left, c.right}, {1, 2}, 0.5f};
    compare_tab::rebase_restore(r, c.relative);
    EXPECT_EQ(r.root_rel_path, c.want_root);
    // A missing anchor reads as no path on either side, which lets one table serve both kinds of
    // case.
    EXPECT_EQ(r.anchor ? r.anchor->file_rel_path.left : std::nullopt, c.want_left);
    EXPECT_EQ(r.anchor ? r.anchor->file_rel_path.right : std::nullopt, c.want_right);
    if (r.anchor) {
      EXPECT_EQ(r.anchor->line.left, 1u) << "only the paths move";
    }
  }
}

class TabViewValues : public ShellTest {
 protected:
  // A user profile that differs from the built-in one in every value; the
  // editor settings differ from their defaults too.
  uint32_t unusual_profile() {
    // The id is filled in through a reference, so this relies on update running its callback
    // before it returns. Calling value() on the result makes a refused save fail loudly instead of
    // handing out id 0.
    uint32_t id = 0;
    shell->get().settings.update([&](st::Settings& s) {
      st::ProfileMembers m;
      m.layout = st::TreeLayoutSetting::List;
      m.matching_items = st::MatchingItemsDisplaySetting::Preview;
      m.matching_content = st::MatchingDisplaySetting::Collapse;
      m.sort = {st::SortGroupingSetting::Interleaved, st::SortKeySetting::Size, false, false, false};
      id = s.save_profile(std::nullopt, "Lists", m).value();
      s.editor.matching_preview_lines = 7;
      s.editor.matching_items_context = 4;
      s.editor.soft_wrap = false;
      s.editor.image_diff = st::ImageDiffSetting::HeatMap;
      s.editor.item_details = true;
    });
    return id;
  }
};

// A seeded stage draws on two sources. Layout, sort and the two matching modes come from the
// profile; the counts, soft wrap, image diff and item details come from the editor settings.
TEST_F(TabViewValues, ASeededStageHasTheProfilesValuesAndTheEditorSettings) {
  install();
  uint32_t id = unusual_profile();
  auto root = open();
  st::Profile profile = root->profile_of(id);
  EXPECT_EQ(profile.name, "Lists");
  Stage s = root->seeded_stage(profile);
  EXPECT_EQ(s.sort, (SortConfig{false, false, false, SortGrouping::Interleaved, SortKey::Size}));
  EXPECT_TRUE(s.aligned.list_layout);
  EXPECT_EQ(s.aligned.fold_mode, ElisionMode::Collapse);
  // The count is filled in from the settings even though the profile's mode is Collapse and not
  // Preview.
  EXPECT_EQ(s.aligned.fold_count, 7);
  EXPECT_EQ(s.aligned.matching_mode, 1);
  EXPECT_EQ(s.aligned.matching_context, 4);
  EXPECT_FALSE(s.soft_wrap);
  EXPECT_EQ(session_toolbar::image_diff(s), st::ImageDiffSetting::HeatMap);
  EXPECT_TRUE(s.aligned.details.all);

  // No profile was saved under an id 1000 higher, so this lookup takes the fallback.
  EXPECT_EQ(root->profile_of(id + 1000), shell->get().settings.snapshot().default_profile())
      << "a profile that is gone falls back to the default";
  // Id 0 still gives the built-in values: saving the other profile has not changed them.
  Stage plain = root->seeded_stage(root->profile_of(0));
  EXPECT_FALSE(plain.aligned.list_layout);
  EXPECT_EQ(plain.sort, session_toolbar::sort_config(st::SortSetting{}));
}

// Two kinds of lookup behave differently without state. Those for the active tab return nothing,
// while view_soft_wrap and view_columns take a tab id and fall back to the settings.
TEST_F(TabViewValues, LookupsGoToTheTabsStateElseToTheSettings) {
  install();
  auto root = open();
  EXPECT_FALSE(root->active_tree_layout()) << "the start tab is no compare tab";
  app::QuibraURI link = compare("l", "r");
  app::TabId tab = root->state.add_tab(link, app::SessionContext::from_uri(link));
  // The new tab is a compare tab by its link, but it has no entry in compare_tabs until the test
  // puts one there.
  EXPECT_FALSE(root->active_matching_items()) << "no state yet";
  // The state is built from an initial snapshot and inserted by hand, so no comparison has to run
  // for the lookups.
  CompareTabState s = compare_state(core::coordinator::snapshot::SessionSnapshot::initial());
  s.stage = unusual_stage();
  s.show_size_column = false;
  root->compare_tabs.insert_or_assign(tab, std::move(s));

  // The tab's stage has soft wrap off and the settings have it on, so the two answers tell which
  // source was read. The size column below works the same way.
  EXPECT_FALSE(root->view_soft_wrap(tab));
  EXPECT_TRUE(root->view_soft_wrap(app::TabId{999})) << "the settings' soft wrap";
  EXPECT_FALSE(root->view_columns(tab).size);
  EXPECT_TRUE(root->view_columns(app::TabId{999}).size);
  EXPECT_EQ(root->active_tree_layout(), st::TreeLayoutSetting::List);
  // Mode and count come as a pair, here the 5 context items and, for the content, the 6 preview
  // lines of the unusual stage.
  EXPECT_EQ(root->active_matching_items(), std::pair(st::MatchingItemsDisplaySetting::Preview, uint8_t(5)));
  EXPECT_EQ(root->active_matching_display(), std::pair(st::MatchingDisplaySetting::Preview, uint8_t(6)));

  // A column request for a tab without state goes only to the settings.
  root->apply_columns_request(app::TabId{999});
  // The snapshot has to be taken after the request, since it shows the settings as they are at
  // that moment. The size column, on before, is now off there.
  auto editor = shell->get().settings.snapshot().editor;
  EXPECT_EQ(std::pair(editor.show_size_column, editor.show_modified_column), std::pair(false, true));
  // The tab that does have state keeps its own column flags, although it belongs to the same
  // window.
  EXPECT_FALSE(root->compare_tabs.at(tab).show_modified_column);
}

}  // namespace
}  // namespace quibra::ui
