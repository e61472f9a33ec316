#include "base/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quibra::base {
namespace {

TEST(Utf8, InvalidSubpartsBecomeOneReplacementEach) {
  struct Case {
    std::string_view in, out;
    bool valid;
  };
  const Case cases[] = {
      {"plain", "plain", true},
      {"\xC3\xA9", "\xC3\xA9", true},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xE2\x82x", "\xEF\xBF\xBDx", false},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD", false},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

// The check passes runs of ASCII eight bytes at a time; it must answer as a
// walk sequence by sequence does, wherever a bad byte falls in a run.
TEST(Utf8, ValidityMatchesASequenceBySequenceWalk) {
  auto walk = [](std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      const size_t n = utf8_sequence_length(s.substr(i));
      if (n == 0) return false;
      i += n;
    }
    return true;
  };
  const std::string_view pieces[] = {"a", "z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                     "\x80", "\xC3", "\xED\xA0\x80", "\xFF", "\xF4\x90\x80\x80"};
  std::mt19937 rng(9);
  for (int n = 0; n < 4000; ++n) {
    std::string s;
    const size_t count = rng() % 40;
    for (size_t k = 0; k < count; ++k) {
      // Mostly ASCII, so that long runs meet the odd sequence at every offset.
      const size_t p = rng() % 8 < 6 ? rng() % 3 : rng() % std::size(pieces);
      s += pieces[p];
    }
    EXPECT_EQ(is_valid_utf8(s), walk(s)) << n;
    EXPECT_EQ(to_valid_utf8(s) == s, walk(s)) << n;
  }
}

TEST(Utf8, SequenceLengthAndEncoding) {
  EXPECT_EQ(utf8_sequence_length(""), 0u);
  EXPECT_EQ(utf8_sequence_length("a\xC3"), 1u);
  EXPECT_EQ(utf8_sequence_length("\xC3\xA9x"), 2u);
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98"), 0u);
  EXPECT_EQ(utf8_sequence_length("\xED\xA0\x80"), 0u);
  for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u2194', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    append_utf8(s, cp);
    EXPECT_TRUE(is_valid_utf8(s));
    EXPECT_EQ(utf8_sequence_length(s), s.size());
  }
}

}  // namespace
}  // namespace quibra::base

namespace quibra::base {
namespace {

// Ordinary names come back as they are; anything that could move the
// terminal's cursor, colour it or forge a line is spelled out.
TEST(Utf8, EscapeControlsLeavesOrdinaryNamesAlone) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9 na\xC3\xAFve \xE2\x9C\x93", "caf\xC3\xA9 na\xC3\xAFve \xE2\x9C\x93"},
      {"a\\b", "a\\\\b"},  // a backslash is doubled, so that the next two differ
      {"a\x01" "b", "a\\x01b"},
      {"a\\x01b", "a\\\\x01b"},
      {"\xE2\x80\xAEtxt.exe", "\\u202etxt.exe"},
      {"i\xE2\x81\xA6s\xE2\x81\xA9", "i\\u2066s\\u2069"},
      {"line\xE2\x80\xA8sep zero\xE2\x80\x8Bwidth", "line\\u2028sep zero\\u200bwidth"},
      {"\xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA", "\xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"},
      {"x\n  y.txt  [identical]", "x\\n  y.txt  [identical]"},
      {"tab\there", "tab\\there"},
      {"\x1B[31mred", "\\x1b[31mred"},
      {"back\\slash\x7F", "back\\\\slash\\x7f"},
      {"caf\xE9", "caf\\xe9"},
      {"x\xFF\xFE", "x\\xff\\xfe"},
      {"c1\xC2\x85" "end", "c1\\xc2\\x85end"},
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
      {std::string_view("nul\0z", 5), "nul\\x00z"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

TEST(Utf8, FloorStepsBackToTheCharactersStart) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC";  // a, é, €
  struct Case {
    size_t at, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {99, 6}};
  for (const Case& c : cases) EXPECT_EQ(utf8_floor(s, c.at), c.want) << c.at;
  EXPECT_EQ(utf8_floor("\x80\x80", 1), 0u) << "stray continuation bytes floor to the start";
}

}  // namespace
}  // namespace quibra::base
