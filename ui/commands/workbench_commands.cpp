/*
 * Builds the descriptors of nine commands and hands them to the registry in the order they are
 * appended. Each descriptor joins its texts, icon and key bindings to a test for when it is
 * available and an action that raises a request on UiRoot, so no command does its work here. The
 * debug panel toggle and the file filter command depend on the context; the other seven are
 * enabled at all times.
 */
#include "ui/commands/workbench_commands.h"

#include "ui/commands/request_commands.h"
#include "ui/commands/session_commands.h"
#include "ui/commands/tab_commands.h"

namespace quibra::ui::workbench_commands {

using namespace request_commands;
using tab_commands::when_always_enabled;

namespace {

// Turns positional arguments into the descriptor's named fields, so each command fits in one call.
// The three texts come in as views, and the callers here pass string literals, which live as long
// as the program. The bindings are taken by value and moved on.
CommandDescriptor row(std::string_view id, std::string_view title, std::string_view category, CommandIcon icon,
                      std::vector<KeyBinding> bindings, WhenTest when, CommandAction action, TooltipOf tooltip) {
  return {.id = id,
          .title = title,
          .category = category,
          .icon = icon,
          .bindings = std::move(bindings),
          .when = when,
          .action = action,
          .tooltip = tooltip};
}

// This row and the close-window row carry key bindings; the seven built inline in commands() pass
// an empty list and bring no shortcut of their own.
CommandDescriptor command_workbench_new_window() {
  return row("workbench.new_window", "Workbench: New Window", "View", CommandIcon::named("window-restore"),
             ctrl_or_cmd("shift+n"), when_always_enabled, raise<&UiRoot::new_window_requested>,
             fixed_tooltip<"Open a new window">);
}

CommandDescriptor command_workbench_close_window() {
  return row("workbench.close_window", "Workbench: Close Window", "View", CommandIcon::asset("icons/window-close.svg"),
             ctrl_or_cmd("shift+w"), when_always_enabled, raise<&UiRoot::close_window_requested>,
             fixed_tooltip<"Close this window">);
}

}  // namespace

// Reads the settings snapshot on each call, so a changed setting counts the next time the state is
// asked for, without registering the command again.
CommandState when_developer_tools(const ActionContext& c) {
  return c.settings.snapshot().workbench.developer_tools ? CommandState::Enabled : CommandState::Hidden;
}

std::vector<CommandDescriptor> commands() {
  std::vector<CommandDescriptor> out;
  out.push_back(row("view.toggle_panel", "View: Toggle Panel", "View", CommandIcon::named("panel-bottom"), {},
                    when_always_enabled, raise<&UiRoot::panel_toggle_requested>,
                    fixed_tooltip<"View: Toggle Panel">));
  out.push_back(row("view.toggle_log_panel", "View: Toggle Log", "View", CommandIcon::asset("icons/scroll-text.svg"),
                    {}, when_always_enabled, raise<&UiRoot::log_panel_toggle_requested>,
                    fixed_tooltip<"View: Toggle Log">));
  out.push_back(row("view.toggle_debug_panel", "View: Toggle Debug Panel", "View", CommandIcon::named("bug"), {},
                    when_developer_tools, raise<&UiRoot::debug_panel_toggle_requested>,
                    fixed_tooltip<"View: Toggle Debug Panel">));
  out.push_back(row("view.maximize_panel", "View: Maximize Panel", "View", CommandIcon::asset("icons/maximize-2.svg"),
                    {}, when_always_enabled, raise<&UiRoot::panel_maximize_requested>,
                    fixed_tooltip<"View: Maximize Panel">));
  out.push_back(row("explorer.open", "Explorer: Open", "Explorer", CommandIcon::asset("icons/compass.svg"), {},
                    when_always_enabled, raise<&UiRoot::new_explorer_tab_requested>,
                    fixed_tooltip<"Open the Explorer">));
  // One request serves both directions, so the title and the tooltip name both.
  out.push_back(row("explorer.show_all", "Explorer: Show Everything / Apply the File Filter", "Explorer",
                    CommandIcon::named("eye"), {}, session_commands::when_explorer_tab,
                    raise<&UiRoot::explorer_show_all_requested>,
                    fixed_tooltip<"Show everything in the focused panel, or apply the file filter again">));
  out.push_back(row("workbench.restore", "Workbench: Restore Previous Tabs", "View", CommandIcon::named("history"), {},
                    when_always_enabled, raise<&UiRoot::restore_requested>,
                    fixed_tooltip<"Restore the tabs from the last quit">));
  out.push_back(command_workbench_new_window());
  out.push_back(command_workbench_close_window());
  return out;
}

RegistryResult register_workbench_commands(CommandRegistry& registry) {
  // The list is built afresh for each call, so registries share no descriptors.
  return register_in_order(registry, commands());
}

}  // namespace quibra::ui::workbench_commands
