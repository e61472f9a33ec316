#include "ui/commands/terminal_commands.h"

#include <algorithm>
#include <array>

namespace quibra::ui::terminal_commands {

bool is_terminal_passthrough(std::string_view id) {
  static constexpr std::array<std::string_view, 13> kOthers = {
      "tab.new",          "tab.next",          "tab.previous",          "tab.close",
      "view.zoom_in",     "view.zoom_out",     "view.zoom_reset",       "view.toggle_panel",
      "view.toggle_log_panel", "view.toggle_debug_panel", "workbench.new_window",
      "app.command_palette.open", "app.command_palette.commands"};
  return id.starts_with("terminal.") || std::ranges::find(kOthers, id) != kOthers.end();
}

}  // namespace quibra::ui::terminal_commands
