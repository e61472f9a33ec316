#include "base/diff.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <thread>

namespace quibra::base::diff {
namespace {

using Seq = std::vector<uint32_t>;

std::string describe(std::span<const DiffOp> ops) {
  std::string s;
  for (const DiffOp& op : ops) {
    s += "EDIR"[static_cast<int>(op.tag)];
    s += "(" + std::to_string(op.old_index) + "," + std::to_string(op.old_len) + "," +
         std::to_string(op.new_index) + "," + std::to_string(op.new_len) + ") ";
  }
  return s;
}

// Checks that the ops cover both sides in order without gaps, that equal ops
// pair equal items, that each op's shape fits its tag, and that replaying
// them on the old side yields the new side.
void expect_valid(const Seq& a, const Seq& b, std::span<const DiffOp> ops, bool grouped) {
  SCOPED_TRACE(describe(ops));
  uint64_t i = 0, j = 0;
  Seq rebuilt;
  const DiffOp* prev = nullptr;
  for (const DiffOp& op : ops) {
    ASSERT_EQ(op.old_index, i);
    ASSERT_EQ(op.new_index, j);
    ASSERT_LE(op.old_end(), a.size());
    ASSERT_LE(op.new_end(), b.size());
    switch (op.tag) {
      case OpTag::Equal:
        ASSERT_EQ(op.old_len, op.new_len);
        ASSERT_GT(op.old_len, 0u);
        for (uint64_t k = 0; k < op.old_len; ++k) ASSERT_EQ(a[i + k], b[j + k]);
        rebuilt.insert(rebuilt.end(), a.begin() + i, a.begin() + i + op.old_len);
        break;
      case OpTag::Delete:
        ASSERT_GT(op.old_len, 0u);
        ASSERT_EQ(op.new_len, 0u);
        break;
      case OpTag::Insert:
        ASSERT_EQ(op.old_len, 0u);
        ASSERT_GT(op.new_len, 0u);
        rebuilt.insert(rebuilt.end(), b.begin() + j, b.begin() + j + op.new_len);
        break;
      case OpTag::Replace:
        ASSERT_TRUE(grouped);
        ASSERT_GT(op.old_len, 0u);
        ASSERT_GT(op.new_len, 0u);
        rebuilt.insert(rebuilt.end(), b.begin() + j, b.begin() + j + op.new_len);
        break;
    }
    if (prev) {
      ASSERT_FALSE(prev->tag == op.tag) << "adjacent ops of one kind";
      if (grouped) {
        bool del_ins = (prev->tag == OpTag::Delete && op.tag == OpTag::Insert) ||
                       (prev->tag == OpTag::Insert && op.tag == OpTag::Delete);
        ASSERT_FALSE(del_ins) << "a delete next to an insert should be a replace";
      }
    }
    prev = &op;
    i = op.old_end();
    j = op.new_end();
  }
  ASSERT_EQ(i, a.size());
  ASSERT_EQ(j, b.size());
  ASSERT_EQ(rebuilt, b);
}

// Insertions plus deletions of a shortest script, by dynamic programming.
uint64_t brute_edit_distance(const Seq& a, const Seq& b) {
  std::vector<std::vector<uint32_t>> lcs(a.size() + 1, std::vector<uint32_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1
                                       : std::max(lcs[i - 1][j], lcs[i][j - 1]);
  return a.size() + b.size() - 2 * lcs[a.size()][b.size()];
}

Seq random_seq(std::mt19937& rng, size_t max_len, uint32_t alphabet) {
  Seq s(std::uniform_int_distribution<size_t>(0, max_len)(rng));
  for (auto& v : s) v = std::uniform_int_distribution<uint32_t>(0, alphabet - 1)(rng);
  return s;
}

// A copy of `a` with a few runs deleted, inserted or replaced.
Seq mutate(std::mt19937& rng, const Seq& a, uint32_t alphabet, int runs) {
  Seq b = a;
  for (int r = 0; r < runs; ++r) {
    size_t at = std::uniform_int_distribution<size_t>(0, b.size())(rng);
    size_t del = std::min<size_t>(std::uniform_int_distribution<size_t>(0, 4)(rng), b.size() - at);
    b.erase(b.begin() + at, b.begin() + at + del);
    size_t ins = std::uniform_int_distribution<size_t>(0, 4)(rng);
    for (size_t k = 0; k < ins; ++k)
      b.insert(b.begin() + at, std::uniform_int_distribution<uint32_t>(0, alphabet - 1)(rng));
  }
  return b;
}

DiffOptions with(Algorithm algorithm, bool group = true, bool compact = true) {
  DiffOptions o;
  o.algorithm = algorithm;
  o.group_replaces = group;
  o.compact = compact;
  return o;
}

TEST(Diff, MyersEditCountIsMinimalOnSmallInputs) {
  std::mt19937 rng(7);
  for (int round = 0; round < 6000; ++round) {
    const uint32_t alphabet = 2 + round % 4;
    Seq a = random_seq(rng, 12, alphabet);
    Seq b = round % 3 ? random_seq(rng, 12, alphabet) : mutate(rng, a, alphabet, 2);
    for (int variant = 0; variant < 4; ++variant) {
      DiffOptions o = with(Algorithm::Myers, round % 2 == 0, variant & 1);
      o.discard_unmatched = variant & 2;
      DiffResult r = diff_ids(a, b, o);
      expect_valid(a, b, r.ops, round % 2 == 0);
      ASSERT_EQ(edit_count(r.ops), brute_edit_distance(a, b)) << "round " << round;
      ASSERT_FALSE(r.deadline_hit);
    }
  }
}

TEST(Diff, BothAlgorithmsGiveValidScriptsOnLargerInputs) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const uint32_t alphabet = round % 2 ? 8 : 400;
    Seq a = random_seq(rng, 300, alphabet);
    Seq b = round % 4 == 0 ? random_seq(rng, 300, alphabet) : mutate(rng, a, alphabet, 6);
    const uint64_t minimal = brute_edit_distance(a, b);
    for (int variant = 0; variant < 3; ++variant) {
      DiffOptions o = with(variant == 2 ? Algorithm::Patience : Algorithm::Myers);
      o.discard_unmatched = variant == 1;
      DiffResult r = diff_ids(a, b, o);
      expect_valid(a, b, r.ops, true);
      if (o.algorithm == Algorithm::Myers) {
        ASSERT_EQ(edit_count(r.ops), minimal);
      }
      ASSERT_GE(edit_count(r.ops), minimal);
    }
  }
}

TEST(Diff, DeadlineAlreadyPassedStillGivesAValidScript) {
  std::mt19937 rng(3);
  DiffOptions o;
  o.deadline = Clock::now();
  for (int round = 0; round < 300; ++round) {
    Seq a = random_seq(rng, 200, 6);
    Seq b = mutate(rng, a, 6, 5);
    for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
      o.algorithm = alg;
      o.discard_unmatched = round % 2;
      DiffResult r = diff_ids(a, b, o);
      expect_valid(a, b, r.ops, true);
    }
  }
}

TEST(Diff, PassedDeadlineLeavesOneChangeBetweenTheCommonEnds) {
  const Seq a{1, 2, 3, 4, 5}, b{1, 9, 3, 8, 5};
  for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
    DiffOptions o = with(alg);
    DiffResult full = diff_ids(a, b, o);
    EXPECT_EQ(full.ops, (std::vector{DiffOp::equal(0, 0, 1), DiffOp::replace(1, 1, 1, 1),
                                     DiffOp::equal(2, 2, 1), DiffOp::replace(3, 1, 3, 1),
                                     DiffOp::equal(4, 4, 1)}));
    EXPECT_FALSE(full.deadline_hit);

    o.deadline = Clock::now() - std::chrono::seconds(1);
    DiffResult cut = diff_ids(a, b, o);
    EXPECT_EQ(cut.ops, (std::vector{DiffOp::equal(0, 0, 1), DiffOp::replace(1, 3, 1, 3),
                                    DiffOp::equal(4, 4, 1)}));
    EXPECT_TRUE(cut.deadline_hit);

    o.deadline = Clock::now() + std::chrono::hours(1);
    DiffResult roomy = diff_ids(a, b, o);
    EXPECT_EQ(roomy.ops, full.ops);
    EXPECT_FALSE(roomy.deadline_hit);
  }
}

TEST(Diff, DeadlineBoundsAHopelessSearch) {
  // Two unrelated sequences of 200k items: an unbounded Myers search would take
  // hours. The bound is generous so a loaded machine never fails it.
  std::mt19937 rng(5);
  Seq a(200000), b(200000);
  for (auto& v : a) v = rng() % 1000;
  for (auto& v : b) v = rng() % 1000;
  for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
    DiffOptions o = with(alg);
    auto start = Clock::now();
    o.deadline = start + std::chrono::milliseconds(20);
    DiffResult r = diff_ids(a, b, o);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(r.deadline_hit);
    expect_valid(a, b, r.ops, true);
  }
}

struct ShapeCase {
  const char* name;
  Seq a, b;
  Algorithm algorithm;
  std::vector<DiffOp> ops;
};

// The limit must sit exactly at the minimal edit count: one edit fewer than
// needed gives up, the count itself does not. Odd and even counts and both
// parities of the length difference meet the search in different rounds.
TEST(Diff, EditLimitSitsExactlyAtTheMinimalCount) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t alphabet = 2 + round % 5;
    Seq a = random_seq(rng, 16, alphabet);
    Seq b = round % 3 ? random_seq(rng, 16, alphabet) : mutate(rng, a, alphabet, 2);
    const uint64_t d = brute_edit_distance(a, b);
    DiffOptions o = with(Algorithm::Myers);
    o.max_edits = d;
    DiffResult within = diff_ids(a, b, o);
    expect_valid(a, b, within.ops, true);
    ASSERT_FALSE(within.limit_hit) << "round " << round << ", " << d << " edits";
    ASSERT_EQ(edit_count(within.ops), d) << "round " << round;
    if (d == 0) continue;
    o.max_edits = d - 1;
    DiffResult over = diff_ids(a, b, o);
    expect_valid(a, b, over.ops, true);
    ASSERT_TRUE(over.limit_hit) << "round " << round << ", " << d << " edits";
  }
}

TEST(Diff, OverTheEditLimitEverythingBetweenTheCommonEndsIsOneChange) {
  const Seq a{1, 2, 3, 4, 5}, b{1, 9, 3, 8, 5};  // four edits
  DiffOptions o = with(Algorithm::Myers);
  o.max_edits = 3;
  DiffResult r = diff_ids(a, b, o);
  EXPECT_EQ(r.ops, (std::vector{DiffOp::equal(0, 0, 1), DiffOp::replace(1, 3, 1, 3), DiffOp::equal(4, 4, 1)}));
  EXPECT_TRUE(r.limit_hit);
  EXPECT_FALSE(r.deadline_hit);

  // Pure insertions need no search, but still count against the limit.
  const Seq c{1, 2, 3, 4, 5, 6, 7};
  DiffResult grown = diff_ids(a, c, o);
  EXPECT_FALSE(grown.limit_hit);
  o.max_edits = 1;
  grown = diff_ids(a, c, o);
  EXPECT_TRUE(grown.limit_hit);
  EXPECT_EQ(grown.ops, (std::vector{DiffOp::equal(0, 0, 5), DiffOp::insert(5, 5, 2)}));
}

TEST(Diff, EditLimitBoundsAHopelessSearchWithoutAClock) {
  // The unrelated pair of the deadline test: the limit alone stops it.
  std::mt19937 rng(5);
  Seq a(200000), b(200000);
  for (auto& v : a) v = rng() % 1000;
  for (auto& v : b) v = rng() % 1000;
  DiffOptions o = with(Algorithm::Myers);
  o.max_edits = 64;
  DiffResult r = diff_ids(a, b, o);
  EXPECT_TRUE(r.limit_hit);
  EXPECT_FALSE(r.deadline_hit);
  expect_valid(a, b, r.ops, true);
}

TEST(Diff, OpShapes) {
  const ShapeCase cases[] = {
      {"both empty", {}, {}, Algorithm::Myers, {}},
      {"all inserted", {}, {1, 2}, Algorithm::Myers, {DiffOp::insert(0, 0, 2)}},
      {"all deleted", {1, 2}, {}, Algorithm::Patience, {DiffOp::del(0, 2, 0)}},
      {"identical", {1, 2, 3}, {1, 2, 3}, Algorithm::Patience, {DiffOp::equal(0, 0, 3)}},
      {"nothing shared", {1, 2}, {3, 4, 5}, Algorithm::Myers, {DiffOp::replace(0, 2, 0, 3)}},
      {"nothing shared (patience)", {1, 2}, {3, 4, 5}, Algorithm::Patience,
       {DiffOp::replace(0, 2, 0, 3)}},
      {"delete in the middle",
       {1, 2, 3},
       {1, 3},
       Algorithm::Myers,
       {DiffOp::equal(0, 0, 1), DiffOp::del(1, 1, 1), DiffOp::equal(2, 1, 1)}},
      {"insert at the end",
       {1, 2},
       {1, 2, 3},
       Algorithm::Patience,
       {DiffOp::equal(0, 0, 2), DiffOp::insert(2, 2, 1)}},
      // A unique item anchors the alignment even where matching the repeated
      // items would need fewer edits.
      {"patience anchors on unique items",
       {7, 1, 1, 1},
       {1, 1, 1, 7},
       Algorithm::Patience,
       {DiffOp::insert(0, 0, 3), DiffOp::equal(0, 3, 1), DiffOp::del(1, 3, 4)}},
      {"myers keeps the repeated items",
       {7, 1, 1, 1},
       {1, 1, 1, 7},
       Algorithm::Myers,
       {DiffOp::del(0, 1, 0), DiffOp::equal(1, 0, 3), DiffOp::insert(4, 3, 1)}},
  };
  for (const ShapeCase& c : cases) {
    DiffResult r = diff_ids(c.a, c.b, with(c.algorithm));
    EXPECT_EQ(r.ops, c.ops) << c.name << ": " << describe(r.ops);
  }
}

TEST(Diff, WithoutGroupingADeleteComesBeforeItsInsert) {
  const Seq a{1, 2, 3}, b{1, 9, 8, 3};
  DiffResult r = diff_ids(a, b, with(Algorithm::Myers, false));
  EXPECT_EQ(r.ops, (std::vector{DiffOp::equal(0, 0, 1), DiffOp::del(1, 1, 1),
                                DiffOp::insert(2, 1, 2), DiffOp::equal(2, 3, 1)}));
}

struct BoundaryCase {
  const char* name;
  Seq a, b;
  std::vector<DiffOp> ops;
};

// Items: 1 = "a", 2 = "b", ... The same answers for both algorithms.
TEST(Diff, ChangeRunsSlideDownUnlessThatSplitsAReplace) {
  const BoundaryCase cases[] = {
      // a b c → a b x b c: the inserted pair could be "b x" or "x b"; it goes
      // as far down as it can.
      {"insert slides down",
       {1, 2, 3},
       {1, 2, 24, 2, 3},
       {DiffOp::equal(0, 0, 2), DiffOp::insert(2, 2, 2), DiffOp::equal(2, 4, 1)}},
      {"delete slides down",
       {1, 2, 24, 2, 3},
       {1, 2, 3},
       {DiffOp::equal(0, 0, 2), DiffOp::del(2, 2, 2), DiffOp::equal(4, 2, 1)}},
      // Runs of one repeated item: the change sits at the end of the run.
      {"repeated items",
       {5, 5, 5, 6},
       {5, 5, 6},
       {DiffOp::equal(0, 0, 2), DiffOp::del(2, 1, 2), DiffOp::equal(3, 2, 1)}},
      // p a a q → p y a q: the deleted "a" could slide past the second "a",
      // but it stays beside the inserted "y" so the two form one replace.
      {"stays with the other side's change",
       {16, 1, 1, 17},
       {16, 25, 1, 17},
       {DiffOp::equal(0, 0, 1), DiffOp::replace(1, 1, 1, 1), DiffOp::equal(2, 2, 2)}},
      // a x a b → a y b: "x a" is replaced, not "a x".
      {"replace keeps its lower position",
       {1, 24, 1, 2},
       {1, 25, 2},
       {DiffOp::equal(0, 0, 1), DiffOp::replace(1, 2, 1, 1), DiffOp::equal(3, 2, 1)}},
      // Two inserts that become adjacent while sliding merge into one.
      {"runs merge",
       {1, 2, 1, 2},
       {1, 2, 3, 1, 2, 3, 1, 2},
       {DiffOp::equal(0, 0, 2), DiffOp::insert(2, 2, 4), DiffOp::equal(2, 6, 2)}},
  };
  for (const BoundaryCase& c : cases) {
    for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
      DiffResult r = diff_ids(c.a, c.b, with(alg));
      EXPECT_EQ(r.ops, c.ops) << c.name << " (" << (alg == Algorithm::Myers ? "myers" : "patience")
                              << "): " << describe(r.ops);
    }
  }
}

TEST(Diff, CompactionNeverChangesTheEditCount) {
  std::mt19937 rng(21);
  for (int round = 0; round < 2000; ++round) {
    Seq a = random_seq(rng, 40, 3);
    Seq b = mutate(rng, a, 3, 3);
    for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience}) {
      DiffResult loose = diff_ids(a, b, with(alg, true, false));
      DiffResult tight = diff_ids(a, b, with(alg, true, true));
      expect_valid(a, b, tight.ops, true);
      ASSERT_EQ(edit_count(loose.ops), edit_count(tight.ops));
      // Sliding is idempotent in effect: the result does not depend on
      // which of the equally short scripts the search found.
      if (alg == Algorithm::Myers) {
        DiffResult again = diff_ids(a, b, with(alg, false, true));
        ASSERT_EQ(edit_count(again.ops), edit_count(tight.ops));
      }
    }
  }
}

TEST(Diff, WideIdsAreRenumberedWhereATableByIdIsNeeded) {
  // Raw 32-bit hashes as ids: far above the sequence length.
  const Seq a{0xFFFFFFF0u, 0x80000000u, 7, 0xDEADBEEFu};
  const Seq b{0xFFFFFFF0u, 0xDEADBEEFu, 7, 0x12345678u, 0xDEADBEEFu};
  for (bool discard : {false, true}) {
    DiffOptions o = with(discard ? Algorithm::Myers : Algorithm::Patience);
    o.discard_unmatched = discard;
    DiffResult r = diff_ids(a, b, o);
    expect_valid(a, b, r.ops, true);
    EXPECT_EQ(edit_count(r.ops), brute_edit_distance(a, b));
  }
}

TEST(Diff, AThreadsKeptWorkListsGiveWhatFreshOnesGive) {
  // Small diffs reuse one set of work lists per thread. Run many of every
  // shape one after another on this thread (wide and narrow ids, inputs
  // above the kept size in between), and each once on a thread of its own.
  std::mt19937 rng(77);
  std::vector<std::pair<Seq, Seq>> inputs;
  for (int k = 0; k < 120; ++k) {
    const uint32_t alphabet = k % 3 == 0 ? 4 : k % 3 == 1 ? 40 : 4000;
    Seq a = random_seq(rng, k % 10 == 9 ? 6000 : 200, alphabet);
    if (k % 7 == 0)
      for (auto& v : a) v += 1'000'000;  // ids too wide for a table by id
    Seq b = k % 2 ? mutate(rng, a, alphabet, 6) : random_seq(rng, 200, alphabet);
    inputs.emplace_back(std::move(a), std::move(b));
  }
  DiffOptions unmatched = with(Algorithm::Myers);
  unmatched.discard_unmatched = true;
  for (const DiffOptions& o : {with(Algorithm::Patience), unmatched, with(Algorithm::Patience, false, false)}) {
    std::vector<DiffResult> in_turn;
    for (const auto& [a, b] : inputs) in_turn.push_back(diff_ids(a, b, o));
    for (size_t k = 0; k < inputs.size(); ++k) {
      DiffResult fresh;
      std::thread([&] { fresh = diff_ids(inputs[k].first, inputs[k].second, o); }).join();
      ASSERT_EQ(in_turn[k].ops, fresh.ops) << k;
      expect_valid(inputs[k].first, inputs[k].second, in_turn[k].ops, o.group_replaces);
    }
  }
}

TEST(Diff, StringsAndBytesAndAnyItems) {
  const std::vector<std::string_view> a{"one\n", "two\n", "three\n"};
  const std::vector<std::string_view> b{"one\n", "two\r\n", "three\n"};
  DiffResult lines = diff_strings(a, b, with(Algorithm::Patience));
  EXPECT_EQ(lines.ops, (std::vector{DiffOp::equal(0, 0, 1), DiffOp::replace(1, 1, 1, 1),
                                    DiffOp::equal(2, 2, 1)}))
      << "lines that differ only in their break are different";

  const std::string_view x = "abcdef", y = "abXdef";
  DiffResult bytes = diff_bytes({reinterpret_cast<const uint8_t*>(x.data()), x.size()},
                                {reinterpret_cast<const uint8_t*>(y.data()), y.size()});
  EXPECT_EQ(bytes.ops, (std::vector{DiffOp::equal(0, 0, 2), DiffOp::replace(2, 1, 2, 1),
                                    DiffOp::equal(3, 3, 3)}));

  // 32-byte digests whose first word collides: the interner must still tell them apart.
  using Digest = std::array<uint8_t, 32>;
  Digest d1{}, d2{}, d3{};
  d2[31] = 1;
  d3[31] = 2;
  const std::vector<Digest> ca{d1, d2, d3}, cb{d1, d3};
  auto first_word = [](const Digest& d) { return uint64_t{d[0]}; };
  DiffResult chunks = diff_items<Digest>(ca, cb, first_word, with(Algorithm::Patience));
  EXPECT_EQ(chunks.ops, (std::vector{DiffOp::equal(0, 0, 1), DiffOp::del(1, 1, 1),
                                     DiffOp::equal(2, 1, 1)}));
}

TEST(Diff, LinesKeepTheirBreaks) {
  struct Case {
    const char* name;
    std::string_view a, b;
    std::vector<DiffOp> ops;
  };
  const Case cases[] = {
      {"empty texts", "", "", {}},
      {"a final line without a break differs from one with it",
       "x\ny",
       "x\ny\n",
       {DiffOp::equal(0, 0, 1), DiffOp::replace(1, 1, 1, 1)}},
      {"crlf against lf", "a\r\nb\n", "a\nb\n", {DiffOp::replace(0, 1, 0, 1), DiffOp::equal(1, 1, 1)}},
      {"lines added to an empty text", "", "p\nq", {DiffOp::insert(0, 0, 2)}},
  };
  for (const Case& c : cases) {
    DiffResult r = diff_lines(c.a, c.b);
    EXPECT_EQ(r.ops, c.ops) << c.name << ": " << describe(r.ops);
  }
  // The same answer as splitting first.
  std::string a, b;
  std::mt19937 rng(4);
  for (int k = 0; k < 3000; ++k) {
    std::string line = std::to_string(rng() % 50) + (rng() % 4 ? "\n" : "\r\n");
    a += line;
    if (rng() % 10) b += line;
    if (rng() % 10 == 0) b += "new " + line;
  }
  auto split = [](std::string_view t) {
    std::vector<std::string_view> out;
    for (size_t p = 0; p < t.size();) {
      size_t e = t.find('\n', p);
      e = e == std::string_view::npos ? t.size() : e + 1;
      out.push_back(t.substr(p, e - p));
      p = e;
    }
    return out;
  };
  auto la = split(a), lb = split(b);
  for (Algorithm alg : {Algorithm::Myers, Algorithm::Patience})
    EXPECT_EQ(diff_lines(a, b, with(alg)).ops, diff_strings(la, lb, with(alg)).ops);
}

TEST(Interner, EqualItemsShareAnIdAcrossGrowth) {
  struct Weak {
    uint64_t operator()(uint32_t v) const { return v % 7; }  // many collisions
  };
  Interner<uint32_t, Weak> in;
  std::vector<uint32_t> ids;
  for (uint32_t v = 0; v < 1000; ++v) ids.push_back(in.intern(v * 3));
  EXPECT_EQ(in.size(), 1000u);
  for (uint32_t v = 0; v < 1000; ++v) EXPECT_EQ(in.intern(v * 3), ids[v]);
  EXPECT_EQ(in.size(), 1000u);
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[999], 999u);
}

}  // namespace
}  // namespace quibra::base::diff
