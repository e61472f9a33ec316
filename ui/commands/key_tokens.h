#pragma once
// One key of a key binding's chord and its three text forms: shown to the
// user, stored in keybindings.json, and read back from storage.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quibra::ui {

enum class KeyTokenKind : uint8_t { Ctrl, Cmd, Alt, Shift, Meta, Char, Named };

// A modifier, one character (a Unicode scalar value), or a named key held in
// lower case ("tab", "f5", "plus"). A one-character key may also be held as
// a named key: it matches a keystroke alike but compares as another token.
struct KeyToken {
  KeyTokenKind kind = KeyTokenKind::Ctrl;
  char32_t character = 0;  // Char only
  std::string name;        // Named only

  static KeyToken ctrl() { return {KeyTokenKind::Ctrl}; }
  static KeyToken cmd() { return {KeyTokenKind::Cmd}; }
  static KeyToken alt() { return {KeyTokenKind::Alt}; }
  static KeyToken shift() { return {KeyTokenKind::Shift}; }
  static KeyToken meta() { return {KeyTokenKind::Meta}; }
  static KeyToken chr(char32_t c) { return {KeyTokenKind::Char, c, {}}; }
  static KeyToken named(std::string n) { return {KeyTokenKind::Named, 0, std::move(n)}; }

  bool is_key() const { return kind == KeyTokenKind::Char || kind == KeyTokenKind::Named; }
  bool operator==(const KeyToken&) const = default;
};

// "Ctrl", "Cmd", "Alt", "Shift", "Meta"; a character as it is, the letters a
// to z in upper case; a named key as held.
std::string key_token_to_display(const KeyToken& token);
// The tokens' display texts joined by " + ".
std::string key_tokens_to_display(std::span<const KeyToken> tokens);
// "ctrl", "cmd", "alt", "shift", "meta"; a character in UTF-8; a name as held.
std::string key_token_to_storage_key(const KeyToken& token);
// The text with its ASCII letters lowered: a modifier's storage key, else a
// character or a named key. None for the empty text.
std::optional<KeyToken> key_token_from_storage_key(std::string_view text);
// One character gives it as `Char`, more give `Named`, nothing gives none;
// bytes that are not UTF-8 give none too.
std::optional<KeyToken> named_or_char_token_from_lowered(std::string_view lowered);

}  // namespace quibra::ui
