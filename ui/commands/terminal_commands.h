#pragma once
// The terminal's command group: which commands still run while the terminal
// grid holds the keyboard.
#include <string_view>

namespace quibra::ui::terminal_commands {

// Every "terminal." command and a fixed few others (tabs, zoom, panels, a
// new window, the palette); every other keystroke belongs to the shell. The
// match is on the whole id.
bool is_terminal_passthrough(std::string_view id);

}  // namespace quibra::ui::terminal_commands
