/*
 * Turns key tokens into display and storage text and reads storage text back. Reading lowers the
 * ASCII letters, tries the modifier words, and then tells a single character from a name by its
 * UTF-8 length. Nothing is kept between calls. Storage does not preserve every token: a named key
 * "p" is written as `p` and comes back as a `Char`.
 */
#include "ui/commands/key_tokens.h"

#include "base/utf8.h"

namespace quibra::ui {

namespace {

// The scalar value of a text that is exactly one valid UTF-8 sequence.
std::optional<char32_t> single_scalar(std::string_view bytes) {
  const size_t n = base::utf8_sequence_length(bytes);
  // The one sequence must fill the text: "ab" starts with a sequence of 1 byte but has 2, so it is
  // a name and not a character.
  if (n == 0 || n != bytes.size()) return std::nullopt;
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (n) {
    case 1: return b(0);
    // For example, the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string key_token_to_display(const KeyToken& token) {
  switch (token.kind) {
    case KeyTokenKind::Ctrl: return "Ctrl";
    case KeyTokenKind::Cmd: return "Cmd";
    case KeyTokenKind::Alt: return "Alt";
    case KeyTokenKind::Shift: return "Shift";
    case KeyTokenKind::Meta: return "Meta";
    case KeyTokenKind::Char: {
      char32_t c = token.character;
      // Only a to z are raised, and only in this copy; a letter such as é is shown as held.
      if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      std::string out;
      base::append_utf8(out, c);
      return out;
    }
    case KeyTokenKind::Named: return token.name;
  }
  return {};
}

std::string key_tokens_to_display(std::span<const KeyToken> tokens) {
  std::string out;
  for (const KeyToken& t : tokens) {
    if (!out.empty()) out += " + ";
    out += key_token_to_display(t);
  }
  return out;
}

std::string key_token_to_storage_key(const KeyToken& token) {
  switch (token.kind) {
    case KeyTokenKind::Ctrl: return "ctrl";
    case KeyTokenKind::Cmd: return "cmd";
    case KeyTokenKind::Alt: return "alt";
    case KeyTokenKind::Shift: return "shift";
    case KeyTokenKind::Meta: return "meta";
    case KeyTokenKind::Char: {
      std::string out;
      base::append_utf8(out, token.character);
      return out;
    }
    case KeyTokenKind::Named: return token.name;
  }
  return {};
}

std::optional<KeyToken> key_token_from_storage_key(std::string_view text) {
  const std::string lowered = lower_ascii(text);
  // Modifier words go first, since the last step would accept "ctrl" as a named key.
  if (lowered == "ctrl") return KeyToken::ctrl();
  if (lowered == "cmd") return KeyToken::cmd();
  if (lowered == "alt") return KeyToken::alt();
  if (lowered == "shift") return KeyToken::shift();
  if (lowered == "meta") return KeyToken::meta();
  return named_or_char_token_from_lowered(lowered);
}

std::optional<KeyToken> named_or_char_token_from_lowered(std::string_view lowered) {
  if (lowered.empty() || !base::is_valid_utf8(lowered)) return std::nullopt;
  if (auto c = single_scalar(lowered)) return KeyToken::chr(*c);
  return KeyToken::named(std::string(lowered));
}

}  // namespace quibra::ui
