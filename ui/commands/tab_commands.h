#pragma once
// The tab commands: a new tab, closing, moving to a new window, the next
// and previous tab, reopening a closed tab, the tab's menu and closing all.
#include <vector>

#include "ui/commands/registry.h"

namespace quibra::ui::tab_commands {

// The eight in registration order.
std::vector<CommandDescriptor> commands();
// Registers them in order; stops at and returns the first error.
RegistryResult register_tab_commands(CommandRegistry& registry);

CommandState when_always_enabled(const ActionContext& c);
// Disabled while the active tab shows nothing worth a window of its own:
// the start page or an explorer with neither root.
CommandState when_tab_movable(const ActionContext& c);

}  // namespace quibra::ui::tab_commands
