#pragma once
// keybindings.json beside settings.json: the user's key-binding overrides,
// only those that differ from a command's defaults.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/io_error.h"
#include "ui/commands/keybindings.h"

namespace quibra::ui {
class CommandRegistry;
}  // namespace quibra::ui

namespace quibra::ui::keybindings_store {

inline constexpr std::string_view kFileName = "keybindings.json";

// A file of the profile: in the settings file's folder ("." when it names
// none).
std::filesystem::path beside_settings(const std::filesystem::path& settings_path, std::string_view file_name);
std::filesystem::path keybindings_path(const std::filesystem::path& settings_path);

// The id a command had before it was renamed, as its current id; any other
// id as it is. The command history reads old ids the same way.
std::string_view current_command_id(std::string_view id);

// The overrides of registered commands in a file's text. Never fails: a
// file that does not read, or of another version, gives none; an unknown
// command's entry and a binding left without keys are dropped, and so is an
// entry whose every binding was. An entry given with no bindings at all
// unbinds its command.
KeyBindingOverrides overrides_from_text(std::string_view text, const CommandRegistry& registry);
// The same, but a text that is not a key bindings file of this version is
// an error with the parser's message.
std::expected<KeyBindingOverrides, std::string> checked_overrides_from_text(std::string_view text,
                                                                            const CommandRegistry& registry);
// The file's text: version 1 and the overrides of registered commands that
// differ from their defaults, in id order.
std::string overrides_to_text(const CommandRegistry& registry, const KeyBindingOverrides& overrides);

// Silent: a missing or unreadable file gives no overrides.
KeyBindingOverrides load_keybinding_overrides(const std::filesystem::path& settings_path,
                                              const CommandRegistry& registry);
base::IoResult<void> save_keybinding_overrides(const std::filesystem::path& settings_path,
                                               const CommandRegistry& registry,
                                               const KeyBindingOverrides& overrides);

}  // namespace quibra::ui::keybindings_store
