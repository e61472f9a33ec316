// Who gets the keys: the keyboard owner over stand-in states, the keystroke
// observer's chain driven with real keystrokes of the test platform, the
// window observers and the frame's focus upkeep.
#include <gmock/gmock.h>

#include "toolkit/theme/theme_registry.h"
#include "ui/app_shell/keyboard_owner.h"
#include "ui/app_shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;
using ::testing::ElementsAre;

// Drives keyboard ownership, key routing and focus upkeep in a real UiRoot on the test platform. A
// test calls start() first, because r() and w() read the root it opens, then sets panels, dialogs
// and focus directly on that root. Keys go in by two ways: press() sends one through the platform
// and the keystroke observer, while route() calls the router alone and returns its verdict.
// Commands run by bound keys end up in `ran`, and frame() forces the redraw in which focus is put
// right.
class Keys : public ShellTest {
 protected:
  void start(const std::string& settings_json = "{}") {
    install(settings_json);
    root = open();
    platform.run_until_idle();
  }
  UiRoot& r() { return root->get(); }
  toolkit::Window& w() { return r().window(); }
  void frame() {
    r().refresh();
    platform.run_until_idle();
  }
  // Presses a key for real; true when it drew a frame.
  bool press(std::string_view key) {
    // The observer refreshes only when the route is Done, so a key that ends in Stop normally
    // makes press() return false even if it changed state.
    int before = w().frames_drawn();
    platform_window(r()).simulate_keystroke(key);
    platform.run_until_idle();
    return w().frames_drawn() > before;
  }
  // Nothing is redrawn after this call. The contexts take the place of the focused element's
  // stack, so a popup menu can be pretended without opening one.
  KeystrokeRoute route(std::string_view key, std::vector<std::string> contexts = {}) {
    toolkit::KeystrokeEvent e;
    e.keystroke = *toolkit::Keystroke::parse(key);
    e.context_stack = std::move(contexts);
    return r().route_keystroke(e);
  }
  // Binds `command` to `key` and records what the dispatcher runs.
  void bind(const std::string& command, const std::string& key) {
    // The lookup compares this text with Keystroke::text() exactly, so the key must be spelled the
    // way that function writes it.
    r().key_bindings->bindings[command].push_back(key);
    // Reporting Ran lets a bound key end as Done, which press() then sees as a drawn frame.
    r().dispatcher->stand_in = [this](std::string_view id, CommandSource) {
      ran.emplace_back(id);
      return DispatchResult{DispatchOutcome::Ran};
    };
  }
  // Empty until start(). A test that rebuilds the fixture must reset it first.
  std::optional<toolkit::Entity<UiRoot>> root;
  std::vector<std::string> ran;
};

TEST_F(Keys, TheOwnerByPrecedence) {
  start();
  struct Case {
    const char* name;
    std::function<void(UiRoot&, toolkit::Window&)> set;
    KeyboardOwnerRecord want;
  } cases[] = {
      {"nothing", [](UiRoot&, toolkit::Window&) {}, {KeyboardOwner::View}},
      {"filters over a dialog",
       [](UiRoot& r, toolkit::Window&) {
         // Both flags are set because the filters are asked before the dialogs; with the order
         // swapped this row would give Dialog.
         r.panels.filters = true;
         r.dialogs.about = true;
       },
       {KeyboardOwner::Filters}},
      {"a dialog", [](UiRoot& r, toolkit::Window&) { r.dialogs.terminal_rename = true; }, {KeyboardOwner::Dialog}},
      {"theme picker with the focus",
       [](UiRoot& r, toolkit::Window& w) {
         r.panels.theme_picker = true;
         r.theme_picker_focus.focus(w);
       },
       {KeyboardOwner::ThemePicker}},
      {"theme picker without the focus", [](UiRoot& r, toolkit::Window&) { r.panels.theme_picker = true; },
       {KeyboardOwner::View}},
      {"terminal",
       [](UiRoot& r, toolkit::Window& w) {
         r.workbench.open = true;
         r.workbench.view = PanelView::Terminal;
         r.terminal_focus.focus(w);
       },
       {KeyboardOwner::Terminal}},
      {"panel on its log",
       [](UiRoot& r, toolkit::Window& w) {
         r.workbench.open = true;
         // The focus is the same as in the row above; only the view differs, so focus alone
         // doesn't make the terminal the owner.
         r.workbench.view = PanelView::Log;
         r.terminal_focus.focus(w);
       },
       {KeyboardOwner::View}},
      {"find bar, focus in the view", [](UiRoot& r, toolkit::Window&) { r.panels.find_bar = true; },
       {KeyboardOwner::FindBar, false}},
      {"find bar, focus in replace",
       [](UiRoot& r, toolkit::Window& w) {
         r.panels.find_bar = true;
         r.replace_input.focus(w);
       },
       {KeyboardOwner::FindBar, true}},
      {"repository find", [](UiRoot& r, toolkit::Window&) { r.panels.repository_find = true; },
       {KeyboardOwner::RepositoryFind, false}},
      {"location edit with its input focused",
       [](UiRoot& r, toolkit::Window& w) {
         r.location_edit = LocationEdit{1};
         r.location_inputs[1].focus(w);
       },
       {KeyboardOwner::LocationBar}},
      {"location edit whose input lost the focus",
       [](UiRoot& r, toolkit::Window& w) {
         // Side 1 is edited but input 0 has the focus. Only the input of the edited side counts.
         r.location_edit = LocationEdit{1};
         r.location_inputs[0].focus(w);
       },
       {KeyboardOwner::View}},
  };
  for (const Case& c : cases) {
    r().panels = {};
    r().dialogs = {};
    // The view needs no reset, as it is looked at only while the workbench is open.
    r().workbench.open = false;
    r().location_edit.reset();
    // Focus outlives the flags. Without this, the picker row without focus would inherit it from
    // the row before and give ThemePicker instead of View.
    w().blur();
    c.set(r(), w());
    EXPECT_EQ(r().keyboard_owner(), c.want) << c.name;
  }
  // The editor takes typing with the find bar open and the focus in the view.
  EXPECT_TRUE((KeyboardOwnerRecord{KeyboardOwner::FindBar, false}).editor_takes_keys());
  EXPECT_FALSE((KeyboardOwnerRecord{KeyboardOwner::FindBar, true}).editor_takes_keys());
  EXPECT_FALSE((KeyboardOwnerRecord{KeyboardOwner::Terminal}).editor_takes_keys());
}

TEST_F(Keys, EveryDialogAloneMakesTheWindowModal) {
  start();
  // Kept by hand alongside the condition in modal_dialog_open(); a dialog added there is tested
  // only once it is listed here too.
  bool OpenDialogs::*each[] = {
      &OpenDialogs::command_palette, &OpenDialogs::close_confirmation,
      &OpenDialogs::location_change_confirmation, &OpenDialogs::bulk_close_question,
      &OpenDialogs::replace_all_question, &OpenDialogs::replace_job,
      &OpenDialogs::transfer_confirmation, &OpenDialogs::inline_rename,
      &OpenDialogs::name_dialog, &OpenDialogs::unsaved_edits_question,
      &OpenDialogs::unsaved_drag_question, &OpenDialogs::profile_save_as,
      &OpenDialogs::repository_name_dialog, &OpenDialogs::terminal_rename,
      &OpenDialogs::repository_cleanup, &OpenDialogs::fetch_log,
      &OpenDialogs::feedback, &OpenDialogs::about,
      &OpenDialogs::open_source_notices,
  };
  EXPECT_FALSE(r().modal_dialog_open());
  for (auto member : each) {
    r().dialogs = {};
    r().dialogs.*member = true;
    EXPECT_TRUE(r().modal_dialog_open());
  }
  r().dialogs = {};
  r().dialogs.repository_cleanup = true;
  // A cleanup that has started no longer blocks the window, though its dialog flag is still set.
  r().dialogs.repository_cleanup_started = true;
  EXPECT_FALSE(r().modal_dialog_open());
  r().dialogs = {};
  r().dialogs.cli_tool_dialog = true;  // takes the focus but not the keys
  EXPECT_FALSE(r().modal_dialog_open());
}

TEST_F(Keys, EscapeClosesOnlyTheFirstOpenMenu) {
  start();
  r().panels.matching_menu = true;
  r().panels.text_menu = true;
  // One Escape clears one flag and returns at once, so the second menu needs a second press.
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().panels.matching_menu);
  EXPECT_TRUE(r().panels.text_menu);
  EXPECT_TRUE(press("escape"));
  EXPECT_FALSE(r().panels.text_menu);
  EXPECT_FALSE(press("escape"));  // nothing open, nothing bound: no frame
}

TEST_F(Keys, TheFiltersPanelKeepsItsKeys) {
  start();
  bind("palette.open", "p");
  r().panels.filters = true;
  // With a popup in the context stack, Escape is left to that popup and the panel stays.
  EXPECT_EQ(route("escape", {"Root", "PopupMenu"}), KeystrokeRoute::Stop);
  EXPECT_TRUE(r().panels.filters) << "a popup menu of the panel is open";
  // Without Control or the platform key, the panel stops the key before bindings are looked up.
  EXPECT_EQ(route("p"), KeystrokeRoute::Stop);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(route("escape"), KeystrokeRoute::Done);
  EXPECT_FALSE(r().panels.filters);
}

TEST_F(Keys, ALocationFieldRunsNoCommandBoundToEnter) {
  start();
  bind("go", "enter");
  r().location_edit = LocationEdit{0};
  r().location_inputs[0].focus(w());
  // The location bar never allows plain Enter through, so the route stops before the lookup of
  // "go".
  press("enter");
  EXPECT_TRUE(ran.empty());
  // In the view, with nothing else open, the same key runs it.
  r().location_edit.reset();
  w().blur();
  EXPECT_TRUE(press("enter"));
  EXPECT_THAT(ran, ElementsAre("go"));
}

TEST_F(Keys, AKeyTakenByTheViewRunsNoBindingAndMarksItsMenuItem) {
  start();
  bind("copy.everything", "ctrl-c");
  // The view is offered the key before its binding is resolved, so taking it here hides
  // "copy.everything".
  r().view_keys_stand_in = [](const toolkit::Keystroke& k) { return k.text() == "ctrl-c"; };
  r().queued_menu_command = "something";
  EXPECT_FALSE(press("ctrl-c"));
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(r().queued_menu_command);
  // Derived from the keystroke, not from the binding: Control with c maps to the menu's copy item.
  EXPECT_EQ(r().skip_once_menu_command, "editor.copy");
  // The menu's own copy that follows is dropped once.
  w().dispatch_action("menu::MenuCommand", std::string("editor.copy"));
  EXPECT_FALSE(r().queued_menu_command);
  // The skip was used up by the first action, so this one is queued as usual.
  w().dispatch_action("menu::MenuCommand", std::string("editor.copy"));
  EXPECT_EQ(r().queued_menu_command, "editor.copy");
}

TEST_F(Keys, AKeyForTheQueuedMenuCommandLeavesItToTheFrame) {
  start();
  bind("tab.close", "ctrl-w");
  r().queued_menu_command = "tab.close";
  r().queued_menu_source = 0;
  EXPECT_EQ(route("ctrl-w"), KeystrokeRoute::Stop);
  // The source turns from 0 to 1 while the command stays queued; running it here as well would
  // execute it twice.
  EXPECT_EQ(r().queued_menu_source, 1);
  EXPECT_TRUE(ran.empty());
}

TEST_F(Keys, QuestionsAndRunningJobsTakeBoundKeys) {
  start();
  bind("palette.open", "ctrl-k");
  // While one of these is up, the dialog router answers Stop for keys other than its own.
  // Control-k is not plain, so the later Tab and Enter rule could not be what stops it.
  bool OpenDialogs::*each[] = {&OpenDialogs::unsaved_edits_question, &OpenDialogs::unsaved_drag_question,
                               &OpenDialogs::repository_cleanup, &OpenDialogs::replace_job};
  for (auto member : each) {
    r().dialogs = {};
    r().dialogs.*member = true;
    EXPECT_EQ(route("ctrl-k"), KeystrokeRoute::Stop);
    EXPECT_TRUE(r().dialogs.*member) << "only Escape or Enter answers";
  }
  EXPECT_TRUE(ran.empty());
  // Escape answers the question and redraws.
  r().dialogs = {};
  r().dialogs.unsaved_edits_question = true;
  EXPECT_EQ(route("escape"), KeystrokeRoute::Done);
  EXPECT_FALSE(r().modal_dialog_open());
  // A dialog that lets other keys on still keeps Tab and Enter.
  bind("confirm", "enter");
  r().dialogs.terminal_rename = true;
  // The rename dialog has no answer for Tab and passes it on; the plain Tab and Enter rule then
  // stops it.
  EXPECT_EQ(route("tab"), KeystrokeRoute::Stop);
  EXPECT_TRUE(ran.empty());
}

TEST_F(Keys, TheThemePickerMovesByTheColumnsThatFit) {
  start();
  struct Case {
    float width;
    int down;
  } cases[] = {{548, 2}, {547, 1}, {900, 2}, {400, 1}};
  for (const Case& c : cases) {
    platform_window(r()).simulate_resize({c.width, 600}, 1);
    platform.run_until_idle();
    r().panels.theme_picker = true;
    r().theme_picker_focus.focus(w());
    // Starting at 10 with two columns, down gives 12 and left then gives 11, which is 9 + 2.
    r().theme_picker_selection = 10;
    EXPECT_EQ(route("down"), KeystrokeRoute::Done);
    EXPECT_EQ(r().theme_picker_selection, 10 + c.down) << c.width;
    EXPECT_EQ(route("left"), KeystrokeRoute::Done);
    EXPECT_EQ(r().theme_picker_selection, 9 + c.down) << c.width;
  }
  EXPECT_EQ(route("enter"), KeystrokeRoute::Stop);
  EXPECT_FALSE(r().panels.theme_picker);
  r().panels.theme_picker = true;
  EXPECT_EQ(route("escape"), KeystrokeRoute::Stop);
  EXPECT_FALSE(r().panels.theme_picker);
}

TEST_F(Keys, TheFindBarTakesEnterInItsFields) {
  start();
  std::vector<std::string> calls;
  r().find_calls = [&](std::string_view c) { calls.emplace_back(c); };
  r().panels.find_bar = true;
  r().find_input.focus(w());
  EXPECT_TRUE(press("enter"));
  // Shift doesn't stop Enter from counting as plain; it only turns "next" into "previous".
  EXPECT_TRUE(press("shift-enter"));
  r().replace_input.focus(w());
  EXPECT_TRUE(press("enter"));
  EXPECT_THAT(calls, ElementsAre("next", "previous", "replace"));
  // The bar closes with Stop, so the press result is not checked for a frame.
  press("escape");
  EXPECT_FALSE(r().panels.find_bar);
}

TEST_F(Keys, KeysOfAnotherWindowAreNotRouted) {
  start();
  auto other = open();
  platform.run_until_idle();
  r().panels.matching_menu = true;
  // The key hook belongs to the application, so the first root's observer hears this key too. Only
  // its comparison of windows keeps the menu open.
  platform_window(other.get()).simulate_keystroke("escape");
  platform.run_until_idle();
  EXPECT_TRUE(r().panels.matching_menu);
}

TEST_F(Keys, LosingTheFocusSavesOnlyWhenTheSettingsAsk) {
  for (bool on : {false, true}) {
    start(on ? R"({"editor": {"save_on_focus_loss": true}})" : "{}");
    int saves = 0;
    r().auto_save_trace = [&](const std::vector<ContentKey>&, bool) { ++saves; };
    auto& tw = platform_window(r());
    // Activated first, so that the later call is a real loss of focus.
    tw.simulate_active(true);
    platform.run_until_idle();
    EXPECT_EQ(shell->get().active_window, r().window_id());
    // Read after activation, so the growth checked below comes from the deactivation alone.
    uint64_t epoch = r().caret_blink_epoch;
    // Turned off by hand, so finding it on again proves that the window observer restarted the
    // blink.
    r().caret_blink_on = false;
    tw.simulate_active(false);
    platform.run_until_idle();
    EXPECT_EQ(saves, on ? 1 : 0);
    EXPECT_GT(r().caret_blink_epoch, epoch);
    EXPECT_TRUE(r().caret_blink_on);
    root.reset();
    // Each setting needs a fresh application. The framework calls TearDown once more after the
    // body, so the loop must end with SetUp.
    TearDown();
    SetUp();
  }
}

TEST_F(Keys, AThemeSwitchKeepsTheUserScaleAndSettingsRedrawOnce) {
  start(R"({"font": {"scale": 1.5}})");
  float base = r().base_text_size;
  // A copy, so renaming it leaves the shared default theme alone.
  auto other = std::make_shared<toolkit::ThemeConfig>(*toolkit::default_dark_theme());
  other->name = "Other";
  toolkit::theme::apply_config(application->app(), other);
  platform.run_until_idle();
  EXPECT_FLOAT_EQ(toolkit::theme::global(application->app()).active.font_size, 1.5f * base);

  int before = w().frames_drawn();
  r().settings.update([](app::settings::Settings& s) { s.editor.tab_size_stored = 8; });
  platform.run_until_idle();
  // Exactly one more: several observers reacting to one settings change must not each draw a
  // frame.
  EXPECT_EQ(w().frames_drawn(), before + 1);
}

TEST_F(Keys, DialogsTakeTheFocusUnlessTheirFieldHasIt) {
  start();
  r().dialogs.feedback = true;
  r().feedback_inputs[0].focus(w());
  frame();
  EXPECT_TRUE(r().feedback_inputs[0].focus_handle().is_focused(w()));
  // Unlike feedback, the about dialog makes no exception for a focused feedback field, so the
  // focus moves.
  r().dialogs.about = true;
  frame();
  EXPECT_TRUE(r().dialog_focus.is_focused(w()));

  // The palette open: no dialog takes the focus.
  r().log_filter.focus(w());
  // The about dialog is still open and would take the focus if the palette did not hold it back.
  r().dialogs.command_palette = true;
  frame();
  EXPECT_TRUE(r().log_filter.focus_handle().is_focused(w()));
}

TEST_F(Keys, TheEditorTakesTheFocusOnlyWhenNobodyHoldsIt) {
  start();
  app::TabId active = r().state.tabs().active_tab().id;
  // The caret is drawn only in an active window, so the check of caret_shown below needs this.
  platform_window(r()).simulate_active(true);
  r().editor.editing = ContentKey{active, 0, 1};
  r().log_filter.focus(w());
  frame();
  EXPECT_TRUE(r().log_filter.focus_handle().is_focused(w())) << "not stolen";
  // With no focus left in the window, the next frame may hand it to the editor.
  w().blur();
  frame();
  EXPECT_TRUE(r().editor_focus.is_focused(w()));
  EXPECT_TRUE(r().caret_shown);

  // An inactive window hides the caret.
  platform_window(r()).simulate_active(false);
  platform.run_until_idle();
  frame();
  EXPECT_FALSE(r().caret_shown);

  // The editor stops editing the active tab: the window is blurred and a
  // composition in progress dropped.
  r().editor.editing = ContentKey{app::TabId{active.value + 100}, 0, 1};
  r().editor.composition = "ka";
  frame();
  // The blur happens only because the editor itself held the focus; another holder would have kept
  // it.
  EXPECT_FALSE(w().focused());
  EXPECT_FALSE(r().editor.composition);
}

}  // namespace
}  // namespace quibra::ui
