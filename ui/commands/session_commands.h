#pragma once
// The comparison commands: refresh, swapping the sides, the jumps to the
// explorer and the repository view, the filter and profile popovers, and
// the controls of the move check.
#include <vector>

#include "ui/commands/registry.h"

namespace quibra::ui::session_commands {

// The thirteen in registration order.
std::vector<CommandDescriptor> commands();
// Registers them in order; stops at and returns the first error.
RegistryResult register_session_commands(CommandRegistry& registry);

// Enabled on a compare tab, hidden on the others.
CommandState when_compare_session(const ActionContext& c);
// Enabled on an explorer tab, hidden on the others.
CommandState when_explorer_tab(const ActionContext& c);

}  // namespace quibra::ui::session_commands
