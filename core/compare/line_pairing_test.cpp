#include "core/compare/line_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quibra::core::line_pairing {
namespace {

using Op = EditOp;
const Deadline kNever = Deadline::max();

uint32_t sim(std::string_view a, std::string_view b, Deadline d = kNever) {
  auto ta = tokenize(a);
  auto tb = tokenize(b);
  return similarity(ta, tb, d);
}

std::vector<std::string_view> views(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

std::vector<Op> refine_block(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines,
                             Deadline d = kNever) {
  const auto o = views(old_lines);
  const auto n = views(new_lines);
  const Op block = Op::replace(0, o.size(), 0, n.size());
  return refine_replace_ops(std::span(&block, 1), o, n, d);
}

TEST(LinePairingTokens, CoverTheLineInWordsBlanksAndSingleBytes) {
  const std::vector<std::string_view> want{"foo", "(", "a", ",", " \t ", "b_2", ")", ";", ";", "\n"};
  EXPECT_EQ(tokenize("foo(a, \t b_2);;\n"), want);
  // Multi-byte characters stay inside words.
  EXPECT_EQ(tokenize("gr\xC3\xBC\xC3\x9F" "e x"), (std::vector<std::string_view>{"gr\xC3\xBC\xC3\x9F" "e", " ", "x"}));
  EXPECT_TRUE(tokenize("").empty());
  EXPECT_EQ(tokenize("\r\n"), (std::vector<std::string_view>{"\r", "\n"}));
}

TEST(LinePairingSimilarity, Table) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t want;
  } cases[] = {
      {"", "", 1000},
      {"", "x\n", 0},
      {"foo(a, b)\n", "foo(a, c)\n", 900},  // 9 of 10 bytes in equal tokens
      {"foo(a, b)", "foo(a, c)", 888},      // last line, no break: 8 of 9
      {"same line\n", "same line\n", 1000},
      {"abcd", "ab", 0},                    // at most half as long: no diff at all
      {"alpha beta\n", "alpha\n", 545},     // 6 of 11
      {"x\r\n", "x\n", 666},                // a CR is a token of its own
  };
  for (const auto& c : cases) EXPECT_EQ(sim(c.a, c.b), c.want) << c.a << " | " << c.b;
}

TEST(LinePairingMerge, JoinsOnlySeamlessNeighbours) {
  std::vector<Op> out;
  push_merged(out, Op::equal(0, 0, 2));
  push_merged(out, Op::equal(2, 2, 3));
  push_merged(out, Op::replace(5, 1, 5, 1));
  push_merged(out, Op::replace(6, 1, 6, 1));
  push_merged(out, Op::replace(7, 1, 7, 2));  // not square: stays apart
  push_merged(out, Op::del(8, 1, 9));
  push_merged(out, Op::del(9, 2, 9));
  push_merged(out, Op::insert(11, 9, 1));
  push_merged(out, Op::insert(11, 10, 1));
  push_merged(out, Op::equal(11, 12, 1));
  push_merged(out, Op::equal(13, 13, 1));  // gap on the old side
  const std::vector<Op> want{Op::equal(0, 0, 5),     Op::replace(5, 2, 5, 2), Op::replace(7, 1, 7, 2),
                             Op::del(8, 3, 9),       Op::insert(11, 9, 2),    Op::equal(11, 12, 1),
                             Op::equal(13, 13, 1)};
  EXPECT_EQ(out, want);
}

TEST(LinePairingRefine, OneByOneReplaceAndOtherOpsPassThrough) {
  const std::vector<std::string> o{"a\n", "b\n", "c\n"};
  const std::vector<std::string> n{"a\n", "x\n", "c\n"};
  const std::vector<Op> ops{Op::equal(0, 0, 1), Op::replace(1, 1, 1, 1), Op::equal(2, 2, 1)};
  EXPECT_EQ(refine_replace_ops(ops, views(o), views(n), kNever), ops);
}

TEST(LinePairingRefine, OnlyTheMiddleLineResemblesItsPartner) {
  // Old 1 pairs with new 1; the lone lines around it pair with each other,
  // and the three one-by-one replaces merge into one square replace.
  const std::vector<std::string> o{"red\n", "call(one, two)\n", "blue\n"};
  const std::vector<std::string> n{"####\n", "call(one, six)\n", "@@@@@\n"};
  EXPECT_EQ(refine_block(o, n), (std::vector<Op>{Op::replace(0, 3, 0, 3)}));
}

TEST(LinePairingRefine, NothingSimilarBecomesDeleteThenInsert) {
  const std::vector<std::string> o{"alpha\n", "beta\n"};
  const std::vector<std::string> n{"12345\n", "=====\n", "!!!\n"};
  EXPECT_EQ(refine_block(o, n), (std::vector<Op>{Op::del(0, 2, 0), Op::insert(2, 0, 3)}));
}

TEST(LinePairingRefine, UnpairedLinesAroundPairsAreDeletedAndInserted) {
  // new = old moved up by one line plus a new last line: shifting the pairs
  // (63 perfect ones) beats pairing in place (64 near ones).
  auto lines = [](int from, int count) {
    std::vector<std::string> v;
    for (int i = from; i < from + count; ++i) v.push_back("item " + std::to_string(100 + i) + " value\n");
    return v;
  };
  for (int size : {64, 70}) {
    auto o = lines(0, size);
    auto n = lines(1, size - 1);
    n.push_back("completely different\n");
    const auto got = refine_block(o, n);
    if (size * size <= 4096) {
      const std::vector<Op> want{Op::del(0, 1, 0), Op::replace(1, 63, 0, 63), Op::insert(64, 63, 1)};
      EXPECT_EQ(got, want) << size;
    } else {
      EXPECT_EQ(got, (std::vector<Op>{Op::replace(0, size, 0, size)})) << size;
    }
  }
}

TEST(LinePairingRefine, TiesPreferPairingThenSkippingAnOldLine) {
  // Both a and b match a', the later old line wins the pair.
  EXPECT_EQ(refine_block({"a b\n", "a b\n"}, {"a c\n"}),
            (std::vector<Op>{Op::del(0, 1, 0), Op::replace(1, 1, 0, 1)}));
  // Crossing pairs of equal worth: the trace back skips the old line first,
  // so old 0 pairs with new 1.
  const std::vector<std::string> o{"one two\n", "red sky\n"};
  const std::vector<std::string> n{"red skz\n", "one twx\n"};
  ASSERT_EQ(sim(o[0], n[1]), sim(o[1], n[0]));
  EXPECT_EQ(refine_block(o, n),
            (std::vector<Op>{Op::insert(0, 0, 1), Op::replace(0, 1, 1, 1), Op::del(1, 1, 2)}));
}

TEST(LinePairingRefine, PassedDeadlineLeavesTheBlockWhole) {
  const std::vector<std::string> o{"alpha\n", "beta\n"};
  const std::vector<std::string> n{"12345\n", "=====\n", "!!!\n"};
  EXPECT_EQ(refine_block(o, n, Deadline::min()), (std::vector<Op>{Op::replace(0, 2, 0, 3)}));
}

TEST(LinePairingRefine, BlocksInsideALongerListKeepAbsoluteIndices) {
  const std::vector<std::string> o{"keep\n", "int x = 1;\n", "gone\n", "keep2\n"};
  const std::vector<std::string> n{"keep\n", "int x = 2;\n", "keep2\n"};
  const std::vector<Op> ops{Op::equal(0, 0, 1), Op::replace(1, 2, 1, 1), Op::equal(3, 2, 1)};
  const std::vector<Op> want{Op::equal(0, 0, 1), Op::replace(1, 1, 1, 1), Op::del(2, 1, 2), Op::equal(3, 2, 1)};
  EXPECT_EQ(refine_replace_ops(ops, views(o), views(n), kNever), want);
}

}  // namespace
}  // namespace quibra::core::line_pairing
