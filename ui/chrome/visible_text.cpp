/*
 * Rewrites a text for drawing, one code point at a time: the input is made valid UTF-8, then each
 * sequence is copied or replaced by U+FFFD.
 */
#include "ui/chrome/visible_text.h"

#include "base/char_classes.h"
#include "base/utf8.h"

namespace quibra::ui::visible_text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The code point of one valid sequence.
char32_t code_point(std::string_view unit) {
  // The cast through unsigned char stops a signed char from extending its sign: byte 0xE2 must
  // become 0xE2, not 0xFFFFFFE2.
  auto b = [&](size_t k) { return char32_t(static_cast<unsigned char>(unit[k])); };
  switch (unit.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool shown_plainly(char32_t cp, bool one_line) {
  if (cp == '\n') return !one_line;
  return !base::is_control_char(cp) && !base::is_bidi_control(cp);
}

}  // namespace

std::string for_display(std::string_view text, bool one_line) {
  // Must come first: code_point trusts the length of a unit and checks no lead or continuation
  // byte.
  const std::string valid = base::to_valid_utf8(text);
  const std::string_view s = valid;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = base::utf8_sequence_length(s.substr(i));
    const std::string_view unit = s.substr(i, n);
    if (shown_plainly(code_point(unit), one_line))
      out.append(unit);
    else
      out.append(kReplacement);
    i += n;
  }
  return out;
}

}  // namespace quibra::ui::visible_text
