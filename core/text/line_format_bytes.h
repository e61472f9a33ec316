#pragma once
// Byte classes and head splitting shared by the line-format scanners. ASCII
// only: bytes 0x80 and above belong to no class.
#include <cstddef>
#include <string_view>

namespace quibra::core::line_format::bytes {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline bool at(std::string_view l, std::size_t p, char c) { return p < l.size() && l[p] == c; }
inline bool word_at(std::string_view l, std::size_t p) { return p < l.size() && is_word(l[p]); }

inline bool equals_folded(std::string_view token, std::string_view lower_word) {
  if (token.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i)
    if (lower(token[i]) != lower_word[i]) return false;
  return true;
}

// A word followed by the end of the line or a blank.
inline bool starts_with_word(std::string_view l, std::string_view word) {
  return l.starts_with(word) && (l.size() == word.size() || is_blank(l[word.size()]));
}

// Calls f(line) for each line of a head ended by a line feed (the text after
// the last one may be cut), with a final carriage return removed; f returns
// false to stop. With `last_too`, an unterminated last line is read as well.
template <class F>
void for_each_line(std::string_view head, F&& f, bool last_too = false) {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t lf = head.find('\n', pos);
    if (lf == std::string_view::npos && !last_too) return;
    std::size_t end = lf == std::string_view::npos ? head.size() : lf;
    std::string_view l = head.substr(pos, end - pos);
    pos = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!f(l)) return;
  }
}

}  // namespace quibra::core::line_format::bytes
