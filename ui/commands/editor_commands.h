#pragma once
// The editor group: the editing commands, then saving, discarding, undoing a
// file operation, the save-on-focus-loss switch, syntax highlighting and the
// Text popover.
#include <vector>

#include "ui/commands/registry.h"

namespace quibra::ui::editor_commands {

// The editing commands first, then the seventeen editor commands in table
// order.
RegistryResult register_editor_commands(CommandRegistry& registry);

// The six commands that set one highlighting mode's setting directly,
// whatever the caret.
std::vector<CommandDescriptor> per_mode_highlight_commands();

}  // namespace quibra::ui::editor_commands
