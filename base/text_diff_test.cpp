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


// Word tokens the plain way: one decoded character at a time, whitespace as
// Unicode has it, every bad byte a character of its own.
std::vector<std::string_view> reference_words(std::string_view text) {
  auto space_at = [&](size_t i, size_t& len) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    len = 1;
    uint32_t cp = b0;
    size_t need = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : 9;
    if (need == 9) return false;
    if (need > 0) {
      cp = b0 & (0x3F >> need);
      if (i + need >= text.size()) return false;
      for (size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = cp << 6 | (b & 0x3F);
      }
      const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
      if (cp < least[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      len = need + 1;
    }
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
  };
  std::vector<std::string_view> out;
  size_t start = 0;
  int last = -1;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    const int space = space_at(i, len) ? 1 : 0;
    if (space != last && i > 0) {
      out.push_back(text.substr(start, i - start));
      start = i;
    }
    last = space;
    i += len;
  }
  if (!text.empty()) out.push_back(text.substr(start));
  return out;
}

// Word diffs tokenise and number their words their own way; they must give
// exactly the ops of the same words handed to the general string diff, which
// numbers items in order of first sight as well. Words of every length around
// the 8- and 16-byte marks, runs of one byte, and enough distinct words for
// the table to grow.
TEST(TextDiff, WordDiffsEqualTheStringDiffOfTheSameWords) {
  std::mt19937 rng(41);
  const std::string_view alphabet[] = {"a", "b", "x", " ", "\t", "\n", "\u00A0", "\u3000", "\u00E9",
                                       "\xFF", "\xE2\x82", "\x80", "\u2028", "\r"};
  // Half the words start alike (a part of "commonprefixes", mostly its
  // first 8 bytes, and a tail of "a" and "b"), so that words of one length
  // that differ only in their last bytes meet in the table.
  auto random_text = [&](int words) {
    std::string s;
    for (int k = 0; k < words; ++k) {
      if (rng() % 2) {
        s += std::string_view("commonprefixes").substr(0, rng() % 2 ? 8 : rng() % 15);
        for (size_t c = 1 + rng() % 4; c > 0; --c) s += "ab"[rng() % 2];
      } else {
        const size_t len = rng() % 4 == 0 ? 1 + rng() % 40 : 1 + rng() % 18;
        for (size_t c = 0; c < len; ++c) s += alphabet[rng() % (rng() % 3 == 0 ? std::size(alphabet) : 3)];
      }
      s += alphabet[3 + rng() % 4];
    }
    return s;
  };
  for (int round = 0; round < 2020; ++round) {
    const bool long_line = round >= 2000;
    std::string a = random_text(long_line ? 400 : static_cast<int>(rng() % 30));
    std::string b = random_text(static_cast<int>(rng() % 30));
    // Mostly shared text, as in a changed line.
    if (round % 2 == 0 || long_line) {
      b = a;
      for (int k = 0; k < 3 && !b.empty(); ++k) b.insert(rng() % b.size(), random_text(1));
    }
    const auto wa = reference_words(a), wb = reference_words(b);
    ASSERT_EQ(tokens(a, TextUnit::Words), std::vector<std::string>(wa.begin(), wa.end())) << a;
    for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
      const DiffOptions o{.algorithm = alg};
      ASSERT_EQ(diff_text(a, b, TextUnit::Words, o).ops, diff_strings(wa, wb, o).ops) << a << " | " << b;
    }
  }
}

}  // namespace
}  // namespace quibra::base::diff
