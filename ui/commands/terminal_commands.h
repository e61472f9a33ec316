#pragma once
// The terminal's command group: the panel, the keyboard between terminal and
// tab, inserts, cd, run, clear, scrolling, the terminal tabs, the default
// shell, mouse mode and copy on select. Each action leaves one terminal
// request for the next frame (`terminal.settings` opens the settings page
// instead); the when-tests read only the window's published terminal facts
// and never hide a command, so a greyed row tells why in its tooltip.
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/registry.h"

namespace quibra::ui::terminal_commands {

// The 25 commands in table order: 18, the scroll commands, copy on select.
RegistryResult register_terminal_commands(CommandRegistry& registry);

// The six scroll commands: line up and down, page up and down, top, bottom.
std::vector<CommandDescriptor> scroll_commands();

// From the keyboard only while the terminal holds the keys; from a menu, the
// palette or a pointer while the panel shows the terminal.
CommandState when_scrollable(const ActionContext& context);
// The other when-tests, each Enabled or Disabled by one published fact: the
// terminal holds the keys, the panel shows it, the targets hold a file, a
// folder, the other panel's folder, a file or a name, a file or a folder.
CommandState when_keys_in_terminal(const ActionContext& context);
CommandState when_panel_shows_terminal(const ActionContext& context);
CommandState when_file(const ActionContext& context);
CommandState when_folder(const ActionContext& context);
CommandState when_other_folder(const ActionContext& context);
CommandState when_file_or_name(const ActionContext& context);
CommandState when_file_or_folder(const ActionContext& context);

// The title; with the reason when disabled, else with the running command
// when the shell is busy. Busy never disables.
std::string tooltip(std::string_view title, bool disabled, std::string_view reason, bool busy);

// Every "terminal." command and a fixed few others (tabs, zoom, panels, a
// new window, the palette); every other keystroke belongs to the shell. The
// match is on the whole id.
bool is_terminal_passthrough(std::string_view id);

}  // namespace quibra::ui::terminal_commands
