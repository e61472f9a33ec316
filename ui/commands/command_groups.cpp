#include "ui/commands/command_groups.h"

#include <array>

#include <fmt/format.h>

#include "base/invariant.h"

namespace quibra::ui {

namespace {

// The slot of a group whose commands are not written yet.
RegistryResult no_commands_yet(CommandRegistry&) { return {}; }

constexpr std::array<CommandGroup, 10> kGroups{{
    {"settings commands should register", no_commands_yet},
    {"tab commands should register", no_commands_yet},
    // The editing commands first, then the editor's own.
    {"editor commands should register", no_commands_yet},
    {"session commands should register", no_commands_yet},
    {"view mode commands should register", no_commands_yet},
    {"find commands should register", no_commands_yet},
    {"selection commands should register", no_commands_yet},
    {"workbench commands should register", no_commands_yet},
    {"terminal commands should register", no_commands_yet},
    {"repository commands should register", no_commands_yet},
}};

}  // namespace

std::span<const CommandGroup> command_groups() { return kGroups; }

void register_command_groups(CommandRegistry& registry, std::span<const CommandGroup> groups) {
  for (const CommandGroup& group : groups)
    if (RegistryResult r = group.register_group(registry); !r)
      base::invariant_failed(fmt::format("{}: {}", group.sentence, r.error().debug_text()));
}

}  // namespace quibra::ui
