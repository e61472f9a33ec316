/*
 * Colours key-value lines and judges whether a head consists mostly of them. scan cuts a line from
 * left to right into section or key, value and trailing comment, and adds spans in that order, so
 * they come out sorted and without overlap. Quoted runs are skipped whole, which keeps separators
 * and comment signs inside them from counting. sniff has its own test for a pair and does not call
 * scan, so the two can differ: "a b = c" has a key for scan but is no pair for sniff.
 */
#include "core/text/line_format_key_value.h"

#include <algorithm>
#include <array>

#include "core/text/line_format_bytes.h"

namespace quibra::core::line_format::key_value {

namespace {

using namespace bytes;
using highlight::HighlightKind;
using std::size_t;

constexpr std::array<std::string_view, 8> kFixedWords{"true", "false", "yes", "no", "on", "off", "null", "none"};

// Past a quoted run opened at p (the same quote closes it; a backslash skips
// the byte after it); the line's end when it stays open.
size_t skip_quoted(std::string_view line, size_t p) {
  const char quote = line[p];
  for (size_t q = p + 1; q < line.size(); ++q) {
    if (line[q] == '\\') {
      // A backslash as the last byte moves q past the end, so the run counts as open.
      ++q;
    } else if (line[q] == quote) {
      return q + 1;
    }
  }
  return line.size();
}

bool is_quote(char c) { return c == '"' || c == '\''; }

void push(std::vector<LineSpan>& out, size_t start, size_t end, HighlightKind kind) {
  // Empty ranges are dropped, as for the name in "[]", because a LineSpan needs start < end.
  if (start < end) out.push_back({uint32_t(start), uint32_t(end), kind});
}

size_t skip_blanks(std::string_view line, size_t p) {
  while (p < line.size() && is_blank(line[p])) ++p;
  return p;
}

// A '#' or ';' outside quoted runs that stands right after `first` or right
// after a blank.
std::optional<size_t> comment_from(std::string_view line, size_t p, size_t first) {
  while (p < line.size()) {
    char c = line[p];
    if (is_quote(c)) {
      p = skip_quoted(line, p);
    } else if ((c == '#' || c == ';') && (p == first || is_blank(line[p - 1]))) {
      return p;
    } else {
      ++p;
    }
  }
  return std::nullopt;
}

}  // namespace

// Unlike skip_quoted, this tells an open run from a closed one, so a value whose quote never
// closes is not coloured as a string. The result counts from the value's first byte and includes
// the closing quote.
std::optional<size_t> quoted_end(std::string_view value) {
  if (value.empty() || !is_quote(value[0])) return std::nullopt;
  for (size_t q = 1; q < value.size(); ++q) {
    if (value[q] == '\\') {
      ++q;
    } else if (value[q] == value[0]) {
      return q + 1;
    }
  }
  return std::nullopt;
}

std::optional<size_t> trailing_comment(std::string_view line, size_t start) {
  return comment_from(line, start, start);
}

size_t ink_end(std::string_view line, size_t start, size_t end) {
  while (end > start && is_blank(line[end - 1])) --end;
  return end;
}

// The whole value must match: "10ms", "-1_000.5" and "50%" pass, while "1.2.3" stops at the second
// dot and "10min" has a letter too many.
bool is_number(std::string_view v) {
  size_t p = 0;
  if (at(v, p, '+') || at(v, p, '-')) ++p;
  if (at(v, p, '0') && (at(v, p + 1, 'x') || at(v, p + 1, 'X')) && p + 2 < v.size() && is_hex(v[p + 2])) {
    p += 2;
    while (p < v.size() && is_hex(v[p])) ++p;
    // Hexadecimal numbers return here and so take no fraction, unit or percent sign.
    return p == v.size();
  }
  size_t run = p;
  while (p < v.size() && (is_digit(v[p]) || v[p] == '_')) ++p;
  if (p == run) return false;
  if (at(v, p, '.')) {
    size_t frac = ++p;
    while (p < v.size() && is_digit(v[p])) ++p;
    if (p == frac) return false;
  }
  for (int letters = 0; letters < 2 && p < v.size() && is_alpha(v[p]); ++letters) ++p;
  if (at(v, p, '%')) ++p;
  return p == v.size();
}

std::vector<LineSpan> scan(std::string_view line) {
  std::vector<LineSpan> out;
  size_t p = skip_blanks(line, 0);
  if (p == line.size()) return out;
  if (line[p] == '#' || line[p] == ';') {
    push(out, p, line.size(), HighlightKind::Comment);
    return out;
  }
  if (line[p] == '[') {
    size_t close = line.find(']', p + 1);
    // A section that never closes gets no colour at all.
    if (close == std::string_view::npos) return out;
    push(out, p + 1, close, HighlightKind::Type);
    if (auto c = comment_from(line, close + 1, close + 1)) push(out, *c, line.size(), HighlightKind::Comment);
    return out;
  }
  // The blank is required, so "exported=1" and "export=1" are read as ordinary keys.
  if (line.substr(p).starts_with("export") && p + 6 < line.size() && is_blank(line[p + 6])) {
    push(out, p, p + 6, HighlightKind::Keyword);
    p = skip_blanks(line, p + 6);
    if (p == line.size()) return out;
  }
  const size_t key = p;
  size_t sep = p;
  while (sep < line.size() && line[sep] != ':' && line[sep] != '=')
    sep = is_quote(line[sep]) ? skip_quoted(line, sep) : sep + 1;
  if (sep >= line.size()) return out;
  const size_t key_end = ink_end(line, key, sep);
  // An empty or quoted key ends the scan, so a line such as "=x" yields nothing.
  if (key_end == key || is_quote(line[key])) return out;
  push(out, key, key_end, HighlightKind::Property);
  const size_t value = skip_blanks(line, sep + 1);
  const auto comment = trailing_comment(line, value);
  // In "x = a#b # c" the '#' at 5 follows a letter and stays in the value. The one at 8 follows a
  // blank and starts the comment, and trimming back from 8 ends the value at 7.
  const size_t value_end = ink_end(line, value, comment.value_or(line.size()));
  const std::string_view v = line.substr(value, value_end - value);
  if (auto q = quoted_end(v)) {
    push(out, value, value + *q, HighlightKind::String);
  } else if (std::ranges::any_of(kFixedWords, [&](std::string_view w) { return equals_folded(v, w); })) {
    push(out, value, value_end, HighlightKind::Constant);
  } else if (is_number(v)) {
    push(out, value, value_end, HighlightKind::Number);
  }
  if (comment) push(out, *comment, line.size(), HighlightKind::Comment);
  return out;
}

bool sniff(std::string_view head) {
  int examined = 0, content = 0, pairs = 0;
  for_each_line(head, [&](std::string_view l) {
    // Blank and comment lines use up the limit of 64 too, though they do not enter the ratio
    // below.
    ++examined;
    size_t p = skip_blanks(l, 0);
    if (p < l.size() && l[p] != '#' && l[p] != ';') {
      ++content;
      std::string_view rest = l.substr(p);
      bool pair = false;
      if (rest[0] == '[') {
        pair = rest.find(']') != std::string_view::npos;
      } else {
        if (rest.starts_with("export ")) rest.remove_prefix(7);
        if (!rest.empty() && (is_alpha(rest[0]) || rest[0] == '_')) {
          size_t k = 0;
          while (k < rest.size() && (is_word(rest[k]) || rest[k] == '-' || rest[k] == '.')) ++k;
          k = skip_blanks(rest, k);
          pair = at(rest, k, '=') || at(rest, k, ':');
        }
      }
      if (pair) ++pairs;
    }
    return examined < 64;
  });
  // At least two pairs, and three fifths of the content lines, in whole numbers: 3 of 5 passes
  // with 15 >= 15, 2 of 4 fails with 10 < 12.
  return pairs >= 2 && 5 * pairs >= 3 * content;
}

}  // namespace quibra::core::line_format::key_value
