/*
 * Builds the table of tab commands and registers it in order. New, next and previous change the
 * application state as soon as they run, while close and detach only store the active tab's id in
 * the root, to be handled later. The remaining rows name a UiRoot request member for raise and
 * need no action of their own here. Enabling and tooltips are plain functions given with each row.
 */
#include "ui/commands/tab_commands.h"

#include "ui/commands/request_commands.h"

namespace quibra::ui::tab_commands {

using namespace request_commands;

namespace {

// The three that act on the tabs at once; everything else waits for the
// frame.
ActionResult action_tab_new(ActionContext& c) {
  (void)c.root.state.open_fresh_explorer_tab();
  return {};
}
ActionResult action_tab_next(ActionContext& c) {
  c.root.state.activate_next_tab();
  return {};
}
ActionResult action_tab_previous(ActionContext& c) {
  c.root.state.activate_previous_tab();
  return {};
}
// The requests carry the tab that was active when the command ran.
ActionResult action_tab_close(ActionContext& c) {
  c.root.tab_close_request = c.root.state.tabs().active_tab().id;
  return {};
}
ActionResult action_tab_detach(ActionContext& c) {
  c.root.detach_request = c.root.state.tabs().active_tab().id;
  return {};
}

// Ctrl+Tab on every system, the Mac too.
std::vector<KeyBinding> everywhere(std::string_view keys) {
  // Each system is named with the same keys, so the chord keeps Ctrl on the Mac instead of turning
  // into Cmd.
  return {chord(keys, BindingOs::Windows), chord(keys, BindingOs::Linux), chord(keys, BindingOs::Mac)};
}

// Gives each row the same category and shape. The string views are passed on as they come; the
// rows below give literals, which live as long as the program.
CommandDescriptor tab(std::string_view id, std::string_view title, std::string_view icon,
                      std::vector<KeyBinding> bindings, WhenTest when, CommandAction action, TooltipOf tooltip) {
  return {.id = id,
          .title = title,
          .category = "Tabs",
          .icon = CommandIcon::named(icon),
          .bindings = std::move(bindings),
          .when = when,
          .action = action,
          .tooltip = tooltip};
}

}  // namespace

CommandState when_always_enabled(const ActionContext&) { return CommandState::Enabled; }

// Looks at the active tab, the same one action_tab_detach puts in its request, so the test and the
// action agree on the tab.
CommandState when_tab_movable(const ActionContext& c) {
  return c.root.state.tabs().active_tab().is_empty() ? CommandState::Disabled : CommandState::Enabled;
}

std::vector<CommandDescriptor> commands() {
  std::vector<CommandDescriptor> out;
  // The hint in the tooltip is written out by hand and not derived from the bindings, so a changed
  // chord must be changed in both places.
  out.push_back(tab("tab.new", "Tab: New", "plus", ctrl_or_cmd("t"), when_always_enabled, action_tab_new,
                    hinted_tooltip<"Tab: New", "Ctrl/Cmd + T">));
  out.push_back(tab("tab.close", "Tab: Close", "x", ctrl_or_cmd("w"), when_always_enabled, action_tab_close,
                    hinted_tooltip<"Tab: Close", "Ctrl/Cmd + W">));
  // The one row whose test can disable it. It has no default chord.
  out.push_back(tab("tab.detach", "Tab: Move to New Window", "window-restore", {}, when_tab_movable,
                    action_tab_detach, fixed_tooltip<"Move this tab to a new window">));
  out.push_back(tab("tab.next", "Tab: Next", "chevron-right", everywhere("ctrl+tab"), when_always_enabled,
                    action_tab_next, hinted_tooltip<"Tab: Next", "Ctrl + Tab">));
  out.push_back(tab("tab.previous", "Tab: Previous", "chevron-left", everywhere("ctrl+shift+tab"),
                    when_always_enabled, action_tab_previous, hinted_tooltip<"Tab: Previous", "Ctrl + Shift + Tab">));
  // Stays enabled whether or not there is a closed tab, since its test does not look at them.
  out.push_back(tab("tab.reopen_closed", "Tab: Reopen Closed Tab", "undo-2", ctrl_or_cmd("shift+t"),
                    when_always_enabled, raise<&UiRoot::reopen_closed_requested>,
                    fixed_tooltip<"Reopen the most recently closed tab">));
  out.push_back(tab("tab.show_menu", "Tab: Show Menu", "ellipsis", {}, when_always_enabled,
                    raise<&UiRoot::tab_menu_requested>, fixed_tooltip<"Show the active tab's menu">));
  // The action only raises the request; leaving out the pinned tabs is not done here.
  out.push_back(tab("tab.close_all", "Tab: Close All Tabs", "x", {}, when_always_enabled,
                    raise<&UiRoot::close_all_requested>, fixed_tooltip<"Close every tab that is not pinned">));
  return out;
}

RegistryResult register_tab_commands(CommandRegistry& registry) { return register_in_order(registry, commands()); }

}  // namespace quibra::ui::tab_commands
