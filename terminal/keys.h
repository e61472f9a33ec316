#pragma once
// Key presses as the bytes a terminal program reads, in xterm's forms (CSI
// and SS3 with the modifier parameter). Pure: the terminal's modes come in
// as arguments.
#include <cstdint>
#include <optional>
#include <string>

namespace quibra::terminal {

enum class KeyKind : std::uint8_t {
  Char,
  Space,
  Enter,
  Backspace,
  Tab,
  Escape,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  Function,
};

struct KeyInput {
  KeyKind kind = KeyKind::Char;
  char32_t character = 0;      // for Char
  std::uint8_t function = 0;   // for Function: 1 to 12
  // What the keyboard produced after its layout and dead keys.
  std::optional<std::string> text;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super_key = false;
};

struct KeyModes {
  bool app_cursor = false;
  bool alt_sends_escape = true;
  bool alt_text = true;
};

namespace keys {

// None when the press sends nothing.
std::optional<std::string> encode_key(const KeyInput& key, const KeyModes& modes);

// `modifier` is 1 plus 1 for Shift, 2 for Alt and 4 for Control.
std::string cursor_key(char letter, int modifier, bool app_cursor);
std::string tilde_key(int code, int modifier);

}  // namespace keys
}  // namespace quibra::terminal
