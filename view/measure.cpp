#include "view/measure.h"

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

std::vector<uint32_t> MonospaceMeasure::wrap_boundaries(std::string_view text, float width) const {
  std::vector<uint32_t> out;
  if (!(advance > 0) || text.empty()) return out;
  const double ratio = std::floor(static_cast<double>(width) / advance);
  // NaN and anything below one cell give one column.
  const uint64_t cols = ratio >= 1 ? (ratio >= 4e9 ? uint64_t(4e9) : static_cast<uint64_t>(ratio)) : 1;
  const uint64_t tab = std::max<uint32_t>(tab_size, 1);
  // Every character takes at least one byte and, without tabs, one column.
  if (text.size() <= cols && !std::memchr(text.data(), '\t', text.size())) return out;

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
