#pragma once
// The workbench commands: the bottom panel and its log and debug views, the
// explorer, the tabs of the last quit, and opening and closing windows.
#include <vector>

#include "ui/commands/registry.h"

namespace quibra::ui::workbench_commands {

// The nine in registration order.
std::vector<CommandDescriptor> commands();
// Registers them in order; stops at and returns the first error.
RegistryResult register_workbench_commands(CommandRegistry& registry);

// Enabled while the developer-tools setting is on, hidden otherwise.
CommandState when_developer_tools(const ActionContext& c);

}  // namespace quibra::ui::workbench_commands
