// The terminal commands on a window of the test platform: which keys keep
// working in the terminal, the registration order, the when-tests as the
// trigger source and the published terminal facts decide them, the tooltips
// that tell why a command cannot run, and the request each action leaves.
#include "ui/commands/terminal_commands.h"

#include <gmock/gmock.h>

#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui::terminal_commands_test {
namespace {

namespace fs = std::filesystem;
using namespace terminal_commands;
using Source = ActionTriggerSource;
using K = TerminalRequest::Kind;

// The false rows probe the match from both ends: "terminal" lacks the dot, "terminalx.clear" has a
// longer word before it, and "tab.close.all" merely begins with the accepted "tab.close". The
// empty id does not pass either.
TEST(TerminalCommands, OnlyTheTerminalsOwnAndAFewWindowCommandsPassThroughTheTerminal) {
  const std::pair<std::string_view, bool> cases[] = {
      {"terminal.clear", true},      {"terminal.scroll_to_top", true},   {"tab.close", true},
      {"view.zoom_reset", true},     {"app.command_palette.commands", true},
      {"terminal", false},           {"terminalx.clear", false},         {"tab.detach", false},
      {"view.zoom.menu", false},     {"app.settings.open", false},       {"tab.close.all", false},
      {"", false},
  };
  for (const auto& [id, passes] : cases) EXPECT_EQ(is_terminal_passthrough(id), passes) << "'" << id << "'";
}

// The order is checked by position: indexes 0 to 17 hold the first 18 commands, 18 to 23 the six
// scroll commands and 24 copy on select, so 18 + 6 + 1 = 25. Adding or moving a command shifts
// these numbers.
TEST(TerminalCommands, TwentyFiveCommandsWithTheScrollRowsBeforeCopyOnSelect) {
  CommandRegistry registry;
  ASSERT_TRUE(register_terminal_commands(registry));
  const std::vector<std::string_view> ids = registry.order();
  // An ASSERT rather than an EXPECT, because the fixed indexes below reach up to 24 and would read
  // past the end of a shorter list.
  ASSERT_EQ(ids.size(), 25u);
  EXPECT_EQ(ids[0], "terminal.toggle");
  EXPECT_EQ(ids[17], "terminal.set_default_shell");
  std::vector<std::string_view> scroll;
  // These views are used after the loop's temporary vector is gone, so the ids must refer to text
  // that outlives their descriptors.
  for (const CommandDescriptor& d : scroll_commands()) scroll.push_back(d.id);
  // The end is exclusive, so this takes 24 - 18 = 6 ids; a scroll command too many, too few or out
  // of order fails the comparison.
  EXPECT_EQ(std::vector<std::string_view>(ids.begin() + 18, ids.begin() + 24), scroll);
  EXPECT_EQ(scroll.front(), "terminal.scroll_line_up");
  EXPECT_EQ(scroll.back(), "terminal.scroll_to_bottom");
  EXPECT_EQ(ids[24], "terminal.toggle_copy_on_select");
  // Ties registration to the passthrough rule: an id that failed here would lose its keystroke to
  // the shell while the terminal holds the keys.
  for (std::string_view id : ids) EXPECT_TRUE(is_terminal_passthrough(id)) << id;
}

// Each call passes the reason "why", so the first shows that disabled outranks busy and the other
// two that the reason is dropped once the command can run.
TEST(TerminalCommands, TheTooltipGivesTheReasonFirstThenTheRunningCommand) {
  EXPECT_EQ(tooltip("Terminal: Clear", true, "why", true), "Terminal: Clear — why");
  EXPECT_EQ(tooltip("Terminal: Clear", false, "why", true), "Terminal: Clear — a command is running in the shell");
  EXPECT_EQ(tooltip("Terminal: Clear", false, "why", false), "Terminal: Clear");
}

// The helpers split the work: publish sets the facts, when and tip question a descriptor directly,
// and run goes through the dispatcher and reads back the request.
class TerminalCommandsTest : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    start();
  }
  // Replaces the whole status, so a fact left out of the braces returns to its default and nothing
  // carries over from an earlier publish.
  void publish(app::TerminalStatus s) { r().state.set_terminal_status(std::move(s)); }
  // Asks the when-test without dispatching. An unknown id records a failure and returns Hidden,
  // which avoids the null descriptor and also fails the never-hidden test.
  CommandState when(std::string_view id, Source source) {
    const CommandDescriptor* d = r().dispatcher->registry().find(id);
    EXPECT_TRUE(d) << id;
    if (!d) return CommandState::Hidden;
    const ActionContext c{r(), r().settings, source};
    return d->when(c);
  }
  std::string tip(std::string_view id, Source source = Source::Palette) {
    const CommandDescriptor* d = r().dispatcher->registry().find(id);
    EXPECT_TRUE(d && d->tooltip) << id;
    if (!d || !d->tooltip) return {};
    const ActionContext c{r(), r().settings, source};
    return d->tooltip(c).text;
  }
  // The request a command from the palette left, none when it did not run.
  std::optional<TerminalRequest> run(std::string_view id, Source source = Source::Palette) {
    // Cleared before the command so an older request cannot pass for its result, and again after
    // reading so this one does not reach the next step.
    r().terminal_request = request_codes::kNone;
    const DispatchOutcome out = r().execute_command(source, id);
    const std::optional<TerminalRequest> left = request_codes::terminal_request_of(r().terminal_request);
    r().terminal_request = request_codes::kNone;
    // An empty result therefore has two meanings: the command did not run, or it ran and left no
    // terminal request, as terminal.settings does.
    if (!out.done()) return std::nullopt;
    return left;
  }
  std::vector<std::string_view> terminal_ids() {
    std::vector<std::string_view> out;
    for (std::string_view id : r().dispatcher->registry().order())
      if (id.starts_with("terminal.")) out.push_back(id);
    return out;
  }
};

TEST_F(TerminalCommandsTest, ScrollingFromTheKeyboardNeedsTheKeysAndFromElsewhereOnlyThePanel) {
  struct Case {
    bool panel, keys;
    Source source;
    CommandState want;
  };
  using enum CommandState;
  // Only the first row separates the sources: with the panel shown but the keys elsewhere, the
  // keyboard is refused while palette, menu and pointer may scroll. Without the panel the palette
  // is refused too.
  const Case cases[] = {
      {true, false, Source::Keyboard, Disabled}, {true, false, Source::Palette, Enabled},
      {true, false, Source::Menu, Enabled},      {true, false, Source::Pointer, Enabled},
      {true, true, Source::Keyboard, Enabled},   {false, false, Source::Palette, Disabled},
      {false, false, Source::Keyboard, Disabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.panel << c.keys << int(c.source));
    publish({.panel_shows_terminals = c.panel, .keys_in_terminal = c.keys});
    EXPECT_EQ(when("terminal.scroll_page_up", c.source), c.want);
    const std::string want_tip = c.want == Enabled ? "Terminal: Scroll Up One Page"
                                                   : "Terminal: Scroll Up One Page — the Panel is not showing the terminal";
    EXPECT_EQ(tip("terminal.scroll_page_up", c.source), want_tip);
    // Checks that dispatching agrees with the when-test: a request is left exactly when the state
    // is Enabled.
    EXPECT_EQ(run("terminal.scroll_page_up", c.source).has_value(), c.want == Enabled);
  }
  publish({.panel_shows_terminals = true});
  EXPECT_EQ(run("terminal.scroll_page_up"), (TerminalRequest{K::Scroll, TerminalScrollStep::PageUp}));
  EXPECT_EQ(run("terminal.scroll_to_bottom"), (TerminalRequest{K::Scroll, TerminalScrollStep::Bottom}));
}

// The three publishes step down from file and folder, to folder alone, to neither. The file wins
// when both are there, and with neither the tooltip falls back to the folder's title and reason.
TEST_F(TerminalCommandsTest, TheGenericInsertTypesTheFileElseTheFolderAndItsTooltipFollows) {
  const fs::path folder = dir, file = dir / "a.txt";
  publish({.targets = {.folder = folder, .path = file}});
  EXPECT_EQ(run("terminal.insert"), (TerminalRequest{K::InsertFilePath}));
  EXPECT_EQ(tip("terminal.insert"), "Terminal: Insert File Path");
  publish({.targets = {.folder = folder}});
  EXPECT_EQ(run("terminal.insert"), (TerminalRequest{K::InsertFolderPath}));
  EXPECT_EQ(tip("terminal.insert"), "Terminal: Insert Folder Path");
  publish({});
  EXPECT_EQ(when("terminal.insert", Source::Palette), CommandState::Disabled);
  EXPECT_EQ(run("terminal.insert"), std::nullopt);
  EXPECT_EQ(tip("terminal.insert"), "Terminal: Insert Folder Path — no folder with a host path");
}

TEST_F(TerminalCommandsTest, ADisabledCommandSaysWhyAndABusyShellIsNamedOnlyWhenItCanRun) {
  struct Case {
    std::string_view id;
    app::TerminalStatus status;
    std::string want;
  };
  const app::TerminalTargets folder{.folder = dir};
  // The fourth row has a busy shell and no folder, and the missing folder is what the tooltip
  // names. A bare name is enough for insert_name but not for insert_path. For mouse mode,
  // mouse_to_programs is tested first, and only when it is on, as by default, does mouse_reporting
  // choose between the two texts.
  const Case cases[] = {
      {"terminal.cd", {}, "Terminal: cd to Folder — no folder with a host path"},
      {"terminal.cd", {.targets = folder, .active_busy = true}, "Terminal: cd to Folder — a command is running in the shell"},
      {"terminal.cd", {.targets = folder}, "Terminal: cd to Folder"},
      {"terminal.cd", {.active_busy = true}, "Terminal: cd to Folder — no folder with a host path"},
      {"terminal.leave", {.panel_shows_terminals = true}, "Terminal: Leave Terminal — the terminal does not hold the keys"},
      {"terminal.insert_name", {}, "Terminal: Insert File Name — nothing under the cursor with a name to type"},
      {"terminal.insert_name", {.targets = {.name = "main"}}, "Terminal: Insert File Name"},
      {"terminal.insert_path", {.targets = {.name = "main"}}, "Terminal: Insert File Path — nothing selected with a host path"},
      {"terminal.insert_other_folder", {.targets = folder},
       "Terminal: Insert Other Folder Path — the other panel has no folder with a host path"},
      {"terminal.run_file", {.targets = folder}, "Terminal: Run or Open File — nothing selected with a host path"},
      {"terminal.close", {}, "Terminal: Close Terminal — the Panel is not showing the terminal"},
      {"terminal.clear", {.panel_shows_terminals = true, .active_busy = true},
       "Terminal: Clear — a command is running in the shell"},
      {"terminal.toggle_mouse_mode", {}, "Terminal: Toggle Mouse Mode — the Panel is not showing the terminal"},
      {"terminal.toggle_mouse_mode", {.mouse_to_programs = false, .panel_shows_terminals = true},
       "Select mode: clicks always select text"},
      {"terminal.toggle_mouse_mode", {.mouse_reporting = true, .panel_shows_terminals = true},
       "Mouse mode: the program has the mouse (Shift-drag selects)"},
      {"terminal.toggle_mouse_mode", {.panel_shows_terminals = true},
       "Mouse mode: clicks select until a program asks for the mouse"},
      // Always enabled: the fixed text, busy or not.
      {"terminal.new", {.active_busy = true}, "Terminal: New Terminal"},
      {"terminal.settings", {}, "Terminal settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    publish(c.status);
    EXPECT_EQ(tip(c.id), c.want);
  }
}

TEST_F(TerminalCommandsTest, TheSettingsCommandOpensTheTerminalPageAndLeavesNoTerminalRequest) {
  EXPECT_EQ(run("terminal.settings"), std::nullopt);
  // An ASSERT because the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(r().pending_settings_page.has_value());
  EXPECT_EQ(*r().pending_settings_page, std::optional<std::string>("terminal"));
}

TEST_F(TerminalCommandsTest, NoTerminalCommandIsEverHiddenWhateverTheTabOrTheFacts) {
  ASSERT_EQ(terminal_ids().size(), 25u);
  const app::TerminalStatus all{.targets = {.folder = dir, .other_folder = dir, .path = dir / "x", .name = "n"},
                                .panel_shows_terminals = true,
                                .keys_in_terminal = true,
                                .active_busy = true};
  // Tries the two extremes, no facts and all of them, for 25 ids and four sources: 2 x 25 x 4 =
  // 200 checks per tab.
  auto check = [&](std::string_view where) {
    for (const app::TerminalStatus& s : {app::TerminalStatus{}, all}) {
      publish(s);
      for (std::string_view id : terminal_ids())
        for (Source source : {Source::Pointer, Source::Palette, Source::Keyboard, Source::Menu})
          EXPECT_NE(when(id, source), CommandState::Hidden) << where << " " << id;
    }
  };
  check("blank tab");
  ASSERT_TRUE(r().execute_command(Source::Palette, "app.settings.open").done());
  // The settings tab is looked for only after a frame has run; the ASSERT that follows keeps the
  // second check from merely repeating the blank tab.
  frame();
  ASSERT_TRUE(r().settings_tabs.contains(r().state.tabs().active_tab().id));
  check("settings tab");
  // With nothing to act on, the disabled ones still run nothing.
  publish({});
  // Dispatched directly, not through run, because run would hide the outcome's kind behind an
  // empty result. The facts are emptied first since check leaves the full set published.
  EXPECT_EQ(r().execute_command(Source::Palette, "terminal.cd").kind, DispatchOutcome::Disabled);
  EXPECT_EQ(r().terminal_request, request_codes::kNone);
}

}  // namespace
}  // namespace quibra::ui::terminal_commands_test
