#pragma once
// The ten command groups in the order the shell registers them: the order
// that breaks ties between commands bound to one chord.
#include <span>
#include <string_view>

#include "ui/commands/registry.h"

namespace quibra::ui {

struct CommandGroup {
  // What the program says when the group fails to register.
  std::string_view sentence;
  RegistryResult (*register_group)(CommandRegistry& registry);
};

std::span<const CommandGroup> command_groups();

// Registers every group in order. A group that fails is a programming error:
// the program stops with the group's sentence and the error.
void register_command_groups(CommandRegistry& registry, std::span<const CommandGroup> groups = command_groups());

}  // namespace quibra::ui
