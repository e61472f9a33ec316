/*
 * Defines the terminal commands and the tests, tooltips and actions behind them. Tests and
 * tooltips read one shared TerminalStatus from the root's state, mostly through the same small
 * facts, so that a disabled row can say why. Actions do not touch a terminal: they leave a coded
 * request, or a settings page to open, on the root for later handling. The rows are built one
 * function each and registered in a fixed order. A separate check tells which command ids count as
 * terminal passthrough.
 */
#include "ui/commands/terminal_commands.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "ui/commands/request_commands.h"
#include "ui/commands/settings_commands.h"
#include "ui/frame/request_codes.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::terminal_commands {

namespace {

using request_commands::Text;
using request_codes::terminal_code;
using K = TerminalRequest::Kind;
using Step = TerminalScrollStep;
using Status = app::TerminalStatus;

const Status& status(const ActionContext& c) { return c.root.state.terminal_status(); }

// --- what the when-tests test ---
using Fact = bool (*)(const Status&);
// The facts are plain functions so that one can serve both in a when-test and as a template
// argument of shared.
bool keys_held(const Status& s) { return s.keys_in_terminal; }
bool panel_shown(const Status& s) { return s.panel_shows_terminals; }
bool has_file(const Status& s) { return s.targets.path.has_value(); }
bool has_folder(const Status& s) { return s.targets.folder.has_value(); }
bool has_other_folder(const Status& s) { return s.targets.other_folder.has_value(); }
bool has_file_or_name(const Status& s) { return s.targets.path || s.targets.name; }
bool has_file_or_folder(const Status& s) { return s.targets.path || s.targets.folder; }

CommandState state_of(bool enabled) { return enabled ? CommandState::Enabled : CommandState::Disabled; }

// A key press needs the terminal to hold the keys; from other sources it is enough that the panel
// shows terminals. With the caret elsewhere and the panel open, ctrl+shift+home is disabled, but
// the same command from a non-keyboard source is enabled.
bool scrollable(const ActionContext& c) {
  const Status& s = status(c);
  return c.source == ActionTriggerSource::Keyboard ? s.keys_in_terminal : s.panel_shows_terminals;
}

// A char array and not a string_view, so that it can also be given to shared as a Text template
// argument.
constexpr char kPanelHidden[] = "the Panel is not showing the terminal";

// --- tooltips ---
template <Text Title, Fact F, Text Reason>
CommandTooltip shared(const ActionContext& c) {
  // F must be the fact behind the row's when-test. With a different one, a disabled row could show
  // no reason, or an enabled one could show a reason it should not have.
  const Status& s = status(c);
  return {tooltip(Title.view(), !F(s), Reason.view(), s.active_busy), std::nullopt};
}
template <Text Title>
CommandTooltip scroll_tooltip(const ActionContext& c) {
  // Not built on shared, because scrollable needs the trigger source from the context and a Fact
  // sees only the status.
  return {tooltip(Title.view(), !scrollable(c), kPanelHidden, status(c).active_busy), std::nullopt};
}
CommandTooltip mouse_mode_tooltip(const ActionContext& c) {
  const Status& s = status(c);
  // The order matters: a hidden panel comes first, then the user's switch, then what the program
  // asks for. With mouse_to_programs off the answer is select mode even while mouse_reporting is
  // on.
  if (!s.panel_shows_terminals) return {fmt::format("Terminal: Toggle Mouse Mode — {}", kPanelHidden), std::nullopt};
  if (!s.mouse_to_programs) return {"Select mode: clicks always select text", std::nullopt};
  if (s.mouse_reporting) return {"Mouse mode: the program has the mouse (Shift-drag selects)", std::nullopt};
  return {"Mouse mode: clicks select until a program asks for the mouse", std::nullopt};
}
// The generic insert types the file when there is one, else the folder.
CommandTooltip insert_tooltip(const ActionContext& c) {
  const Status& s = status(c);
  // Must pick between file and folder as insert does, or the tooltip would promise a different
  // path from the one typed.
  const std::string_view title = s.targets.path ? "Terminal: Insert File Path" : "Terminal: Insert Folder Path";
  return {tooltip(title, !has_file_or_folder(s), "no folder with a host path", s.active_busy), std::nullopt};
}

// --- actions ---
template <K Kind, Step S = Step::LineUp>
ActionResult request(ActionContext& c) {
  // Kind and step travel together as one code in a single slot, so a second request made before
  // the first is taken replaces it. Step matters for K::Scroll; other kinds leave it at its
  // default.
  c.root.terminal_request = terminal_code({Kind, S});
  return {};
}
ActionResult insert(ActionContext& c) {
  // The choice is made when the command runs, not when the row is built. With neither target this
  // would ask for a folder, which when_file_or_folder prevents by disabling the row.
  c.root.terminal_request = terminal_code({status(c).targets.path ? K::InsertFilePath : K::InsertFolderPath});
  return {};
}
ActionResult open_settings(ActionContext& c) {
  // Goes to the settings page request and leaves terminal_request alone, so a waiting terminal
  // request is not lost.
  c.root.pending_settings_page = std::optional<std::string>("terminal");
  return {};
}

// --- default bindings ---
// The backtick, r and k are stored as named keys.
KeyBinding named_chord(std::string_view modifiers, std::string_view key, std::optional<BindingOs> os = std::nullopt) {
  // The modifiers are parsed by chord and the key is appended last as a named token: "ctrl+shift"
  // and "k" give ctrl, shift, named k. Without a system the binding is not tied to one.
  KeyBinding b = chord(modifiers, os);
  b.keys.push_back(KeyToken::named(std::string(key)));
  return b;
}
// The Mac chord, then one other for Windows and again for Linux.
std::vector<KeyBinding> mac_then_others(KeyBinding mac, KeyBinding other) {
  // The systems are set here and overwrite whatever the given chords carried, so callers may leave
  // them out.
  KeyBinding on_windows = other, on_linux = std::move(other);
  mac.os = BindingOs::Mac;
  on_windows.os = BindingOs::Windows;
  on_linux.os = BindingOs::Linux;
  return {std::move(mac), std::move(on_windows), std::move(on_linux)};
}
// For example "up" gives cmd+up on the Mac and ctrl+shift+up on Windows and Linux.
std::vector<KeyBinding> scroll_bindings(std::string_view key) {
  return mac_then_others(chord(fmt::format("cmd+{}", key)), chord(fmt::format("ctrl+shift+{}", key)));
}

// The category falls back to "Terminal"; only the panel toggle passes another, "View".
CommandDescriptor row(std::string_view id, std::string_view title, std::optional<CommandIcon> icon,
                      std::vector<KeyBinding> bindings, WhenTest when_test, CommandAction action, TooltipOf tip,
                      std::string_view category = "Terminal") {
  return {.id = id,
          .title = title,
          .category = category,
          .icon = icon,
          .bindings = std::move(bindings),
          .when = when_test,
          .action = action,
          .tooltip = tip};
}
constexpr CommandIcon named(std::string_view name) { return CommandIcon::named(name); }

constexpr auto always = settings_commands::when_always_enabled;
template <Text T>
constexpr TooltipOf fixed = request_commands::fixed_tooltip<T>;

// These reasons are shared so that rows depending on the same target explain themselves in the
// same words.
constexpr char kNoFile[] = "nothing selected with a host path";
constexpr char kNoFolder[] = "no folder with a host path";

// Bound without a system, so the Mac uses Ctrl here too and not Cmd.
CommandDescriptor command_toggle() {
  return row("terminal.toggle", "View: Toggle Terminal Panel", named("terminal"), {named_chord("ctrl", "`")}, always,
             request<K::TogglePanel>, fixed<"View: Toggle Terminal Panel">, "View");
}
CommandDescriptor command_leave() {
  return row("terminal.leave", "Terminal: Leave Terminal", named("keyboard-off"), {chord("shift+escape")},
             when_keys_in_terminal, request<K::Leave>,
             shared<"Terminal: Leave Terminal", keys_held, "the terminal does not hold the keys">);
}
// The test and the tooltip's first branch both read panel_shows_terminals; if one changes, the
// other must follow.
CommandDescriptor command_toggle_mouse_mode() {
  return row("terminal.toggle_mouse_mode", "Terminal: Toggle Mouse Mode", named("text-cursor"),
             mac_then_others(named_chord("cmd+alt", "r"), named_chord("ctrl+shift", "r")), when_panel_shows_terminal,
             request<K::ToggleMouseMode>, mouse_mode_tooltip);
}
// Always enabled because it goes both ways: it must work from the tab as well as from the
// terminal.
CommandDescriptor command_flip() {
  return row("terminal.flip", "Terminal: Switch Between Terminal and Tab", std::nullopt, {chord("shift+tab")}, always,
             request<K::Flip>, fixed<"Terminal: Switch Between Terminal and Tab">);
}
// Needs less than the path commands: an entry with a name but no host path is enough.
CommandDescriptor command_insert_name() {
  return row("terminal.insert_name", "Terminal: Insert File Name", named("file"), {chord("shift+enter")},
             when_file_or_name, request<K::InsertName>,
             shared<"Terminal: Insert File Name", has_file_or_name, "nothing under the cursor with a name to type">);
}
CommandDescriptor command_insert_path() {
  return row("terminal.insert_path", "Terminal: Insert File Path", named("file-input"), {}, when_file,
             request<K::InsertFilePath>, shared<"Terminal: Insert File Path", has_file, kNoFile>);
}
CommandDescriptor command_insert_folder() {
  return row("terminal.insert_folder", "Terminal: Insert Folder Path", named("folder"), {}, when_folder,
             request<K::InsertFolderPath>, shared<"Terminal: Insert Folder Path", has_folder, kNoFolder>);
}
// The row that adapts to the target. Its test accepts a file or a folder, and insert then chooses
// the request, the file winning when both are there.
CommandDescriptor command_insert() {
  return row("terminal.insert", "Terminal: Insert Path", named("file-input"), {}, when_file_or_folder, insert,
             insert_tooltip);
}
CommandDescriptor command_insert_other_folder() {
  return row("terminal.insert_other_folder", "Terminal: Insert Other Folder Path", named("folder"), {},
             when_other_folder, request<K::InsertOtherFolder>,
             shared<"Terminal: Insert Other Folder Path", has_other_folder,
                    "the other panel has no folder with a host path">);
}
// Needs a file with a host path, not a visible panel, so it is enabled while the panel is hidden.
CommandDescriptor command_run_file() {
  return row("terminal.run_file", "Terminal: Run or Open File", named("terminal"),
             mac_then_others(chord("cmd+shift+enter"), chord("ctrl+shift+enter")), when_file,
             request<K::RunFile>, shared<"Terminal: Run or Open File", has_file, kNoFile>);
}
CommandDescriptor command_cd() {
  return row("terminal.cd", "Terminal: cd to Folder", named("folder-input"), {}, when_folder, request<K::Cd>,
             shared<"Terminal: cd to Folder", has_folder, kNoFolder>);
}
// On Linux this is ctrl+shift+k. If another command's default uses the same chord, the pair needs
// a line in shared_chords.txt or its test fails.
CommandDescriptor command_clear() {
  return row("terminal.clear", "Terminal: Clear", named("eraser"),
             mac_then_others(named_chord("cmd", "k"), named_chord("ctrl+shift", "k")), when_panel_shows_terminal,
             request<K::Clear>, shared<"Terminal: Clear", panel_shown, kPanelHidden>);
}
CommandDescriptor command_settings() {
  return row("terminal.settings", "Terminal: Settings…", CommandIcon::asset("icons/settings.svg"), {}, always,
             open_settings, fixed<"Terminal settings">);
}
// Tests for a folder only, since the panel need not be showing for an outside terminal.
CommandDescriptor command_open_external() {
  return row("terminal.open_external", "Terminal: Open in External Terminal", named("external-link"), {},
             when_folder, request<K::OpenExternal>,
             shared<"Terminal: Open in External Terminal", has_folder, kNoFolder>);
}
// Always enabled, so a terminal can be asked for while the panel is hidden.
CommandDescriptor command_new() {
  return row("terminal.new", "Terminal: New Terminal", named("plus"), {named_chord("ctrl+shift", "`")}, always,
             request<K::New>, fixed<"Terminal: New Terminal">);
}
CommandDescriptor command_close() {
  return row("terminal.close", "Terminal: Close Terminal", named("x"), {}, when_panel_shows_terminal, request<K::Close>,
             shared<"Terminal: Close Terminal", panel_shown, kPanelHidden>);
}
CommandDescriptor command_rename() {
  return row("terminal.rename", "Terminal: Rename Terminal…", named("pencil"), {}, when_panel_shows_terminal,
             request<K::Rename>, shared<"Terminal: Rename Terminal…", panel_shown, kPanelHidden>);
}
CommandDescriptor command_set_default_shell() {
  return row("terminal.set_default_shell", "Terminal: Make Active Shell the Default", named("check"), {},
             when_panel_shows_terminal, request<K::SetDefaultShell>,
             shared<"Terminal: Make Active Shell the Default", panel_shown, kPanelHidden>);
}
CommandDescriptor command_toggle_copy_on_select() {
  return row("terminal.toggle_copy_on_select", "Terminal: Toggle Copy on Select", std::nullopt, {}, always,
             request<K::ToggleCopyOnSelect>, fixed<"Terminal: Toggle Copy on Select">);
}

template <Step S, Text Title>
CommandDescriptor command_scroll(std::string_view id, std::string_view key) {
  // The step is a template argument because an action is a plain function without stored data:
  // each step gets its own request function, and each title its own tooltip function.
  return row(id, Title.view(), std::nullopt, scroll_bindings(key), when_scrollable, request<K::Scroll, S>,
             scroll_tooltip<Title>);
}

}  // namespace

// Being disabled wins over being busy, so the reason a command cannot run is never replaced by the
// note on the shell. "Terminal: Clear" with the panel hidden gives "Terminal: Clear — the Panel is
// not showing the terminal", even while a command runs.
std::string tooltip(std::string_view title, bool disabled, std::string_view reason, bool busy) {
  if (disabled) return fmt::format("{} — {}", title, reason);
  if (busy) return fmt::format("{} — {}", title, "a command is running in the shell");
  return std::string(title);
}

// These wrap the facts as when-tests. This one goes through scrollable, so its answer depends on
// how the command was triggered.
CommandState when_scrollable(const ActionContext& c) { return state_of(scrollable(c)); }
CommandState when_keys_in_terminal(const ActionContext& c) { return state_of(keys_held(status(c))); }
CommandState when_panel_shows_terminal(const ActionContext& c) { return state_of(panel_shown(status(c))); }
CommandState when_file(const ActionContext& c) { return state_of(has_file(status(c))); }
CommandState when_folder(const ActionContext& c) { return state_of(has_folder(status(c))); }
CommandState when_other_folder(const ActionContext& c) { return state_of(has_other_folder(status(c))); }
CommandState when_file_or_name(const ActionContext& c) { return state_of(has_file_or_name(status(c))); }
CommandState when_file_or_folder(const ActionContext& c) { return state_of(has_file_or_folder(status(c))); }

// Ids, titles and steps are paired by hand, and each key name is expanded by scroll_bindings into
// three chords.
std::vector<CommandDescriptor> scroll_commands() {
  return {command_scroll<Step::LineUp, "Terminal: Scroll Up One Line">("terminal.scroll_line_up", "up"),
          command_scroll<Step::LineDown, "Terminal: Scroll Down One Line">("terminal.scroll_line_down", "down"),
          command_scroll<Step::PageUp, "Terminal: Scroll Up One Page">("terminal.scroll_page_up", "pageup"),
          command_scroll<Step::PageDown, "Terminal: Scroll Down One Page">("terminal.scroll_page_down", "pagedown"),
          command_scroll<Step::Top, "Terminal: Scroll to Top">("terminal.scroll_to_top", "home"),
          command_scroll<Step::Bottom, "Terminal: Scroll to Bottom">("terminal.scroll_to_bottom", "end")};
}

RegistryResult register_terminal_commands(CommandRegistry& registry) {
  // The table order is the registration order: these 18, then the 6 scroll commands, then copy on
  // select, 25 in all. Insert new rows with care, as the order can matter when commands share a
  // chord.
  std::vector<CommandDescriptor> table{
      command_toggle(),        command_leave(),           command_toggle_mouse_mode(),   command_flip(),
      command_insert_name(),   command_insert_path(),     command_insert_folder(),       command_insert(),
      command_insert_other_folder(), command_run_file(),  command_cd(),                  command_clear(),
      command_settings(),      command_open_external(),   command_new(),                 command_close(),
      command_rename(),        command_set_default_shell()};
  // The temporary vector lives until the loop ends, so its rows can be moved out.
  for (CommandDescriptor& d : scroll_commands()) table.push_back(std::move(d));
  table.push_back(command_toggle_copy_on_select());
  return request_commands::register_in_order(registry, std::move(table));
}

// Any id with the "terminal." prefix passes, so a new command of that group needs no entry here,
// while one from another group must be added to the list. "terminal.clear" passes by prefix,
// "tab.new" by the list, and "tab.reopen_closed" does not pass.
bool is_terminal_passthrough(std::string_view id) {
  // The size must match the number of entries. A larger size would fill the rest with empty views,
  // and an empty id would then match.
  static constexpr std::array<std::string_view, 13> kOthers = {
      "tab.new",          "tab.next",          "tab.previous",          "tab.close",
      "view.zoom_in",     "view.zoom_out",     "view.zoom_reset",       "view.toggle_panel",
      "view.toggle_log_panel", "view.toggle_debug_panel", "workbench.new_window",
      "app.command_palette.open", "app.command_palette.commands"};
  return id.starts_with("terminal.") || std::ranges::find(kOthers, id) != kOthers.end();
}

}  // namespace quibra::ui::terminal_commands
