/*
 * Recognises Unicode white space in UTF-8 text, and trims or splits the text there. Each character
 * is measured with `base::utf8_sequence_length`, decoded to its code point and looked up in
 * `is_white_space`. A length of 0 is taken as a byte that starts no valid character: it is never
 * white space, and it stays in the result.
 */
#include "app/settings_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace quibra::app::settings {
namespace {

// `seq` must be exactly one valid sequence of one to four bytes; nothing is checked here. For the
// bytes C2 A0 the result is (0x02 << 6) | 0x20 = 0xA0, the no-break space.
char32_t decode(std::string_view seq) {
  // The step through `uint8_t` keeps bytes from 0x80 up from being sign-extended where `char` is
  // signed.
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(seq[i])); };
  switch (seq.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// The length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space(std::string_view text) {
  // A character is at most four bytes; find the start of the last one.
  for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    std::string_view tail = text.substr(text.size() - len);
    // The tail must be one whole character. For a text ending in E2 80 83, lengths 1 and 2 begin
    // with a continuation byte, and only length 3 matches.
    if (base::utf8_sequence_length(tail) == len) return is_white_space(decode(tail)) ? len : 0;
  }
  // The text is empty or ends in bytes that form no character, which stops the trim.
  return 0;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = base::utf8_sequence_length(text);
    if (len == 0 || !is_white_space(decode(text.substr(0, len)))) break;
    text.remove_prefix(len);
  }
  while (std::size_t len = trailing_white_space(text)) text.remove_suffix(len);
  return text;
}

std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  while (!text.empty()) {
    std::size_t len = base::utf8_sequence_length(text);
    bool space = len != 0 && is_white_space(decode(text.substr(0, len)));
    // An invalid byte counts as one, so each round shortens the text and the loop ends.
    len = std::max<std::size_t>(len, 1);
    if (space) {
      // At a run of white space only the first character finds a word to store, so no empty words
      // arise.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += text.substr(0, len);
    }
    text.remove_prefix(len);
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace quibra::app::settings
