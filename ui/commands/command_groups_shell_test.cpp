// The tab, workbench, find, comparison and view-mode commands in the
// headless shell: their when-tests on tabs of every kind, the requests
// they leave, and what the next frame makes of them.
#include <gmock/gmock.h>

#include <array>

#include "ui/commands/command_groups.h"
#include "ui/commands/find_commands.h"
#include "ui/commands/request_commands.h"
#include "ui/commands/session_commands.h"
#include "ui/commands/view_mode_commands.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using ::testing::UnorderedElementsAreArray;
using request_codes::SessionJump;
using request_codes::SessionJumpKind;
using Kind = TabKind;

// The result owns its strings, so it does not depend on how long the table lives.
std::vector<std::string> ids_of(const std::vector<CommandDescriptor>& table) {
  std::vector<std::string> out;
  for (const CommandDescriptor& d : table) out.emplace_back(d.id);
  return out;
}

std::vector<std::string> view_mode_ids() {
  std::vector<std::string> out = ids_of(view_mode_commands::commands());
  // The temporary vector lives until the loop ends, so its strings can be moved out.
  for (std::string& id : ids_of(view_mode_commands::sort_commands())) out.push_back(std::move(id));
  return out;
}

// Installs the shell with one open window for each test. Tests add tabs, run commands by id and
// read the request fields on the root; a request stays there until frame() lets the window take
// it, which is how a test can look at it first.
class GroupCommands : public testing::ShellTest {
 protected:
  // The order matters: the base prepares the platform, install() makes the shell, open() needs
  // that shell, and the idle run finishes the work that opening queued.
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open());
    platform.run_until_idle();
  }
  // Lets go of the window's entity before the base takes down what it belongs to.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  // Valid between SetUp and TearDown, while root holds a value.
  UiRoot& r() { return root->get(); }
  ActionContext context() { return ActionContext{r(), r().settings, ActionTriggerSource::Palette}; }
  // An unknown id records a failure and yields the registry's first command, so callers always get
  // a valid reference and the test can go on to report more.
  const CommandDescriptor& command(std::string_view id) {
    const CommandDescriptor* d = r().dispatcher->registry().find(id);
    if (!d) ADD_FAILURE() << "no command " << id;
    return d ? *d : *r().dispatcher->registry().ordered().front();
  }
  // Asks the when-test directly; nothing is dispatched and no request is left.
  CommandState state_of(std::string_view id) {
    ActionContext c = context();
    return command(id).when(c);
  }
  // The ids of `ids` the palette would list now: those not hidden.
  std::vector<std::string> listed(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    // A disabled command still counts as listed.
    for (const std::string& id : ids)
      if (state_of(id) != CommandState::Hidden) out.push_back(id);
    return out;
  }
  // Takes the window's full path, when-test included, so a hidden or disabled command reports that
  // outcome and its action does not run.
  DispatchOutcome run(std::string_view id) { return r().execute_command(ActionTriggerSource::Palette, id); }
  CommandTooltip tooltip(std::string_view id) {
    ActionContext c = context();
    return command(id).tooltip(c);
  }
  // A new active tab of the kind.
  app::TabId add(Kind kind, const std::string& name = "a") {
    app::QuibraURI link;
    switch (kind) {
      case Kind::Compare: link = compare(name + "-l", name + "-r"); break;
      case Kind::Explore: link = app::QuibraURI{app::QuibraURI::Explore{folder(name + "-l"), folder(name + "-r")}}; break;
      case Kind::Settings: link = app::QuibraURI{app::QuibraURI::Settings{}}; break;
      case Kind::Repository: link = app::QuibraURI{app::QuibraURI::Repo{folder(name + "-repo"), std::nullopt}}; break;
    }
    // Link and context come from the same URI, so the tab's kind and its address agree.
    return r().state.add_tab(link, app::SessionContext::from_uri(link));
  }
  app::TabId active() { return r().state.tabs().active_tab().id; }
  void frame() { ShellTest::frame(r()); }

  // Optional because the window does not exist until SetUp has installed the shell.
  std::optional<toolkit::Entity<UiRoot>> root;
};

// --- tabs and workbench ---

TEST_F(GroupCommands, NextAndPreviousWrapAroundAndLeaveALoneTabActive) {
  const app::TabId only = add(Kind::Compare, "only");
  // The window opens with one blank tab, which the first added tab replaces; otherwise the count
  // would be 2.
  ASSERT_EQ(r().state.tabs().tabs().size(), 1u) << "the blank tab gave way";
  for (std::string_view id : {"tab.next", "tab.previous"}) {
    EXPECT_TRUE(run(id).done()) << id;
    EXPECT_EQ(active(), only) << id;
  }
  // The strip is now only, b, c with c active: next wraps from c to only, previous wraps back to
  // c, and one more previous reaches b.
  const app::TabId b = add(Kind::Compare, "b");
  const app::TabId c = add(Kind::Compare, "c");
  ASSERT_EQ(active(), c);
  EXPECT_TRUE(run("tab.next").done());
  EXPECT_EQ(active(), only) << "from the last to the first";
  EXPECT_TRUE(run("tab.previous").done());
  EXPECT_EQ(active(), c) << "from the first to the last";
  EXPECT_TRUE(run("tab.previous").done());
  EXPECT_EQ(active(), b);
}

// No frame is drawn here: the tab must exist as soon as the command returns, unlike commands that
// leave a request.
TEST_F(GroupCommands, ANewTabIsAnEmptyExplorerMadeActiveAtOnce) {
  add(Kind::Compare);
  ASSERT_TRUE(run("tab.new").done());
  ASSERT_EQ(r().state.tabs().tabs().size(), 2u);
  EXPECT_TRUE(r().state.tabs().active_tab().is_empty());
  EXPECT_TRUE(r().state.tabs().active_tab().context.get<app::ExplorerContext>());
}

TEST_F(GroupCommands, MovingOutIsDisabledForTheInitialTabAndEnabledOnceItCompares) {
  ASSERT_TRUE(r().state.tabs().active_tab().is_empty());
  // Disabled rather than Hidden: the command stays listed on the blank tab but cannot run.
  EXPECT_EQ(state_of("tab.detach"), CommandState::Disabled);
  EXPECT_EQ(run("tab.detach").kind, DispatchOutcome::Disabled);
  EXPECT_FALSE(r().detach_request);
  const app::QuibraURI link = compare("l", "r");
  // Changes the context of the existing tab instead of adding one, so the when-test is seen to
  // follow the tab's content.
  ASSERT_TRUE(r().state.set_tab_context(active(), link, app::SessionContext::from_uri(link)));
  EXPECT_EQ(state_of("tab.detach"), CommandState::Enabled);
  ASSERT_TRUE(run("tab.detach").done());
  EXPECT_EQ(r().detach_request, active());
}

TEST_F(GroupCommands, ShowEverythingIsListedOnlyOnAnExplorerTab) {
  const std::pair<Kind, CommandState> cases[] = {{Kind::Compare, CommandState::Hidden},
                                                 {Kind::Explore, CommandState::Enabled},
                                                 {Kind::Settings, CommandState::Hidden},
                                                 {Kind::Repository, CommandState::Hidden}};
  for (auto [kind, want] : cases) {
    // The kind's number makes the name differ per row, so the tabs do not share folders.
    add(kind, "t" + std::to_string(int(kind)));
    EXPECT_EQ(state_of("explorer.show_all"), want) << int(kind);
  }
}

TEST_F(GroupCommands, TheDebugPanelCommandIsHiddenAndDoesNothingWithoutDeveloperTools) {
  EXPECT_EQ(run("view.toggle_debug_panel").kind, DispatchOutcome::Hidden);
  EXPECT_FALSE(r().debug_panel_toggle_requested);
  EXPECT_TRUE(shell->get().command_history->entries().empty()) << "nothing ran";
  // The same registered command turns available after the setting changes, so its when-test reads
  // the settings at each call.
  r().settings.update([](app::settings::Settings& s) { s.workbench.developer_tools = true; });
  EXPECT_TRUE(run("view.toggle_debug_panel").done());
  EXPECT_TRUE(r().debug_panel_toggle_requested);
}

// Closing is a request that names a tab. No tab goes away before the frame, so the second close
// still finds c active and writes the same id, and b survives.
TEST_F(GroupCommands, TwoClosesBeforeAFrameCloseTheActiveTabOnce) {
  const app::TabId a = add(Kind::Compare, "a");
  const app::TabId b = add(Kind::Compare, "b");
  const app::TabId c = add(Kind::Compare, "c");
  // A frame before the commands lets the window settle on the three tabs, so the next frame's
  // change comes from the close alone.
  frame();
  ASSERT_TRUE(run("tab.close").done());
  ASSERT_TRUE(run("tab.close").done());
  EXPECT_EQ(r().tab_close_request, c);
  frame();
  std::vector<app::TabId> left;
  for (const app::Tab& t : r().state.tabs().tabs()) left.push_back(t.id);
  EXPECT_EQ(left, (std::vector<app::TabId>{a, b}));
  EXPECT_FALSE(r().tab_close_request) << "taken by the frame";
}

// The pinned tab is the first of three and not the active one, so it is the pin that keeps it, not
// being active.
TEST_F(GroupCommands, CloseAllKeepsThePinnedTabs) {
  const app::TabId pinned = add(Kind::Compare, "p");
  r().state.set_tab_pinned(pinned, true);
  add(Kind::Compare, "a");
  add(Kind::Compare, "b");
  frame();
  ASSERT_TRUE(run("tab.close_all").done());
  frame();
  ASSERT_EQ(r().state.tabs().tabs().size(), 1u);
  EXPECT_EQ(r().state.tabs().tabs()[0].id, pinned);
}

TEST_F(GroupCommands, TheWindowCommandsLeaveTheirRequestsForTheFrame) {
  struct Case {
    std::string_view id;
    // A pointer to member lets one loop check a different flag of the root in each row.
    bool UiRoot::*flag;
  };
  const Case cases[] = {
      {"view.toggle_panel", &UiRoot::panel_toggle_requested},
      {"view.toggle_log_panel", &UiRoot::log_panel_toggle_requested},
      {"view.maximize_panel", &UiRoot::panel_maximize_requested},
      {"tab.reopen_closed", &UiRoot::reopen_closed_requested},
      {"tab.show_menu", &UiRoot::tab_menu_requested},
      {"workbench.restore", &UiRoot::restore_requested},
      {"explorer.open", &UiRoot::new_explorer_tab_requested},
  };
  for (const Case& c : cases) {
    // Each flag must start false, or the check after the run would prove nothing. No frame runs in
    // the loop, so a flag set by a command is still there to read.
    ASSERT_FALSE(r().*c.flag) << c.id;
    EXPECT_TRUE(run(c.id).done()) << c.id;
    EXPECT_TRUE(r().*c.flag) << c.id;
  }
}

TEST_F(GroupCommands, NewWindowOpensASecondWindowAndCloseWindowClosesIt) {
  ASSERT_TRUE(run("workbench.new_window").done());
  frame();
  ASSERT_EQ(application->windows().size(), 2u);
  ASSERT_EQ(shell->get().window_roots().size(), 2u);
  {
    // The handle lives in this block so that it is released before the idle run closes the window
    // it refers to.
    toolkit::Entity<UiRoot> second = shell->get().window_roots().back();
    ASSERT_NE(&second.get(), &r());
    // Runs on the second root, not through run(), which would send the command to the first
    // window.
    EXPECT_TRUE(second->execute_command(ActionTriggerSource::Keyboard, "workbench.close_window").done());
    EXPECT_TRUE(second->close_window_requested);
  }
  EXPECT_EQ(application->windows().size(), 2u) << "not inside the command";
  // The close happens here, after the command has returned; the window count is checked on both
  // sides of this call.
  platform.run_until_idle();
  EXPECT_EQ(application->windows().size(), 1u);
  EXPECT_EQ(application->windows().front(), r().window_id());
  EXPECT_EQ(shell->get().window_roots().size(), 1u);
}

// The window's key handler gives these chords to their commands while a
// comparison shows, ahead of nothing else that might take them.
TEST_F(GroupCommands, TheDefaultKeysReachTheirCommandsOnACompareTab) {
  add(Kind::Compare);
  // Draws the comparison before any key is sent, since the keys are to be handled by a window that
  // shows it.
  frame();
  struct Case {
    std::string_view keys;
    std::string_view command;
  };
  const Case cases[] = {
      {"ctrl-shift-n", "workbench.new_window"}, {"ctrl-shift-w", "workbench.close_window"},
      {"ctrl-shift-t", "tab.reopen_closed"},    {"f7", "view.difference.next"},
      {"shift-f7", "view.difference.previous"}, {"ctrl-g", "find.next"},
      {"f5", "session.refresh"},                {"ctrl-alt-[", "view.fold.scope"},
  };
  for (const Case& c : cases) {
    platform_window(r()).simulate_keystroke(c.keys);
    // The history has its newest entry at the front, so this is the command the last keystroke
    // ran.
    const auto& entries = shell->get().command_history->entries();
    ASSERT_FALSE(entries.empty()) << c.keys;
    EXPECT_EQ(entries.front().command, c.command) << c.keys;
    // Nothing of it is applied: the next test key sees the same window.
    r().new_window_requested = r().close_window_requested = r().reopen_closed_requested = false;
  }
}

// --- find ---

TEST_F(GroupCommands, FindCommandsByTabKind) {
  const std::vector<std::string> all = ids_of(find_commands::commands());
  const std::vector<std::string> compare_and_explorer = all;
  // A repository tab can search but not replace, so it lists the open, toggle and step commands
  // and no others.
  const std::vector<std::string> on_repository = {"find.open", "find.toggle", "find.next", "find.prev"};
  const std::pair<Kind, std::vector<std::string>> cases[] = {{Kind::Compare, compare_and_explorer},
                                                             {Kind::Explore, compare_and_explorer},
                                                             {Kind::Settings, {}},
                                                             {Kind::Repository, on_repository}};
  for (const auto& [kind, want] : cases) {
    add(kind, "t" + std::to_string(int(kind)));
    EXPECT_THAT(listed(all), UnorderedElementsAreArray(want)) << int(kind);
    // On these tabs a find command is either hidden or enabled; none is listed as disabled.
    for (const std::string& id : listed(all)) EXPECT_EQ(state_of(id), CommandState::Enabled) << id;
  }
}

// The request holds a state to reach at the next frame, not a count, so two toggles do not cancel
// each other: the closed bar opens once.
TEST_F(GroupCommands, TwoTogglesBeforeAFrameToggleTheFindBarOnce) {
  add(Kind::Compare);
  frame();
  ASSERT_FALSE(r().find_bar_open());
  ASSERT_TRUE(run("find.toggle").done());
  ASSERT_TRUE(run("find.toggle").done());
  frame();
  EXPECT_TRUE(r().find_bar_open());
  // With the bar open and the earlier request taken by a frame, one more toggle closes it.
  ASSERT_TRUE(run("find.toggle").done());
  frame();
  EXPECT_FALSE(r().find_bar_open()) << "an open bar closes";
}

TEST_F(GroupCommands, ALaterFindCommandReplacesAnEarlierOne) {
  add(Kind::Compare);
  for (std::string_view id : {"find.next", "find.replace"}) ASSERT_TRUE(run(id).done());
  // The root keeps one find request as a byte code, so the replace request overwrites the one left
  // by find.next.
  EXPECT_EQ(r().find_request, uint8_t(request_codes::FindRequest::Replace));
}

TEST_F(GroupCommands, FindToggleShowsTheTooltipOfFindOpen) {
  add(Kind::Compare);
  const CommandTooltip open = tooltip("find.open"), toggle = tooltip("find.toggle");
  EXPECT_EQ(toggle.text, open.text);
  EXPECT_EQ(toggle.key_hint, open.key_hint);
  EXPECT_EQ(open.text, "Find in files");
  EXPECT_EQ(open.key_hint, "Ctrl/Cmd + F");
}

// --- comparison ---

TEST_F(GroupCommands, OnAnExplorerTabRefreshAndFiltersActAndOnlyItsOwnRepositoryJumpIsListed) {
  // Starts from the group's whole table, so a command added later without a fitting when-test
  // shows up as an extra id here.
  const std::vector<std::string> all = ids_of(session_commands::commands());
  add(Kind::Explore);
  EXPECT_THAT(listed(all), UnorderedElementsAreArray({"session.refresh", "explorer.show_in_repository",
                                                      "session.filter.menu"}));
  ASSERT_TRUE(run("session.refresh").done());
  EXPECT_TRUE(r().refresh_requested);
  ASSERT_TRUE(run("session.filter.menu").done());
  EXPECT_TRUE(r().filter_menu_requested);
  for (std::string_view id : {"session.swap_sides", "session.profile.menu", "session.profile.save"})
    EXPECT_EQ(run(id).kind, DispatchOutcome::Hidden) << id;
  // Checks that the hidden outcomes above really stopped the actions: none of the three left its
  // flag.
  EXPECT_FALSE(r().swap_requested || r().profile_menu_requested || r().profile_save_requested);
  ASSERT_TRUE(run("explorer.show_in_repository").done());
  // The second field is false for a jump that does not ask for a new tab.
  EXPECT_EQ(r().session_jump_request, (SessionJump{SessionJumpKind::ShowInRepository, false}));
  // The text depends on the tab's kind: a comparison tab words the same command as a rescan.
  EXPECT_EQ(tooltip("session.refresh").text, "Refresh (re-list every open folder)");
}

TEST_F(GroupCommands, OnSettingsAndRepositoryTabsTheWholeComparisonGroupIsHidden) {
  const std::vector<std::string> all = ids_of(session_commands::commands());
  for (Kind kind : {Kind::Settings, Kind::Repository}) {
    add(kind);
    EXPECT_THAT(listed(all), ::testing::IsEmpty()) << int(kind);
  }
}

// Calls the actions directly, past the when-test, so each action has to check the tab itself. On a
// settings tab it must return success and leave its request unset.
TEST_F(GroupCommands, ActionsRunOnAnotherTabSucceedAndLeaveNothing) {
  add(Kind::Settings);
  for (std::string_view id : {"session.refresh", "session.filter.menu", "session.swap_sides", "session.profile.menu",
                              "session.profile.save", "session.profile.reset"}) {
    ActionContext c = context();
    EXPECT_TRUE(command(id).action(c)) << id;
  }
  EXPECT_FALSE(r().refresh_requested || r().filter_menu_requested || r().swap_requested ||
               r().profile_menu_requested || r().profile_save_requested || r().profile_reset_requested);
}

TEST_F(GroupCommands, OnACompareTabEveryComparisonCommandIsEnabledAndRefreshRescans) {
  add(Kind::Compare);
  const std::vector<std::string> all = ids_of(session_commands::commands());
  std::vector<std::string> want = all;
  // The one command of the group that belongs to explorer tabs; all the others are expected on a
  // comparison tab.
  std::erase(want, "explorer.show_in_repository");
  EXPECT_THAT(listed(all), UnorderedElementsAreArray(want));
  EXPECT_EQ(tooltip("session.refresh").text, "Refresh comparison (rescan folders)");
  ASSERT_TRUE(run("comparison.outrider_score_remaining").done());
  // Requests are stored as bytes, so the enum value is cast before it is compared.
  EXPECT_EQ(r().move_detection_request, uint8_t(request_codes::MoveCheck::ScoreRemaining));
  ASSERT_TRUE(run("session.swap_sides").done());
  EXPECT_TRUE(r().swap_requested);
}

TEST_F(GroupCommands, RefreshAnswersToF5AndCtrlR) {
  add(Kind::Compare);
  // Resolves the chord without running the command, so no refresh request is left between the two
  // keys.
  for (std::string_view keys : {"f5", "ctrl-r"})
    EXPECT_EQ(r().resolve_command_for_keystroke(*toolkit::Keystroke::parse(keys)), "session.refresh") << keys;
}

// Both commands write the same field. The kind stays Explore and the second run turns the new-tab
// part from false to true, so a frame would find one jump.
TEST_F(GroupCommands, ExploreThenExploreInANewTabLeaveOneJumpInANewTab) {
  add(Kind::Compare);
  ASSERT_TRUE(run("session.explore").done());
  EXPECT_EQ(r().session_jump_request, (SessionJump{SessionJumpKind::Explore, false}));
  ASSERT_TRUE(run("session.explore_in_new_tab").done());
  EXPECT_EQ(r().session_jump_request, (SessionJump{SessionJumpKind::Explore, true}));
}

// --- view modes ---

TEST_F(GroupCommands, ViewModeCommandsByTabKind) {
  const std::vector<std::string> all = view_mode_ids();
  // An explorer tab has details to show and rows to sort, so it lists these four commands and the
  // whole sort table, but none for matching, folding, layout or image differences.
  std::vector<std::string> on_explorer = {"item.details.toggle", "view.details.show_all", "view.details.hide_all",
                                          "view.details.toggle_all"};
  for (std::string& id : ids_of(view_mode_commands::sort_commands())) on_explorer.push_back(std::move(id));
  const std::pair<Kind, std::vector<std::string>> cases[] = {
      {Kind::Compare, all}, {Kind::Explore, on_explorer}, {Kind::Settings, {}}, {Kind::Repository, {}}};
  for (const auto& [kind, want] : cases) {
    add(kind, "t" + std::to_string(int(kind)));
    EXPECT_THAT(listed(all), UnorderedElementsAreArray(want)) << int(kind);
  }
}

TEST_F(GroupCommands, TheThreeImageDiffModesShareOneTooltip) {
  add(Kind::Compare);
  for (std::string_view id : {"view.image_diff.off", "view.image_diff.heat_map", "view.image_diff.onion_skin"}) {
    EXPECT_EQ(tooltip(id).text, "Set how image pairs show pixel differences") << id;
    // These three have no key to show, so the hint must be empty, not just different.
    EXPECT_FALSE(tooltip(id).key_hint) << id;
  }
  EXPECT_EQ(tooltip("view.image_diff.cycle").text, "Cycle how image pairs show pixel differences");
}

TEST_F(GroupCommands, EachViewModeCommandLeavesItsOwnRequest) {
  add(Kind::Compare);
  struct Case {
    std::string_view id;
    // Points at the root's field for the request, as several commands share a field and differ in
    // the code they write.
    uint8_t UiRoot::*field;
    uint8_t code;
  };
  using namespace request_codes;
  const Case cases[] = {
      {"view.difference.next", &UiRoot::difference_jump, uint8_t(DifferenceJump::Next)},
      {"view.difference.previous", &UiRoot::difference_jump, uint8_t(DifferenceJump::Previous)},
      {"view.details.hide_all", &UiRoot::item_details_request, uint8_t(ItemDetails::HideAll)},
      {"view.matching.less", &UiRoot::matching_content_request, uint8_t(MatchingContent::Less)},
      {"view.matching_items.differences_only", &UiRoot::matching_items_request,
       uint8_t(MatchingItems::DifferencesOnly)},
      {"view.unfold.all", &UiRoot::fold_request, uint8_t(Fold::UnfoldAll)},
      {"view.image_diff.heat_map", &UiRoot::image_diff_request, uint8_t(ImageDiff::HeatMap)},
      {"view.image_diff.onion_skin", &UiRoot::image_diff_request, uint8_t(ImageDiff::OnionSkin)},
      {"view.layout.list", &UiRoot::layout_request, uint8_t(LayoutChoice::List)},
  };
  // No frame runs between the rows. Where rows share a field, the later one must overwrite: after
  // "view.image_diff.heat_map" the onion skin code replaces the heat map's.
  for (const Case& c : cases) {
    ASSERT_TRUE(run(c.id).done()) << c.id;
    EXPECT_EQ(r().*c.field, c.code) << c.id;
  }
}

TEST_F(GroupCommands, ALaterSortCommandReplacesTheEarlierAndTheFrameAppliesIt) {
  const app::TabId tab = add(Kind::Compare);
  // Needed before the tab's view state is read: the check below expects the frame to have made an
  // entry for the tab in compare_tabs.
  frame();
  ASSERT_TRUE(r().compare_tabs.contains(tab));
  ASSERT_TRUE(run("view.sort.by_size").done());
  ASSERT_TRUE(run("view.sort.by_name").done());
  using request_codes::SortKind;
  // The pair holds what kind of sort change is asked for and its value: here a key change to Name,
  // with the earlier Size request gone.
  EXPECT_EQ(r().sort_request, (std::pair{uint8_t(SortKind::Key), uint8_t(view::sort::SortKey::Name)}));
  // A size key before it, so that only the later request can leave the name.
  r().compare_tabs.at(tab).stage.sort.key = view::sort::SortKey::Size;
  frame();
  EXPECT_EQ(r().compare_tabs.at(tab).stage.sort.key, view::sort::SortKey::Name);
  // The frame clears the request as it applies it, so the same sort is not applied again on later
  // frames.
  EXPECT_FALSE(r().sort_request);
  // Grouping is kept apart from the sort key, and its command travels through the same request.
  ASSERT_TRUE(run("view.sort.files_first").done());
  frame();
  EXPECT_EQ(r().compare_tabs.at(tab).stage.sort.grouping, view::sort::SortGrouping::FilesFirst);
}

// --- registration ---

RegistryResult find_with_a_duplicate(CommandRegistry& registry) {
  std::vector<CommandDescriptor> table = find_commands::commands();
  // Puts a second copy of entry 4 right after the first. That entry is "find.next", the id the
  // death message names, so a change in the find table's order changes the expected text too.
  table.insert(table.begin() + 5, table[4]);
  return request_commands::register_in_order(registry, std::move(table));
}

// Unlike GroupCommands it installs no shell in SetUp, because the installation itself is what must
// fail.
class TableCopies : public testing::ShellTest {};

TEST_F(TableCopies, ADuplicateInTheFindTableStopsTheShellWithTheFindSentence) {
  // In this style the child process runs the test binary anew up to the death statement instead of
  // going on from a bare fork, which suits a program that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The size must equal the number of built-in groups: a smaller array would be overrun by the
  // copy, and a larger one would hold entries with a null function.
  std::array<CommandGroup, 10> groups;
  std::ranges::copy(command_groups(), groups.begin());
  // Index 5 is the find group. Just the function is swapped, so the message still starts with the
  // find sentence.
  groups[5].register_group = find_with_a_duplicate;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // settings are loaded from it.
  std::ofstream(dir / "settings.json") << "{}";
  // The statement runs in the child process, so the parent's application stays unset. The expected
  // text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(
      {
        application.emplace(platform);
        (void)AppShell::install(*application,
                                app::settings_store::SettingsStore::load_with_path(dir / "settings.json"), groups);
      },
      "invariant: find commands should register: DuplicateCommandId\\(\"find.next\"\\)");
}

}  // namespace
}  // namespace quibra::ui
