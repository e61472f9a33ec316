/*
 * Checks how a fixed-width measure wraps lines, adds up widths and derives its key. A table of
 * small cases pins hand-worked break offsets, including a NaN width and zero or negative advances.
 * A second, plainer walk then acts as the yardstick for thousands of generated lines, so the
 * shortcuts in the measured code must give the same breaks as going character by character.
 */
#include "view/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace quibra::view::measure {
namespace {

TEST(MonospaceMeasure, WrapBoundaries) {
  struct Case {
    float advance;
    uint32_t tab;
    std::string text;
    float width;
    std::vector<uint32_t> want;
  };
  const std::string word16(16, 'w');
  const Case cases[] = {
      {8, 4, "aaaa bbbb cccc", 72, {5}},     // cols 9: the first word and its space, then the rest
      {8, 4, "aaaa bbbb cccc", 80, {10}},    // cols 10: two words and the second space
      {1, 4, word16, 10, {10}},              // no candidate: the word is cut
      {1, 4, "    " + std::string(20, 'w'), 10, {10, 20}},  // indentation is never a candidate
      {8, 4, "abc", 3, {1, 2}},              // below one advance: one column
      {8, 4, "abc", std::numeric_limits<float>::quiet_NaN(), {1, 2}},
      {1, 4, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, {4, 8}},  // breaks at characters' first bytes
      {1, 4, "ab\tcd", 5, {3}},              // the tab fills columns 2 and 3
      {1, 4, "abcd\tx", 5, {4}},             // a tab that does not fit starts the row
      {1, 0, "a\t\tb", 4, {}},                // tab size 0: a stop every column
      {1, 4, "fits", 4, {}},
      {0, 4, "abc", 1, {}},                  // no advance: nothing measurable
      {-1, 4, "abc", 1, {}},
      {8, 4, "", 1, {}},
      {1, 4, "one two three four", 9, {8, 14}},
  };
  // In the last case nine columns hold "one two t", so the h at 9 overflows and the row breaks at
  // 8, where "three" starts. From there the r at 17 overflows and the break is 14.
  for (const auto& c : cases) {
    EXPECT_EQ(MonospaceMeasure(c.advance, c.tab).wrap_boundaries(c.text, c.width), c.want)
        << "'" << c.text << "' width " << c.width;
  }
}

// The wrapping walk character by character, as written down.
std::vector<uint32_t> reference_wrap(std::string_view text, uint64_t cols, uint64_t tab) {
  std::vector<uint32_t> out;
  auto columns = [&](size_t from, size_t to) {
    uint64_t col = 0;
    for (size_t k = from; k < to; ++k) {
      if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) continue;
      col += text[k] == '\t' ? tab - col % tab : 1;
    }
    return col;
  };
  uint64_t col = 0;
  std::optional<uint32_t> candidate;
  bool seen = false, prev_blank = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    const bool blank = text[i] == ' ' || text[i] == '\t';
    uint64_t w = text[i] == '\t' ? tab - col % tab : 1;
    if (!blank) {
      if (prev_blank && seen) candidate = uint32_t(i);
      seen = true;
    }
    // Requiring col above 0 keeps a tab wider than the whole row on that row, instead of adding a
    // break at the row's own start.
    if (col > 0 && col + w > cols) {
      const uint32_t at = candidate.value_or(uint32_t(i));
      out.push_back(at);
      // The part carried over is measured again from column 0, because tab stops count from the
      // new row's start. An overflowing tab gets a new width below for the same reason.
      col = columns(at, i);
      candidate.reset();
      if (text[i] == '\t') w = tab - col % tab;
    }
    col += w;
    prev_blank = blank;
  }
  return out;
}

TEST(MonospaceMeasure, WrappingMatchesTheCharacterWalkOnRandomLines) {
  std::mt19937 rng(99);
  const char* pieces[] = {"a", "bb", "word", " ", "  ", "\t", "\xC3\xA9", "\xE2\x82\xAC", "longerword"};
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const bool ascii = round % 2 == 0;
    const size_t n = rng() % 40;
    // Even rounds draw only the first five pieces, letters and spaces, to reach the ASCII path;
    // odd rounds can add tabs and multi-byte characters.
    for (size_t k = 0; k < n; ++k) line += pieces[rng() % (ascii ? 5 : 9)];
    const uint32_t tab = rng() % 5;
    const uint64_t cols = 1 + rng() % 12;
    // An advance of 1 makes the width equal the column count. The reference computes col % tab, so
    // a tab size of 0 has to be raised to 1 for it.
    EXPECT_EQ(MonospaceMeasure(1, tab).wrap_boundaries(line, float(cols)), reference_wrap(line, cols, std::max(tab, 1u)))
        << "'" << line << "' cols " << cols << " tab " << tab;
  }
}

TEST(MonospaceMeasure, LineWidthExpandsTabsAndCountsCharacters) {
  EXPECT_EQ(MonospaceMeasure(1, 4).line_width("a\tb"), 5);
  EXPECT_EQ(MonospaceMeasure(1, 0).line_width("a\tb"), 3);
  EXPECT_EQ(MonospaceMeasure(2, 8).line_width("\xC3\xA9t\xC3\xA9"), 6);
  EXPECT_EQ(MonospaceMeasure(2, 8).line_width(""), 0);
  EXPECT_EQ(count_chars("a\xC3\xA9\xE2\x82\xAC"), 3u);
}

TEST(MonospaceMeasure, KeysDifferWhereWidthsOrBreaksCould) {
  EXPECT_EQ(MonospaceMeasure(8, 0).key(), MonospaceMeasure(8, 1).key());
  EXPECT_EQ(MonospaceMeasure(8, 4).key(), MonospaceMeasure(8, 4).key());
  EXPECT_NE(MonospaceMeasure(8, 4).key(), MonospaceMeasure(8, 2).key());
  EXPECT_NE(MonospaceMeasure(8, 4).key(), MonospaceMeasure(8.5f, 4).key());
  // The key hashes the bits of the advance, so the two zeros give different keys although they
  // compare equal.
  EXPECT_NE(MonospaceMeasure(0.0f, 4).key(), MonospaceMeasure(-0.0f, 4).key());
}

}  // namespace
}  // namespace quibra::view::measure
