/*
 * Filters text for display or pasting and strips the user part from URLs. has_control() and
 * one_line() first repair the input to valid UTF-8 and then walk it by character, while
 * pasteable() skips malformed bytes as it goes.
 */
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
  // A UTF-8 character takes at most 4 bytes. Dividing first keeps max * 4 from overflowing when
  // max is huge.
  kept.reserve(max <= valid.size() / 4 ? max * 4 : valid.size());
  std::size_t count = 0;
  // Byte ends of the kept text's first and last non-space characters.
  std::size_t first = std::string::npos, last_end = 0;
  for (std::size_t at = 0; at < valid.size() && count < max;) {
    std::size_t start = at;
    char32_t c = chars::next(valid, at);
    // Dropped characters do not use up the limit.
    if (base::is_control_char(c) || is_invisible_format(c)) continue;
    std::size_t offset = kept.size();
    kept.append(valid, start, at - start);
    // White space counts, leading blanks included, because trimming happens after the cut: "  ab"
    // with max 3 gives "a".
    ++count;
    if (!chars::is_white_space(c)) {
      if (first == std::string::npos) first = offset;
      last_end = kept.size();
    }
  }
  if (first == std::string::npos) return {};
  return kept.substr(first, last_end - first);
}

std::string without_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t scheme_end = text.find("://", at);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t start = scheme_end + 3;
    // The authority runs to the path, the query, the fragment or a blank.
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           !chars::is_white_space(static_cast<unsigned char>(text[end])))
      ++end;
    const std::size_t user_end = text.rfind('@', end == start ? start : end - 1);
    out.append(text, at, start - at);
    at = (user_end != std::string_view::npos && user_end >= start && user_end < end) ? user_end + 1 : start;
  }
  out.append(text, at, std::string_view::npos);
  return out;
}

std::string pasteable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = base::utf8_sequence_length(text.substr(at));
    if (n == 0) {
      // Steps over one malformed byte and tries again, so the valid text after it is kept.
      ++at;
      continue;
    }
    const std::string_view one = text.substr(at, n);
    std::size_t in_one = 0;
    const char32_t c = chars::next(one, in_one);
    if (!base::is_control_char(c) || c == '\t' || c == '\n' || c == '\r') out.append(one);
    at += n;
  }
  return out;
}

}  // namespace quibra::terminal::untrusted
