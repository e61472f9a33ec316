#pragma once
// The view-mode commands: how the active tab's compare view is shown. The
// aligned mode, item details, stepping between differences, matching
// content and items, folding, the treat-as menu, image differences, the
// tab's view reset, the layout and the sort order.
#include <string_view>
#include <vector>

#include "ui/commands/registry.h"
#include "ui/frame/request_codes.h"

namespace quibra::ui::view_mode_commands {

// Rows 1 to 30 of the group: all but the sort commands.
std::vector<CommandDescriptor> commands();
// The eleven sort commands: the menu, the three groupings, the four keys
// and the three switches.
std::vector<CommandDescriptor> sort_commands();
// Registers the group in order; stops at and returns the first error.
RegistryResult register_view_mode_commands(CommandRegistry& registry);

// As find_commands::primary_bindings.
std::vector<KeyBinding> primary_bindings(const std::vector<KeyToken>& keys);

CommandDescriptor command_fold_scope();
CommandDescriptor command_unfold_scope();
CommandDescriptor command_fold_all();
CommandDescriptor command_unfold_all();
CommandDescriptor command_next_difference();
CommandDescriptor command_previous_difference();
// One image-difference mode set directly (off, heat map or onion skin);
// the three share their tooltip.
CommandDescriptor command_image_diff_set(std::string_view id, std::string_view title, request_codes::ImageDiff mode);
CommandAction image_diff_action_for(request_codes::ImageDiff mode);

}  // namespace quibra::ui::view_mode_commands
