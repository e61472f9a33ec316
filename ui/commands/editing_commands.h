#pragma once
// The twenty editing commands: line, caret and text-conversion operations on
// the text that holds the caret. While the caret is in the active tab, keys
// are resolved among these first.
#include <string_view>

#include "ui/commands/registry.h"

namespace quibra::ui::editing_commands {

// In table order; registered before the editor's own commands.
RegistryResult register_editing_commands(CommandRegistry& registry);

// Enabled while the text caret is in the active tab, else disabled; never
// hidden.
CommandState when_caret(const ActionContext& context);

// Exactly the twenty ids, compared whole.
bool is_editing_command(std::string_view id);

}  // namespace quibra::ui::editing_commands
