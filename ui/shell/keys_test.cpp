// Who gets the keys: the keyboard owner over stand-in states, the keystroke
// observer's chain driven with real keystrokes of the test platform, the
// window observers and the frame's focus upkeep.
#include <gmock/gmock.h>

#include "toolkit/theme/theme_registry.h"
#include "ui/commands/commands_testing.h"
#include "ui/shell/bundled_themes.h"
#include "ui/shell/keyboard_owner.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives one window in two ways: press() sends a keystroke through the platform and its observers,
// while route() calls route_keystroke directly and shows its answer. start() has to run first,
// because r() and w() dereference root.
class Keys : public ShellTest {
 protected:
  void start(const std::string& settings_json = "{}") {
    install(settings_json);
    root = open();
    platform.run_until_idle();
    // The window's first tab, with a compare state that no session feeds,
    // so that no frame comes unasked.
    tab = r().state.tabs().active_tab().id;
    // Indexing is enough to create the state. Without an entry find_bar_open() would find neither
    // a compare nor an explorer state for the tab and answer false.
    r().compare_tabs[tab];
    // Collects the names of the calls the window reports, which is how the dialog tests see which
    // answer a key gave.
    r().seam_trace = [this](std::string call) { traced.push_back(std::move(call)); };
  }
  UiRoot& r() { return root->get(); }
  toolkit::Window& w() { return r().window(); }
  // A compare tab on two new folders, with its state.
  app::TabId compare_tab(const std::string& left, const std::string& right) {
    RouteOutcome o = r().dispatch_incoming_uri(compare(left, right));
    auto* here = std::get_if<RouteHere>(&o);
    EXPECT_TRUE(here);
    r().compare_tabs[here->tab];
    return here->tab;
  }
  // Follows the tab member, not the active tab. Because it indexes the map, calling it after the
  // state was erased creates a new one, and that would hide an explorer state of the same tab from
  // find_bar_open().
  CompareTabState& compare_state() { return r().compare_tabs[tab]; }
  void frame() {
    // refresh() asks for the frame and the idle run draws it; state set by a test reaches the
    // frame's upkeep only after both.
    r().refresh();
    platform.run_until_idle();
  }
  // Presses a key for real; true when it drew a frame.
  bool press(std::string_view key) {
    // The answer comes from the frame counter, so it tells whether the window was redrawn and not
    // whether the key was taken: a key that the editor takes can still give false.
    int before = w().frames_drawn();
    platform_window(r()).simulate_keystroke(key);
    platform.run_until_idle();
    return w().frames_drawn() > before;
  }
  KeystrokeRoute route(std::string_view key, std::vector<std::string> contexts = {}) {
    // The event skips the platform, so contexts can claim an open popup or dialog that was not
    // drawn. The key text must parse, since the result is dereferenced unchecked.
    toolkit::KeystrokeEvent e;
    e.keystroke = *toolkit::Keystroke::parse(key);
    e.context_stack = std::move(contexts);
    return r().route_keystroke(e);
  }
  // Binds `command` to `key` and records what the dispatcher runs.
  void bind(const std::string& command, const std::string& key) {
    // Adds to the key's existing bindings instead of replacing them, so a test may call this
    // several times.
    commands.add({.id = command});
    (*r().key_bindings)[command].push_back(testing::binding_of(key));
    // The dispatcher is taken anew so that it knows the command just added. The history hook sits
    // on the dispatcher, so it has to be set again after each replacement.
    r().dispatcher = commands.dispatcher();
    r().dispatcher->set_history_hook([this](std::string_view id, ActionTriggerSource) { ran.emplace_back(id); });
  }
  // Records which handlers were offered each key; `taker` takes them.
  void offer_to(std::string taker) {
    r().keystroke_stand_in = [this, taker](std::string_view handler, const toolkit::Keystroke&) {
      offered.emplace_back(handler);
      return handler == taker;
    };
  }
  // Optional because the window exists only after start(), and because a test that runs several
  // passes must let it go before tearing the fixture down.
  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
  // Three separate logs: commands the dispatcher ran, calls the window reported, and handlers that
  // were offered a key. The helpers only append, so a test that compares a second time clears them
  // or counts the earlier entries in.
  std::vector<std::string> ran, traced, offered;
  testing::TestCommands commands;
};

// Each case starts from the same cleared window, sets up its state and compares the whole record:
// the owner and, for the two find bars, whether one of their own fields has the focus.
TEST_F(Keys, TheOwnerByPrecedence) {
  start();
  using Set = std::function<void(UiRoot&, toolkit::Window&, CompareTabState&)>;
  auto repository = [](UiRoot& r) -> RepositoryTabState& {
    RepositoryTabState& repo = r.repository_tabs[r.state.tabs().active_tab().id];
    // Both inputs are optionals, so they must exist before a case can focus one. A second call
    // would replace them, and a focus set on the old input would not count for the new.
    repo.find_input.emplace();
    repo.filter_input.emplace();
    return repo;
  };
  // Every focus-based owner set up, and then the focus taken away.
  auto all_focus_owners = [&](UiRoot& r, toolkit::Window& w) {
    r.panels.theme_picker = true;
    r.theme_picker_focus.focus(w);
    r.workbench.open = true;
    r.workbench.view = PanelView::Terminal;
    r.location_edit = LocationEdit{0};
    repository(r);
  };
  struct Case {
    const char* name;
    Set set;
    KeyboardOwnerRecord want;
  } cases[] = {
      {"nothing", [](UiRoot&, toolkit::Window&, CompareTabState&) {}, {KeyboardOwner::View}},
      {"filters over a dialog",
       [](UiRoot& r, toolkit::Window&, CompareTabState&) {
         // The about flag alone would make the window modal; the owner is still the panel because
         // its flag is tested first.
         r.panels.filters = true;
         r.dialogs.about = true;
       },
       {KeyboardOwner::Filters}},
      {"a dialog over the find bar",
       [](UiRoot& r, toolkit::Window&, CompareTabState& c) {
         r.dialogs.terminal_rename = true;
         c.find_bar_open = true;
       },
       {KeyboardOwner::Dialog}},
      {"a tab's close question", [this](UiRoot& r, toolkit::Window&, CompareTabState&) { r.close_tab_request = tab; },
       {KeyboardOwner::Dialog}},
      {"theme picker with the focus",
       [](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         r.panels.theme_picker = true;
         r.theme_picker_focus.focus(w);
       },
       {KeyboardOwner::ThemePicker}},
      {"theme picker without the focus",
       [](UiRoot& r, toolkit::Window&, CompareTabState&) { r.panels.theme_picker = true; }, {KeyboardOwner::View}},
      {"terminal",
       [](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         r.workbench.open = true;
         r.workbench.view = PanelView::Terminal;
         r.terminal_ui.focus.focus(w);
       },
       {KeyboardOwner::Terminal}},
      {"panel on its log",
       [](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         // The terminal's handle has the focus, but the panel shows its log, so the terminal test
         // fails and nothing after it applies.
         r.workbench.open = true;
         r.workbench.view = PanelView::Log;
         r.terminal_ui.focus.focus(w);
       },
       {KeyboardOwner::View}},
      {"find bar, focus in the view",
       [](UiRoot&, toolkit::Window&, CompareTabState& c) { c.find_bar_open = true; },
       {KeyboardOwner::FindBar, false}},
      {"find bar, focus in find",
       [](UiRoot& r, toolkit::Window& w, CompareTabState& c) {
         c.find_bar_open = true;
         r.find_input.focus(w);
       },
       {KeyboardOwner::FindBar, true}},
      {"find bar, focus in replace",
       [](UiRoot& r, toolkit::Window& w, CompareTabState& c) {
         c.find_bar_open = true;
         r.replace_input.focus(w);
       },
       {KeyboardOwner::FindBar, true}},
      {"find bar over the terminal's panel without its focus",
       [](UiRoot& r, toolkit::Window&, CompareTabState& c) {
         // The terminal's test needs its focus as well as its panel, so the open panel is passed
         // over and the find bar is reached.
         c.find_bar_open = true;
         r.workbench.open = true;
         r.workbench.view = PanelView::Terminal;
       },
       {KeyboardOwner::FindBar, false}},
      {"repository find, focus in its input",
       [&](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         RepositoryTabState& repo = repository(r);
         repo.find_open = true;
         repo.find_input->focus(w);
       },
       {KeyboardOwner::RepositoryFind, true}},
      {"repository find, focus in the filter",
       [&](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         // The open find is tested before the filter's focus. The focus in the filter therefore
         // changes only the flag, not the owner.
         RepositoryTabState& repo = repository(r);
         repo.find_open = true;
         repo.filter_input->focus(w);
       },
       {KeyboardOwner::RepositoryFind, false}},
      {"repository filter",
       [&](UiRoot& r, toolkit::Window& w, CompareTabState&) { repository(r).filter_input->focus(w); },
       {KeyboardOwner::RepositoryFilter}},
      {"location edit with its input focused",
       [](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         r.location_edit = LocationEdit{1};
         r.location_inputs[1].focus(w);
       },
       {KeyboardOwner::LocationBar}},
      {"location edit whose input lost the focus",
       [](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         // The edit is on side 1 while side 0's input has the focus. Only the input of the edited
         // side counts, so the location bar does not own the keys.
         r.location_edit = LocationEdit{1};
         r.location_inputs[0].focus(w);
       },
       {KeyboardOwner::View}},
      {"no focus: none of the focus-based owners",
       [&](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         // The picker, the terminal's panel, the location edit and the repository inputs all stay
         // set up. After the blur each of their focus tests fails, and the owner falls through to
         // the view.
         all_focus_owners(r, w);
         w.blur();
       },
       {KeyboardOwner::View}},
      {"no focus: the find bar's flag is false",
       [&](UiRoot& r, toolkit::Window& w, CompareTabState& c) {
         all_focus_owners(r, w);
         c.find_bar_open = true;
         w.blur();
       },
       {KeyboardOwner::FindBar, false}},
      {"no focus: the repository find's flag is false",
       [&](UiRoot& r, toolkit::Window& w, CompareTabState&) {
         all_focus_owners(r, w);
         r.repository_tabs[r.state.tabs().active_tab().id].find_open = true;
         w.blur();
       },
       {KeyboardOwner::RepositoryFind, false}},
  };
  for (const Case& c : cases) {
    // One window serves all cases, so whatever a case may set is undone first. The workbench's
    // view may keep its old value, since it is not looked at while the panel is closed.
    r().panels = {};
    r().dialogs = {};
    r().workbench.open = false;
    r().location_edit.reset();
    r().close_tab_request.reset();
    r().repository_tabs.clear();
    compare_state().find_bar_open = false;
    w().blur();
    c.set(r(), w(), compare_state());
    EXPECT_EQ(r().keyboard_owner(), c.want) << c.name;
  }
  // The editor takes typing with the find bar open and the focus in the view.
  EXPECT_TRUE((KeyboardOwnerRecord{KeyboardOwner::FindBar, false}).editor_takes_keys());
  EXPECT_FALSE((KeyboardOwnerRecord{KeyboardOwner::FindBar, true}).editor_takes_keys());
  EXPECT_FALSE((KeyboardOwnerRecord{KeyboardOwner::Terminal}).editor_takes_keys());
}

// The bar's state is kept per tab, so opening another tab changes the answer without closing
// anything.
TEST_F(Keys, TheFindBarBelongsToTheActiveTab) {
  start();
  compare_state().find_bar_open = true;
  app::TabId other = compare_tab("c", "d");
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::View) << "the other tab's find bar is closed";
  // find_bar_open() asks the compare state first and returns its flag, so that entry has to go
  // before the explorer state of the same tab is read.
  r().compare_tabs.erase(other);
  r().explorer_tabs[other].find_bar_open = true;
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::FindBar) << "an explorer tab's find bar";
  // Closing acts on the active tab. The first tab's bar, which compare_state() still refers to,
  // stays open.
  r().find_close();
  EXPECT_FALSE(r().explorer_tabs[other].find_bar_open);
  EXPECT_TRUE(compare_state().find_bar_open);
}

TEST_F(Keys, EveryDialogAloneMakesTheWindowModal) {
  start();
  // Pointers to members let the loop raise one flag at a time, so a flag left out of
  // modal_dialog_open() fails here by itself. A new dialog that takes the whole window belongs in
  // this list too.
  bool OpenDialogs::*each[] = {
      &OpenDialogs::command_palette,   &OpenDialogs::replace_all_question,  &OpenDialogs::replace_job,
      &OpenDialogs::transfer_confirmation, &OpenDialogs::inline_rename,  &OpenDialogs::name_dialog,
      &OpenDialogs::unsaved_edits_question, &OpenDialogs::unsaved_drag_question, &OpenDialogs::profile_save_as,
      &OpenDialogs::repository_name_dialog, &OpenDialogs::terminal_rename, &OpenDialogs::repository_cleanup,
      &OpenDialogs::fetch_log,         &OpenDialogs::feedback,              &OpenDialogs::about,
      &OpenDialogs::open_source_notices,
  };
  EXPECT_FALSE(r().modal_dialog_open());
  for (auto member : each) {
    r().dialogs = {};
    r().dialogs.*member = true;
    EXPECT_TRUE(r().modal_dialog_open());
  }
  r().dialogs = {};
  // The close questions are read from the requests that wait for them.
  std::function<void(UiRoot&)> questions[] = {
      [this](UiRoot& r) { r.close_tab_request = tab; },
      [this](UiRoot& r) { r.pending_retarget.emplace(tab, compare("e", "f")); },
      [this](UiRoot& r) { r.bulk_close = std::vector<app::TabId>{tab}; },
  };
  // The requests are reset after each question, so that the next one cannot pass because of the
  // one before it.
  for (auto& ask : questions) {
    ask(r());
    EXPECT_TRUE(r().modal_dialog_open());
    r().close_tab_request.reset();
    r().pending_retarget.reset();
    r().bulk_close.reset();
  }
  EXPECT_FALSE(r().modal_dialog_open());
  // The clean-up counts as modal only until its run starts: the first flag alone gives true, both
  // together give false.
  r().dialogs.repository_cleanup = true;
  r().dialogs.repository_cleanup_started = true;
  EXPECT_FALSE(r().modal_dialog_open()) << "its run has started";
  r().dialogs = {};
  r().dialogs.cli_tool_dialog = true;  // takes the focus but not the keys
  r().dialogs.file_manager_dialog = true;
  EXPECT_FALSE(r().modal_dialog_open());
}

// Three are open at once and each Escape closes one, in a fixed order: the matching menu, the text
// menu, the transfers popover. The fourth press finds nothing left.
TEST_F(Keys, EscapeClosesOnlyTheFirstOpenMenu) {
  start();
  r().toggle_matching_menu(true);
  r().toggle_text_menu();
  r().panels.transfers_popover = true;
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().matching_menu);
  EXPECT_TRUE(r().text_menu);
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().text_menu);
  EXPECT_TRUE(r().panels.transfers_popover);
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().panels.transfers_popover);
  EXPECT_FALSE(press("escape"));  // nothing open, nothing bound: no frame
  // Only a plain Escape closes menus.
  r().toggle_matching_menu(true);
  // The answer is Stop although no menu closed, so the menu's own flag has to be checked as well.
  EXPECT_EQ(route("ctrl-escape"), KeystrokeRoute::Stop);
  EXPECT_TRUE(r().matching_menu);
}

TEST_F(Keys, TheShortcutEditorAndTypedTextComeBeforeEverything) {
  start();
  // A space, which type-to-find leaves to the view as a first key.
  bind("palette.open", "space");
  r().toggle_matching_menu(true);
  // The shortcut editor records the key: nothing else sees it.
  offer_to("shortcut");
  r().queued_menu_command = QueuedMenuCommand{"x"};
  // With a menu open, Escape would normally close it. Here the shortcut editor gets the key before
  // the menus do, yet a queued menu command is still dropped.
  EXPECT_EQ(route("escape"), KeystrokeRoute::Stop);
  EXPECT_TRUE(r().matching_menu);
  EXPECT_FALSE(r().queued_menu_command);
  // A key whose character the text input already typed runs no binding.
  r().keystroke_stand_in = nullptr;
  r().queued_menu_command = QueuedMenuCommand{"x"};
  *r().typed_text = true;
  // Built by hand because route() has no way to set open_to_bindings, the field this part is
  // about.
  toolkit::KeystrokeEvent e;
  e.keystroke = *toolkit::Keystroke::parse("space");
  e.open_to_bindings = false;
  EXPECT_EQ(r().route_keystroke(e), KeystrokeRoute::Stop);
  EXPECT_FALSE(r().queued_menu_command);
  EXPECT_THAT(ran, IsEmpty());
  // Open to bindings, the same key runs its command.
  e.open_to_bindings = true;
  EXPECT_EQ(r().route_keystroke(e), KeystrokeRoute::Done);
  EXPECT_THAT(ran, ElementsAre("palette.open"));
}

// The panel stops plain keys even when they are bound, lets Control keys through to their
// bindings, and closes on a plain Escape outside its popups.
TEST_F(Keys, TheFiltersPanelKeepsItsKeys) {
  start();
  bind("palette.open", "p");
  bind("panel.other", "ctrl-p");
  r().panels.filters = true;
  // The context stack names a popup, so this Escape is the popup's business; closing the panel
  // here would take both away with one key.
  EXPECT_EQ(route("escape", {"Root", "PopupMenu"}), KeystrokeRoute::Stop);
  EXPECT_TRUE(r().panels.filters) << "a popup menu of the panel is open";
  EXPECT_EQ(route("shift-escape"), KeystrokeRoute::Stop);
  EXPECT_TRUE(r().panels.filters);
  EXPECT_EQ(route("p"), KeystrokeRoute::Stop);
  EXPECT_THAT(ran, IsEmpty());
  EXPECT_EQ(route("ctrl-p"), KeystrokeRoute::Done) << "Control keys go on to their bindings";
  EXPECT_THAT(ran, ElementsAre("panel.other"));
  EXPECT_EQ(route("escape"), KeystrokeRoute::Done);
  EXPECT_FALSE(r().panels.filters);
}

// Stop and Done tell the two outcomes apart below: the field's Escape ends with Stop, while a key
// that carries on to its command ends with Done.
TEST_F(Keys, ALocationFieldRunsNoCommandBoundToEnter) {
  start();
  bind("go", "enter");
  // The side in the edit and the focused input must agree, both 0 here; otherwise the view would
  // own the keys and Enter would run its command.
  r().location_edit = LocationEdit{0};
  r().location_inputs[0].focus(w());
  press("enter");
  EXPECT_THAT(ran, IsEmpty());
  // Escape leaves the edit.
  EXPECT_EQ(route("escape"), KeystrokeRoute::Stop);
  EXPECT_FALSE(r().location_edit);
  // In the view, with nothing else open, the same key runs it.
  w().blur();
  // The edit is gone and the focus is cleared, so the owner is the view again and the binding that
  // the field held back now runs.
  EXPECT_TRUE(press("enter"));
  EXPECT_THAT(ran, ElementsAre("go"));
}

TEST_F(Keys, TheViewOffersKeysToItsHandlersInOrder) {
  start();
  bind("go", "ctrl-g");
  offer_to("");
  EXPECT_EQ(route("ctrl-g"), KeystrokeRoute::Done);
  // The order is part of the contract: an earlier handler hides a key from all later ones, and the
  // binding runs only after the last of the seven has refused it.
  EXPECT_THAT(offered,
              ElementsAre("shortcut", "editor", "type_find", "selection", "explorer", "repository", "file_undo"));
  EXPECT_THAT(ran, ElementsAre("go"));
  // The first that takes it ends the chain, and its binding does not run.
  offered.clear();
  offer_to("selection");
  EXPECT_EQ(route("ctrl-g"), KeystrokeRoute::Stop);
  EXPECT_THAT(offered, ElementsAre("shortcut", "editor", "type_find", "selection"));
  // Still the single entry from the first pass; a second "go" would mean that the binding ran
  // although a handler had taken the key.
  EXPECT_THAT(ran, ElementsAre("go"));
  // A plain key inside a popup or a dialog goes to no handler.
  for (const char* context : {"PopupMenu", "Dialog"}) {
    offered.clear();
    // The shortcut editor is asked before the context stack is looked at, so it is the one name in
    // the list.
    EXPECT_EQ(route("a", {"Root", context}), KeystrokeRoute::Stop) << context;
    EXPECT_THAT(offered, ElementsAre("shortcut")) << context;
  }
}

TEST_F(Keys, AKeyTakenByTheViewRunsNoBindingAndLeavesTheInWindowRowToRun) {
  start();
  bind("copy.everything", "platform-c");
  offer_to("editor");
  r().queued_menu_command = QueuedMenuCommand{"something"};
  // No frame is drawn although the editor took the key. The command queued beforehand is dropped,
  // so the key cannot set off an unrelated menu row.
  EXPECT_FALSE(press("platform-c"));
  EXPECT_THAT(ran, IsEmpty());
  EXPECT_FALSE(r().queued_menu_command);
  // No window-system menu echoes the key here: nothing is remembered, and
  // the in-window Copy row that follows copies, once.
  EXPECT_FALSE(r().skip_once_menu_command);
  r().window().set_text_selection(1, "picked");
  // Stands for the in-window Copy row. It is dispatched by hand, and the idle run that follows
  // lets the window carry it out.
  w().dispatch_action("menu::MenuCommand", std::string("menu.editor.copy"));
  platform.run_until_idle();
  // An assertion that ends the test, because the next line dereferences the clipboard's value.
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text, "picked");
  EXPECT_FALSE(r().queued_menu_command) << "the row ran once";
}

TEST_F(Keys, WithMenusOfTheWindowSystemATakenKeyDropsTheirEchoOnce) {
  start();
  // The mark that drops an echo is set only when the window system shows the menus, so this must
  // be on before the key is pressed.
  platform.set_shows_app_menus(true);
  bind("copy.everything", "platform-c");
  offer_to("editor");
  EXPECT_FALSE(press("platform-c"));
  // The taken key is remembered as the id of the menu row it stands for: platform-c as
  // "menu.editor.copy".
  EXPECT_EQ(r().skip_once_menu_command, "menu.editor.copy");
  // The menu's own copy that follows is dropped once.
  w().dispatch_action("menu::MenuCommand", std::string("menu.editor.copy"));
  // The first copy uses up the mark and the second one is queued. There is no idle run in between,
  // since a frame would carry out the queued command before it could be compared.
  EXPECT_FALSE(r().queued_menu_command);
  w().dispatch_action("menu::MenuCommand", std::string("menu.editor.copy"));
  EXPECT_EQ(r().queued_menu_command, (QueuedMenuCommand{"menu.editor.copy", 0}));
  // A taken key that stands for no editing row leaves no mark; Ctrl is not
  // the key those menus answer to.
  for (const char* key : {"ctrl-g", "ctrl-c"}) {
    // The mark is set beforehand so that the check proves routing clears it; starting without one
    // would pass even if routing left old marks alone.
    r().skip_once_menu_command = "menu.editor.undo";
    route(key);
    EXPECT_FALSE(r().skip_once_menu_command) << key;
  }
}

TEST_F(Keys, AKeyForTheQueuedMenuCommandLeavesItToTheFrame) {
  start();
  bind("tab.close", "ctrl-w");
  r().queued_menu_command = QueuedMenuCommand{"tab.close", 0};
  EXPECT_EQ(route("ctrl-w"), KeystrokeRoute::Stop);
  // The queued command is the one the key is bound to, so the key does not run it a second time.
  // Its number goes from 0 to 1 and the command stays queued for the frame.
  EXPECT_EQ(r().queued_menu_command, (QueuedMenuCommand{"tab.close", 1}));
  EXPECT_THAT(ran, IsEmpty());
  // Another queued command does not hold this key back.
  r().queued_menu_command = QueuedMenuCommand{"tab.new", 0};
  // The queue holds "tab.new", the key means "tab.close": the key runs its own command and the
  // queued one keeps its 0.
  EXPECT_EQ(route("ctrl-w"), KeystrokeRoute::Done);
  EXPECT_EQ(r().queued_menu_command, (QueuedMenuCommand{"tab.new", 0}));
  EXPECT_THAT(ran, ElementsAre("tab.close"));
}

// Two groups of dialogs: the four in the list stop a bound Control key outright, while the
// terminal's rename stops Tab but lets ctrl-k through to its command.
TEST_F(Keys, QuestionsAndRunningJobsTakeBoundKeys) {
  start();
  bind("palette.open", "ctrl-k");
  bool OpenDialogs::*each[] = {&OpenDialogs::unsaved_edits_question, &OpenDialogs::unsaved_drag_question,
                               &OpenDialogs::repository_cleanup, &OpenDialogs::replace_job};
  for (auto member : each) {
    r().dialogs = {};
    r().dialogs.*member = true;
    EXPECT_EQ(route("ctrl-k"), KeystrokeRoute::Stop);
    // Being stopped is not enough: the key must not have answered or closed the dialog either.
    EXPECT_TRUE(r().dialogs.*member);
  }
  EXPECT_THAT(ran, IsEmpty());
  // A dialog that lets other keys on still keeps Tab and Enter from them.
  bind("confirm", "tab");
  r().dialogs = {};
  r().dialogs.terminal_rename = true;
  EXPECT_EQ(route("tab"), KeystrokeRoute::Stop);
  EXPECT_THAT(ran, IsEmpty());
  EXPECT_EQ(route("ctrl-k"), KeystrokeRoute::Done);
  EXPECT_THAT(ran, ElementsAre("palette.open"));
}

TEST_F(Keys, TheDialogChainTakesTheFirstCaseThatApplies) {
  start();
  // With the job and the unsaved question both open, Escape gives one call, "replace job stop",
  // and Stop as its answer. The question is not asked, which shows that the job comes first in the
  // chain.
  struct Case {
    const char* name;
    std::vector<bool OpenDialogs::*> open;
    const char* key;
    KeystrokeRoute want;
    std::vector<std::string> calls;  // the dialog answers it called
    // Checked through open.front(), so the order in which a case lists its dialogs decides which
    // flag is examined. It has no influence on the precedence, since all flags are set before the
    // key is routed.
    bool still_open;                 // the first dialog listed
  } cases[] = {
      {"job: Escape stops it", {&OpenDialogs::replace_job}, "escape", KeystrokeRoute::Stop, {"replace job stop"}, false},
      {"job: with Shift too", {&OpenDialogs::replace_job}, "shift-escape", KeystrokeRoute::Stop, {"replace job stop"},
       false},
      {"job: other keys", {&OpenDialogs::replace_job}, "a", KeystrokeRoute::Stop, {}, true},
      {"job before a question", {&OpenDialogs::replace_job, &OpenDialogs::unsaved_edits_question}, "escape",
       KeystrokeRoute::Stop, {"replace job stop"}, false},
      {"replace all: Enter", {&OpenDialogs::replace_all_question}, "enter", KeystrokeRoute::Stop,
       {"replace all confirmed"}, false},
      {"replace all: Escape", {&OpenDialogs::replace_all_question}, "escape", KeystrokeRoute::Done, {}, false},
      {"inline rename: Escape", {&OpenDialogs::inline_rename}, "shift-escape", KeystrokeRoute::Stop,
       {"cancel inline rename"}, false},
      {"inline rename: Enter goes on", {&OpenDialogs::inline_rename}, "enter", KeystrokeRoute::Stop, {}, true},
      {"transfer: Escape", {&OpenDialogs::transfer_confirmation}, "escape", KeystrokeRoute::Stop, {"transfer cancel"},
       false},
      {"transfer: Enter", {&OpenDialogs::transfer_confirmation}, "enter", KeystrokeRoute::Done, {"transfer confirm"},
       false},
      {"transfer: Shift makes another key", {&OpenDialogs::transfer_confirmation}, "shift-escape",
       KeystrokeRoute::Stop, {}, true},
      {"unsaved: Escape", {&OpenDialogs::unsaved_edits_question}, "escape", KeystrokeRoute::Done, {}, false},
      {"unsaved: Enter", {&OpenDialogs::unsaved_edits_question}, "enter", KeystrokeRoute::Done, {"confirm discard"},
       false},
      {"unsaved: Shift-Enter", {&OpenDialogs::unsaved_edits_question}, "shift-enter", KeystrokeRoute::Stop, {}, true},
      {"unsaved before a later dialog", {&OpenDialogs::unsaved_edits_question, &OpenDialogs::terminal_rename},
       "tab", KeystrokeRoute::Stop, {}, true},
      {"drag: Enter", {&OpenDialogs::unsaved_drag_question}, "enter", KeystrokeRoute::Done, {"unsaved drag save"},
       false},
      {"name: Enter", {&OpenDialogs::name_dialog}, "enter", KeystrokeRoute::Done, {"submit name"}, false},
      {"profile: Escape", {&OpenDialogs::profile_save_as}, "escape", KeystrokeRoute::Done, {}, false},
      {"profile: Enter", {&OpenDialogs::profile_save_as}, "enter", KeystrokeRoute::Done, {"submit profile save as"},
       false},
      {"clean-up: Escape", {&OpenDialogs::repository_cleanup}, "escape", KeystrokeRoute::Done,
       {"repository cleanup cancel"}, false},
      {"clean-up: Enter stops", {&OpenDialogs::repository_cleanup}, "enter", KeystrokeRoute::Stop, {}, true},
      {"clean-up set aside", {&OpenDialogs::repository_cleanup, &OpenDialogs::repository_cleanup_set_aside},
       "escape", KeystrokeRoute::Stop, {}, true},
      {"repository name: Escape", {&OpenDialogs::repository_name_dialog}, "escape", KeystrokeRoute::Stop,
       {"repository name cancel"}, false},
      {"repository name: Enter", {&OpenDialogs::repository_name_dialog}, "enter", KeystrokeRoute::Done,
       {"repository name submit"}, false},
      {"terminal rename: Escape", {&OpenDialogs::terminal_rename}, "escape", KeystrokeRoute::Stop,
       {"terminal rename cancel"}, false},
      {"terminal rename: Enter", {&OpenDialogs::terminal_rename}, "enter", KeystrokeRoute::Done,
       {"terminal rename submit"}, false},
      {"palette: nothing of the chain", {&OpenDialogs::command_palette}, "enter", KeystrokeRoute::Stop, {}, true},
  };
  for (const Case& c : cases) {
    r().dialogs = {};
    // Calls of the previous case would otherwise be counted in this one, as the trace only grows.
    traced.clear();
    for (auto member : c.open) r().dialogs.*member = true;
    EXPECT_EQ(route(c.key), c.want) << c.name;
    // The whole list is compared, so a key that also reached a second dialog would fail here even
    // if the first one answered correctly.
    EXPECT_EQ(traced, c.calls) << c.name;
    EXPECT_EQ(r().dialogs.*c.open.front(), c.still_open) << c.name;
  }
}

TEST_F(Keys, TheThemePickerMovesByTheColumnsThatFit) {
  start();
  // Twelve light themes, listed by name.
  auto themes = std::make_shared<toolkit::ThemeRegistry>();
  // Names run from T10 to T21. Starting at 10 keeps them all at two digits, so the order by name
  // is also the order by index, and index 8 is T18.
  for (int i = 0; i < 12; ++i) {
    auto t = std::make_shared<toolkit::ThemeConfig>();
    t->name = "T" + std::to_string(10 + i);
    themes->insert(t);
  }
  application->app().set_global(ThemeRegistryGlobal{themes});
  struct Case {
    // The step of Down is the number of columns at that width. 547 and 548 lie on either side of
    // the change from one column to two, and 900 shows that more room adds no third.
    float width;
    size_t down;
  } cases[] = {{548, 2}, {547, 1}, {900, 2}, {400, 1}};
  for (const Case& c : cases) {
    platform_window(r()).simulate_resize({c.width, 600}, 1);
    platform.run_until_idle();
    r().panels.theme_picker = true;
    r().theme_picker_focus.focus(w());
    // Entry 8 of 0 to 11 leaves room for the longest step: Down gives 9 or 10, so the end of the
    // list plays no part.
    r().theme_picker_selection = 8;
    EXPECT_EQ(route("down"), KeystrokeRoute::Done);
    EXPECT_EQ(r().theme_picker_selection, 8 + c.down) << c.width;
    EXPECT_EQ(route("up"), KeystrokeRoute::Done);
    EXPECT_EQ(route("left"), KeystrokeRoute::Done);
    // Up has taken the selection back to 8 and Left moves it one further to 7, whatever the number
    // of columns.
    EXPECT_EQ(r().theme_picker_selection, 7u) << c.width;
    EXPECT_EQ(route("right"), KeystrokeRoute::Done);
    EXPECT_EQ(r().theme_picker_selection, 8u) << c.width;
  }
  // Inside one of its popup menus the keys are the menu's.
  EXPECT_EQ(route("down", {"Root", "PopupMenu"}), KeystrokeRoute::Stop);
  EXPECT_EQ(r().theme_picker_selection, 8u);
  // Enter keeps the entry and the picker; Escape closes it.
  EXPECT_EQ(route("enter"), KeystrokeRoute::Stop);
  EXPECT_TRUE(r().panels.theme_picker);
  // Enter stores the name of the selected entry, not its index.
  EXPECT_EQ(r().settings.snapshot().theme.selected, "T18");
  EXPECT_EQ(route("escape"), KeystrokeRoute::Stop);
  EXPECT_FALSE(r().panels.theme_picker);
  // Closing drops the selection as well, so a later opening does not start from this one.
  EXPECT_FALSE(r().theme_picker_selection);
}

TEST_F(Keys, TheFindBarTakesEnterInItsFields) {
  start();
  bind("go", "enter");
  compare_state().find_bar_open = true;
  // The focus in the field is what makes Enter the bar's own key. With the bar open but the focus
  // elsewhere, Enter may reach its binding.
  r().find_input.focus(w());
  // Enter and Shift+Enter step through the hits (none here: this state has
  // no session), never reaching the binding.
  EXPECT_TRUE(press("enter"));
  EXPECT_TRUE(press("shift-enter"));
  EXPECT_THAT(ran, IsEmpty());
  // Enter in the replace field replaces (nothing here, without a session),
  // never reaching the binding either.
  r().replace_input.focus(w());
  EXPECT_TRUE(press("enter"));
  EXPECT_THAT(ran, IsEmpty());
  // A Tab in a field stays there.
  bind("next.pane", "tab");
  // Tab has a binding here on purpose: without one, Stop would not show that the field kept the
  // key from a command.
  EXPECT_EQ(route("tab"), KeystrokeRoute::Stop);
  EXPECT_THAT(ran, IsEmpty());
  press("escape");
  EXPECT_FALSE(compare_state().find_bar_open);
}

TEST_F(Keys, WithTheFindBarOpenTheEditorStillTakesTyping) {
  start();
  bind("go", "enter");
  compare_state().find_bar_open = true;
  // Without the focus in one of its fields the bar still owns the keys, but its record's flag is
  // false, and that lets the editor be asked.
  w().blur();
  offer_to("");
  EXPECT_EQ(route("a"), KeystrokeRoute::Stop);
  // A shorter chain than the view's seven: type-to-find, the explorer, the repository and file
  // undo are not asked while the bar is open.
  EXPECT_THAT(offered, ElementsAre("shortcut", "editor", "selection"));
  offer_to("editor");
  platform.set_shows_app_menus(true);
  EXPECT_EQ(route("platform-x"), KeystrokeRoute::Stop);
  // The echo rule holds on this path too: a cut taken by the editor marks the menu row that would
  // repeat it.
  EXPECT_EQ(r().skip_once_menu_command, "menu.editor.cut");
  // With the focus in the view, Enter may run its command.
  offer_to("");
  EXPECT_EQ(route("enter"), KeystrokeRoute::Done);
  EXPECT_THAT(ran, ElementsAre("go"));
}

TEST_F(Keys, TabInTheExplorersFindFieldHandsTheFocusOn) {
  start();
  // The compare state would be asked first and its closed bar would hide the explorer's, so it has
  // to go.
  r().compare_tabs.erase(tab);
  ExplorerTabState& explorer = r().explorer_tabs[tab];
  explorer.find_bar_open = true;
  // Set by hand, as no explorer view is drawn here to report that its field has the focus.
  explorer.find_field_focused = true;
  // Shift+Tab is the terminal's switch, never a hand-over.
  route("shift-tab");
  EXPECT_FALSE(explorer.focus_handover);
  EXPECT_EQ(route("tab"), KeystrokeRoute::Done);
  // The key only leaves a request in the state; the flag is what shows that Tab was understood as
  // a hand-over.
  EXPECT_TRUE(explorer.focus_handover);
}

TEST_F(Keys, TheRepositoryFieldsKeepTheirKeys) {
  start();
  bind("go", "enter");
  RepositoryTabState& repo = r().repository_tabs[tab];
  repo.find_input.emplace();
  repo.filter_input.emplace();
  repo.find_open = true;
  repo.find_input->focus(w());
  offer_to("");
  EXPECT_EQ(route("enter"), KeystrokeRoute::Stop) << "the find field keeps Enter";
  // With the focus in the find field the chain is two long. The view's handlers are not asked, and
  // Enter stops even though the find handler refused it.
  EXPECT_THAT(offered, ElementsAre("shortcut", "repository_find"));
  offer_to("repository_find");
  EXPECT_EQ(route("down"), KeystrokeRoute::Stop);
  // The find open, the focus elsewhere: Enter runs its command.
  r().keystroke_stand_in = nullptr;
  w().blur();
  EXPECT_EQ(route("enter"), KeystrokeRoute::Done);
  EXPECT_THAT(ran, ElementsAre("go"));
  // Escape leaves the filter field.
  repo.find_open = false;
  // The find has to be closed first: an open find outranks the filter's focus and would own the
  // keys instead.
  repo.filter_input->focus(w());
  EXPECT_EQ(route("enter"), KeystrokeRoute::Stop);
  EXPECT_EQ(route("escape"), KeystrokeRoute::Stop);
  // The owner is worked out from the focus, so the view owning the keys shows that Escape took the
  // focus out of the filter.
  EXPECT_EQ(r().keyboard_owner().owner, KeyboardOwner::View);
}

TEST_F(Keys, KeysOfAnotherWindowAreNotRouted) {
  start();
  auto other = open();
  platform.run_until_idle();
  r().toggle_matching_menu(true);
  // The key goes to the second window while the menu is open in the first. An observer that did
  // not compare windows would close it.
  platform_window(other.get()).simulate_keystroke("escape");
  platform.run_until_idle();
  EXPECT_TRUE(r().matching_menu);
}

TEST_F(Keys, TheFrameKeepsTheOwnerItFound) {
  start();
  compare_state().find_bar_open = true;
  frame();
  // keyboard_owner() works out the answer at each call, while keyboard_owner_seen is what the last
  // frame found. The two may differ between frames, as the next lines show.
  EXPECT_EQ(r().keyboard_owner_seen, (KeyboardOwnerRecord{KeyboardOwner::FindBar, false}));
  // Set between frames, the record waits for the next one.
  r().dialogs.about = true;
  EXPECT_EQ(r().keyboard_owner_seen.owner, KeyboardOwner::FindBar);
  frame();
  EXPECT_EQ(r().keyboard_owner_seen.owner, KeyboardOwner::Dialog);
}

// The body runs once with the setting off and once with it on, each time on a fresh fixture that
// the end of the loop builds by hand.
TEST_F(Keys, LosingTheFocusSavesOnlyWhenTheSettingsAsk) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    start(on ? R"({"editor": {"save_on_focus_loss": true}})" : "{}");
    tab = compare_tab("a", "b");  // in place of the first, blank tab
    app::TabId clean = compare_tab("c", "d");
    app::TabId elsewhere = compare_tab("e", "f");
    // Opening the other two moved the active tab on, so the first is activated again before the
    // focus is lost.
    ASSERT_TRUE(r().state.activate_tab(tab));
    r().compare_tabs.erase(elsewhere);  // no compare state: not saved
    std::vector<std::pair<app::TabId, bool>> saves;
    // Of the three tabs one must be left to save: the second has no unsaved files, the third
    // reports one but has lost its compare state, and the first has both.
    r().editing.unsaved_files = [&](app::TabId t) {
      return t == clean ? std::vector<EditorFocus>{} : std::vector<EditorFocus>{EditorFocus{t, 0, core::model::FileId{900}}};
    };
    r().auto_save_trace = [&](const std::vector<EditorFocus>& files, bool closing) {
      for (const EditorFocus& f : files) saves.emplace_back(f.tab, closing);
    };
    auto& tw = platform_window(r());
    // The window must be active first, or the later deactivation would be no change and would
    // report no loss of focus.
    tw.simulate_active(true);
    platform.run_until_idle();
    EXPECT_EQ(shell->get().active_window, r().window_id());
    uint64_t epoch = r().blink_epoch;
    // Hidden by hand, so that the check for a visible caret below proves that losing the focus
    // showed it.
    r().caret_visible = false;
    int frames = w().frames_drawn();
    tw.simulate_active(false);
    platform.run_until_idle();
    if (on)
      EXPECT_THAT(saves, ElementsAre(std::pair{tab, false}));
    else
      EXPECT_THAT(saves, IsEmpty());
    EXPECT_GT(r().blink_epoch, epoch) << "a running blink stops";
    EXPECT_TRUE(r().caret_visible);
    EXPECT_GT(w().frames_drawn(), frames);
    // The hook reads a local of this pass, so it is taken out before the window is let go.
    r().editing = {};
    root.reset();
    // The next pass needs a fresh fixture to read other settings. SetUp() comes last so that the
    // framework's own TearDown() after the body finds a fixture that is set up.
    TearDown();
    SetUp();
  }
}

TEST_F(Keys, TheCaretBlinksWhileTheEditorEditsInAnActiveWindow) {
  start();
  using std::chrono::milliseconds;
  // Moves the test clock, runs what fell due and returns the number of frames drawn, so a blink
  // shows up as a frame.
  auto tick = [&](int ms) {
    int frames = w().frames_drawn();
    platform.advance_clock(milliseconds(ms));
    platform.run_until_idle();
    return w().frames_drawn() - frames;
  };
  // Nothing edited: no blink, no frame.
  r().reset_caret_blink();
  EXPECT_EQ(tick(2000), 0);
  r().editor.text_focus = EditorFocus{tab, 0, core::model::FileId{1}};
  frame();  // the editor takes the focus
  r().reset_caret_blink();
  // Pins the half period: nothing at 499 ms, the caret hidden at 500, and shown again 500 later.
  EXPECT_EQ(tick(499), 0);
  EXPECT_EQ(tick(1), 1);
  EXPECT_FALSE(r().caret_visible);
  EXPECT_EQ(tick(500), 1);
  EXPECT_TRUE(r().caret_visible);
  // A restart shows the caret and only the newest blink goes on.
  tick(300);
  r().reset_caret_blink();
  // The older blink was 300 ms old at the restart and would have fired after these 200. The new
  // one counts from the restart, so it fires after 200 + 300 = 500.
  EXPECT_EQ(tick(200), 0) << "the older blink ended";
  EXPECT_EQ(tick(300), 1);
  // Losing the activation stops it with the caret shown.
  platform_window(r()).simulate_active(false);
  platform.run_until_idle();
  EXPECT_TRUE(r().caret_visible);
  // Four half periods fit into this time, so a blink that was still running would draw.
  EXPECT_EQ(tick(2000), 0);
  // Leaving edit mode ends it too.
  platform_window(r()).simulate_active(true);
  platform.run_until_idle();
  r().editor.text_focus.reset();
  EXPECT_EQ(tick(2000), 0);
}

TEST_F(Keys, ActivatingAWindowMakesItTheActiveOne) {
  start();
  auto other = open();
  platform.run_until_idle();
  // One window loses the activation before the other gains it. The shell's record must end on the
  // window that gained it, whichever way the change goes.
  platform_window(r()).simulate_active(false);
  platform_window(other.get()).simulate_active(true);
  platform.run_until_idle();
  EXPECT_EQ(shell->get().active_window, other->window_id());
  platform_window(other.get()).simulate_active(false);
  platform_window(r()).simulate_active(true);
  platform.run_until_idle();
  EXPECT_EQ(shell->get().active_window, r().window_id());
}

TEST_F(Keys, AThemeSwitchKeepsTheUserScaleAndSettingsRedrawEveryWindowOnce) {
  start(R"({"font": {"scale": 1.5}})");
  float base = r().base_text_size;
  auto other_theme = std::make_shared<toolkit::ThemeConfig>(*toolkit::default_dark_theme());
  other_theme->name = "Other";
  toolkit::theme::apply_config(application->app(), other_theme);
  platform.run_until_idle();
  // The switch brings in a theme with a font size of its own. The expected value shows that the
  // user's factor is applied again on top of the base size instead of being lost.
  EXPECT_FLOAT_EQ(toolkit::theme::global(application->app()).active.font_size, 1.5f * base);

  auto other = open();
  platform.run_until_idle();
  int before = w().frames_drawn(), other_before = other->window().frames_drawn();
  r().settings.update([](app::settings::Settings& s) { s.editor.tab_size_stored = 8; });
  platform.run_until_idle();
  // The update goes through one window's settings, yet both must redraw. The exact + 1 also
  // catches a window that is told twice.
  EXPECT_EQ(w().frames_drawn(), before + 1);
  EXPECT_EQ(other->window().frames_drawn(), other_before + 1);
}

TEST_F(Keys, ABoundsChangeRecordsThePlacement) {
  // Chosen before start(), so that the window already opens under it.
  platform.set_x11(true);
  start();
  platform_window(r()).simulate_resize({700, 500}, 1);
  platform.run_until_idle();
  // Stops the test when nothing was recorded, since the lines below dereference the geometry.
  ASSERT_TRUE(r().geometry);
  EXPECT_EQ(r().geometry->window.size, (app::settings::WindowSize{700, 500}));
  platform_window(r()).simulate_move({40, 30});
  platform.run_until_idle();
  EXPECT_EQ(r().geometry->window.position, (app::settings::WindowPosition{40, 30}));
}

TEST_F(Keys, DialogsTakeTheFocusUnlessTheirFieldHasIt) {
  start();
  r().dialogs.feedback = true;
  r().feedback_inputs[0].focus(w());
  frame();
  // The feedback dialog is up but its own field has the focus, and taking it away would interrupt
  // the typing.
  EXPECT_TRUE(r().feedback_inputs[0].focus_handle().is_focused(w()));
  r().dialogs.about = true;
  frame();
  // The focused field belongs to the feedback dialog, not to this one, so it does not keep the
  // focus from it.
  EXPECT_TRUE(r().dialog_focus.is_focused(w()));

  // Dialogs that take the focus without making the window modal.
  for (bool OpenDialogs::*shown : {&OpenDialogs::cli_tool_dialog, &OpenDialogs::file_manager_dialog}) {
    r().dialogs = {};
    r().dialogs.*shown = true;
    // A field outside the dialog holds the focus first, so the check shows that the dialog takes
    // it away and not merely that it fills a gap.
    r().log_filter.focus(w());
    frame();
    EXPECT_TRUE(r().dialog_focus.is_focused(w()));
  }

  // The palette open: no dialog takes the focus.
  r().dialogs.about = true;
  r().log_filter.focus(w());
  r().dialogs.command_palette = true;
  frame();
  EXPECT_TRUE(r().log_filter.focus_handle().is_focused(w()));
}

TEST_F(Keys, TheEditorTakesTheFocusOnlyWhenNobodyHoldsIt) {
  start();
  platform_window(r()).simulate_active(true);
  // text_focus says which file is being edited; editor_focus is the handle that receives keys. The
  // first can be set while another field holds the focus, and the frame brings the two together
  // only when nobody does.
  r().editor.text_focus = EditorFocus{tab, 0, core::model::FileId{1}};
  r().log_filter.focus(w());
  frame();
  EXPECT_TRUE(r().log_filter.focus_handle().is_focused(w())) << "not stolen";
  w().blur();
  frame();
  EXPECT_TRUE(r().editor_focus.is_focused(w()));
  EXPECT_TRUE(r().caret_shown);

  // The find bar's field takes the keys: the editor lets the focus go and
  // hides its caret.
  compare_state().find_bar_open = true;
  r().find_input.focus(w());
  frame();
  EXPECT_FALSE(r().caret_shown);
  compare_state().find_bar_open = false;
  // Closing the bar does not release its field, so the blur is needed before the editor may take
  // the focus back.
  w().blur();
  frame();
  EXPECT_TRUE(r().editor_focus.is_focused(w()));

  // An inactive window hides the caret.
  platform_window(r()).simulate_active(false);
  platform.run_until_idle();
  frame();
  EXPECT_FALSE(r().caret_shown);
}

TEST_F(Keys, SwitchingTabsBlursTheEditorAndDropsItsComposition) {
  start();
  platform_window(r()).simulate_active(true);
  tab = compare_tab("a", "b");  // in place of the first, blank tab
  app::TabId second = compare_tab("c", "d");
  ASSERT_TRUE(r().state.activate_tab(tab));
  // Draws with the first tab active before any editing starts, so that the later change of tab is
  // one between two frames.
  frame();
  r().editor.text_focus = EditorFocus{tab, 0, core::model::FileId{1}};
  frame();
  ASSERT_TRUE(r().editor_focus.is_focused(w()));
  r().editor.marked_text = "ka";
  ASSERT_TRUE(r().state.activate_tab(second));
  frame();
  // Nothing holds the focus afterwards: the editor let go, and the new tab has no edit that would
  // claim it.
  EXPECT_FALSE(w().focused());
  EXPECT_FALSE(r().editor.marked_text);
  EXPECT_FALSE(r().compare_tabs[tab].parked_editor.marked_text) << "not parked to come back";
  // The file being edited is parked with its tab and can be taken up again; the half-typed
  // composition is not.
  EXPECT_EQ(r().compare_tabs[tab].parked_editor.text_focus, (EditorFocus{tab, 0, core::model::FileId{1}}));

  // A composition of an editor that stops editing the active tab goes too.
  r().editor.text_focus = EditorFocus{tab, 0, core::model::FileId{1}};
  // The active tab is the second one while text_focus names the first, so this composition has no
  // editor on screen to finish it.
  r().editor.marked_text = "ka";
  int frames = w().frames_drawn();
  frame();
  EXPECT_FALSE(r().editor.marked_text);
  platform.run_until_idle();
  // One frame comes from the refresh and finds the stray text; the second is the one asked for
  // after dropping it.
  EXPECT_GE(w().frames_drawn(), frames + 2) << "dropping it asks for another frame";
}

}  // namespace
}  // namespace quibra::ui
