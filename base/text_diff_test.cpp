#include "base/text_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quibra::base::diff {
namespace {

std::vector<std::string> tokens(std::string_view text, TextUnit unit) {
  std::vector<size_t> b = token_bounds(text, unit);
  std::vector<std::string> out;
  for (size_t k = 0; k + 1 < b.size(); ++k) out.emplace_back(text.substr(b[k], b[k + 1] - b[k]));
  return out;
}

TEST(TextTokens, WordsAreRunsOfSpaceAndRunsOfTheRest) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"foo(a, b)", {"foo(a,", " ", "b)"}},
      {"  lead\tand  trail ", {"  ", "lead", "\t", "and", "  ", "trail", " "}},
      // No-break space (U+00A0) and ideographic space (U+3000) are whitespace.
      {"a\u00A0b\u3000\u3000c", {"a", "\u00A0", "b", "\u3000\u3000", "c"}},
      {"caf\u00E9 ol\u00E9", {"caf\u00E9", " ", "ol\u00E9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text, TextUnit::Words), c.words) << c.text;
}

TEST(TextTokens, CharactersAreScalarsAndBadBytesStandAlone) {
  struct Case {
    std::string_view text;
    std::vector<std::string> chars;
  };
  const Case cases[] = {
      {"ab", {"a", "b"}},
      {"\u00E9\u20AC\U0001F600", {"\u00E9", "\u20AC", "\U0001F600"}},
      // A truncated sequence, a stray continuation byte, an overlong "/" and
      // an encoded surrogate: each byte on its own.
      {"\xE2\x82", {"\xE2", "\x82"}},
      {"a\x80z", {"a", "\x80", "z"}},
      {"\xC0\xAF", {"\xC0", "\xAF"}},
      {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text, TextUnit::Chars), c.chars) << c.text;
}

std::string join(const std::vector<TextSlice>& slices, SliceKind skip) {
  std::string s;
  for (const TextSlice& sl : slices)
    if (sl.kind != skip) s += sl.text;
  return s;
}

TEST(TextDiff, ByWordsMarksTheChangedWordOnly) {
  DiffOptions patience{.algorithm = Algorithm::Patience};
  const std::string_view a = "let total = price * count;", b = "let total = cost * count;";
  TextDiff d = diff_text(a, b, TextUnit::Words, patience);
  auto slices = text_slices(d, a, b);
  EXPECT_EQ(slices, (std::vector<TextSlice>{{SliceKind::Equal, "let total = "},
                                            {SliceKind::Deleted, "price"},
                                            {SliceKind::Inserted, "cost"},
                                            {SliceKind::Equal, " * count;"}}));
}

TEST(TextDiff, ByCharactersMarksOnlyTheChangedCharacters) {
  DiffOptions patience{.algorithm = Algorithm::Patience};
  const std::string_view a = "report1 \u00E9t\u00E9", b = "report2 \u00E9t\u00E0";
  TextDiff d = diff_text(a, b, TextUnit::Chars, patience);
  auto slices = text_slices(d, a, b);
  EXPECT_EQ(slices, (std::vector<TextSlice>{{SliceKind::Equal, "report"},
                                            {SliceKind::Deleted, "1"},
                                            {SliceKind::Inserted, "2"},
                                            {SliceKind::Equal, " \u00E9t"},
                                            {SliceKind::Deleted, "\u00E9"},
                                            {SliceKind::Inserted, "\u00E0"}}));
  // Token ranges map to whole characters' bytes.
  ASSERT_EQ(d.ops.back().tag, OpTag::Replace);
  EXPECT_EQ(d.old_bytes(d.ops.back().old_index, 1), (std::pair<size_t, size_t>{11, 13}));
}

TEST(TextDiff, SlicesRebuildBothTextsForAnyInput) {
  std::mt19937 rng(9);
  const std::string_view pieces[] = {"a", "b", " ", "\t", "\u00E9", "\xFF", "xy", "  "};
  auto random_text = [&] {
    std::string s;
    int n = static_cast<int>(rng() % 20);
    for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  for (int round = 0; round < 500; ++round) {
    std::string a = random_text(), b = random_text();
    for (TextUnit unit : {TextUnit::Chars, TextUnit::Words}) {
      for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
        DiffOptions o{.algorithm = alg};
        if (round % 5 == 0) o.deadline = Clock::now();
        TextDiff d = diff_text(a, b, unit, o);
        auto slices = text_slices(d, a, b);
        ASSERT_EQ(join(slices, SliceKind::Inserted), a);
        ASSERT_EQ(join(slices, SliceKind::Deleted), b);
      }
    }
  }
}

}  // namespace
}  // namespace quibra::base::diff
