#pragma once
// The Keyboard page: recording new keys for a command, and the tests a
// recorded chord goes through before it is kept.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/input.h"
#include "ui/commands/keybindings.h"

namespace quibra::ui {

// A window's recording of new keys for one command.
struct ShortcutRecording {
  std::string_view command;  // the registry's own id
  // Set when the last chord pressed was refused.
  std::optional<std::string> conflict;
};

namespace settings_keyboard {

// One line of the list, built each frame.
struct Row {
  enum class Mark : uint8_t { Idle, Recording, Refused };
  std::optional<std::string> keys;  // the binding shown; none without one
  Mark mark = Mark::Idle;
  std::string conflict;  // with Refused
  std::string_view id;
  std::string_view title;
  // The override map has an entry for the command, whatever it holds.
  bool custom = false;
};

}  // namespace settings_keyboard

namespace same_chord {

// A chord as the conflict test compares it: the modifiers' kind names in
// byte order (repeats kept), and the first key's debug text lower-cased.
struct Split {
  std::vector<std::string> modifiers;
  std::optional<std::string> key;
  bool operator==(const Split&) const = default;
};
Split split(std::span<const KeyToken> keys);

}  // namespace same_chord

namespace settings_keyboard {

// The chord of a keystroke for this system; none for an empty key name.
std::optional<KeyBinding> binding_from_keystroke(const toolkit::Keystroke& k);
// Whether the two would answer the same keys on a system both are for.
bool bindings_conflict(const KeyBinding& added, const KeyBinding& existing);

struct FixedKey {
  std::string_view keys;
  std::string_view what;
  std::string_view where;
};
extern const std::array<FixedKey, 31> kFixedKeys;

}  // namespace settings_keyboard
}  // namespace quibra::ui
