/*
 * Defines the commands for zoom, fonts, editor display, the palette and the application dialogs,
 * and registers them in one fixed order. Actions take one of two paths: some edit the settings
 * store through its update call, others leave a flag or value on UiRoot for the frame to act on.
 * Many tooltips are computed from the current settings, or from the active tab's mirrored state,
 * so that they name what the next use will do. The rows share one when-test that keeps them
 * enabled everywhere. Two setters and the zoom text sit outside the anonymous namespace for use by
 * other code.
 */
#include "ui/commands/request_commands.h"
#include "ui/commands/settings_commands.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "app/settings_font.h"
#include "app/settings_store.h"
#include "ui/frame/request_codes.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::settings_commands {

namespace {

using app::settings::DimScope;
using app::settings::InlineDiffSetting;
using app::settings::Settings;
using app::settings::WindowMenuStyle;
using request_codes::ColumnsRequest;

// Short form for named icons; rows with an asset icon call CommandIcon::asset directly. Inside
// row, the parameter of the same name hides this function.
constexpr CommandIcon icon(std::string_view name) { return CommandIcon::named(name); }

// A chord whose one-character key is held as a named key, as these rows
// store it; it matches the same keystrokes as the character.
KeyBinding named_key(std::string_view modifiers, std::string_view key, BindingOs os) {
  // The modifiers go in first and the key is appended last. command_app_command_palette_commands
  // relies on that order when it inserts shift before the final token.
  KeyBinding b = chord(modifiers, os);
  b.keys.push_back(KeyToken::named(std::string(key)));
  return b;
}
// One binding for each platform, with ctrl on Windows and Linux and cmd on Mac. For "p" that is
// ctrl+p twice and cmd+p once, each tagged with its own system.
std::vector<KeyBinding> ctrl_or_cmd_named(std::string_view key) {
  using enum BindingOs;
  return {named_key("ctrl", key, Windows), named_key("ctrl", key, Linux), named_key("cmd", key, Mac)};
}

// Common path for actions that edit settings. The edit receives the settings being updated, so a
// toggle reads the old value and writes the new one within the same update call.
template <class F>
ActionResult change(ActionContext& c, F&& f) {
  // The lambda holds f by reference, so it is valid only until this function returns and must not
  // be kept for later.
  c.settings.update([&](Settings& s) { f(s); });
  return {};
}

// --- zoom ---
ActionResult action_zoom_in(ActionContext& c) {
  return change(c, [](Settings& s) { s.font.scale = app::settings::zoom_in_scale(s.font.scale); });
}
ActionResult action_zoom_out(ActionContext& c) {
  return change(c, [](Settings& s) { s.font.scale = app::settings::zoom_out_scale(s.font.scale); });
}
// Unlike the two steps above, the result does not depend on the present scale.
ActionResult action_zoom_reset(ActionContext& c) {
  return change(c, [](Settings& s) { s.font.scale = app::settings::zoom_reset_scale(); });
}
ActionResult action_text_menu(ActionContext& c) {
  c.root.text_menu_requested = true;
  return {};
}
// The key hint is plain text, separate from the bindings given in the row. If the chord changes,
// this text has to be changed with it.
CommandTooltip tooltip_zoom_in(const ActionContext&) { return {"View: Zoom In", "Ctrl/Cmd + Plus"}; }
CommandTooltip tooltip_zoom_out(const ActionContext&) { return {"View: Zoom Out", "Ctrl/Cmd + Minus"}; }
// Shows the present zoom instead of a fixed label: a stored scale of 1.25 reads "Zoom: 125%".
CommandTooltip tooltip_zoom_menu(const ActionContext& c) {
  return {zoom_percent_text(c.settings.snapshot().font.scale), std::nullopt};
}
CommandTooltip tooltip_zoom_reset(const ActionContext&) { return {"View: Reset Zoom", "Ctrl/Cmd + 0"}; }

// --- requests for the frame ---
ActionResult action_theme_select(ActionContext& c) {
  // Like the other request actions here, this raises a flag and returns at once, so a success
  // result means the request was left, not that the picker has opened.
  c.root.theme_picker_requested = true;
  return {};
}
// The characters of the query are template arguments, so each opening query gets its own plain
// function. With '>' the request is ">", with ':' it is ":", and with no arguments it is an empty
// string.
template <char... Query>
ActionResult action_palette(ActionContext& c) {
  // The braces select the initializer-list constructor, which takes any number of characters.
  // Parentheses would not compile for a single char.
  c.root.palette_request = std::string{Query...};
  return {};
}
ActionResult action_shortcuts_open(ActionContext& c) {
  c.root.pending_settings_page = std::optional<std::string>("keyboard");
  return {};
}
// Assigns an optional that holds no page name, where action_shortcuts_open assigns one holding
// "keyboard". Both write the same field, so the later of the two stands.
ActionResult action_settings_open(ActionContext& c) {
  c.root.pending_settings_page = std::optional<std::string>();
  return {};
}
ActionResult action_feedback_send(ActionContext& c) {
  c.root.feedback_requested = true;
  return {};
}
ActionResult action_about_open(ActionContext& c) {
  c.root.about_requested = true;
  return {};
}
ActionResult action_updates_check(ActionContext& c) {
  c.root.update_check_requested = true;
  return {};
}
ActionResult action_cli_tools_install(ActionContext& c) {
  c.root.cli_tools_dialog_requested = true;
  return {};
}
ActionResult action_cli_tools_uninstall(ActionContext& c) {
  c.root.cli_tools_removal_requested = true;
  return {};
}
ActionResult action_file_manager_integration(ActionContext& c) {
  c.root.file_manager_dialog_requested = true;
  return {};
}
// Leaves a request instead of flipping editor.soft_wrap, since a tab can have a wrap value of its
// own; tooltip_soft_wrap reads that value first.
ActionResult action_soft_wrap_toggle(ActionContext& c) {
  c.root.soft_wrap_requested = true;
  return {};
}
// The three column commands share one field, so a later request replaces an earlier one. The enum
// is stored as its number, and whoever reads the field has to map it back with the same
// ColumnsRequest values.
template <ColumnsRequest R>
ActionResult action_columns(ActionContext& c) {
  c.root.columns_request = uint8_t(R);
  return {};
}

// --- switches ---
ActionResult action_monospace_toggle(ActionContext& c) {
  return change(c, [](Settings& s) { s.font.monospace = !s.font.monospace; });
}
ActionResult action_gutter_toggle(ActionContext& c) {
  return change(c, [](Settings& s) { s.editor.show_gutter = !s.editor.show_gutter; });
}
ActionResult action_sticky_headers_toggle(ActionContext& c) {
  return change(c, [](Settings& s) { s.editor.sticky_headers = !s.editor.sticky_headers; });
}
ActionResult action_whitespace_toggle(ActionContext& c) {
  return change(c, [](Settings& s) { s.editor.show_whitespace = !s.editor.show_whitespace; });
}
ActionResult action_monospace_names_toggle(ActionContext& c) {
  return change(c, [](Settings& s) { s.font.monospace_names = !s.font.monospace_names; });
}
ActionResult action_menu_bar_toggle(ActionContext& c) {
  return change(c, [](Settings& s) {
    // Any style other than MenuBar switches to MenuBar, so the command alternates between the two
    // even if it starts from some third style.
    s.workbench.menu_style =
        s.workbench.menu_style == WindowMenuStyle::MenuBar ? WindowMenuStyle::Compact : WindowMenuStyle::MenuBar;
  });
}
ActionResult action_vertical_tabs_toggle(ActionContext& c) {
  return change(c, [](Settings& s) { s.workbench.vertical_tabs = !s.workbench.vertical_tabs; });
}
// Sets its value outright instead of toggling, so running the same row twice changes nothing the
// second time.
template <DimScope V>
ActionResult action_dim_scope(ActionContext& c) {
  set_dim_scope(c.settings, V);
  return {};
}
ActionResult action_dim_scope_cycle(ActionContext& c) {
  const DimScope now = c.settings.snapshot().editor.dim_scope;
  // Steps Off to Lines, Lines to LinesAndBytes, and anything else back to Off. A new DimScope
  // value would also fall to Off and would never be reached by cycling until it is given a step
  // here.
  set_dim_scope(c.settings, now == DimScope::Off     ? DimScope::Lines
                            : now == DimScope::Lines ? DimScope::LinesAndBytes
                                                     : DimScope::Off);
  return {};
}
template <InlineDiffSetting V>
ActionResult action_inline_diff(ActionContext& c) {
  set_inline_diff(c.settings, V);
  return {};
}
ActionResult action_inline_diff_cycle(ActionContext& c) {
  const InlineDiffSetting now = c.settings.snapshot().editor.inline_diff;
  // Words goes to Chars, and every other value goes to Words.
  set_inline_diff(c.settings, now == InlineDiffSetting::Words ? InlineDiffSetting::Chars : InlineDiffSetting::Words);
  return {};
}

// --- tooltips: fixed texts, or what the next use will do ---
using request_commands::fixed_tooltip;
using request_commands::hinted_tooltip;

CommandTooltip tooltip_monospace(const ActionContext& c) {
  return {c.settings.snapshot().font.monospace ? "Use the proportional font" : "Use the monospace font",
          "Ctrl/Cmd + Shift + M"};
}
CommandTooltip tooltip_soft_wrap(const ActionContext& c) {
  // The active tab's own value while it has one, else the setting.
  const uint8_t mirrored = c.root.active_wrap_state;
  // 0 means off and 1 means on for the active tab; any larger value means the tab has none, and
  // the setting decides. With 2 mirrored and the setting on, the tooltip offers to turn wrap off.
  const bool wrap = mirrored <= 1 ? mirrored == 1 : c.settings.snapshot().editor.soft_wrap;
  return {wrap ? "Turn soft wrap off" : "Turn soft wrap on", "Alt + Z"};
}
CommandTooltip tooltip_gutter(const ActionContext& c) {
  return {c.settings.snapshot().editor.show_gutter ? "Turn line numbers off" : "Turn line numbers on", "Alt + G"};
}
// Gives the columns the user is looking at. The active tab's state replaces the settings as a
// whole, for both columns at once, and is not merged with them. The three column tooltips go
// through here so that they agree with each other.
ViewColumns columns_in_force(const ActionContext& c) {
  if (c.root.active_columns_state) return *c.root.active_columns_state;
  const app::settings::EditorSettings e = c.settings.snapshot().editor;
  // Filled by position: size first, then modified.
  return {e.show_size_column, e.show_modified_column};
}
CommandTooltip tooltip_size_column(const ActionContext& c) {
  return {columns_in_force(c).size ? "Hide the size column" : "Show the size column", std::nullopt};
}
CommandTooltip tooltip_modified_column(const ActionContext& c) {
  return {columns_in_force(c).modified ? "Hide the modified column" : "Show the modified column", std::nullopt};
}
// The size column alone does not change the wording: with size shown and modified hidden, the text
// still offers to show the next column.
CommandTooltip tooltip_columns_cycle(const ActionContext& c) {
  // With the modified column shown, the next step hides one.
  return {columns_in_force(c).modified ? "Hide the next column" : "Show the next column", std::nullopt};
}
CommandTooltip tooltip_sticky_headers(const ActionContext& c) {
  return {c.settings.snapshot().editor.sticky_headers ? "Stop pinning item headers while scrolling"
                                                      : "Pin item headers while scrolling",
          std::nullopt};
}
CommandTooltip tooltip_whitespace(const ActionContext& c) {
  return {c.settings.snapshot().editor.show_whitespace ? "Stop showing whitespace" : "Show whitespace", "Alt + W"};
}
CommandTooltip tooltip_monospace_names(const ActionContext& c) {
  return {c.settings.snapshot().font.monospace_names ? "Turn monospace file names off"
                                                     : "Turn monospace file names on",
          "Cmd + Shift + Alt + M"};
}
CommandTooltip tooltip_menu_bar(const ActionContext& c) {
  // Names the style the command switches to.
  return {c.settings.snapshot().workbench.menu_style == WindowMenuStyle::MenuBar ? "View: Compact Menu"
                                                                                 : "View: Menu Bar",
          std::nullopt};
}

// Takes the bindings by value so that callers can move a prepared list in. The when-test is not a
// parameter, so a command that has to depend on the active tab cannot be built with this helper as
// it stands.
CommandDescriptor row(std::string_view id, std::string_view title, std::string_view category,
                      std::optional<CommandIcon> icon, std::vector<KeyBinding> bindings, CommandAction action,
                      TooltipOf tooltip) {
  return {.id = id,
          .title = title,
          .category = category,
          .icon = icon,
          .bindings = std::move(bindings),
          .when = when_always_enabled,
          .action = action,
          .tooltip = tooltip};
}

CommandDescriptor command_app_command_palette_open() {
  return row("app.command_palette.open", "Command Palette: Open", "Application", icon("search"),
             ctrl_or_cmd_named("p"), action_palette<>, hinted_tooltip<"Command Palette: Open", "Ctrl/Cmd + P">);
}
CommandDescriptor command_app_command_palette_commands() {
  std::vector<KeyBinding> bindings = ctrl_or_cmd_named("p");
  // The key is the last token, so inserting at end() - 1 turns ctrl, p into ctrl, shift, p. This
  // needs a non-empty key list, which named_key ensures by always appending a key.
  for (KeyBinding& b : bindings) b.keys.insert(b.keys.end() - 1, KeyToken::shift());
  // Added after the loop, so F1 gets no shift.
  bindings.push_back(chord("f1"));
  // The '>' argument is the one difference in action from plain Open: the palette is requested
  // with ">" already in the query.
  return row("app.command_palette.commands", "Command Palette: Show Commands", "Application", icon("search"),
             std::move(bindings), action_palette<'>'>, hinted_tooltip<"Command Palette: Show Commands", "Ctrl/Cmd + Shift + P">);
}
CommandDescriptor command_app_settings_open() {
  return row("app.settings.open", "Settings: Open", "Settings", CommandIcon::asset("icons/settings.svg"),
             ctrl_or_cmd_named(","), action_settings_open, fixed_tooltip<"Settings">);
}
CommandDescriptor command_editor_monospace_toggle() {
  return row("editor.monospace.toggle", "Editor: Toggle Monospace Font", "Editor", icon("type"),
             ctrl_or_cmd("shift+m"), action_monospace_toggle, tooltip_monospace);
}
// A single chord with no platform named, unlike the ctrl_or_cmd rows, which tell the platforms
// apart.
CommandDescriptor command_editor_soft_wrap_toggle() {
  return row("editor.soft_wrap.toggle", "Editor: Toggle Soft Wrap", "Editor", icon("wrap-text"), {chord("alt+z")},
             action_soft_wrap_toggle, tooltip_soft_wrap);
}
CommandDescriptor command_editor_gutter_toggle() {
  return row("editor.gutter.toggle", "Editor: Toggle Line Numbers", "Editor", icon("list-ordered"),
             {chord("alt+g")}, action_gutter_toggle, tooltip_gutter);
}
CommandDescriptor command_editor_whitespace_toggle() {
  return row("editor.whitespace.toggle", "Editor: Toggle Render Whitespace", "Editor", icon("pilcrow"),
             {chord("alt+w")}, action_whitespace_toggle, tooltip_whitespace);
}
CommandDescriptor command_editor_monospace_names_toggle() {
  return row("editor.monospace_names.toggle", "Editor: Toggle Monospace File Names", "Editor", icon("type"),
             ctrl_or_cmd("shift+alt+m"), action_monospace_names_toggle, tooltip_monospace_names);
}

}  // namespace

CommandState when_always_enabled(const ActionContext&) { return CommandState::Enabled; }

// The one place that writes dim_scope in this code; the fixed rows and the cycle command both come
// through here.
void set_dim_scope(app::settings_store::SettingsStore& settings, DimScope value) {
  settings.update([&](Settings& s) { s.editor.dim_scope = value; });
}

void set_inline_diff(app::settings_store::SettingsStore& settings, InlineDiffSetting value) {
  settings.update([&](Settings& s) { s.editor.inline_diff = value; });
}

std::string zoom_percent_text(float scale) {
  // std::round takes halves away from zero.
  return fmt::format("Zoom: {}%", static_cast<long>(std::round(scale * 100.0f)));
}

// Collects every row first and registers them in a single pass, so the order of the push_back
// calls is the registration order. Moving a line here moves the command in that order too.
RegistryResult register_settings_commands(CommandRegistry& registry) {
  using enum ColumnsRequest;
  std::vector<CommandDescriptor> rows;
  // Matches the number of rows pushed below. It only saves reallocations, so a wrong count would
  // not change the result.
  rows.reserve(34);
  rows.push_back(row("view.zoom_in", "View: Zoom In", "View", icon("zoom-in"), ctrl_or_cmd("plus"), action_zoom_in,
                     tooltip_zoom_in));
  rows.push_back(row("view.zoom_out", "View: Zoom Out", "View", icon("zoom-out"), ctrl_or_cmd("minus"),
                     action_zoom_out, tooltip_zoom_out));
  // Has no bindings and raises text_menu_requested. The tooltip doubles as a readout of the
  // current zoom.
  rows.push_back(row("view.zoom.menu", "View: Zoom…", "View", icon("zoom-in"), {}, action_text_menu, tooltip_zoom_menu));
  rows.push_back(row("view.zoom_reset", "View: Reset Zoom", "View", icon("search-slash"), ctrl_or_cmd_named("0"),
                     action_zoom_reset, tooltip_zoom_reset));
  rows.push_back(row("view.theme.select", "View: Choose Theme…", "View", icon("palette"), {}, action_theme_select,
                     fixed_tooltip<"Preferences: Choose Theme">));
  rows.push_back(command_app_command_palette_open());
  rows.push_back(command_app_command_palette_commands());
  // Opens the same palette as the two rows above, with ":" as its query, instead of having a
  // dialog of its own.
  rows.push_back(row("editor.go_to_line", "Editor: Go to Line…", "Editor", std::nullopt, {}, action_palette<':'>,
                     fixed_tooltip<"Editor: Go to Line">));
  rows.push_back(row("app.shortcuts.open", "Keyboard Shortcuts: Open", "Application", icon("keyboard"), {},
                     action_shortcuts_open, fixed_tooltip<"Keyboard Shortcuts: Open">));
  rows.push_back(command_app_settings_open());
  rows.push_back(row("app.feedback.send", "Application: Send Feedback…", "Application",
                     CommandIcon::asset("icons/smile.svg"), {}, action_feedback_send, fixed_tooltip<"Send Feedback…">));
  rows.push_back(row("app.about.open", "Application: About Quibra", "Application", std::nullopt, {},
                     action_about_open, fixed_tooltip<"Application: About Quibra">));
  rows.push_back(row("app.updates.check", "Application: Check for Updates", "Application", icon("refresh-cw"), {},
                     action_updates_check, fixed_tooltip<"Application: Check for Updates">));
  rows.push_back(row("app.cli_tools.install", "Application: Command Line Tools…", "Application", std::nullopt, {},
                     action_cli_tools_install, fixed_tooltip<"Application: Command Line Tools">));
  rows.push_back(row("app.cli_tools.uninstall", "Application: Uninstall Command Line Tools", "Application",
                     std::nullopt, {}, action_cli_tools_uninstall, fixed_tooltip<"Application: Uninstall Command Line Tools">));
  rows.push_back(row("app.file_manager.integration", "Application: File Manager Integration…", "Application",
                     std::nullopt, {}, action_file_manager_integration, fixed_tooltip<"Application: File Manager Integration">));
  rows.push_back(command_editor_monospace_toggle());
  rows.push_back(command_editor_soft_wrap_toggle());
  rows.push_back(command_editor_gutter_toggle());
  // Size, Modified and Cycle come from the using enum at the top of this function. Each row only
  // leaves a request, while its tooltip reads the columns in force.
  rows.push_back(row("editor.size_column.toggle", "Editor: Toggle Size Column", "Editor", icon("table-properties"),
                     {}, action_columns<Size>, tooltip_size_column));
  rows.push_back(row("editor.modified_column.toggle", "Editor: Toggle Modified Column", "Editor",
                     icon("table-properties"), {}, action_columns<Modified>, tooltip_modified_column));
  rows.push_back(row("editor.columns.cycle", "View: Cycle Columns", "View", icon("chevron-right"), {},
                     action_columns<Cycle>, tooltip_columns_cycle));
  rows.push_back(row("editor.sticky_headers.toggle", "Editor: Toggle Sticky Item Headers", "Editor",
                     icon("panel-top"), {}, action_sticky_headers_toggle, tooltip_sticky_headers));
  rows.push_back(command_editor_whitespace_toggle());
  // The three direct choices and the cycle row below all end in set_dim_scope. Their tooltips are
  // fixed, so none of them tells which scope is in force.
  rows.push_back(row("editor.dim_scope.off", "Editor: Dim Matching Off", "Editor", icon("type"), {},
                     action_dim_scope<DimScope::Off>, fixed_tooltip<"Full ink everywhere">));
  rows.push_back(row("editor.dim_scope.lines", "Editor: Dim Matching Lines", "Editor", icon("type"), {},
                     action_dim_scope<DimScope::Lines>, fixed_tooltip<"Dim matching lines">));
  rows.push_back(row("editor.dim_scope.lines_and_bytes", "Editor: Dim Matching Lines and Bytes", "Editor",
                     icon("type"), {}, action_dim_scope<DimScope::LinesAndBytes>, fixed_tooltip<"Dim matching lines and bytes">));
  rows.push_back(row("editor.dim_scope.cycle", "Editor: Cycle Dim Matching", "Editor", icon("type"), {},
                     action_dim_scope_cycle, fixed_tooltip<"Cycle matching-ink fade">));
  rows.push_back(row("editor.inline_diff.words", "Editor: Inline Diff Words", "Editor", icon("type"), {},
                     action_inline_diff<InlineDiffSetting::Words>, fixed_tooltip<"Inline diff by words">));
  rows.push_back(row("editor.inline_diff.chars", "Editor: Inline Diff Characters", "Editor", icon("type"), {},
                     action_inline_diff<InlineDiffSetting::Chars>, fixed_tooltip<"Inline diff by characters">));
  rows.push_back(row("editor.inline_diff.cycle", "Editor: Cycle Inline Diff", "Editor", icon("type"), {},
                     action_inline_diff_cycle, fixed_tooltip<"Cycle inline-diff grain">));
  rows.push_back(command_editor_monospace_names_toggle());
  rows.push_back(row("view.menu_bar.toggle", "View: Toggle Menu Bar", "View", icon("menu"), {},
                     action_menu_bar_toggle, tooltip_menu_bar));
  rows.push_back(row("view.vertical_tabs.toggle", "View: Toggle Vertical Tabs", "View", icon("panel-left"), {},
                     action_vertical_tabs_toggle, fixed_tooltip<"View: Toggle Vertical Tabs">));
  // The list is moved out here and must not be used afterwards. The result of the registration is
  // passed back unchanged, so the caller sees any error.
  return request_commands::register_in_order(registry, std::move(rows));
}

}  // namespace quibra::ui::settings_commands
