// The editor, settings, selection and repository groups in the headless
// shell, on tabs of every kind: what each command's when-test answers there,
// which request it leaves for the frame, the settings it changes and that
// none of them touches a compared file.
#include <gmock/gmock.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <set>
#include <tuple>

#include "app/settings_store.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/commands/commands_testing.h"
#include "ui/commands/editing_commands.h"
#include "ui/frame/request_codes.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using app::settings::DimScope;
using app::settings::InlineDiffSetting;
using app::settings::Settings;
using app::settings::WindowMenuStyle;
using S = CommandState;

// The order matches the numeric values of TabKind, which also index the fixture's tabs array, from
// Compare at 0 to Repository at 3.
constexpr std::array<TabKind, 4> kKinds{TabKind::Compare, TabKind::Explore, TabKind::Settings, TabKind::Repository};

// Opens one window with a tab of each kind. Tests switch with show(), ask a command's state with
// when(), run it with run() and read the request fields through r(). Requests stay in place until
// frame() is called, which lets a test look at them first.
class TabBoundCommands : public testing::ShellTest {
 protected:
  void SetUp() override {
    // The base comes first because dir and platform, used below, belong to it.
    ShellTest::SetUp();
    // The two files share a name but differ in content, so the compare tab has a changed pair to
    // work with.
    write(dir / "a" / "one.txt", "left\n");
    write(dir / "b" / "one.txt", "right\n");
    // An empty folder, not a repository: the repository tab exists, but no repository opens in it.
    fs::create_directories(dir / "repo");
    install();
    root.emplace(open());
    platform.run_until_idle();
    // Each link serves twice, as the tab's address and as the source of its session context.
    auto add = [&](app::QuibraURI link) { return r().state.add_tab(link, app::SessionContext::from_uri(link)); };
    // The index has to equal the TabKind value, since show() looks the tab up by it. A tab stored
    // in the wrong place is caught there by the check on the active kind.
    tabs[0] = add(compare("a", "b"));
    tabs[1] = add(app::QuibraURI{app::QuibraURI::Explore{dir / "a", dir / "b"}});
    tabs[2] = add(app::QuibraURI{app::QuibraURI::Settings{}});
    tabs[3] = add(app::QuibraURI{app::QuibraURI::Repo{dir / "repo", std::nullopt}});
    // The lambda holds a pointer to the fixture, so the root view must not outlive it; TearDown()
    // lets the root go earlier.
    r().seam_trace = [this](std::string call) { seams.push_back(std::move(call)); };
  }
  // The reverse of SetUp(): the root is released while the base's shell still stands, and the base
  // is taken down after it.
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  const CommandRegistry& registry() { return r().dispatcher->registry(); }
  // An ASSERT in a helper leaves the helper, not the test that called it. After a failed switch
  // the test goes on with the old tab, so later failures may only follow from this one.
  void show(TabKind kind) {
    ASSERT_TRUE(r().state.activate_tab(tabs[size_t(kind)]));
    ASSERT_EQ(active_tab_kind(r()), kind);
  }
  // Asks the descriptor directly, without the dispatcher and without running anything. An unknown
  // id records a failure and then answers Hidden, so even a test that expects Hidden cannot pass
  // on a misspelled id.
  CommandState when(std::string_view id) {
    const CommandDescriptor* d = registry().find(id);
    EXPECT_TRUE(d) << id;
    ActionContext c{r(), r().settings, ActionTriggerSource::Palette};
    return d ? d->when(c) : S::Hidden;
  }
  // Takes the window's full path, when-test included, so a command that is not enabled comes back
  // as Hidden or Disabled instead of running.
  DispatchOutcome run(std::string_view id, ActionTriggerSource source = ActionTriggerSource::Palette) {
    return r().execute_command(source, id);
  }
  // The ids registered from `first` to `last`, in registration order.
  std::vector<std::string_view> span(std::string_view first, std::string_view last) {
    // Both ends are included: with the order a, b, c, d the span from b to c is b, c. An unknown
    // first id gives an empty list, and an unknown last id runs on to the end of the registry, so
    // the tests check the size before they rely on a group.
    std::vector<std::string_view> out;
    bool in = false;
    for (std::string_view id : registry().order()) {
      in = in || id == first;
      if (in) out.push_back(id);
      // Tested after the push, so that the last id is still part of the result.
      if (id == last) break;
    }
    return out;
  }
  // Covers the explorer, selection and session rows, which are registered one after the other.
  std::vector<std::string_view> selection_group() { return span("explorer.copy", "selection.go_to_counterpart"); }
  std::vector<std::string_view> repository_group() {
    return span("repository.open", "repository.write_commit_graph");
  }
  // Returns the text alone and leaves the hint out. A command without a tooltip fails the check
  // and gives an empty string instead of a call through nothing.
  std::string tooltip(std::string_view id) {
    const CommandDescriptor* d = registry().find(id);
    EXPECT_TRUE(d && d->tooltip) << id;
    ActionContext c{r(), r().settings, ActionTriggerSource::Pointer};
    return d && d->tooltip ? d->tooltip(c).text : std::string();
  }
  // This name hides the base's frame(), hence the qualified call.
  void frame() { ShellTest::frame(r()); }
  // A snapshot by value, so one taken before a command can be compared with one taken after it.
  Settings now() { return r().settings.snapshot(); }
  // The requests these groups write, in one comparable value.
  auto requests() {
    // The braces deduce value types, so the tuple holds copies. A tuple of references would
    // compare equal to itself whatever a command had written in between.
    return std::tuple{r().editing_command,        r().highlight_request,     r().pending_selection_request,
                      r().explorer_op_request,    r().session_jump_request,  r().repository_request,
                      r().open_repository_requested, r().palette_request,    r().pending_settings_page};
  }

  // Optional because the window can be opened only once the base is set up, and has to be closed
  // before the base goes.
  std::optional<toolkit::Entity<UiRoot>> root;
  std::array<app::TabId, 4> tabs;
  std::vector<std::string> seams;
};

// --- editing and editor commands ---

TEST_F(TabBoundCommands, WithoutACaretTheEditingCommandsAreDisabledAndTheEditorOnesEnabled) {
  const std::vector<std::string_view> editing = span("editor.delete_line", "editor.sort_lines_descending");
  const std::vector<std::string_view> editor = span("file.save", "view.text.menu");
  // The sizes guard the loops below: a renamed end id would otherwise give an empty or overlong
  // group and change what the test covers without a word.
  ASSERT_EQ(editing.size(), 20u);
  ASSERT_EQ(editor.size(), 17u);
  for (TabKind kind : kKinds) {
    show(kind);
    // Set after the switch, so the answer does not depend on what changing tabs did to the flag.
    r().caret_in_active_tab = false;
    for (std::string_view id : editing) {
      EXPECT_EQ(when(id), S::Disabled) << id;
      // Disabled differs from Hidden here: the command belongs to the tab but lacks a caret to
      // work at, and the dispatcher reports that difference.
      EXPECT_EQ(run(id).kind, DispatchOutcome::Disabled) << id;
    }
    for (std::string_view id : editor) EXPECT_EQ(when(id), S::Enabled) << id;
  }
  EXPECT_EQ(r().editing_command, request_codes::kNone) << "nothing ran";
}

TEST_F(TabBoundCommands, WithTheCaretEachEditingCommandLeavesItsOwnRequest) {
  using E = request_codes::EditingRequest;
  struct Case {
    std::string_view id;
    E request;
  };
  // Twelve of the twenty, among them the first and last rows of the group.
  const Case cases[] = {
      {"editor.delete_line", E::DeleteLine},
      {"editor.move_line_up", E::MoveLineUp},
      {"editor.copy_line_down", E::CopyLineDown},
      {"editor.join_lines", E::JoinLines},
      {"editor.add_caret_below", E::AddCaretBelow},
      {"editor.select_all_occurrences", E::SelectAllOccurrences},
      {"editor.indent_to_tabs", E::IndentToTabs},
      {"editor.line_endings_to_crlf", E::LineEndingsToCrlf},
      {"editor.remove_byte_order_mark", E::RemoveByteOrderMark},
      {"editor.upper_case", E::UpperCase},
      {"editor.lower_case", E::LowerCase},
      {"editor.sort_lines_descending", E::SortLinesDescending},
  };
  show(TabKind::Compare);
  for (const Case& c : cases) {
    r().caret_in_active_tab = true;
    EXPECT_EQ(when(c.id), S::Enabled);
    EXPECT_TRUE(run(c.id).done()) << c.id;
    // No frame runs between the rounds, so the byte still holds the code of the round before. The
    // check therefore also shows that each command overwrites it.
    EXPECT_EQ(r().editing_command, uint8_t(c.request)) << c.id;
    EXPECT_EQ(tooltip(c.id), "Edit the text at the caret");
  }
  // A second one before the frame replaces the first.
  run("editor.delete_line");
  run("editor.upper_case");
  EXPECT_EQ(r().editing_command, uint8_t(E::UpperCase));
}

TEST_F(TabBoundCommands, FileCommandsLeaveTheirRequests) {
  show(TabKind::Compare);
  // One of the four comes from the keyboard, the others from the palette; the request left is the
  // same kind of flag either way.
  EXPECT_TRUE(run("file.save", ActionTriggerSource::Keyboard).done());
  EXPECT_TRUE(run("file.save_all").done());
  EXPECT_TRUE(run("file.discard_all").done());
  EXPECT_TRUE(run("file.undo_operation").done());
  // Four separate flags, so all four can wait for one frame, unlike the editing commands, which
  // share one byte.
  EXPECT_TRUE(r().save_requested && r().save_all_requested && r().discard_all_requested &&
              r().undo_file_operation_requested);
  frame();
  EXPECT_FALSE(r().save_requested || r().save_all_requested || r().discard_all_requested ||
               r().undo_file_operation_requested)
      << "the frame takes each once";
  // A cleared flag alone could mean that the request was dropped. The log line shows that the
  // frame acted on the undo and found no operation to take back.
  EXPECT_TRUE(std::ranges::any_of(r().shell->log.entries(),
                                  [](const AppLogEntry& e) { return *e.text == "No file operation to undo"; }));
}

TEST_F(TabBoundCommands, TheTextMenuTooltipFollowsTheActiveTab) {
  // A scale other than 1 makes the percentage meaningful: 1.25 has to read as 125% on the two tabs
  // that show the zoom alone.
  r().settings.update([](Settings& s) { s.font.scale = 1.25f; });
  const std::pair<TabKind, std::string_view> cases[] = {
      {TabKind::Compare, "Text: color, dimming, inline diff, zoom, font"},
      {TabKind::Explore, "Text: color, zoom, font"},
      {TabKind::Settings, "Zoom: 125%"},
      {TabKind::Repository, "Zoom: 125%"},
  };
  for (const auto& [kind, text] : cases) {
    show(kind);
    EXPECT_EQ(tooltip("view.text.menu"), text);
  }
}

// --- settings and application commands ---

TEST_F(TabBoundCommands, EverySettingsCommandIsEnabledOnEveryTab) {
  // From the first zoom command to the vertical tabs toggle. None of them depends on a view or a
  // caret, which is why the settings and repository tabs count here too.
  const std::vector<std::string_view> group = span("view.zoom_in", "view.vertical_tabs.toggle");
  ASSERT_EQ(group.size(), 34u);
  for (TabKind kind : kKinds) {
    show(kind);
    for (std::string_view id : group) EXPECT_EQ(when(id), S::Enabled) << id;
  }
}

TEST_F(TabBoundCommands, ZoomStepsOnTenthsWithinItsLimits) {
  struct Case {
    float from;
    std::string_view id;
    float to;
  };
  // At the limits, 2.0 and 0.5, a step changes nothing. Between tenths a step goes to the next
  // tenth in its direction and does not add a full 0.1: 1.25 becomes 1.3 going in and 1.2 going
  // out.
  const Case cases[] = {
      {2.0f, "view.zoom_in", 2.0f},   {0.5f, "view.zoom_out", 0.5f},  {1.0f, "view.zoom_in", 1.1f},
      {1.1f, "view.zoom_in", 1.2f},   {1.25f, "view.zoom_in", 1.3f},  {1.25f, "view.zoom_out", 1.2f},
      {1.7f, "view.zoom_reset", 1.0f}, {0.5f, "view.zoom_reset", 1.0f},
  };
  for (const Case& c : cases) {
    r().settings.update([&](Settings& s) { s.font.scale = c.from; });
    ASSERT_TRUE(run(c.id, ActionTriggerSource::Keyboard).done());
    // An exact comparison of floats: the result has to be the very value of the literal, so a
    // scale that merely comes near the tenth fails.
    EXPECT_EQ(now().font.scale, c.to) << c.id << " from " << c.from;
  }
  // From 1.0 twice in a row.
  r().settings.update([](Settings& s) { s.font.scale = 1.0f; });
  // The second step starts from the value the first one computed, 1.0 to 1.1 to 1.2, so rounding
  // left over from one step would show in the next.
  run("view.zoom_in");
  run("view.zoom_in");
  EXPECT_EQ(now().font.scale, 1.2f);
  r().settings.update([](Settings& s) { s.font.scale = 1.1f; });
  // 1.1 has no exact binary form, and the tooltip still has to show a whole 110%.
  EXPECT_EQ(tooltip("view.zoom.menu"), "Zoom: 110%");
}

TEST_F(TabBoundCommands, TheCyclesComeBackToWhereTheyStarted) {
  struct Case {
    std::string_view id;
    // The length of the cycle: how many uses bring the setting back to its start.
    int uses;
    std::function<int(const Settings&)> value;
  };
  const Case cases[] = {
      {"editor.dim_scope.cycle", 3, [](const Settings& s) { return int(s.editor.dim_scope); }},
      {"editor.inline_diff.cycle", 2, [](const Settings& s) { return int(s.editor.inline_diff); }},
      {"view.menu_bar.toggle", 2, [](const Settings& s) { return int(s.workbench.menu_style); }},
  };
  for (const Case& c : cases) {
    const int start = c.value(now());
    // The start counts as seen. For the dimming with its three uses, the first two have to give
    // values not seen before and the third has to give the start again.
    std::set<int> seen{start};
    for (int i = 1; i <= c.uses; ++i) {
      ASSERT_TRUE(run(c.id).done());
      // The last use is left out of this check because it is meant to repeat the starting value.
      if (i < c.uses) {
        EXPECT_TRUE(seen.insert(c.value(now())).second) << c.id << " repeats a value at use " << i;
      }
    }
    EXPECT_EQ(c.value(now()), start) << c.id;
  }
  // The dim matching walks its three values in order.
  r().settings.update([](Settings& s) { s.editor.dim_scope = DimScope::Off; });
  // The loop above proves that the values differ and come round, not their order; that is checked
  // here from Off.
  run("editor.dim_scope.cycle");
  EXPECT_EQ(now().editor.dim_scope, DimScope::Lines);
  run("editor.dim_scope.cycle");
  EXPECT_EQ(now().editor.dim_scope, DimScope::LinesAndBytes);
}

TEST_F(TabBoundCommands, TheColumnCycleWalksSizeBothModifiedNeither) {
  // No view on a settings tab: only the two settings change, from their pair.
  show(TabKind::Settings);
  // Both columns start off, which is the state the walk below ends in as well.
  r().settings.update([](Settings& s) { s.editor.show_size_column = s.editor.show_modified_column = false; });
  // The frame mirrors the active tab's columns, none for this tab.
  frame();
  const std::pair<bool, bool> walk[] = {{true, false}, {true, true}, {false, true}, {false, false}};
  for (const auto& [size, modified] : walk) {
    // Whether the next use hides or shows depends on the modified column alone. With neither or
    // only size shown, the next use adds a column; with both, or only modified, it takes one away.
    EXPECT_EQ(tooltip("editor.columns.cycle"), now().editor.show_modified_column ? "Hide the next column"
                                                                                 : "Show the next column");
    ASSERT_TRUE(run("editor.columns.cycle").done());
    // The column toggles leave columns_request for the frame, so the settings are read after a
    // frame has run.
    frame();
    EXPECT_EQ(std::pair(now().editor.show_size_column, now().editor.show_modified_column), std::pair(size, modified));
  }
  // Starts from neither column, where the walk ended, so this turns size on and leaves modified
  // off, as the two tooltips then say.
  run("editor.size_column.toggle");
  frame();
  EXPECT_TRUE(now().editor.show_size_column);
  EXPECT_EQ(tooltip("editor.size_column.toggle"), "Hide the size column");
  EXPECT_EQ(tooltip("editor.modified_column.toggle"), "Show the modified column");
}

TEST_F(TabBoundCommands, RequestRowsLeaveWhatTheFrameOpens) {
  struct Case {
    std::string_view id;
    // Looks for the trace a command should leave in the root view before any frame has taken it.
    std::function<bool(UiRoot&)> left;
  };
  // pending_settings_page has two levels: the outer one says that a request is there, the inner
  // one names a page. Opening the settings sets the outer one and leaves the inner one empty,
  // while the shortcuts command fills both with the keyboard page.
  const Case cases[] = {
      {"app.command_palette.open", [](UiRoot& r) { return r.palette_request == ""; }},
      {"app.command_palette.commands", [](UiRoot& r) { return r.palette_request == ">"; }},
      {"editor.go_to_line", [](UiRoot& r) { return r.palette_request == ":"; }},
      {"app.settings.open", [](UiRoot& r) { return r.pending_settings_page && !*r.pending_settings_page; }},
      {"app.shortcuts.open", [](UiRoot& r) { return r.pending_settings_page == std::optional<std::string>("keyboard"); }},
      {"view.theme.select", [](UiRoot& r) { return r.theme_picker_requested; }},
      {"app.feedback.send", [](UiRoot& r) { return r.feedback_requested; }},
      {"app.about.open", [](UiRoot& r) { return r.about_requested; }},
      {"app.updates.check", [](UiRoot& r) { return r.update_check_requested; }},
      {"app.cli_tools.install", [](UiRoot& r) { return r.cli_tools_dialog_requested; }},
      {"app.cli_tools.uninstall", [](UiRoot& r) { return r.cli_tools_removal_requested; }},
      {"app.file_manager.integration", [](UiRoot& r) { return r.file_manager_dialog_requested; }},
      {"editor.soft_wrap.toggle", [](UiRoot& r) { return r.soft_wrap_requested; }},
      {"view.zoom.menu", [](UiRoot& r) { return r.text_menu_requested; }},
      {"editor.modified_column.toggle", [](UiRoot& r) { return r.columns_request == 1; }},
  };
  show(TabKind::Repository);
  // Taken before the loop and compared after it. No frame runs in between, so a difference could
  // come only from a command itself, even for those named as toggles of a setting.
  const Settings before = now();
  for (const Case& c : cases) {
    ASSERT_TRUE(run(c.id).done()) << c.id;
    EXPECT_TRUE(c.left(r())) << c.id;
  }
  EXPECT_EQ(now(), before) << "none of them changes a setting itself";
}

TEST_F(TabBoundCommands, TooltipsSayWhatTheNextUseDoes) {
  struct Case {
    // Puts the setting into the state the tooltip is read from. The text names the change to come,
    // not the present state: with the menu bar shown it offers the compact menu.
    std::function<void(Settings&)> set;
    std::string_view id, text;
  };
  const Case cases[] = {
      {[](Settings& s) { s.workbench.menu_style = WindowMenuStyle::MenuBar; }, "view.menu_bar.toggle", "View: Compact Menu"},
      {[](Settings& s) { s.workbench.menu_style = WindowMenuStyle::Compact; }, "view.menu_bar.toggle", "View: Menu Bar"},
      {[](Settings& s) { s.font.monospace = true; }, "editor.monospace.toggle", "Use the proportional font"},
      {[](Settings& s) { s.font.monospace = false; }, "editor.monospace.toggle", "Use the monospace font"},
      {[](Settings& s) { s.editor.show_gutter = true; }, "editor.gutter.toggle", "Turn line numbers off"},
      {[](Settings& s) { s.editor.show_whitespace = false; }, "editor.whitespace.toggle", "Show whitespace"},
      {[](Settings& s) { s.editor.sticky_headers = true; }, "editor.sticky_headers.toggle",
       "Stop pinning item headers while scrolling"},
      {[](Settings& s) { s.font.monospace_names = true; }, "editor.monospace_names.toggle",
       "Turn monospace file names off"},
      {[](Settings& s) { s.editor.soft_wrap = false; }, "editor.soft_wrap.toggle", "Turn soft wrap on"},
      {[](Settings& s) { s.editor.soft_wrap = true; }, "editor.soft_wrap.toggle", "Turn soft wrap off"},
  };
  // A settings tab has no soft wrap of its own: the setting is in force.
  show(TabKind::Settings);
  frame();
  for (const Case& c : cases) {
    // The tooltip is read without a frame in between, so these texts have to follow the settings
    // at once.
    r().settings.update(c.set);
    EXPECT_EQ(tooltip(c.id), c.text) << c.id;
  }
}

// The settings group on a store of its own: every change reaches
// settings.json, and nothing else appears in its folder.
TEST_F(TabBoundCommands, EverySettingsChangeIsInTheFileAndNothingElseIsWritten) {
  // A folder of its own, so that the listing at the end shows what the store wrote and nothing
  // from the window's profile.
  testing::TempFolder profile;
  const fs::path file = profile.path / "settings.json";
  // An empty object sets nothing, so the store starts from the defaults that the checks below
  // compare with. The temporary stream closes at the end of this statement, before the file is
  // loaded.
  std::ofstream(file) << "{}";
  const Settings window_before = now();
  // Declared outside the block because the store is gone when the file is read.
  Settings expected;
  {
    auto store = app::settings_store::SettingsStore::load_with_path(file);
    // No history hook: the commands alone.
    const ActionDispatcher dispatcher(r().dispatcher->shared_registry());
    auto run_on_store = [&](std::string_view id) {
      // Pairs the window's root with the separate store: a command that changes settings through
      // the context reaches this store and leaves the window's alone.
      ActionContext c{r(), store, ActionTriggerSource::Palette};
      EXPECT_TRUE(dispatcher.dispatch(ActionTriggerSource::Palette, id, c).done()) << id;
    };
    // Two zoom steps take 1.0 to 1.2. Each toggle runs once, so its setting has to end up
    // different from the default; running one twice would bring the default back and prove
    // nothing.
    for (std::string_view id : {"view.zoom_in", "view.zoom_in", "editor.monospace.toggle", "editor.gutter.toggle",
                                "editor.sticky_headers.toggle", "editor.whitespace.toggle",
                                "editor.dim_scope.lines_and_bytes", "editor.inline_diff.chars",
                                "editor.monospace_names.toggle", "view.menu_bar.toggle", "view.vertical_tabs.toggle",
                                "editor.toggle_save_on_focus_loss", "editor.highlight.view.off",
                                "editor.highlight.edit.monochrome"})
      run_on_store(id);
    // Taken while the store is alive; its end, at the closing brace, is what makes the file
    // complete.
    expected = store.snapshot();
    // The store's last handle waits for its writer's save.
  }
  const Settings defaults;
  EXPECT_EQ(expected.font.scale, 1.2f);
  // Toggles are checked against the default, so the test holds whichever value that is. Commands
  // that name their value are checked against the value itself.
  EXPECT_NE(expected.font.monospace, defaults.font.monospace);
  EXPECT_NE(expected.editor.show_gutter, defaults.editor.show_gutter);
  EXPECT_NE(expected.editor.sticky_headers, defaults.editor.sticky_headers);
  EXPECT_NE(expected.editor.show_whitespace, defaults.editor.show_whitespace);
  EXPECT_EQ(expected.editor.dim_scope, DimScope::LinesAndBytes);
  EXPECT_EQ(expected.editor.inline_diff, InlineDiffSetting::Chars);
  EXPECT_NE(expected.font.monospace_names, defaults.font.monospace_names);
  EXPECT_EQ(expected.workbench.menu_style, WindowMenuStyle::Compact);
  EXPECT_NE(expected.workbench.vertical_tabs, defaults.workbench.vertical_tabs);
  EXPECT_NE(expected.editor.save_on_focus_loss, defaults.editor.save_on_focus_loss);
  EXPECT_EQ(expected.editor.highlight_view, app::settings::HighlightMode::Off);
  EXPECT_EQ(expected.editor.highlight_edit, app::settings::HighlightMode::Monochrome);

  auto read = app::settings_store::load_settings_from_disk(file);
  ASSERT_TRUE(read);
  // Compares the whole of Settings, so a change that reached the store but not the file fails even
  // if it has no line of its own above.
  EXPECT_EQ(read->settings, expected);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(profile.path)) names.push_back(e.path().filename().string());
  // Asks for exactly one entry, so a temporary or backup file left beside the settings fails as
  // well.
  EXPECT_THAT(names, ::testing::ElementsAre("settings.json"));
  // The window's own settings were not touched.
  EXPECT_EQ(now(), window_before);
}

// --- selection and explorer commands ---

TEST_F(TabBoundCommands, SelectionRowsShowOnTheirTabKindOnly) {
  // Zed is missing here; the other two editors are installed.
  r().editor_installed = [](std::string_view editor) { return editor != "Zed"; };
  const std::vector<std::string_view> group = selection_group();
  ASSERT_EQ(group.size(), 49u);
  for (TabKind kind : kKinds) {
    show(kind);
    for (std::string_view id : group) {
      // The prefix decides the tab: rows starting with "explorer." belong to the explorer, the
      // others, "selection." and "session.", to the compare tab.
      const bool explorer_row = id.starts_with("explorer.");
      const bool on_its_tab = explorer_row ? kind == TabKind::Explore : kind == TabKind::Compare;
      // The suffix matches one row in each of the two groups, both tied to the editor reported as
      // not installed, and these stay hidden even on their own tab.
      const S want = on_its_tab && !id.ends_with(".zed") ? S::Enabled : S::Hidden;
      EXPECT_EQ(when(id), want) << id << " on tab kind " << int(kind);
    }
  }
  // An editor that is not installed hides its row; one that is shows it.
  show(TabKind::Compare);
  EXPECT_EQ(when("selection.open_in.vscode"), S::Enabled);
  r().editor_installed = [](std::string_view) { return false; };
  EXPECT_EQ(when("selection.open_in.vscode"), S::Hidden);
  // The default application row does not ask about editors, so it stays enabled when none is
  // installed.
  EXPECT_EQ(when("selection.open_in.default_app"), S::Enabled);
}

TEST_F(TabBoundCommands, OnSettingsAndRepositoryTabsTheSelectionGroupIsHiddenAndLeavesNoRequest) {
  // With every editor reported as installed, the tab's kind is the one reason left for a row to be
  // hidden.
  r().editor_installed = [](std::string_view) { return true; };
  for (TabKind kind : {TabKind::Settings, TabKind::Repository}) {
    show(kind);
    // Taken after the switch, so that whatever the tab change itself does to these fields is not
    // blamed on a command.
    const auto before = requests();
    for (std::string_view id : selection_group())
      EXPECT_EQ(run(id, ActionTriggerSource::Keyboard).kind, DispatchOutcome::Hidden) << id;
    EXPECT_EQ(requests(), before);
  }
}

TEST_F(TabBoundCommands, SelectionAndExplorerRowsLeaveTheirRequests) {
  using request_codes::ExplorerOp;
  using request_codes::SelectionAction;
  show(TabKind::Compare);
  struct Case {
    std::string_view id;
    SelectionAction code;
  };
  // The session rows stand among the selection rows because they write the same field.
  for (const Case& c : std::initializer_list<Case>{{"selection.copy_path", SelectionAction::CopyPath},
                                                   {"selection.open_in.terminal", SelectionAction::OpenInTerminal},
                                                   {"selection.open_in.default_app", SelectionAction::OpenInDefaultApp},
                                                   {"session.update_left", SelectionAction::UpdateLeft},
                                                   {"session.mirror_right", SelectionAction::MirrorRight},
                                                   {"selection.copy_to_left", SelectionAction::CopyToLeft},
                                                   {"selection.rename_this_side", SelectionAction::RenameThisSide},
                                                   {"selection.go_to_counterpart", SelectionAction::GoToCounterpart}}) {
    ASSERT_TRUE(run(c.id).done()) << c.id;
    EXPECT_EQ(r().pending_selection_request, uint8_t(c.code)) << c.id;
  }
  // A second request before the frame replaces the first.
  run("selection.align");
  run("selection.unalign");
  EXPECT_EQ(r().pending_selection_request, uint8_t(SelectionAction::Unalign));
  // No frame has run, so the last request is still there. It is cleared by hand to let the check
  // after the explorer commands show that they leave this field alone.
  r().pending_selection_request.reset();

  show(TabKind::Explore);
  struct ExplorerCase {
    std::string_view id;
    ExplorerOp code;
  };
  for (const ExplorerCase& c : std::initializer_list<ExplorerCase>{{"explorer.copy", ExplorerOp::Copy},
                                                                   {"explorer.copy_beside", ExplorerOp::CopyBeside},
                                                                   {"explorer.open_as_repository", ExplorerOp::OpenAsRepository},
                                                                   {"explorer.show_menu", ExplorerOp::ShowMenu},
                                                                   {"explorer.copy_relative_path", ExplorerOp::CopyRelativePath},
                                                                   {"explorer.open_in.terminal", ExplorerOp::OpenInTerminal},
                                                                   {"explorer.open_in.default_app", ExplorerOp::OpenInDefaultApp}}) {
    ASSERT_TRUE(run(c.id).done()) << c.id;
    EXPECT_EQ(r().explorer_op_request, uint8_t(c.code)) << c.id;
  }
  // Running the new-tab form first and the plain form second shows that the flag is written each
  // time: true has to become false again.
  run("explorer.compare_folders_in_new_tab");
  EXPECT_EQ(r().session_jump_request,
            std::optional(request_codes::SessionJump{request_codes::SessionJumpKind::CompareFolders, true}));
  run("explorer.compare_folders");
  EXPECT_EQ(r().session_jump_request,
            std::optional(request_codes::SessionJump{request_codes::SessionJumpKind::CompareFolders, false}));
  EXPECT_EQ(r().pending_selection_request, std::nullopt) << "the compare view's request stays empty";

  // The next frame takes the explorer's request (the menu it opens is the
  // explorer menu's tests' to show).
  run("explorer.show_menu");
  frame();
  EXPECT_EQ(r().explorer_op_request, request_codes::kNone);
}

TEST_F(TabBoundCommands, TheTwoOpenInDefaultAppRowsShareTheirTooltip) {
  // Compares the two rows with each other, so a new wording passes as long as both keep it in
  // common.
  EXPECT_EQ(tooltip("selection.open_in.default_app"), tooltip("explorer.open_in.default_app"));
  EXPECT_EQ(tooltip("explorer.copy"), "Copy the selected entry (F5)");
}

// --- repository commands ---

TEST_F(TabBoundCommands, RepositoryRowsShowOnARepositoryTabButTheOpenRowEverywhere) {
  const std::vector<std::string_view> group = repository_group();
  ASSERT_EQ(group.size(), 12u);
  for (TabKind kind : kKinds) {
    show(kind);
    for (std::string_view id : group) {
      // The open row is the exception because it is how a repository tab comes about, so it has to
      // work from any tab.
      const S want = id == "repository.open" || kind == TabKind::Repository ? S::Enabled : S::Hidden;
      EXPECT_EQ(when(id), want) << id << " on tab kind " << int(kind);
    }
  }
}

TEST_F(TabBoundCommands, AHiddenRepositoryCommandWritesNoRequest) {
  show(TabKind::Compare);
  // Compared before the open command runs below, since the flag that command sets is part of this
  // tuple.
  const auto before = requests();
  EXPECT_EQ(run("repository.fetch", ActionTriggerSource::Palette).kind, DispatchOutcome::Hidden);
  EXPECT_EQ(run("repository.explore").kind, DispatchOutcome::Hidden);
  EXPECT_EQ(requests(), before);
  EXPECT_TRUE(run("repository.open").done());
  EXPECT_TRUE(r().open_repository_requested);
}

TEST_F(TabBoundCommands, RepositoryRequestsAreTakenByTheNextFrame) {
  using request_codes::RepositoryRequest;
  show(TabKind::Repository);
  // A first frame lets the newly shown tab settle, so what the next frame does can be put down to
  // the command.
  frame();
  run("repository.toggle_focus");
  EXPECT_EQ(r().repository_request, uint8_t(RepositoryRequest::ToggleFocus));
  frame();
  EXPECT_EQ(r().repository_request, 255) << "taken, though no repository is open to act on it";
  // The last of two kinds before a frame wins.
  run("repository.fetch");
  EXPECT_EQ(r().repository_request, uint8_t(RepositoryRequest::Fetch));
  run("repository.clear_filter");
  EXPECT_EQ(r().repository_request, uint8_t(RepositoryRequest::ClearFilter));
  // The jump has a field of its own, so it does not replace the filter request still waiting, and
  // one frame can take both.
  run("repository.explore_in_new_tab");
  EXPECT_EQ(r().session_jump_request, std::optional(request_codes::SessionJump{request_codes::SessionJumpKind::Explore, true}));
  frame();
  EXPECT_FALSE(r().session_jump_request);
}

// --- nothing touches a file ---

// Every change event under the folders, none of the reads.
class FolderWatch {
 public:
  // Without IN_NONBLOCK, events() would wait for ever when nothing had changed, which is the very
  // result the test hopes for.
  explicit FolderWatch(const std::vector<fs::path>& folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
    // inotify does not descend into subfolders: a watch reports the folder itself and its direct
    // entries. That covers the two one.txt files, and a failed watch is reported here instead of
    // passing as silence.
    for (const fs::path& f : folders) EXPECT_GE(inotify_add_watch(fd_, f.c_str(), kChanges), 0) << f;
  }
  // Closing the descriptor also ends its watches.
  ~FolderWatch() { ::close(fd_); }
  // The names of the events that came; empty when none did.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // The bytes are read as inotify_event below, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    // One read can bring several events, always whole ones. With an empty queue it returns -1,
    // which ends the loop.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // An event on the watched folder itself has no name and a len of 0, so the name is read
        // only when len says that there is one.
        out.push_back(fmt::format("{:#x} {}", e->mask, e->len ? e->name : ""));
        // The name follows the header and len includes its padding: with a 16-byte header and a
        // len of 16, the next event starts 32 bytes further on.
        p += sizeof(inotify_event) + e->len;
      }
    return out;
  }

 private:
  int fd_;
};

TEST_F(TabBoundCommands, NoSelectionOrRepositoryCommandChangesAFile) {
  r().editor_installed = [](std::string_view) { return true; };
  // The sessions and listings read the folders before the watch starts.
  for (TabKind kind : kKinds) {
    show(kind);
    frame();
  }
  // The watch has to start after the frames above and before the first command, so that it reports
  // what the commands cause.
  FolderWatch watch({dir / "a", dir / "b", dir / "repo"});
  std::vector<std::string_view> ids = selection_group();
  for (std::string_view id : repository_group()) ids.push_back(id);
  // Four tab kinds by 61 commands, 49 and 12, give 244 runs, those on the wrong tab included.
  for (TabKind kind : kKinds)
    for (std::string_view id : ids) {
      // Shown again for each command, because one that opens or changes a tab would leave the next
      // to run on the wrong kind.
      show(kind);
      (void)run(id, ActionTriggerSource::Menu);
      // The frame is what takes the request, so running the commands without it would say nothing
      // about the code that acts on them.
      frame();
    }
  EXPECT_THAT(watch.events(), ::testing::IsEmpty());
  // Checks the files by path as well, apart from what the watch reported.
  EXPECT_TRUE(fs::exists(dir / "a" / "one.txt") && fs::exists(dir / "b" / "one.txt"));
}

}  // namespace
}  // namespace quibra::ui
