#pragma once
// The Repository tab's commands: opening a repository, refreshing, fetching,
// the clean-up, exploring the work tree, the follower tab, the history
// filter, fetching on an interval and the commit-graph. Each leaves a
// request for the tab's own code in the next frame.
#include "ui/commands/registry.h"

namespace quibra::ui::repository_commands {

// The 12 commands in table order.
RegistryResult register_repository_commands(CommandRegistry& registry);

// Enabled on a Repository tab, hidden on any other.
CommandState when_repository_tab(const ActionContext& context);

}  // namespace quibra::ui::repository_commands
