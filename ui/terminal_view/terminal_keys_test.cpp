// The terminal grid's keys: which keystrokes close a menu, run a
// pass-through command, copy, paste, open the context menu, restart or go
// to the shell, decided alone and then on a window over a real shell that
// prints every byte it reads.
#include "ui/terminal_view/terminal_keys.h"

#include <gmock/gmock.h>

#include "terminal/session_testing.h"
#include "ui/commands/commands_testing.h"
#include "ui/commands/terminal_commands.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/commands/key_tokens.h"
#include "ui/terminal_view/terminal_tabs.h"
#include "ui/terminal_view/terminal_test_support.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui::terminal_keys_test {
namespace {

using namespace std::chrono_literals;
namespace tk = terminal_keys;
using tk::KeyAction;

TEST(TerminalPassthrough, EveryTerminalCommandAndExactlyTheListedOthers) {
  for (std::string_view id : {"terminal.clear", "terminal.flip", "tab.close", "tab.new", "view.zoom_reset",
                              "view.toggle_debug_panel", "workbench.new_window", "app.command_palette.commands"})
    EXPECT_TRUE(terminal_commands::is_terminal_passthrough(id)) << id;
  for (std::string_view id : {"terminal", "terminal_clear", "tab.detach", "tab.close_others", "view.zoom.menu",
                              "app.settings.open", "app.command_palette", "explorer.copy_path", "editor.delete_line", ""})
    EXPECT_FALSE(terminal_commands::is_terminal_passthrough(id)) << id;
}

TEST(TerminalKeyAction, TheStepsDecideInTheirOrder) {
  struct Case {
    const char* keys;
    tk::KeyFacts facts;
    KeyAction want;
  };
  const tk::KeyFacts running{.running = true}, prompt{.running = true, .at_prompt = true};
  auto with = [](tk::KeyFacts f, std::string_view id) {
    f.command = id;
    return f;
  };
  const Case cases[] = {
      // An open menu takes only a plain Escape; nothing else runs.
      {"escape", {.menu_open = true, .running = true}, KeyAction::CloseMenus},
      {"shift-escape", {.menu_open = true, .running = true}, KeyAction::Leave},
      {"a", {.menu_open = true, .running = true}, KeyAction::Leave},
      {"ctrl-shift-c", {.menu_open = true, .running = true}, KeyAction::Leave},
      // Chords of pass-through commands go to the window; plain keys only
      // when the command is the terminal's.
      {"ctrl-shift-k", with(running, "terminal.clear"), KeyAction::Command},
      {"ctrl-w", with(running, "tab.close"), KeyAction::Command},
      {"n", with(running, "tab.next"), KeyAction::Send},
      {"f9", with(running, "terminal.toggle"), KeyAction::Command},
      // The flip key is the program's while it runs.
      {"shift-tab", with(running, "terminal.flip"), KeyAction::Send},
      {"shift-tab", with(prompt, "terminal.flip"), KeyAction::Command},
      // Plain Enter is never a command; Shift+Enter only at the prompt.
      {"enter", with(prompt, "terminal.insert_name"), KeyAction::Send},
      {"shift-enter", with(running, "terminal.insert_name"), KeyAction::Send},
      {"shift-enter", with(prompt, "terminal.insert_name"), KeyAction::Command},
      {"ctrl-shift-enter", with(running, "terminal.run_file"), KeyAction::Command},
      // Copy and paste whatever they are bound to elsewhere.
      {"ctrl-shift-c", running, KeyAction::Copy},
      {"ctrl-shift-C", running, KeyAction::Copy},
      {"ctrl-shift-v", running, KeyAction::Paste},
      {"ctrl-alt-shift-c", running, KeyAction::Send},
      {"ctrl-c", running, KeyAction::Send},
      {"ctrl-v", running, KeyAction::Send},
      {"shift-insert", running, KeyAction::Paste},
      {"ctrl-shift-insert", running, KeyAction::Send},
      // The context menu.
      {"menu", running, KeyAction::ContextMenu},
      {"contextmenu", running, KeyAction::ContextMenu},
      {"shift-contextmenu", running, KeyAction::Send},
      {"ctrl-enter", running, KeyAction::ContextMenu},
      {"ctrl-shift-enter", running, KeyAction::Send},
      // Without a running shell only a plain Enter does something.
      {"enter", {}, KeyAction::Restart},
      {"shift-enter", {}, KeyAction::Leave},
      {"a", {}, KeyAction::Leave},
      {"alt-x", running, KeyAction::Send},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    toolkit::Keystroke k = *toolkit::Keystroke::parse(c.keys);
    if (std::string_view(c.keys) == "ctrl-shift-C") k.key = "C";
    EXPECT_EQ(tk::key_action(k, c.facts), c.want);
  }
}

TEST(TerminalContextMenuPoint, UnderTheCursorCellElseOneLineBelowTheCorner) {
  const toolkit::Bounds grid{{100, 50}, {800, 400}};
  const toolkit::Size cell{8, 16};
  EXPECT_EQ(tk::context_menu_point(grid, cell, tk::CursorCell{2, 5}), (toolkit::Point{140, 98}));
  EXPECT_EQ(tk::context_menu_point(grid, cell, tk::CursorCell{0, 0}), (toolkit::Point{100, 66}));
  EXPECT_EQ(tk::context_menu_point(grid, cell, std::nullopt), (toolkit::Point{100, 66}));
  EXPECT_EQ(tk::context_menu_point(std::nullopt, cell, tk::CursorCell{2, 5}), std::nullopt);
}

// A window whose terminal runs a shell that prints each byte it reads as
// "<hex>"; the test's commands stand in for the application's.
class TerminalKeysTest : public testing::PanelFixture {
 protected:
  void start_with(const std::string& script, testing::TestCommands& commands) {
    start();
    r().dispatcher = commands.dispatcher();
    r().terminal_starter = [script](terminal_view::StartPlan plan) {
      plan.options.shell = terminal::ShellProgram{"/bin/sh", {"-c", script}};
      plan.options.integration_dir.reset();
      plan.host.reset();
      return terminal_view::start_terminal(std::move(plan));
    };
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
    ASSERT_TRUE(until([&] { return screen_shows("ready"); }));
    r().terminal_ui.focus.focus(r().window());
    frame();
  }
  void start_echo(testing::TestCommands& commands) {
    start_with("stty raw -echo; echo ready; while :; do b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n'); "
               "printf '<%s>\\r\\n' \"$b\"; done",
               commands);
  }
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  TerminalTab& tab() { return r().terminal_ui.tabs.at(r().terminal_ui.active); }
  bool screen_shows(std::string_view text) {
    return tab().session && terminal::session_testing::screen_has(*tab().session, text);
  }
  // Presses `keys`, then "z" as a marker: the bytes the shell read for
  // both, once the marker arrived.
  std::string read_for(std::string_view keys) {
    platform_window(r()).simulate_keystroke(keys);
    platform.run_until_idle();
    platform_window(r()).simulate_keystroke("z");
    if (!until([&] { return screen_shows("<7a>"); })) return "(no marker)";
    std::string seen;
    for (std::string line : tab().session->lines_text()) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (auto at = line.find('<'); at != std::string::npos) seen += line.substr(at);
    }
    return seen;
  }
  void clear_screen() {
    tab().session->clear();
    ASSERT_FALSE(screen_shows("<7a>"));
  }
};

TEST_F(TerminalKeysTest, KeysReachTheShellAsTypedWhileOnlyPassThroughCommandsRun) {
  using testing::binding_of;
  // `editor.delete_line` is registered first with the terminal's clear
  // chord: from the grid only the pass-through command may take it.
  testing::TestCommands commands({{.id = "editor.delete_line", .bindings = {binding_of("ctrl-shift-k")}},
                                  {.id = "terminal.clear", .bindings = {binding_of("ctrl-shift-k")}},
                                  {.id = "explorer.copy_path", .bindings = {binding_of("ctrl-shift-c")}},
                                  {.id = "tab.next", .bindings = {binding_of("n")}},
                                  {.id = "terminal.flip", .bindings = {binding_of("shift-tab")}},
                                  {.id = "app.copy", .bindings = {binding_of("ctrl-c")}},
                                  {.id = "app.paste", .bindings = {binding_of("ctrl-v")}}});
  start_echo(commands);
  struct Case {
    const char* keys;
    const char* shell_reads;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"ctrl-c", "<03><7a>", {}},
      {"ctrl-v", "<16><7a>", {}},
      {"n", "<6e><7a>", {}},                      // a plain key of a non-terminal command is typed
      {"shift-tab", "<1b><5b><5a><7a>", {}},      // no integration: the flip key is the shell's
      {"alt-x", "<1b><78><7a>", {}},              // Alt as Meta
      {"ctrl-shift-c", "<7a>", {}},               // no selection: consumed, nothing sent or run
      {"ctrl-shift-k", "<7a>", {"terminal.clear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    commands.ran->clear();
    clear_screen();
    EXPECT_EQ(read_for(c.keys), c.shell_reads);
    EXPECT_EQ(commands.ran_ids(), c.ran);
  }
  EXPECT_EQ(platform.clipboard(), std::nullopt) << "Ctrl+Shift+C without a selection copies nothing";
}

TEST_F(TerminalKeysTest, CtrlShiftCCopiesTheTerminalsSelectionNotThePath) {
  testing::TestCommands commands({{.id = "explorer.copy_path", .bindings = {testing::binding_of("ctrl-shift-c")}}});
  start_with("echo ready; echo copyme; exec sleep 100", commands);
  ASSERT_TRUE(until([&] { return screen_shows("copyme"); }));
  tab().session->begin_selection(terminal::SelectionKind::Semantic, {1, 2});
  ASSERT_EQ(tab().session->selection_text(), "copyme");
  platform_window(r()).simulate_keystroke("ctrl-shift-c");
  platform.run_until_idle();
  ASSERT_TRUE(platform.clipboard().has_value());
  EXPECT_EQ(platform.clipboard()->text, "copyme");
  EXPECT_EQ(commands.ran_ids(), std::vector<std::string>{});
}

TEST_F(TerminalKeysTest, EscapeClosesAnOpenMenuAndGivesTheGridTheKeysWithoutTellingTheShell) {
  testing::TestCommands commands({{.id = "terminal.clear", .bindings = {testing::binding_of("ctrl-shift-k")}}});
  start_echo(commands);
  struct Case {
    const char* menu;
    std::function<void()> open;
    std::function<bool()> shown;
  };
  const Case cases[] = {
      {"shell menu", [&] { r().open_shell_menu({200, 500}); }, [&] { return r().terminal_ui.shell_menu.has_value(); }},
      {"gear menu", [&] { r().open_gear_menu({200, 500}); }, [&] { return r().terminal_ui.gear_menu.has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    clear_screen();
    commands.ran->clear();
    c.open();
    frame();
    ASSERT_TRUE(c.shown());
    // The menu is open: the grid is handed the keys as the grid would be.
    for (const char* keys : {"a", "ctrl-shift-k", "shift-escape"})
      r().terminal_key_down(toolkit::KeyDownEvent{*toolkit::Keystroke::parse(keys), false});
    ASSERT_TRUE(c.shown()) << "only a plain Escape closes it";
    r().terminal_key_down(toolkit::KeyDownEvent{*toolkit::Keystroke::parse("escape"), false});
    EXPECT_FALSE(c.shown());
    EXPECT_FALSE(r().popup_menus[size_t(PopupMenuSlot::BottomPanel)].has_value());
    EXPECT_TRUE(r().terminal_ui.focus.is_focused(r().window()));
    frame();
    EXPECT_EQ(read_for("y"), "<79><7a>") << "neither the keys nor the Escape reached the shell";
  }
}

TEST_F(TerminalKeysTest, TheContextMenuKeysOpenItUnderTheCursorOrBelowTheCornerWhenItIsHidden) {
  testing::TestCommands commands;
  start_with("echo ready; printf 'abc'; read x; printf '\\033[?25l'; exec sleep 100", commands);
  ASSERT_TRUE(until([&] { return r().terminal_ui.grid_bounds->has_value() && screen_shows("abc"); }));
  const toolkit::Bounds grid = **r().terminal_ui.grid_bounds;
  const toolkit::Size cell = r().terminal_ui.cell_size;
  // The cursor stands after "abc" on the second line.
  platform_window(r()).simulate_keystroke("ctrl-enter");
  ASSERT_TRUE(r().terminal_ui.context_menu_asked.has_value());
  EXPECT_FLOAT_EQ(r().terminal_ui.context_menu_asked->x, grid.origin.x + 3 * cell.width);
  EXPECT_FLOAT_EQ(r().terminal_ui.context_menu_asked->y, grid.origin.y + 2 * cell.height);
  // It opens there with the keyboard; Escape gives the grid the keys back.
  platform.run_until_idle();
  ASSERT_TRUE(r().terminal_ui.context_menu.has_value());
  EXPECT_EQ(r().terminal_ui.context_menu->position, *r().terminal_ui.context_menu_asked);
  platform_window(r()).simulate_keystroke("escape");
  platform.run_until_idle();
  ASSERT_FALSE(r().terminal_ui.context_menu.has_value());
  ASSERT_TRUE(r().terminal_ui.focus.is_focused(r().window()));
  platform_window(r()).simulate_keystroke("enter");
  ASSERT_TRUE(until([&] { return tab().session->snapshot().cursor_shape == terminal::TerminalSnapshot::kNoCursor; }));
  r().terminal_ui.context_menu_asked.reset();
  platform_window(r()).simulate_keystroke("contextmenu");
  ASSERT_TRUE(r().terminal_ui.context_menu_asked.has_value());
  EXPECT_EQ(*r().terminal_ui.context_menu_asked, (toolkit::Point{grid.origin.x, grid.origin.y + cell.height}));
}

TEST_F(TerminalKeysTest, AnEndedTerminalRestartsOnEnterAndLeavesOtherKeys) {
  testing::TestCommands commands({{.id = "tab.next", .bindings = {testing::binding_of("n")}}});
  start_with("echo ready; exit 3", commands);
  ASSERT_TRUE(until([&] { return !tab().session->exit().running(); }));
  const uint64_t first = tab().session->id();
  // Not consumed: the window's dispatch still runs the command.
  platform_window(r()).simulate_keystroke("n");
  platform.run_until_idle();
  EXPECT_EQ(commands.ran_ids(), std::vector<std::string>{"tab.next"});
  EXPECT_EQ(tab().session->id(), first);
  platform_window(r()).simulate_keystroke("enter");
  ASSERT_TRUE(until([&] { return tab().session && tab().session->id() != first; }));
}

// Every Linux default chord of a pass-through command, with the registry the
// application registers: the grid leaves each to the window's dispatch and
// the shell reads none of them, whichever command registered it first.
class PassThroughChordsTest : public testing::TerminalFixture {};

std::optional<toolkit::Keystroke> keystroke_of(const KeyBinding& b) {
  toolkit::Keystroke k;
  for (const KeyToken& t : b.keys) {
    switch (t.kind) {
      case KeyTokenKind::Ctrl: k.modifiers.control = true; break;
      case KeyTokenKind::Alt: k.modifiers.alt = true; break;
      case KeyTokenKind::Shift: k.modifiers.shift = true; break;
      case KeyTokenKind::Cmd:
      case KeyTokenKind::Meta: k.modifiers.platform = true; break;
      default:
        if (!k.key.empty()) return std::nullopt;
        k.key = key_token_to_storage_key(t);
    }
  }
  if (k.key.empty()) return std::nullopt;
  return k;
}

TEST_F(PassThroughChordsTest, TheGridLetsEveryPassThroughChordThrough) {
  // The integration reports the prompt, so the flip key passes too.
  open_running(std::string("printf '\\033]133;A\\007'; ") + testing::kBytePrinter);
  ASSERT_TRUE(until([&] { return tab().session->shell_state().at_prompt; }));
  r().terminal_ui.focus.focus(r().window());
  size_t walked = 0;
  for (const CommandDescriptor& d : r().dispatcher->registry().descriptors()) {
    if (!terminal_commands::is_terminal_passthrough(d.id)) continue;
    for (const KeyBinding& b : d.bindings) {
      if (b.os && *b.os != BindingOs::Linux) continue;
      const std::optional<toolkit::Keystroke> k = keystroke_of(b);
      ASSERT_TRUE(k) << d.id;
      // A plain key passes only for the terminal's own commands; the
      // steps' table holds that case.
      if (!k->modifiers.any() && !std::string_view(d.id).starts_with("terminal.")) continue;
      SCOPED_TRACE(std::string(d.id) + " " + k->text());
      ASSERT_TRUE(binding_matches_keystroke(b, *k));
      const std::optional<std::string> resolved =
          r().resolve_command_for_keystroke(*k, terminal_commands::is_terminal_passthrough);
      ASSERT_TRUE(resolved);
      EXPECT_TRUE(terminal_commands::is_terminal_passthrough(*resolved));
      ASSERT_TRUE(r().window().propagating());
      r().terminal_key_down(toolkit::KeyDownEvent{*k, false});
      EXPECT_TRUE(r().window().propagating()) << "the grid kept the chord";
      ++walked;
    }
  }
  EXPECT_GT(walked, 0u) << "no chord walked";
  EXPECT_EQ(typed(), "") << "the shell read a pass-through chord";
}

}  // namespace
}  // namespace quibra::ui::terminal_keys_test
