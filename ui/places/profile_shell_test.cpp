// Comparison profiles in a real window over real comparisons: a tab's
// divergence from its profile, reseeding (in two windows of one session),
// the profile button and menu, Save, Save as and Reset, and the editor
// storing every change at once into the real settings store.
#include <gmock/gmock.h>

#include "ui/editing/replace_testing.h"
#include "ui/places/profile_editor.h"
#include "ui/places/profile_view.h"

namespace quibra::ui::testing {
namespace {

using app::settings::MatchingDisplaySetting;
using app::settings::MatchingItemsDisplaySetting;
using app::settings::Profile;
using app::settings::ProfileMembers;
using app::settings::TreeLayoutSetting;
using core::filter::FileFilterConfig;
using ::testing::ElementsAre;
using view::fold_map::ElisionMode;

// --- the pure comparison ---

TEST(ProfileDivergenceTable, EachMemberComparesOnItsOwnAndDescribesInItsOrder) {
  // The default profile and the values copied from it are equal to start with; the variants then
  // change chosen members, so a row's expected text names exactly what was changed.
  Profile profile;
  profile.matching_content = MatchingDisplaySetting::Collapse;
  FileFilterConfig filter;
  FileFilterConfig other = filter;
  other.exclude = {"*.log"};
  const profile_view::LiveValues same{profile.matching_items, ElisionMode::Collapse, profile.sort};
  profile_view::LiveValues sorted = same;
  sorted.sort.ascending = false;
  profile_view::LiveValues shown = same;
  shown.matching_content = ElisionMode::Preview;
  // Built on `sorted`, so the sort already differs. The two lines below add the matching members,
  // and the row supplies a different layout and filter, which makes five.
  profile_view::LiveValues all = sorted;
  all.matching_items = MatchingItemsDisplaySetting::DifferencesOnly;
  all.matching_content = ElisionMode::Show;
  struct Case {
    const char* what;
    profile_view::LiveValues live;
    TreeLayoutSetting layout;
    const FileFilterConfig* live_filter;
    std::string described;
  };
  // The second row differs in sort and filter and expects "filter, sort": the text follows the
  // members' fixed order. Collapse, Preview and Show each appear as live content against a profile
  // set to Collapse.
  const Case cases[] = {
      // Collapse is 1 in the view and 2 in the settings: by name they agree.
      {"equal", same, TreeLayoutSetting::Tree, &filter, ""},
      {"sort then filter", sorted, TreeLayoutSetting::Tree, &other, "filter, sort"},
      {"layout", same, TreeLayoutSetting::List, &filter, "layout"},
      {"content", shown, TreeLayoutSetting::Tree, &filter, "matching content"},
      {"all five", all, TreeLayoutSetting::List, &other,
       "filter, layout, matching items, matching content, sort"},
  };
  for (const Case& c : cases) {
    const ProfileDivergence d = profile_view::divergence(c.live, c.layout, *c.live_filter, profile, filter);
    EXPECT_EQ(d.describe(), c.described) << c.what;
    // Ties the two answers together: drift is reported exactly when there is something to
    // describe.
    EXPECT_EQ(d.any(), !c.described.empty()) << c.what;
  }
}

// --- a window over a real comparison ---

constexpr const char* kWork =
    R"({"filter_presets": [{"id": 100, "name": "No logs", "config": {"exclude": ["*.log"]}}],
        "next_filter_preset_id": 101,
        "profiles": [{"id": 100, "name": "Work"}, {"id": 101, "name": "Strict", "filter": 100}],
        "next_profile_id": 102, "default_profile": 100})";

// Drives a real root window through the replace fixture. Tests change the stage or model directly
// to create drift, then act through the root or by pressing drawn elements, and read the result
// back from the settings store.
class Profiles : public ReplaceFixture {
 protected:
  // The default settings bind the new tab to "Work", id 100. "Strict", id 101, differs by a filter
  // that excludes *.log, so x.log in the tree shows which of the two filters ran.
  void begin(const std::string& settings = kWork) {
    start({{"f.txt", {"a\n", "b\n"}}, {"x.log", {"1", "2"}}, {"sub/g.txt", {"1", "2"}}}, settings);
  }
  std::shared_ptr<SessionModel> model() { return state().model; }
  // Recomputed on each call, so a value written straight into the stage counts at once, without a
  // frame.
  ProfileDivergence drift() { return r().profile_divergence_of(state()); }
  ProfileEditor& editor() { return *r().profile_editor; }
  // A snapshot taken at the call; tests call it again after an action to see what was stored.
  app::settings::Settings stored() { return r().settings.snapshot(); }
  std::vector<std::string> user_profiles() {
    std::vector<std::string> out;
    for (const auto& p : stored().profiles) out.push_back(p.name);
    return out;
  }
  std::vector<std::string> user_presets() {
    std::vector<std::string> out;
    for (const auto& p : stored().filter_presets) out.push_back(p.name);
    return out;
  }
  // Finds the first drawn path that equals `id` or ends in it after a slash, so "modified" finds
  // "profile-row[100]/modified" but a longer name ending in the same letters does not match. Empty
  // when nothing matches.
  std::string path_of(const std::string& id) {
    for (const std::string& p : dump_paths(r()))
      if (p == id || p.ends_with("/" + id)) return p;
    return {};
  }
  bool shows(const std::string& id) { return !path_of(id).empty(); }
  // The frame after the click redraws the tree, so the next lookup by id sees what the press
  // changed. A failed assertion leaves just this helper, not the calling test.
  void press_id(const std::string& id) {
    const std::string p = path_of(id);
    ASSERT_FALSE(p.empty()) << id;
    click(r(), p);
    frame(r());
  }
  void open_menu() {
    r().profile_popover_changed(true);
    frame(r());
    ASSERT_TRUE(shows("profile-popover"));
  }
  void open_editor() {
    open_menu();
    press_id("profile-edit-link");
    ASSERT_TRUE(editor().open);
  }
  // Pending work is run first so that a focus change made just before can settle. The characters
  // go in as separate keystrokes, which matters to tests that count what is stored per key.
  void type(std::string_view text) {
    platform.run_until_idle();
    for (char c : text) platform_window(r()).simulate_keystroke(std::string(1, c));
    platform.run_until_idle();
  }
  // The tooltip of the element, once the pointer rested on it.
  bool tooltip_says(const std::string& id, std::string_view text) {
    frame(r());
    const auto b = r().window().element_bounds(path_of(id));
    if (!b) return false;
    // Rests the pointer 2 pixels inside the element, then moves the test clock just past the
    // tooltip delay instead of waiting in real time.
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{{b->origin.x + 2, b->origin.y + 2}, std::nullopt, {}});
    platform.advance_clock(toolkit::kTooltipDelay + std::chrono::milliseconds(10));
    platform.run_until_idle();
    // Taken before the pointer moves away again below; moving it off ends the hover, so the next
    // check starts afresh.
    const bool seen = r().window().tooltip_visible() && painted(r(), text);
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{{1, 1}, std::nullopt, {}});
    platform.run_until_idle();
    return seen;
  }
  // An unsaved edit in the tab's left f.txt.
  void make_dirty() {
    open_pair("f.txt");
    const auto left = content("f.txt", 0);
    ASSERT_TRUE(left);
    // The edit names the revision it was made against, which is why the content is fetched first.
    // It is sent to the session rather than applied here, so the tab turns dirty later and the
    // helper waits for that.
    state().handle->send(core::coordinator::handle::SessionCmd{core::coordinator::handle::SessionCmd::Edit{
        core::model::SideId{0}, file("f.txt", 0), left->revision, {{0, 0, std::make_shared<const std::string>("x")}}}});
    ASSERT_TRUE(run_until([&] { return r().tab_is_dirty(tab); }));
  }
  // Also false while the comparison is not ready. A test that expects a file to be absent has to
  // wait for the new session first, or it would pass for the wrong reason.
  bool session_lists(const std::string& name) {
    const auto ready = r().ready_compare(tab);
    if (!ready) return false;
    for (const auto& f : ready->session->side(core::model::SideId{0}).files)
      if (f.name == name) return true;
    return false;
  }
  // Needs the handle from before the change. A different handle alone is not enough: its files
  // must be loaded and their statuses final before the list can be trusted to be complete.
  bool new_session_ready(const std::shared_ptr<SessionHandle>& old) {
    return run_until([&] {
      return state().handle != old && state().handle->snapshot()->load.ready() &&
             state().handle->snapshot()->statuses_final();
    });
  }
};

TEST_F(Profiles, AFreshTabEqualsItsProfileAndAnAdHocLabelDoesNotDiverge) {
  begin();
  EXPECT_EQ(model()->profile_id(), 100u);
  EXPECT_FALSE(drift().any());
  EXPECT_EQ(drift().describe(), "");
  // The same configuration under another name is the same filter.
  model()->set_filter(SessionFilter::applied(model()->filter().config, nullptr));
  ASSERT_EQ(model()->filter().label, "ad hoc filter");
  EXPECT_FALSE(drift().filter);
  // Both values are written to the stage in the opposite order to the one expected, since the
  // description keeps its own order.
  state().stage.sort.ascending = false;
  state().stage.aligned.list_layout = true;
  EXPECT_EQ(drift().describe(), "layout, sort");
}

// An equal filter needs no new run, so the generation and session handle stay while the reseed
// count goes up by one. That count is what still brings the sort back to the profile's.
TEST_F(Profiles, ReseedingWithAnEqualFilterKeepsItsNameAndSpawnsNothing) {
  begin();
  model()->set_filter(SessionFilter::applied(model()->filter().config, nullptr));
  state().stage.sort.ascending = false;
  const uint64_t generation = model()->generation(), reseeds = model()->reseed_count();
  const auto handle = state().handle;
  ASSERT_TRUE(r().reseed_comparison(tab, model(), 100));
  EXPECT_EQ(model()->generation(), generation) << "no new session";
  EXPECT_EQ(model()->reseed_count(), reseeds + 1);
  // The profile's own filter equals the running one, so the tab keeps the name it had instead of
  // taking the profile's.
  EXPECT_EQ(model()->filter().label, "ad hoc filter");
  EXPECT_EQ(model()->filter().source, SessionFilter::Source::AdHoc);
  frame(r());
  EXPECT_EQ(state().handle, handle);
  EXPECT_TRUE(state().stage.sort.ascending) << "the view values came back";
  EXPECT_FALSE(drift().any());
}

TEST_F(Profiles, ReseedingToAnotherFilterRunsOnceAndEveryWindowTakesTheValues) {
  begin();
  // Shows that the log file is listed under the first profile, so its absence later comes from the
  // new filter.
  ASSERT_TRUE(session_lists("x.log"));
  // A second window shows a folder of the same comparison.
  auto other = open();
  app::QuibraURI link{app::QuibraURI::Compare{dir / "a" / "sub", dir / "b" / "sub"}};
  const app::TabId there = other->state.add_tab(link, app::SessionContext::from_uri(link));
  other->state.activate_tab(there);
  other->ensure_compare_tab(there, {dir / "a" / "sub", dir / "b" / "sub"});
  // The later checks depend on this: one reseed can reach both windows because their tabs share
  // the model.
  ASSERT_EQ(other->compare_tabs.at(there).model, model()) << "one session model";
  // Both tabs are moved away from the profile, so each has a value to get back.
  state().stage.sort.ascending = false;
  other->compare_tabs.at(there).stage.sort.ascending = false;
  const uint64_t generation = model()->generation();
  const auto old = state().handle;

  ASSERT_TRUE(r().reseed_comparison(tab, model(), 101));
  // The generation, id and label change during the call itself; the session behind them arrives
  // later and is waited for below.
  EXPECT_EQ(model()->generation(), generation + 1) << "one re-run";
  EXPECT_EQ(model()->profile_id(), 101u);
  EXPECT_EQ(model()->filter().label, "No logs");
  ASSERT_TRUE(new_session_ready(old));
  EXPECT_FALSE(session_lists("x.log"));
  // The second window has to draw before its tab can be checked for the reseeded sort.
  frame(other.get());
  EXPECT_TRUE(state().stage.sort.ascending);
  EXPECT_TRUE(other->compare_tabs.at(there).stage.sort.ascending);
}

// Refusal depends on whether the comparison would have to run again: 101 brings a different filter
// and is refused with nothing changed, 3 brings an equal one and is taken despite the unsaved
// edit.
TEST_F(Profiles, ADirtyTabRefusesAnotherFilterButTakesAnEqualOne) {
  begin();
  make_dirty();
  const SessionFilter before = model()->filter();
  const uint64_t reseeds = model()->reseed_count();
  EXPECT_EQ(told([&] { EXPECT_FALSE(r().reseed_comparison(tab, model(), 101)); }),
            "The comparison has unsaved edits; save them before changing its profile.");
  EXPECT_EQ(last_level(), NoticeLevel::Warning);
  EXPECT_EQ(model()->filter(), before);
  EXPECT_EQ(model()->profile_id(), 100u);
  EXPECT_EQ(model()->reseed_count(), reseeds);
  // Audit's preset is the tab's own: nothing needs to run again.
  EXPECT_TRUE(r().reseed_comparison(tab, model(), 3));
  EXPECT_EQ(model()->profile_id(), 3u);
  EXPECT_EQ(model()->reseed_count(), reseeds + 1);
}

TEST_F(Profiles, LiveMembersFromAnAdHocFilterStoreOnePresetAfterTheProfile) {
  begin();
  FileFilterConfig config = model()->filter().config;
  config.exclude = {"*.tmp"};
  model()->set_filter(SessionFilter::applied(config, nullptr));
  state().stage.sort.case_insensitive = false;
  // Read after set_filter, so the ad hoc filter's own effect on the generation is not counted;
  // storing the preset must then leave it as it is.
  const uint64_t generation = model()->generation();
  const auto members = r().live_profile_members(tab, "Work");
  ASSERT_TRUE(members);
  EXPECT_THAT(user_presets(), ElementsAre("No logs", "Work filter"));
  // Index 0 is the preset from the settings text; the one stored from the live filter follows at
  // 1, and the members refer to it by id.
  EXPECT_EQ(members->filter, stored().filter_presets[1].id);
  EXPECT_FALSE(members->sort.case_insensitive);
  EXPECT_EQ(model()->filter().label, "Work filter");
  EXPECT_EQ(model()->generation(), generation) << "the same filter runs on";
  // The tab now names its preset: a second gathering stores nothing.
  ASSERT_TRUE(r().live_profile_members(tab, "Work"));
  EXPECT_EQ(user_presets().size(), 2u);
}

// --- the button and the menu ---

TEST_F(Profiles, TheButtonAndMenuShowTheDriftAndOfferSaveAndResetOnlyThen) {
  begin();
  frame(r());
  ASSERT_TRUE(shows("session-toolbar-profile"));
  EXPECT_FALSE(shows("session-toolbar-profile/dot"));
  EXPECT_TRUE(tooltip_says("session-toolbar-profile",
                           "Profile — Work This comparison's filter, layout, matching and sort come from it"));
  open_menu();
  EXPECT_TRUE(shows("profile-row[100]/check"));
  EXPECT_FALSE(shows("modified"));
  EXPECT_TRUE(painted(r(), "Save to profile"));
  // Disabled entries do nothing.
  press_id("profile-save");
  EXPECT_FALSE(r().profile_name_input);
  EXPECT_EQ(stored().profiles[0].sort, app::settings::SortSetting{});

  r().profile_popover_changed(false);
  state().stage.sort.ascending = false;
  EXPECT_TRUE(tooltip_says("session-toolbar-profile",
                           "Profile — Work Changed in this tab: sort · Save to profile or Reset in the menu"));
  EXPECT_TRUE(shows("session-toolbar-profile/dot"));
  open_menu();
  EXPECT_TRUE(shows("profile-row[100]/modified"));
  // The same press as before, now with drift: it closes the popover and overwrites the user
  // profile without asking for a name.
  press_id("profile-save");
  EXPECT_FALSE(r().profile_popover_open);
  EXPECT_FALSE(stored().profiles[0].sort.ascending) << "Save wrote the live sort into Work";
  EXPECT_FALSE(drift().any());
}

TEST_F(Profiles, TheMenuListsBuiltInsASeparatorAndTheUsersThenTheActions) {
  begin();
  open_menu();
  // The direct children in drawing order. User profiles exist here, so the first separator is
  // present and the numbers run from 0 to 2.
  const std::vector<std::string> rows = children_of(r(), path_of("profile-menu"));
  EXPECT_THAT(rows, ElementsAre("profile-row[1]", "profile-row[2]", "profile-row[3]", "profile-row[4]",
                                "profile-row[5]", "profile-separator[0]", "profile-row[100]", "profile-row[101]",
                                "profile-separator[1]", "profile-save", "profile-reset", "profile-separator[2]",
                                "profile-edit-link"));
}

TEST_F(Profiles, PickingResetsTheViewAndRemembersTheProfileOrTheFollowers) {
  begin();
  state().stage.sort.ascending = false;
  open_menu();
  // Picks the profile the tab already has. The menu must still treat it as a pick, not as a no-op.
  press_id("profile-row[100]");
  EXPECT_FALSE(r().profile_popover_open);
  frame(r());
  EXPECT_TRUE(state().stage.sort.ascending) << "the same profile still resets the view";
  EXPECT_EQ(stored().default_profile_id, 100u);
  // Marks the tab as a follower by adding an entry for it; the same pick is now remembered in the
  // follower's setting.
  r().follower_tabs[tab] = FollowerEntry{7};
  r().apply_profile_pick(3);
  EXPECT_EQ(stored().follower_profile_id, 3u);
  EXPECT_EQ(stored().default_profile_id, 100u) << "a follower leaves the default alone";
  EXPECT_EQ(model()->profile_id(), 3u);
}

TEST_F(Profiles, ALongNameIsCutToSixteenOnTheButtonAndTwentyFourInTheMenu) {
  begin(R"({"profiles": [{"id": 100, "name": "abcdefghijklmnopqrstuvwxyz0123"}], "default_profile": 100})");
  frame(r());
  EXPECT_TRUE(painted(r(), "abcdefg\u2026wxyz0123")) << painted_text(r());
  open_menu();
  EXPECT_TRUE(painted(r(), "abcdefghijk\u2026stuvwxyz0123"));
}

TEST_F(Profiles, SaveOnAUserProfileStoresItsAdHocFilterOnce) {
  begin();
  FileFilterConfig config = model()->filter().config;
  config.exclude = {"*.tmp"};
  model()->set_filter(SessionFilter::applied(config, nullptr));
  r().apply_profile_save_request();
  // The first save stored the filter as a preset and the tab took its name, so this one reuses it;
  // a second preset in the list would show that it did not.
  r().apply_profile_save_request();
  EXPECT_THAT(user_presets(), ElementsAre("No logs", "Work filter"));
  EXPECT_EQ(stored().profiles[0].filter, stored().filter_presets[1].id);
  EXPECT_EQ(stored().profiles[0].name, "Work");
}

TEST_F(Profiles, SaveOnABuiltInAsksForANameAndTheNewProfileBecomesTheDefault) {
  // Empty settings bind the tab to built-in 2, which cannot be overwritten, so Save has to take
  // the naming path.
  begin("{}");
  ASSERT_EQ(model()->profile_id(), 2u);
  state().stage.sort.ascending = false;
  r().apply_profile_save_request();
  ASSERT_TRUE(r().profile_name_input);
  EXPECT_EQ(r().profile_name_input->text(), "Working copies copy");
  // The surrounding spaces check the trimming: the profile must be stored as "Review".
  r().profile_name_input->set_text("  Review  ");
  r().submit_profile_save_as();
  r().submit_profile_save_as();  // Enter's second path finds no prompt
  ASSERT_THAT(user_profiles(), ElementsAre("Review"));
  const Profile review = stored().profiles[0];
  EXPECT_GE(review.id, 100u);
  EXPECT_FALSE(review.sort.ascending);
  EXPECT_EQ(stored().default_profile_id, review.id);
  EXPECT_EQ(model()->profile_id(), review.id);
  frame(r());
  EXPECT_TRUE(painted(r(), "Review"));
  // No reseed follows Save as; the tab matches because the new profile was filled from its live
  // values.
  EXPECT_FALSE(drift().any());

  // A blank name, Cancel and Escape store nothing.
  for (int way = 0; way < 3; ++way) {
    r().open_profile_save_as(tab, "Review");
    frame(r());
    if (way == 0) {
      r().profile_name_input->set_text("   ");
      r().submit_profile_save_as();
    } else if (way == 1) {
      press_id("profile-save-as-cancel");
    } else {
      platform_window(r()).simulate_keystroke("escape");
      platform.run_until_idle();
    }
    frame(r());
    EXPECT_FALSE(r().profile_name_input) << way;
    // The count stays at the one profile stored above, whichever way the prompt was ended.
    EXPECT_EQ(user_profiles().size(), 1u) << way;
  }
}

TEST_F(Profiles, SaveOnATabWhoseProfileIsGoneAsksAndKeepsTheDefault) {
  begin();
  // 150 matches neither a built-in profile nor the users' 100 and 101, as if the profile had been
  // deleted under the tab.
  model()->set_profile_id(150);
  state().stage.sort.ascending = false;
  open_menu();
  EXPECT_FALSE(shows("profile-row[100]/check")) << "no row is the tab's";
  EXPECT_TRUE(painted(r(), "Save as new profile\u2026"));
  press_id("profile-save");
  ASSERT_TRUE(r().profile_name_input);
  // The suggested name comes from the default profile that stands in for the missing one. Nothing
  // is written to that profile, as the next check shows.
  EXPECT_EQ(r().profile_name_input->text(), "Work copy");
  EXPECT_TRUE(stored().profiles[0].sort.ascending) << "the default profile keeps its members";
}

TEST_F(Profiles, ResetWithUnsavedEditsOnlyWarns) {
  begin();
  state().stage.sort.ascending = false;
  make_dirty();
  // Read after the edit, so a reseed caused by the reset request itself would show as a higher
  // count.
  const uint64_t reseeds = model()->reseed_count();
  EXPECT_EQ(told([&] { r().apply_profile_reset_request(); }),
            "The comparison has unsaved edits; save them before changing its profile.");
  EXPECT_EQ(model()->reseed_count(), reseeds);
  // Draws once more before checking, so values handed over at a frame would have arrived by then.
  frame(r());
  EXPECT_FALSE(state().stage.sort.ascending);
}

TEST_F(Profiles, TheCommandsRequestsRunAtTheNextFrame) {
  begin();
  state().stage.sort.ascending = false;
  // Sets the request flag instead of calling the action; the frame that follows has to pick it up.
  r().profile_save_requested = true;
  frame(r());
  EXPECT_FALSE(stored().profiles[0].sort.ascending);
  // Changed after the save, so the reset undoes this member and keeps the saved descending sort.
  state().stage.sort.natural_numbers = false;
  r().profile_reset_requested = true;
  frame(r());
  frame(r());
  EXPECT_TRUE(state().stage.sort.natural_numbers) << "back to the saved profile";
  EXPECT_FALSE(state().stage.sort.ascending);
}

// --- the editor ---

TEST_F(Profiles, ANewProfileIsStoredAtItsFirstKeystrokeAndRenamedAfter) {
  begin();
  // Set before the editor opens, so a new profile that took its members from somewhere other than
  // the live view would not have this key.
  state().stage.sort.key = view::sort::SortKey::Size;
  open_editor();
  press_id("profile-edit-new");
  ASSERT_FALSE(editor().selected);
  editor().name_input.focus(r().window());
  // One character is enough to store the profile and select its new id. The next keys rename that
  // same entry, so the list keeps three names.
  type("M");
  ASSERT_THAT(user_profiles(), ElementsAre("Work", "Strict", "M"));
  const uint32_t id = stored().profiles[2].id;
  EXPECT_GE(id, 100u);
  EXPECT_EQ(editor().selected, id);
  EXPECT_EQ(stored().profiles[2].sort.key, app::settings::SortKeySetting::Size) << "the live view's members";
  type("ine");
  EXPECT_THAT(user_profiles(), ElementsAre("Work", "Strict", "Mine"));
  // An emptied name keeps the stored one.
  editor().name_input.set_text("");
  r().profile_editor_edit([](ProfileMembers& m) { m.layout = TreeLayoutSetting::List; });
  EXPECT_EQ(stored().profiles[2].name, "Mine");
  EXPECT_EQ(stored().profiles[2].layout, TreeLayoutSetting::List);
}

TEST_F(Profiles, ABuiltInChangesNothingAndOffersAnEditableCopy) {
  begin();
  open_editor();
  press_id("profile-edit-row[3]");
  ASSERT_EQ(editor().selected, 3u);
  const auto before = stored();
  press_id("profile-layout");
  EXPECT_FALSE(editor().dropdown) << "the dropdown is disabled";
  // Goes past the disabled controls to the edit itself, which must refuse a built-in profile on
  // its own.
  r().profile_editor_edit([](ProfileMembers& m) { m.layout = TreeLayoutSetting::List; });
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(tooltip_says("profile-clone", "Save an editable copy"));
  press_id("profile-delete");
  EXPECT_EQ(stored(), before);
  press_id("profile-clone");
  EXPECT_THAT(user_profiles(), ElementsAre("Work", "Strict", "Audit copy"));
}

TEST_F(Profiles, ClonesTakeTheNextFreeCopyName) {
  begin(R"({"profiles": [{"id": 100, "name": "Mine"}]})");
  open_editor();
  r().profile_editor_seed(100);
  r().profile_editor_clone();
  // Cloning selects the copy, so the original is seeded again; otherwise the second clone would
  // start from "Mine copy" instead of "Mine".
  r().profile_editor_seed(100);
  r().profile_editor_clone();
  EXPECT_THAT(user_profiles(), ElementsAre("Mine", "Mine copy", "Mine copy 2"));
  EXPECT_EQ(editor().trimmed_name(), "Mine copy 2");
}

TEST_F(Profiles, DeletingSelectsANeighbourRepointsTabsAndFallsBackToANewProfile) {
  begin();
  open_editor();
  ASSERT_EQ(editor().selected, 100u) << "the editor opens on the tab's profile";
  press_id("profile-delete");
  // Deleting 100 affects three places besides the list: the stored default, the tab that named it
  // and the editor's selection, each checked below.
  EXPECT_THAT(user_profiles(), ElementsAre("Strict"));
  EXPECT_EQ(stored().default_profile_id, 2u) << "the default went back to built-in 2";
  EXPECT_EQ(model()->profile_id(), 2u) << "the tab names the default now";
  EXPECT_EQ(editor().selected, 101u);
  // Gives the live view a key of its own, so the members shown after the last deletion can be
  // traced to it.
  state().stage.sort.key = view::sort::SortKey::Extension;
  press_id("profile-delete");
  EXPECT_TRUE(user_profiles().empty());
  EXPECT_FALSE(editor().selected);
  EXPECT_EQ(editor().members.sort.key, app::settings::SortKeySetting::Extension) << "members from the live view";
}

TEST_F(Profiles, TheListWithoutUserProfilesAndTheButtonsOfANewProfile) {
  begin("{}");
  open_editor();
  // Without user profiles a single divider is drawn, and the new profile entry follows it
  // directly.
  EXPECT_THAT(children_of(r(), path_of("profile-edit-list")),
              ElementsAre("profile-edit-row[1]", "profile-edit-row[2]", "profile-edit-row[3]", "profile-edit-row[4]",
                          "profile-edit-row[5]", "profile-edit-divider[0]", "profile-edit-new", "profile-edit-back"));
  EXPECT_TRUE(shows("profile-edit-row[2]/check"));
  press_id("profile-edit-new");
  // Nothing to apply or delete, nothing to clone without a name.
  press_id("profile-apply");
  press_id("profile-delete");
  press_id("profile-clone");
  EXPECT_TRUE(editor().open);
  EXPECT_TRUE(user_profiles().empty());
  editor().name_input.set_text("Named");
  // The clone button was last drawn for a blank name; this frame rebuilds it with the name
  // present.
  frame(r());
  press_id("profile-clone");
  // The name was set without a change event, so "Named" itself is not stored and the copy is the
  // sole user profile.
  EXPECT_THAT(user_profiles(), ElementsAre("Named copy"));
  press_id("profile-edit-back");
  EXPECT_FALSE(editor().open);
  EXPECT_TRUE(shows("profile-edit-link")) << "the menu again";
}

TEST_F(Profiles, ALongNameIsListedAsItsHeadAndTail) {
  begin(R"({"profiles": [{"id": 100, "name": "abcdefghijklmnopqrstuvwxyz0123"}]})");
  open_editor();
  // Ten leading characters, the ellipsis and eleven trailing ones: 22 in all, a limit between the
  // button's 16 and the menu's 24.
  EXPECT_TRUE(painted(r(), "abcdefghij\u2026tuvwxyz0123")) << painted_text(r());
}

TEST_F(Profiles, ADoubleClickPicksAndClosesWithoutAnAutosave) {
  begin();
  open_editor();
  press_id("profile-edit-row[101]");
  editor().name_input.set_text("Renamed");  // no change event: not stored
  const std::string row = path_of("profile-edit-row[101]");
  const auto b = r().window().element_bounds(row);
  ASSERT_TRUE(b);
  const toolkit::Point at{b->origin.x + 4, b->origin.y + 4};
  auto& w = platform_window(r());
  // The last value is the click count. Two on both press and release makes this a double click on
  // the row selected above.
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, {}, 2});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, {}, 2});
  platform.run_until_idle();
  EXPECT_FALSE(r().profile_popover_open);
  EXPECT_FALSE(editor().open);
  EXPECT_EQ(model()->profile_id(), 101u);
  // The unsaved text must be gone: closing the editor by a pick does not write the Name field.
  EXPECT_THAT(user_profiles(), ElementsAre("Work", "Strict"));
}

TEST_F(Profiles, AProfileRemovedInAnotherWindowIsStoredOnceAnew) {
  begin();
  open_editor();
  press_id("profile-edit-row[101]");
  auto other = open();
  // Both windows use the same settings store, so 101 vanishes while this window's editor still has
  // it selected.
  other->settings.update([](app::settings::Settings& s) { return s.delete_profile(101); });
  editor().name_input.focus(r().window());
  type("abc");
  // "Work" plus the newly stored one. The first key finds 101 gone and stores a new profile; the
  // remaining keys must follow its new id, or there would be four.
  ASSERT_EQ(user_profiles().size(), 2u) << "one new profile, not one per keystroke";
  // Looks for the typed letters anywhere in the name, as the field may still hold the old name
  // around them.
  EXPECT_NE(stored().profiles[1].name.find("abc"), std::string::npos);
  EXPECT_EQ(editor().selected, stored().profiles[1].id);
}

TEST_F(Profiles, TheSettingsViewsPopoverPicksTheDefault) {
  begin();
  r().profile_default_popover_changed(true);
  EXPECT_TRUE(editor().default_mode);
  EXPECT_EQ(editor().selected, 100u) << "the default profile";
  // In default mode a pick changes the stored default and closes the popover but leaves the open
  // comparison on 100.
  r().profile_editor_pick(101);
  EXPECT_EQ(stored().default_profile_id, 101u);
  EXPECT_EQ(model()->profile_id(), 100u) << "the comparison keeps its profile";
  EXPECT_FALSE(r().profile_popover_open);
}

}  // namespace
}  // namespace quibra::ui::testing
