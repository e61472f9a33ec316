/*
 * Reads a line from left to right, letting the class of the current byte in a 256-entry table
 * decide how a quote, bracket, number or word is consumed. Strings, punctuation and numbers leave
 * scan as spans through add, which joins touching spans of one kind; words and other bytes are
 * passed over without a span. scan and number_end share digits_end for measuring and then look at
 * the byte after it themselves. sniff works apart from the scan and judges a whole head by how its
 * structural bytes are spread over the lines.
 */
#include "core/text/line_format_lexical.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/text/line_format_bytes.h"

namespace quibra::core::line_format::lexical {

namespace {

using namespace bytes;
using highlight::HighlightKind;
using std::size_t;

constexpr std::string_view kPunctuation = "(),;[]{}";
constexpr std::string_view kStructure = "\":<>()=[]{};";
constexpr std::string_view kStrong = "()=[]{}";

// What each byte starts in a scan.
enum Class : uint8_t { Other, Quote, Punct, Digit, Word };
constexpr auto kClasses = [] {
  std::array<Class, 256> t{};
  for (int c = 0; c < 256; ++c) {
    char ch = char(c);
    // The first match wins, so the digit test stands before the word test: a byte that passes both
    // has to become Digit, or scan would skip numbers as words.
    if (ch == '"' || ch == '\'') t[size_t(c)] = Quote;
    else if (kPunctuation.find(ch) != std::string_view::npos) t[size_t(c)] = Punct;
    else if (is_digit(ch)) t[size_t(c)] = Digit;
    else if (is_word(ch)) t[size_t(c)] = Word;
  }
  return t;
}();
Class class_of(char c) { return kClasses[uint8_t(c)]; }

bool is_base_digit(char base, char c) {
  switch (base) {
    case 'b': return c == '0' || c == '1';
    case 'o': return c >= '0' && c <= '7';
    default: return is_hex(c);
  }
}

// Appends a span, or extends the previous one when it has the same kind and
// ends where this one starts.
void add(std::vector<LineSpan>& out, size_t start, size_t end, HighlightKind kind) {
  // For "()" the second call finds the previous span ending at 1 and stretches it, leaving one
  // span [0, 2).
  if (!out.empty() && out.back().kind == kind && out.back().end == start) {
    out.back().end = uint32_t(end);
    return;
  }
  out.push_back({uint32_t(start), uint32_t(end), kind});
}

}  // namespace

namespace {
// Where the digits of a number starting at p end, whatever follows them.
size_t digits_end(std::string_view line, size_t p) {
  const size_t n = line.size();
  size_t q = p;
  char base = at(line, p, '0') && p + 1 < n ? lower(line[p + 1]) : '\0';
  // A prefix counts only with a valid digit behind it. "0x1F" is measured from the 1, while "0b2"
  // takes the decimal branch and ends after the 0.
  if ((base == 'b' || base == 'o' || base == 'x') && p + 2 < n && is_base_digit(base, line[p + 2])) {
    q = p + 2;
    while (q < n && (is_base_digit(base, line[q]) || line[q] == '_')) ++q;
  } else {
    auto digits = [&] {
      while (q < n && (is_digit(line[q]) || line[q] == '_')) ++q;
    };
    digits();
    // A point belongs to the number only when a digit follows, so "3." ends after the 3.
    if (at(line, q, '.') && q + 1 < n && is_digit(line[q + 1])) {
      ++q;
      digits();
    }
    if (at(line, q, 'e') || at(line, q, 'E')) {
      size_t e = q + 1;
      if (at(line, e, '+') || at(line, e, '-')) ++e;
      // q moves past the exponent letter only once a digit is seen: "2e+5" ends at 4, but "2e+"
      // ends at 1.
      if (e < n && is_digit(line[e])) {
        q = e;
        digits();
      }
    }
  }
  return q;
}
}  // namespace

std::optional<size_t> number_end(std::string_view line, size_t p) {
  size_t q = digits_end(line, p);
  if (word_at(line, q)) return std::nullopt;
  return q;
}

std::vector<LineSpan> scan(std::string_view line) {
  std::vector<LineSpan> out;
  const size_t n = line.size();
  // Once a quote finds no close, no later quote of that kind can.
  size_t unclosed[2] = {SIZE_MAX, SIZE_MAX};
  size_t p = 0;
  while (p < n) {
    const char c = line[p];
    const Class k = class_of(c);
    if (k == Other) {
      ++p;
    } else if (k == Quote) {
      size_t& failed = unclosed[c == '"' ? 0 : 1];
      size_t close = std::string_view::npos;
      if (p < failed) {
        for (size_t q = p + 1; q < n; ++q) {
          if (line[q] == '\\') {
            // Steps over the escaped byte, so an escaped quote cannot close the string. After a
            // backslash at the end of the line q passes n, which just ends the loop.
            ++q;
          } else if (line[q] == c) {
            close = q;
            break;
          }
        }
        if (close == std::string_view::npos) failed = p;
      }
      if (close == std::string_view::npos) {
        ++p;
      } else {
        add(out, p, close + 1, HighlightKind::String);
        p = close + 1;
      }
    } else if (k == Punct) {
      add(out, p, p + 1, HighlightKind::Punctuation);
      ++p;
    } else if (k == Digit && (p == 0 || !is_word(line[p - 1]))) {
      size_t e = digits_end(line, p);
      if (word_at(line, e)) {
        // A word byte follows ('12px'): the rest of that word gets no span.
        p = e;
        while (p < n && is_word(line[p])) ++p;
      } else {
        add(out, p, e, HighlightKind::Number);
        p = e;
      }
    } else {
      while (p < n && is_word(line[p])) ++p;
    }
  }
  return out;
}

bool sniff(std::string_view head) {
  size_t lines = 0, marked = 0, strong = 0, structure = 0, ink = 0;
  for_each_line(head, [&](std::string_view l) {
    char last = 0;
    size_t here = 0, bytes_here = 0;
    bool strong_byte = false;
    for (char c : l) {
      if (is_space(c)) continue;
      ++bytes_here;
      last = c;
      if (kStructure.find(c) != std::string_view::npos) {
        ++here;
        strong_byte = strong_byte || kStrong.find(c) != std::string_view::npos;
      }
    }
    // Returning true moves on without counting the line, so blank lines neither use up the 64
    // lines nor dilute the shares below.
    if (bytes_here == 0) return true;
    ++lines;
    ink += bytes_here;
    structure += here;
    if (here > 0) ++marked;
    if (strong_byte || last == ';') ++strong;
    return lines < 64;
  });
  if (lines < 2) return false;
  // Whole-number forms of the shares: strong lines make up at least 30%, or marked lines at least
  // half with structural bytes at least 5% of the ink. Of 10 lines, 3 strong ones are enough.
  if (10 * strong >= 3 * lines) return true;
  return 2 * marked >= lines && 20 * structure >= ink;
}

}  // namespace quibra::core::line_format::lexical
