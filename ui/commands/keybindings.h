#pragma once
// Key bindings: how a chord is compared with a keystroke, which command a
// keystroke runs through the user's overrides and the defaults, and which one
// binding menus, tooltips and the palette show for a command.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/input.h"
#include "ui/commands/key_tokens.h"

namespace quibra::ui {

class CommandRegistry;

enum class BindingOs : uint8_t { Windows, Mac, Linux };

// The system this program runs on, which every caller passes.
inline constexpr BindingOs kRunningOs = BindingOs::Linux;

struct KeyBinding {
  // Modifiers first; the stored order is the order shown.
  std::vector<KeyToken> keys;
  // None: every system.
  std::optional<BindingOs> os;
  bool operator==(const KeyBinding&) const = default;
};

// The user's overrides: per command id, the whole list that replaces its
// defaults. An empty list unbinds the command.
using KeyBindingOverrides = std::map<std::string, std::vector<KeyBinding>, std::less<>>;

// The command tables' notation: storage keys joined by "+" ("ctrl+shift+t").
KeyBinding chord(std::string_view keys, std::optional<BindingOs> os = std::nullopt);
// The tables' usual three: `rest` after ctrl for Windows and for Linux, then
// after cmd for Mac ("shift+t").
std::vector<KeyBinding> ctrl_or_cmd(std::string_view rest);

// Modifiers must be held exactly as the chord says (Shift is free for the
// named key "plus"); Function is never compared. A chord without a character
// or a named key never matches.
bool binding_matches_keystroke(const KeyBinding& binding, const toolkit::Keystroke& keystroke);

// Overrides for `os`, overrides for every system, then the defaults the same
// way; within a pass the earlier registered command wins. A command with an
// override entry is left out of the default passes, so an unbound chord stays
// unbound. Ids point into the registry.
std::optional<std::string_view> resolve_command_for_keystroke(const CommandRegistry& registry,
                                                              const KeyBindingOverrides* overrides, BindingOs os,
                                                              const toolkit::Keystroke& keystroke);
// The same among the commands whose id passes `family`.
std::optional<std::string_view> resolve_command_among(const CommandRegistry& registry,
                                                      const KeyBindingOverrides* overrides, BindingOs os,
                                                      const toolkit::Keystroke& keystroke,
                                                      const std::function<bool(std::string_view)>& family);

// The binding shown for a command whose effective list is `bindings`: one
// for `os` or for every system, never one of another system; with no list,
// the hint of the keys the explorer and the compare view handle themselves.
// On an explorer tab F5 copies, so the refresh command shows another chord.
std::optional<KeyBinding> shown_binding(std::string_view id, std::span<const KeyBinding> bindings, BindingOs os,
                                        bool explorer_tab_active);

}  // namespace quibra::ui
