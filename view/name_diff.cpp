#include "view/name_diff.h"

#include <algorithm>

#include "base/utf8.h"

namespace quibra::view::name_diff {

namespace {

// Length of the character at `i`; an invalid byte is a character of its own.
size_t char_len(std::string_view s, size_t i) {
  const size_t n = base::utf8_sequence_length(s.substr(i));
  return n ? n : 1;
}

// Length of the character ending at `end`: its first byte is the last one
// that does not continue a sequence, when that sequence ends exactly here.
size_t char_len_before(std::string_view s, size_t end, size_t floor) {
  size_t start = end - 1;
  while (start > floor && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  if (char_len(s, start) == end - start) return end - start;
  return 1;
}

}  // namespace

std::optional<std::pair<Span, Span>> differing_spans(std::string_view left, std::string_view right) {
  if (left == right) return std::nullopt;
  size_t p = 0;
  while (p < left.size() && p < right.size()) {
    const size_t a = char_len(left, p), b = char_len(right, p);
    if (a != b || left.substr(p, a) != right.substr(p, b)) break;
    p += a;
  }
  size_t s = 0;
  while (s < left.size() - p && s < right.size() - p) {
    const size_t a = char_len_before(left, left.size() - s, p), b = char_len_before(right, right.size() - s, p);
    if (a != b || left.substr(left.size() - s - a, a) != right.substr(right.size() - s - b, b)) break;
    s += a;
  }
  return std::pair{Span{p, left.size() - s}, Span{p, right.size() - s}};
}

}  // namespace quibra::view::name_diff
