#include "terminal/untrusted.h"

#include "base/char_classes.h"
#include "base/utf8.h"
#include "terminal/chars.h"

namespace quibra::terminal::untrusted {

namespace {

// Characters that draw nothing yet can hide or reorder what is shown. The
// joiners U+200C and U+200D stay: scripts and emoji sequences need them.
constexpr bool is_invisible_format(char32_t c) {
  return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF;
}

}  // namespace

bool has_control(std::string_view text) {
  std::string valid = base::to_valid_utf8(text);
  for (std::size_t at = 0; at < valid.size();)
    if (base::is_control_char(chars::next(valid, at))) return true;
  return false;
}

std::string one_line(std::string_view text, std::size_t max) {
  if (max == 0 || text.empty()) return {};
  std::string valid = base::to_valid_utf8(text);
  std::string kept;
  kept.reserve(max <= valid.size() / 4 ? max * 4 : valid.size());
  std::size_t count = 0;
  // Byte ends of the kept text's first and last non-space characters.
  std::size_t first = std::string::npos, last_end = 0;
  for (std::size_t at = 0; at < valid.size() && count < max;) {
    std::size_t start = at;
    char32_t c = chars::next(valid, at);
    if (base::is_control_char(c) || is_invisible_format(c)) continue;
    std::size_t offset = kept.size();
    kept.append(valid, start, at - start);
    ++count;
    if (!chars::is_white_space(c)) {
      if (first == std::string::npos) first = offset;
      last_end = kept.size();
    }
  }
  if (first == std::string::npos) return {};
  return kept.substr(first, last_end - first);
}

}  // namespace quibra::terminal::untrusted
