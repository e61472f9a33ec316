#pragma once
// The commands on what the user selected: the explorer's on the focused
// panel of an explorer tab, the compare view's on the selected rows of a
// compare tab, and the update and mirror of one side of a comparison. Every
// action only leaves a request for the next frame; files change only once
// the user confirms the owner's dialog.
#include "ui/commands/registry.h"

namespace quibra::ui::selection_commands {

// The 49 commands in table order.
RegistryResult register_selection_commands(CommandRegistry& registry);

// Enabled on an explorer tab, hidden on any other.
CommandState when_explorer(const ActionContext& context);
// Enabled on a compare tab, hidden on any other.
CommandState when_compare_session(const ActionContext& context);
// On their tab kind, enabled only while the editor is installed.
CommandState when_explorer_vscode(const ActionContext& context);
CommandState when_explorer_cursor(const ActionContext& context);
CommandState when_explorer_zed(const ActionContext& context);
CommandState when_selection_vscode(const ActionContext& context);
CommandState when_selection_cursor(const ActionContext& context);
CommandState when_selection_zed(const ActionContext& context);

// The Mac chord for Mac, then the other chord for Windows and for Linux.
std::vector<KeyBinding> mac_and_others(std::string_view mac, std::string_view others);

}  // namespace quibra::ui::selection_commands
