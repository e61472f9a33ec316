#pragma once
// The shells a new terminal can start with, as the strip's shell menu
// offers them: the system's shells in their order, the default among them
// or after them, and which row is the default.
#include <optional>
#include <vector>

#include "app/settings_sections.h"
#include "app/shells.h"

namespace quibra::ui::shell_menu {

struct Offered {
  std::vector<app::ShellEntry> entries;
  size_t checked = 0;
};

// The entry the setting names when it counts, else the system's shell.
app::ShellEntry default_entry(const app::settings::TerminalSettings& terminal, const app::ShellEntry& system);
// `available` with the default appended when none of them is it.
Offered offered(const app::ShellEntry& default_shell, std::vector<app::ShellEntry> available);

}  // namespace quibra::ui::shell_menu
