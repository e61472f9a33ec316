/*
 * Builds and registers the commands for saving, discarding, undoing a file operation, syntax
 * highlighting and the Text menu, after the editing commands. Most actions only set a flag or a
 * code on the window's root and leave the work for later. The focus-loss switch and the per-mode
 * highlighting commands change the settings directly. The other highlighting commands go through a
 * request, because the caret decides which mode's setting they change.
 */
#include "ui/commands/request_commands.h"
#include "ui/commands/editor_commands.h"

#include <cmath>

#include <fmt/format.h>

#include "app/settings_store.h"
#include "ui/commands/active_tab_kind.h"
#include "ui/commands/editing_commands.h"
#include "ui/commands/settings_commands.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui::editor_commands {

namespace {

using app::settings::HighlightMode;
using request_codes::HighlightRequest;
using settings_commands::when_always_enabled;

constexpr CommandIcon icon(std::string_view name) { return CommandIcon::named(name); }

ActionResult action_save(ActionContext& c) {
  // Only asks for the save: the command counts as succeeded whether or not the file is written
  // later. Asking twice before the flag is handled is the same as asking once. The other flag
  // actions here work alike.
  c.root.save_requested = true;
  return {};
}
ActionResult action_save_all(ActionContext& c) {
  c.root.save_all_requested = true;
  return {};
}
ActionResult action_discard_all(ActionContext& c) {
  c.root.discard_all_requested = true;
  return {};
}
ActionResult action_undo_operation(ActionContext& c) {
  c.root.undo_file_operation_requested = true;
  return {};
}
ActionResult action_toggle_save_on_focus_loss(ActionContext& c) {
  // The old value is read inside the update, so the flip starts from the settings being changed
  // and not from an earlier snapshot.
  c.settings.update([](app::settings::Settings& s) { s.editor.save_on_focus_loss = !s.editor.save_on_focus_loss; });
  return {};
}

// One function for each highlighting request, since an action is a plain function and cannot carry
// a value. The caret decides the setting when the request is applied: with both modes in color and
// a caret shown, Off turns off the edit mode and leaves the view mode in color.
template <HighlightRequest R>
ActionResult action_highlight(ActionContext& c) {
  // A single slot: a later request made before the frame takes it replaces the earlier one.
  c.root.highlight_request = uint8_t(R);
  return {};
}

// Which text's highlighting a per-mode command sets.
enum class HighlightTarget : uint8_t { View, Edit };

// At once, whatever the caret.
void set_highlight(app::settings_store::SettingsStore& settings, HighlightTarget mode, HighlightMode value) {
  // The conditional yields the chosen field itself, so the assignment lands in the settings and
  // the other mode keeps its value. The lambda refers to this function's parameters, so it must
  // run before the function returns.
  settings.update([&](app::settings::Settings& s) {
    (mode == HighlightTarget::View ? s.editor.highlight_view : s.editor.highlight_edit) = value;
  });
}

// Target and mode are both template arguments, so two targets and three modes give the six actions
// of per_mode_highlight_commands.
template <HighlightTarget T, HighlightMode M>
ActionResult action_set_highlight(ActionContext& c) {
  set_highlight(c.settings, T, M);
  return {};
}

ActionResult action_text_menu(ActionContext& c) {
  c.root.text_menu_requested = true;
  return {};
}

// The second part is the shortcut as fixed text, not read from the bindings. When a chord changes
// in register_editor_commands, its text here has to change too.
CommandTooltip tooltip_save(const ActionContext&) { return {"File: Save", "Ctrl/Cmd + S"}; }
CommandTooltip tooltip_save_all(const ActionContext&) { return {"File: Save All", "Ctrl/Cmd + Shift + S"}; }
CommandTooltip tooltip_discard_all(const ActionContext&) { return {"File: Discard All Changes", std::nullopt}; }
CommandTooltip tooltip_undo_operation(const ActionContext&) {
  return {"Undo the last move, copy, rename or new entry", "Ctrl/Cmd + Z"};
}
CommandTooltip tooltip_save_on_focus_loss(const ActionContext&) {
  return {"Editor: Toggle Save on Focus Loss", std::nullopt};
}
CommandTooltip tooltip_cycle_highlight(const ActionContext&) {
  return {"Editor: Cycle Syntax Highlighting", std::nullopt};
}
CommandTooltip tooltip_toggle_color(const ActionContext&) {
  return {"Editor: Toggle Syntax Color (Color / Monochrome)", "Alt + H"};
}
// Shared by all the rows that highlight_row builds.
CommandTooltip tooltip_empty(const ActionContext&) { return {"", std::nullopt}; }

CommandTooltip tooltip_text_menu(const ActionContext& c) {
  // Chosen from the tab that is active when the tooltip is asked for. A comparison also lists
  // dimming and the inline diff, which the Explore text leaves out. Other tabs show just the
  // current zoom, taken from a fresh snapshot so that it follows the setting.
  switch (active_tab_kind(c.root)) {
    case TabKind::Compare:
      return {"Text: color, dimming, inline diff, zoom, font", std::nullopt};
    case TabKind::Explore:
      return {"Text: color, zoom, font", std::nullopt};
    default:
      return {settings_commands::zoom_percent_text(c.settings.snapshot().font.scale), std::nullopt};
  }
}

// The fields that all plain highlighting commands share; only id, title and action differ. Both
// the per-mode rows and the three rows that go by the caret are made here, so a change reaches
// nine commands. The id and title are views and must outlive the registry, as literals do.
CommandDescriptor highlight_row(std::string_view id, std::string_view title, CommandAction action) {
  return {.id = id,
          .title = title,
          .category = "Editor",
          .icon = icon("type"),
          .bindings = {},
          .when = when_always_enabled,
          .action = action,
          .tooltip = tooltip_empty};
}

}  // namespace

std::vector<CommandDescriptor> per_mode_highlight_commands() {
  using enum HighlightTarget;
  // The view mode's three rows come first, then the edit mode's. They are always enabled, since
  // they name their mode and need no caret to choose it.
  return {
      highlight_row("editor.highlight.view.color", "Editor: View Mode Syntax in Color",
                    action_set_highlight<View, HighlightMode::Color>),
      highlight_row("editor.highlight.view.monochrome", "Editor: View Mode Syntax in Monochrome",
                    action_set_highlight<View, HighlightMode::Monochrome>),
      highlight_row("editor.highlight.view.off", "Editor: View Mode Syntax Off",
                    action_set_highlight<View, HighlightMode::Off>),
      highlight_row("editor.highlight.edit.color", "Editor: Edit Mode Syntax in Color",
                    action_set_highlight<Edit, HighlightMode::Color>),
      highlight_row("editor.highlight.edit.monochrome", "Editor: Edit Mode Syntax in Monochrome",
                    action_set_highlight<Edit, HighlightMode::Monochrome>),
      highlight_row("editor.highlight.edit.off", "Editor: Edit Mode Syntax Off",
                    action_set_highlight<Edit, HighlightMode::Off>),
  };
}

RegistryResult register_editor_commands(CommandRegistry& registry) {
  // Goes first so that the editing commands precede this group's own in the registry. If it fails,
  // none of the rows below are registered.
  if (RegistryResult r = editing_commands::register_editing_commands(registry); !r) return r;
  using enum HighlightRequest;
  // Inside this function the bare names Cycle, ToggleColor, Color, Monochrome and Off are request
  // codes for the root, not HighlightMode values as in the per-mode rows.
  std::vector<CommandDescriptor> rows{
      {.id = "file.save",
       .title = "File: Save",
       .category = "File",
       .icon = icon("save"),
       .bindings = ctrl_or_cmd("s"),
       .when = when_always_enabled,
       .action = action_save,
       .tooltip = tooltip_save},
      {.id = "file.save_all",
       .title = "File: Save All",
       .category = "File",
       .icon = icon("save-all"),
       .bindings = ctrl_or_cmd("shift+s"),
       .when = when_always_enabled,
       .action = action_save_all,
       .tooltip = tooltip_save_all},
      {.id = "file.discard_all",
       .title = "File: Discard All Changes…",
       .category = "File",
       .icon = icon("undo-2"),
       .bindings = {},
       .when = when_always_enabled,
       .action = action_discard_all,
       .tooltip = tooltip_discard_all},
      {.id = "file.undo_operation",
       .title = "File: Undo Last Operation",
       .category = "File",
       .icon = icon("undo-2"),
       .bindings = {},
       .when = when_always_enabled,
       .action = action_undo_operation,
       .tooltip = tooltip_undo_operation},
      {.id = "editor.toggle_save_on_focus_loss",
       .title = "Editor: Toggle Save on Focus Loss",
       .category = "Editor",
       .icon = icon("save"),
       .bindings = {},
       .when = when_always_enabled,
       .action = action_toggle_save_on_focus_loss,
       .tooltip = tooltip_save_on_focus_loss},
      {.id = "editor.cycle_highlight_mode",
       .title = "Editor: Cycle Syntax Highlighting (Color / Monochrome / Off)",
       .category = "Editor",
       .icon = icon("type"),
       .bindings = {},
       .when = when_always_enabled,
       .action = action_highlight<Cycle>,
       .tooltip = tooltip_cycle_highlight},
      {.id = "editor.highlight_color.toggle",
       .title = "Editor: Toggle Syntax Color (Color / Monochrome)",
       .category = "Editor",
       .icon = icon("type"),
       .bindings = {chord("alt+h")},
       .when = when_always_enabled,
       .action = action_highlight<ToggleColor>,
       .tooltip = tooltip_toggle_color},
      highlight_row("editor.highlight.color", "Editor: Syntax Highlighting in Color", action_highlight<Color>),
      highlight_row("editor.highlight.monochrome", "Editor: Syntax Highlighting in Monochrome",
                    action_highlight<Monochrome>),
      highlight_row("editor.highlight.off", "Editor: Syntax Highlighting Off", action_highlight<Off>),
  };
  // The loop keeps the returned vector alive until it ends, so its elements can be moved out one
  // by one.
  for (CommandDescriptor& d : per_mode_highlight_commands()) rows.push_back(std::move(d));
  rows.push_back({.id = "view.text.menu",
                  .title = "View: Text…",
                  .category = "View",
                  .icon = icon("type"),
                  .bindings = {},
                  .when = when_always_enabled,
                  .action = action_text_menu,
                  .tooltip = tooltip_text_menu});
  // Seventeen rows by now: ten from the list, the six per-mode ones and the Text menu, which stays
  // last.
  return request_commands::register_in_order(registry, std::move(rows));
}

}  // namespace quibra::ui::editor_commands
