/*
 * Checks SumTree against a plain std::vector of the same pieces: an operation runs on both, and
 * the items, size, total summary or cursor position must agree. Small text pieces carry a summary
 * that mixes a sum, a maximum and a row/column position, so a tree that combines summaries in the
 * wrong order gives a different answer. fold and model_seek compute the expected prefixes and seek
 * results by linear scan, and expect_matches compares a whole tree with its model. Random cases
 * use fixed seeds, and the generator is passed by reference, so adding or moving a draw changes
 * the data of the later ones in that test.
 */
#include "base/sum_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quibra::base {
namespace {

// A position with the column rule: the column restarts after each newline,
// so adding summaries does not commute.
struct Pos {
  uint32_t row = 0;
  uint32_t col = 0;
  // Compares in declaration order, row before col, so {1,0} is greater than {0,9}. Seeking by
  // position relies on this: a newline lowers col but still moves the position forward.
  auto operator<=>(const Pos&) const = default;
};

struct PieceSummary {
  uint64_t len = 0;
  Pos end;
  uint64_t widest = 0;  // a maximum, not a sum
  // The right operand must be the text that follows. {row 0, col 2} += {row 1, col 3} gives {1,3},
  // while the reverse gives {1,5}. A default summary changes nothing on either side, so it can
  // start a fold.
  PieceSummary& operator+=(const PieceSummary& b) {
    len += b.len;
    end.col = b.end.row > 0 ? b.end.col : end.col + b.end.col;
    end.row += b.end.row;
    widest = std::max(widest, b.widest);
    return *this;
  }
  bool operator==(const PieceSummary&) const = default;
};

// Text pieces made of 'a' and '\n'; empty pieces have no extent at all.
struct Piece {
  using Summary = PieceSummary;
  std::string text;
  // "a\na" gives len 3, end {1,1} and widest 3, since widest takes the whole piece, newlines
  // included. Empty text gives the default summary.
  PieceSummary summary() const {
    PieceSummary s;
    s.len = text.size();
    s.widest = text.size();
    for (char c : text) {
      if (c == '\n') {
        ++s.end.row;
        s.end.col = 0;
      } else {
        ++s.end.col;
      }
    }
    return s;
  }
  bool operator==(const Piece&) const = default;
};

using Tree = SumTree<Piece>;

std::vector<Piece> items_of(const Tree& t) {
  std::vector<Piece> out;
  for (const Piece& p : t) out.push_back(p);
  return out;
}

// Sums the half-open range [from, to) from left to right; from == to gives the default summary.
PieceSummary fold(const std::vector<Piece>& v, size_t from, size_t to) {
  PieceSummary s;
  for (size_t i = from; i < to; ++i) s += v[i].summary();
  return s;
}

Piece random_piece(std::mt19937& rng) {
  std::string t;
  size_t n = rng() % 5;  // 0 gives an empty piece
  for (size_t i = 0; i < n; ++i) t.push_back(rng() % 3 == 0 ? '\n' : 'a');
  return {t};
}

std::vector<Piece> random_pieces(std::mt19937& rng, size_t n) {
  std::vector<Piece> v;
  for (size_t i = 0; i < n; ++i) v.push_back(random_piece(rng));
  return v;
}

// Seek keys. Both keep prefixes in order: adding a piece never lowers len or end, which is what
// lets a seek stop at the first match.
auto by_len = [](const PieceSummary& s) { return s.len; };
auto by_pos = [](const PieceSummary& s) { return s.end; };

// The seek rule written out over a plain vector: first item with non-empty
// extent whose end is past the target (Right) or at/past it (Left); the end
// when the target is at or past the total.
template <class KeyFn, class K>
size_t model_seek(const std::vector<Piece>& v, KeyFn key, K target, Bias bias) {
  PieceSummary start;
  // Must come before the scan. With lengths 2, 0, 0, 3, 0 and target 5, a Left scan would stop at
  // index 3, whose end is 5, instead of returning 5.
  if (!(target < key(fold(v, 0, v.size())))) return v.size();
  for (size_t i = 0; i < v.size(); ++i) {
    PieceSummary end = start;
    end += v[i].summary();
    // An item that doesn't advance the key is skipped. For lengths 0, 2 and target 0 with Left,
    // the first item's end already reaches the target, yet the answer is index 1.
    bool empty = !(key(start) < key(end));
    bool stop = bias == Bias::Right ? target < key(end) : !(key(end) < target);
    if (!empty && stop) return i;
    start = end;
  }
  return v.size();
}

void expect_matches(const Tree& t, const std::vector<Piece>& model) {
  ASSERT_TRUE(t.well_formed());
  ASSERT_EQ(t.size(), model.size());
  ASSERT_EQ(items_of(t), model);
  ASSERT_EQ(t.summary(), fold(model, 0, model.size()));
}

TEST(SumTree, EmptyTree) {
  Tree t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.summary(), PieceSummary{});
  EXPECT_EQ(t.first(), nullptr);
  EXPECT_EQ(t.at(0), nullptr);
  Tree::Cursor c(t);
  EXPECT_TRUE(c.at_end());
  c.seek(by_len, uint64_t{5}, Bias::Right);
  EXPECT_TRUE(c.at_end());
  EXPECT_TRUE(c.suffix().empty());
  EXPECT_TRUE(t.splice(0, 0, Tree{}).empty());
}

TEST(SumTree, BuildsAgreeWithModel) {
  std::mt19937 rng(1);
  // Sizes fall on and around 16, 32 and 256, then go well beyond them.
  for (size_t n : {1, 2, 15, 16, 17, 31, 33, 256, 257, 1000, 5000}) {
    SCOPED_TRACE(n);
    std::vector<Piece> model = random_pieces(rng, n);
    expect_matches(Tree::from_items(model), model);

    Tree pushed;
    for (const Piece& p : model) pushed.push(p);
    expect_matches(pushed, model);

    // Appending runs of random length, both taller onto shorter and back.
    Tree joined;
    for (size_t i = 0; i < n;) {
      // About half the runs have 1 to 3 items and the rest up to 300. The leading 1 guarantees
      // progress, and the min ends the last run exactly at n.
      size_t run = std::min<size_t>(n - i, 1 + rng() % (rng() % 2 ? 3 : 300));
      joined.append(Tree::from_items({model.begin() + i, model.begin() + i + run}));
      i += run;
    }
    expect_matches(joined, model);
    EXPECT_EQ(*joined.first(), model.front());
    EXPECT_EQ(*joined.last(), model.back());
  }
}

TEST(SumTree, PrependingShortTreesStaysBalanced) {
  std::mt19937 rng(2);
  std::vector<Piece> model;
  Tree t;
  for (int i = 0; i < 2000; ++i) {
    Piece p = random_piece(rng);
    Tree one;
    one.push(p);
    // The one-item tree is the receiver, so the tall tree is appended to a short one on nearly
    // every round; t is assigned again before its next use.
    one.append(std::move(t));
    t = std::move(one);
    model.insert(model.begin(), p);
  }
  expect_matches(t, model);
  // Gaining a level per prepend, or even per hundred, would go far past this bound with 2000
  // items.
  EXPECT_LE(t.height(), 5);
}

TEST(SumTree, SeeksAgreeWithModel) {
  std::mt19937 rng(3);
  std::vector<Piece> model = random_pieces(rng, 700);
  Tree t = Tree::from_items(model);
  PieceSummary total = t.summary();
  for (Bias bias : {Bias::Left, Bias::Right}) {
    for (int round = 0; round < 400; ++round) {
      // Ranges from 0 to total.len + 2, so targets at the total and past it occur as well.
      uint64_t target = rng() % (total.len + 3);
      size_t want = model_seek(model, by_len, target, bias);
      // A fresh cursor per seek, because a cursor doesn't move back for a smaller target.
      Tree::Cursor c(t);
      c.seek(by_len, target, bias);
      ASSERT_EQ(c.index(), want) << "len " << target;
      ASSERT_EQ(c.start(), fold(model, 0, want));
      ASSERT_EQ(c.at_end(), want == model.size());

      // Columns up to 5 often lie beyond the end of their row, and the row may be one past the
      // last. Such points match no place in the text but still have an order among the prefixes.
      Pos p{static_cast<uint32_t>(rng() % (total.end.row + 2)), static_cast<uint32_t>(rng() % 6)};
      want = model_seek(model, by_pos, p, bias);
      Tree::Cursor d(t);
      d.seek(by_pos, p, bias);
      ASSERT_EQ(d.index(), want) << "point " << p.row << "," << p.col;
      ASSERT_EQ(d.start(), fold(model, 0, want));
    }
  }
}

TEST(SumTree, SeekBoundaryCases) {
  // Lengths 2, 0, 0, 3, 0: boundaries at 0, 2 and 5.
  std::vector<Piece> model = {{"aa"}, {""}, {""}, {"aaa"}, {""}};
  Tree t = Tree::from_items(model);
  struct Case {
    uint64_t target;
    Bias bias;
    size_t index;
  };
  // Target 2 shows the bias. Right needs an end above 2, so it passes index 0 and the empty pieces
  // and stops at 3, which spans 2 to 5. Left accepts the end equal to 2 at index 0.
  for (Case k : {Case{0, Bias::Right, 0}, Case{0, Bias::Left, 0}, Case{1, Bias::Left, 0},
                 Case{2, Bias::Right, 3},  // passes the empty pieces at 2
                 Case{2, Bias::Left, 0},   // the piece that ends at 2
                 Case{4, Bias::Right, 3}, Case{5, Bias::Right, 5},
                 Case{5, Bias::Left, 5},   // at the total: the end, with either bias
                 Case{99, Bias::Left, 5}}) {
    Tree::Cursor c(t);
    c.seek(by_len, k.target, k.bias);
    EXPECT_EQ(c.index(), k.index) << k.target << (k.bias == Bias::Left ? " left" : " right");
  }
  Tree::Cursor c(t);
  c.seek(by_len, uint64_t{99}, Bias::Right);
  EXPECT_TRUE(c.at_end());
  EXPECT_EQ(c.start().len, 5u);
  EXPECT_EQ(c.item(), nullptr);
}

TEST(SumTree, ForwardSeeksFromAnyPosition) {
  std::mt19937 rng(4);
  std::vector<Piece> model = random_pieces(rng, 900);
  Tree t = Tree::from_items(model);
  uint64_t total = t.summary().len;
  for (int round = 0; round < 20; ++round) {
    Tree::Cursor c(t);
    uint64_t target = 0;
    while (target <= total) {
      c.seek(by_len, target, Bias::Right);
      size_t want = model_seek(model, by_len, target, Bias::Right);
      ASSERT_EQ(c.index(), want);
      ASSERT_EQ(c.start(), fold(model, 0, want));
      // A target behind the cursor leaves it in place.
      if (target > 3) {
        c.seek(by_len, target - 3, Bias::Right);
        ASSERT_EQ(c.index(), want);
      }
      target += 1 + rng() % 40;
    }
    Tree::Cursor d(t);
    // Index model.size() is a valid target and means the end, where there is no item to compare.
    for (uint64_t i = 0; i <= model.size(); i += 1 + rng() % 50) {
      d.seek_index(i);
      ASSERT_EQ(d.index(), i);
      ASSERT_EQ(d.start(), fold(model, 0, i));
      if (i < model.size()) {
        ASSERT_EQ(*d.item(), model[i]);
      }
    }
  }
}

TEST(SumTree, NextVisitsEveryItemWithPrefix) {
  std::mt19937 rng(5);
  std::vector<Piece> model = random_pieces(rng, 300);
  Tree t = Tree::from_items(model);
  Tree::Cursor c(t);
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(*c.item(), model[i]);
    ASSERT_EQ(c.start(), fold(model, 0, i));
    ASSERT_EQ(c.end(), fold(model, 0, i + 1));
    c.next();
  }
  EXPECT_TRUE(c.at_end());
  EXPECT_EQ(c.start(), t.summary());
}

TEST(SumTree, SlicesAgreeWithModel) {
  std::mt19937 rng(6);
  std::vector<Piece> model = random_pieces(rng, 1200);
  Tree t = Tree::from_items(model);
  uint64_t total = t.summary().len;
  for (int round = 0; round < 300; ++round) {
    uint64_t a = rng() % (total + 1), b = rng() % (total + 1);
    // The second slice continues from where the first one stopped, so the bounds must be in
    // ascending order.
    if (a > b) std::swap(a, b);
    Bias bias = rng() % 2 ? Bias::Left : Bias::Right;
    Tree::Cursor c(t);
    Tree head = c.slice(by_len, a, bias);
    Tree mid = c.slice(by_len, b, bias);
    Tree tail = c.suffix();
    // The max mirrors the cursor, which never goes back to an index before ia.
    size_t ia = model_seek(model, by_len, a, bias), ib = std::max(ia, model_seek(model, by_len, b, bias));
    expect_matches(head, {model.begin(), model.begin() + ia});
    expect_matches(mid, {model.begin() + ia, model.begin() + ib});
    expect_matches(tail, {model.begin() + ib, model.end()});
    EXPECT_TRUE(c.at_end());
  }
}

TEST(SumTree, SplicesKeepOldVersionsIntact) {
  std::mt19937 rng(7);
  std::vector<Piece> model = random_pieces(rng, 500);
  Tree t = Tree::from_items(model);
  std::vector<std::pair<Tree, std::vector<Piece>>> versions;
  for (int round = 0; round < 400; ++round) {
    // Both bounds may equal the size, so a splice can also append at the end.
    size_t a = rng() % (model.size() + 1), b = rng() % (model.size() + 1);
    if (a > b) std::swap(a, b);
    if (rng() % 3 == 0) b = a;  // pure insertion
    // An empty replacement makes the splice a pure deletion, or no change at all when a == b.
    std::vector<Piece> repl = random_pieces(rng, rng() % 3 == 0 ? rng() % 200 : rng() % 4);
    t = t.splice(a, b, Tree::from_items(repl));
    model.erase(model.begin() + a, model.begin() + b);
    model.insert(model.begin() + a, repl.begin(), repl.end());
    // Changing a copy in place must leave the other holders alone.
    if (round % 5 == 0) {
      Tree copy = t;
      copy.push(Piece{"x"});
      copy.append(Tree::from_items(random_pieces(rng, 40)));
    }
    // Keeps 10 snapshots, from rounds 0, 40 and so on up to 360. They are checked after the last
    // splice, when later edits have had every chance to disturb them.
    if (round % 40 == 0) versions.emplace_back(t, model);
    // A fatal failure inside the helper returns from the helper alone; this wrapper also ends the
    // test at the first bad round.
    ASSERT_NO_FATAL_FAILURE(expect_matches(t, model));
  }
  for (auto& [tree, items] : versions) expect_matches(tree, items);
}

TEST(SumTree, SharedTreesCrossThreads) {
  std::mt19937 rng(8);
  std::vector<Piece> model = random_pieces(rng, 3000);
  const Tree shared = Tree::from_items(model);
  std::vector<std::thread> threads;
  // Threads write their own elements at the same time. That works with int, whereas
  // std::vector<bool> may pack neighbours into one word, and the writes would race.
  std::vector<int> ok(4, 0);
  for (int k = 0; k < 4; ++k) {
    // k is captured by value since the loop changes it; the other captures are references to
    // locals that outlive the threads, which are joined below.
    threads.emplace_back([&, k] {
      std::mt19937 local(100 + k);
      Tree mine = shared;
      std::vector<Piece> mine_model = model;
      for (int i = 0; i < 300; ++i) {
        size_t at = local() % (mine_model.size() + 1);
        Piece p{std::string(1 + local() % 3, 'a')};
        Tree one;
        one.push(p);
        // Replaces one item, or appends when at equals the size: the min then makes the range
        // empty.
        mine = mine.splice(at, std::min(at + 1, mine_model.size()), one);
        mine_model.erase(mine_model.begin() + at, mine_model.begin() + std::min(at + 1, mine_model.size()));
        mine_model.insert(mine_model.begin() + at, p);
        Tree scratch = shared;  // copies come and go on every thread
      }
      ok[k] = items_of(mine) == mine_model && mine.well_formed();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
  expect_matches(shared, model);
}

TEST(SumTree, AppendToItselfSharesNodes) {
  Tree t = Tree::from_items(std::vector<Piece>(40, Piece{"ab\n"}));
  Tree copy = t;
  // The argument is the receiver itself, so append must read all 40 items correctly while it
  // changes the same tree.
  t.append(t);
  expect_matches(t, std::vector<Piece>(80, Piece{"ab\n"}));
  expect_matches(copy, std::vector<Piece>(40, Piece{"ab\n"}));
  EXPECT_TRUE(copy.same_root(Tree(copy)));
}

}  // namespace
}  // namespace quibra::base
