#include "terminal/keys.h"

#include <fmt/format.h>

#include "base/char_classes.h"
#include "base/utf8.h"
#include "terminal/chars.h"

namespace quibra::terminal::keys {

namespace {

constexpr char kEsc = '\x1b';

constexpr char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

std::string utf8_of(char32_t c) {
  std::string out;
  if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) base::append_utf8(out, c);
  return out;
}

// The byte Control makes of a character that is not a letter.
std::optional<char> control_byte(char32_t c) {
  switch (c) {
    case ' ':
    case '@':
    case '2': return '\x00';
    case '[':
    case '3': return '\x1b';
    case '\\':
    case '4': return '\x1c';
    case ']':
    case '5': return '\x1d';
    case '^':
    case '6': return '\x1e';
    case '_':
    case '-':
    case '7': return '\x1f';
    case '?':
    case '8': return '\x7f';
    default: return std::nullopt;
  }
}

// Whether the produced text is the key's own character, ignoring letter case.
bool is_own_character(std::string_view text, char32_t c) {
  std::string valid = base::to_valid_utf8(text);
  std::size_t at = 0;
  if (valid.empty()) return false;
  char32_t first = chars::next(valid, at);
  return at == valid.size() && ascii_lower(first) == ascii_lower(c);
}

bool holds_control(std::string_view text) {
  std::string valid = base::to_valid_utf8(text);
  for (std::size_t at = 0; at < valid.size();)
    if (base::is_control_char(chars::next(valid, at))) return true;
  return false;
}

std::optional<std::string> char_bytes(const KeyInput& key, bool alt_escape) {
  if (key.control) {
    char32_t c = ascii_lower(key.character);
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
    if (auto b = control_byte(c)) return std::string(1, *b);
    return std::nullopt;
  }
  if (alt_escape) {
    char32_t c = key.character;
    if (key.shift && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    return utf8_of(c);
  }
  if (key.text && !key.text->empty()) return *key.text;
  return utf8_of(key.character);
}

}  // namespace

std::string cursor_key(char letter, int modifier, bool app_cursor) {
  if (modifier >= 2) return fmt::format("\x1b[1;{}{}", modifier, letter);
  return std::string{kEsc, app_cursor ? 'O' : '[', letter};
}

std::string tilde_key(int code, int modifier) {
  if (modifier < 2) return fmt::format("\x1b[{}~", code);
  return fmt::format("\x1b[{};{}~", code, modifier);
}

std::optional<std::string> encode_key(const KeyInput& key, const KeyModes& modes) {
  if (key.super_key) return std::nullopt;
  // A layout's Alt (AltGr-like) composition is text of its own, sent as is.
  if (key.kind == KeyKind::Char && key.alt && modes.alt_text && key.text && !key.text->empty() &&
      !is_own_character(*key.text, key.character) && !holds_control(*key.text))
    return *key.text;

  const int modifier = 1 + (key.shift ? 1 : 0) + (key.alt ? 2 : 0) + (key.control ? 4 : 0);
  const bool alt_escape = key.alt && modes.alt_sends_escape;

  std::optional<std::string> out;
  switch (key.kind) {
    case KeyKind::Char: out = char_bytes(key, alt_escape); break;
    case KeyKind::Space: out = std::string(1, key.control ? '\x00' : ' '); break;
    case KeyKind::Enter: out = "\r"; break;
    case KeyKind::Backspace: out = key.control ? "\x08" : "\x7f"; break;
    case KeyKind::Tab: out = key.shift ? "\x1b[Z" : "\t"; break;
    case KeyKind::Escape: out = "\x1b"; break;
    case KeyKind::Up: out = cursor_key('A', modifier, modes.app_cursor); break;
    case KeyKind::Down: out = cursor_key('B', modifier, modes.app_cursor); break;
    case KeyKind::Right: out = cursor_key('C', modifier, modes.app_cursor); break;
    case KeyKind::Left: out = cursor_key('D', modifier, modes.app_cursor); break;
    case KeyKind::Home: out = cursor_key('H', modifier, modes.app_cursor); break;
    case KeyKind::End: out = cursor_key('F', modifier, modes.app_cursor); break;
    case KeyKind::Insert: out = tilde_key(2, modifier); break;
    case KeyKind::Delete: out = tilde_key(3, modifier); break;
    case KeyKind::PageUp: out = tilde_key(5, modifier); break;
    case KeyKind::PageDown: out = tilde_key(6, modifier); break;
    case KeyKind::Function: {
      static constexpr int kTildeCodes[] = {15, 17, 18, 19, 20, 21, 23, 24};
      int n = key.function;
      if (n >= 1 && n <= 4) {
        char letter = static_cast<char>('P' + n - 1);
        out = modifier == 1 ? std::string{kEsc, 'O', letter} : fmt::format("\x1b[1;{}{}", modifier, letter);
      } else if (n >= 5 && n <= 12) {
        out = tilde_key(kTildeCodes[n - 5], modifier);
      }
      break;
    }
  }
  if (!out) return std::nullopt;
  // A CSI form already carries Alt in its parameter.
  if (alt_escape && !(out->size() > 2 && (*out)[0] == kEsc && (*out)[1] == '[')) out->insert(out->begin(), kEsc);
  return out;
}

}  // namespace quibra::terminal::keys
