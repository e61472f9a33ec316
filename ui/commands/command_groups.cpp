/*
 * Holds the table of command groups and runs it against a registry. Each entry pairs a register
 * function with the sentence used if it fails, and register_command_groups walks the entries from
 * first to last, so table order is registration order. Callers can pass their own span in place of
 * the built-in table.
 */
#include "ui/commands/command_groups.h"

#include <array>

#include <fmt/format.h>

#include "base/invariant.h"
#include "ui/commands/editor_commands.h"
#include "ui/commands/find_commands.h"
#include "ui/commands/repository_commands.h"
#include "ui/commands/selection_commands.h"
#include "ui/commands/session_commands.h"
#include "ui/commands/settings_commands.h"
#include "ui/commands/tab_commands.h"
#include "ui/commands/terminal_commands.h"
#include "ui/commands/view_mode_commands.h"
#include "ui/commands/workbench_commands.h"

namespace quibra::ui {

namespace {

// Keep each sentence with its function: the sentence is what tells which group failed.
constexpr std::array<CommandGroup, 10> kGroups{{
    {"settings commands should register", settings_commands::register_settings_commands},
    {"tab commands should register", tab_commands::register_tab_commands},
    // The editing commands first, then the editor's own.
    {"editor commands should register", editor_commands::register_editor_commands},
    {"session commands should register", session_commands::register_session_commands},
    {"view mode commands should register", view_mode_commands::register_view_mode_commands},
    {"find commands should register", find_commands::register_find_commands},
    {"selection commands should register", selection_commands::register_selection_commands},
    {"workbench commands should register", workbench_commands::register_workbench_commands},
    {"terminal commands should register", terminal_commands::register_terminal_commands},
    {"repository commands should register", repository_commands::register_repository_commands},
}};

}  // namespace

// The span points into static storage, so it stays valid for the whole run.
std::span<const CommandGroup> command_groups() { return kGroups; }

void register_command_groups(CommandRegistry& registry, std::span<const CommandGroup> groups) {
  // The message joins sentence and error, as in "find commands should register:
  // DuplicateCommandId("find.next")".
  for (const CommandGroup& group : groups)
    if (RegistryResult r = group.register_group(registry); !r)
      base::invariant_failed(fmt::format("{}: {}", group.sentence, r.error().debug_text()));
}

}  // namespace quibra::ui
