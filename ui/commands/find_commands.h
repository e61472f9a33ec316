#pragma once
// The find commands: the active tab's find bar opened, toggled and
// stepped, replace, the undo of the last Replace All and the selection as
// the search text.
#include <vector>

#include "ui/commands/registry.h"

namespace quibra::ui::find_commands {

// The seven in registration order.
std::vector<CommandDescriptor> commands();
// Registers them in order; stops at and returns the first error.
RegistryResult register_find_commands(CommandRegistry& registry);

// The usual three bindings of a chord given without its primary modifier:
// ctrl in front for Windows, then for Linux, cmd in front for the Mac.
std::vector<KeyBinding> primary_bindings(const std::vector<KeyToken>& keys);

// Hidden on the settings tab, enabled on every other.
CommandState when_find_tab(const ActionContext& c);
// Enabled on a compare or explorer tab, hidden on the others.
CommandState when_editor_tab(const ActionContext& c);

}  // namespace quibra::ui::find_commands
