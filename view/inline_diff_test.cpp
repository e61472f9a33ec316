/*
 * Checks, from tables of string pairs, the changed ranges inside lines and the differing span of
 * two names. Both tests compare byte offsets, so the accented cases show that ranges cover whole
 * characters.
 */
#include "view/inline_diff.h"

#include <gtest/gtest.h>

#include <string>

#include "view/name_diff.h"

namespace quibra::view {
namespace {

using inline_diff::ByteRange;
using inline_diff::InlineDiff;
using Ranges = std::vector<ByteRange>;

TEST(InlineDiff, WordsAndCharacters) {
  struct Case {
    std::string left, right;
    bool by_chars;
    InlineDiff expected;
  };
  // 9000 bytes is past the 8192 limit, so the change at byte 4000 must give empty lists. The pair
  // of exactly 8192 bytes is still diffed and reports byte 10 as {10, 11}.
  const std::string long_line(9000, 'a');
  std::string long_changed = long_line;
  long_changed[4000] = 'b';
  const std::string at_limit(8192, 'a');
  std::string at_limit_changed = at_limit;
  at_limit_changed[10] = 'b';
  // By words the whole of "color" and "colour" is marked; by characters only the inserted "u" at
  // byte 8 is, and the left list stays empty.
  const std::vector<Case> cases = {
      {"same line", "same line", false, {}},
      {"same line", "same line", true, {}},
      {long_line, long_changed, true, {}},
      {at_limit, at_limit_changed, true, {Ranges{{10, 11}}, Ranges{{10, 11}}}},
      {"set color now", "set colour now", false, {Ranges{{4, 9}}, Ranges{{4, 10}}}},
      {"set color now", "set colour now", true, {Ranges{}, Ranges{{8, 9}}}},
      {"a b c", "a x y", false, {Ranges{{2, 3}, {4, 5}}, Ranges{{2, 3}, {4, 5}}}},
      {"", "new", false, {Ranges{}, Ranges{{0, 3}}}},
      {"caf\u00e9 au lait", "caf\u00e8 au lait", true, {Ranges{{3, 5}}, Ranges{{3, 5}}}},
  };
  for (const Case& c : cases) {
    // Cut to 20 bytes so that a failure doesn't print the 9000-byte lines.
    SCOPED_TRACE(c.left.substr(0, 20) + " / " + c.right.substr(0, 20));
    EXPECT_EQ(inline_diff::inline_diff(c.left, c.right, c.by_chars), c.expected);
  }
}

TEST(NameDiff, DifferingSpans) {
  using name_diff::Span;
  struct Case {
    std::string left, right;
    std::optional<std::pair<Span, Span>> expected;
  };
  // Each span is what remains between the common prefix and suffix. With 8 shared bytes in front
  // and "wxyz" behind, "X" is {8, 9} and "YZ" is {8, 10}. An empty span such as {6, 6} marks where
  // the other name has extra text.
  const std::vector<Case> cases = {
      {"report.txt", "report.txt", std::nullopt},
      {"abcdefghXwxyz", "abcdefghYZwxyz", std::pair{Span{8, 9}, Span{8, 10}}},
      {"report", "report-final", std::pair{Span{6, 6}, Span{6, 12}}},
      {"report-final", "report", std::pair{Span{6, 12}, Span{6, 6}}},
      // The suffix stops where the prefix ends: "aa" against "aaa".
      {"aa", "aaa", std::pair{Span{2, 2}, Span{2, 3}}},
      // é (C3 A9) and è (C3 A8) share a first byte; no span starts inside them.
      {"a\u00e9b", "a\u00e8b", std::pair{Span{1, 3}, Span{1, 3}}},
      {"x\u00e9", "y\u00e9", std::pair{Span{0, 1}, Span{0, 1}}},
      {"\u00e9x", "\u00e8x", std::pair{Span{0, 2}, Span{0, 2}}},
      {"\u20ac1", "\u00a31", std::pair{Span{0, 3}, Span{0, 2}}},
      {"", "a", std::pair{Span{0, 0}, Span{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " / " + c.right);
    EXPECT_EQ(name_diff::differing_spans(c.left, c.right), c.expected);
  }
}

}  // namespace
}  // namespace quibra::view
