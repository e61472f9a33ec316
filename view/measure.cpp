#include "view/measure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "base/hash.h"

namespace quibra::view::measure {

namespace {

inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Columns of text[from, to), tabs expanded from column 0.
uint64_t columns(std::string_view text, size_t from, size_t to, uint64_t tab) {
  uint64_t col = 0;
  for (size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_cont(c)) continue;
    col += c == '\t' ? tab - col % tab : 1;
  }
  return col;
}

// No tab and no byte above ASCII: one column per byte. Eight bytes at a
// time: a file's lines are measured one after another.
bool plain_ascii(std::string_view text) {
  if (std::memchr(text.data(), '\t', text.size())) return false;
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The walk below for text of one column per byte (so without tabs: the
// only blank is a space), done row by row: the character that does not fit
// is the one `cols` past the row's start, and the break is the last word
// start after that start, if any. A word start is a non-blank after a
// blank with a non-blank somewhere before it.
std::vector<uint32_t> wrap_ascii(std::string_view text, uint64_t cols) {
  std::vector<uint32_t> out;
  const size_t n = text.size();
  size_t first_word = 0;
  while (first_word < n && is_blank(text[first_word])) ++first_word;
  size_t row = 0;
  while (n - row > cols) {
    const size_t j = row + cols;  // does not fit
    size_t at = j;
    // The blank before the word start lies in [lo, j).
    const size_t lo = std::max(row, first_word);
    for (size_t end = j; end > lo;) {
      const void* hit = memrchr(text.data() + lo, ' ', end - lo);
      if (!hit) break;
      const size_t b = size_t(static_cast<const char*>(hit) - text.data());
      if (text[b + 1] != ' ') {
        at = b + 1;
        break;
      }
      end = b;
    }
    out.push_back(static_cast<uint32_t>(at));
    row = at;
  }
  return out;
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += !is_cont(c);
  return n;
}

float MonospaceMeasure::line_width(std::string_view text) const {
  const uint64_t tab = std::max<uint32_t>(tab_size, 1);
  const uint64_t cols =
      std::memchr(text.data(), '\t', text.size()) ? columns(text, 0, text.size(), tab) : count_chars(text);
  return advance * static_cast<float>(cols);
}

namespace {
uint64_t columns_in(float width, float advance) {
  const double ratio = std::floor(static_cast<double>(width) / advance);
  // NaN and anything below one cell give one column.
  return ratio >= 1 ? (ratio >= 4e9 ? uint64_t(4e9) : static_cast<uint64_t>(ratio)) : 1;
}
}  // namespace

bool MonospaceMeasure::surely_fits(uint64_t bytes, bool tabs, float width) const {
  if (!(advance > 0)) return true;
  // A character takes at least one byte and at most one cell, a tab at most
  // a whole stop.
  const uint64_t cols = columns_in(width, advance);
  return bytes <= (tabs ? cols / std::max<uint32_t>(tab_size, 1) : cols);
}

std::vector<uint32_t> MonospaceMeasure::wrap_boundaries(std::string_view text, float width) const {
  std::vector<uint32_t> out;
  if (!(advance > 0) || text.empty()) return out;
  const uint64_t cols = columns_in(width, advance);
  const uint64_t tab = std::max<uint32_t>(tab_size, 1);
  // Every character takes at least one byte and, without tabs, one column.
  if (text.size() <= cols && !std::memchr(text.data(), '\t', text.size())) return out;
  if (plain_ascii(text)) return wrap_ascii(text, cols);

  uint64_t col = 0;
  bool has_candidate = false;
  uint32_t candidate = 0;
  bool seen_word = false;
  bool prev_blank = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_cont(c)) continue;
    const bool blank = c == ' ' || c == '\t';
    uint64_t w = c == '\t' ? tab - col % tab : 1;
    if (!blank) {
      // A word begins after a blank; the first word after indentation is
      // never one to break before.
      if (prev_blank && seen_word) {
        candidate = static_cast<uint32_t>(i);
        has_candidate = true;
      }
      seen_word = true;
    }
    if (col > 0 && col + w > cols) {
      const uint32_t at = has_candidate ? candidate : static_cast<uint32_t>(i);
      out.push_back(at);
      col = columns(text, at, i, tab);
      has_candidate = false;
      if (c == '\t') w = tab - col % tab;
    }
    col += w;
    prev_blank = blank;
  }
  return out;
}

uint64_t MonospaceMeasure::key() const {
  std::string bytes = "monospace";
  put_u32(bytes, std::bit_cast<uint32_t>(advance));
  put_u32(bytes, std::max<uint32_t>(tab_size, 1));
  return base::siphash13(bytes);
}

}  // namespace quibra::view::measure
