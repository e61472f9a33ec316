#include "base/chunked_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quibra::base {
namespace {

constexpr size_t kChunk = ChunkedTable<int>::kChunk;

ChunkedTable<std::string> numbered(size_t n) {
  ChunkedTable<std::string> t;
  for (size_t i = 0; i < n; ++i) t.push_back(std::to_string(i));
  return t;
}

TEST(ChunkedTable, CopySharesChunksAndAWriteClonesOnlyItsOwn) {
  auto a = numbered(3 * kChunk + 5);
  auto b = a;
  for (size_t c = 0; c < 4; ++c) EXPECT_TRUE(a.shares_chunk_with(b, c * kChunk));

  b.mut(kChunk + 7) = "changed";
  EXPECT_EQ(a[kChunk + 7], std::to_string(kChunk + 7));
  EXPECT_EQ(b[kChunk + 7], "changed");
  EXPECT_TRUE(a.shares_chunk_with(b, 0));
  EXPECT_FALSE(a.shares_chunk_with(b, kChunk));
  EXPECT_TRUE(a.shares_chunk_with(b, 2 * kChunk));
  EXPECT_TRUE(a.shares_chunk_with(b, 3 * kChunk));

  // Once cloned, the chunk is b's own: a second write clones nothing.
  const std::string* before = &b[kChunk];
  b.mut(kChunk) = "again";
  EXPECT_EQ(before, &b[kChunk]);
  EXPECT_EQ(a[kChunk], std::to_string(kChunk));
}

TEST(ChunkedTable, AppendsIntoASharedLastChunkWithoutTouchingTheCopy) {
  auto a = numbered(kChunk + 3);
  auto b = a;
  b.push_back("new");
  b.emplace_back(2, 'x');
  EXPECT_EQ(a.size(), kChunk + 3);
  EXPECT_EQ(b.size(), kChunk + 5);
  EXPECT_EQ(b.back(), "xx");
  EXPECT_EQ(a.back(), std::to_string(kChunk + 2));
  EXPECT_TRUE(a.shares_chunk_with(b, 0));
  EXPECT_FALSE(a.shares_chunk_with(b, kChunk));

  // Filling a chunk exactly opens the next one on the following append.
  auto c = numbered(kChunk);
  auto d = c;
  d.push_back("first of the second chunk");
  EXPECT_TRUE(c.shares_chunk_with(d, 0));
  EXPECT_EQ(d[kChunk], "first of the second chunk");
}

TEST(ChunkedTable, ResizeAndPopKeepTheCopyIntact) {
  auto a = numbered(2 * kChunk + 10);
  auto b = a;
  b.resize(kChunk + 1);
  EXPECT_EQ(b.size(), kChunk + 1);
  EXPECT_EQ(b.back(), std::to_string(kChunk));
  EXPECT_EQ(a.size(), 2 * kChunk + 10);
  EXPECT_EQ(a[kChunk + 1], std::to_string(kChunk + 1));
  b.pop_back();
  b.resize(kChunk + 3, "fill");
  EXPECT_EQ(b[kChunk], "fill");
  EXPECT_EQ(b[kChunk + 2], "fill");
  EXPECT_EQ(a[kChunk], std::to_string(kChunk));
  b.assign(4, "x");
  EXPECT_EQ(b.to_vector(), (std::vector<std::string>(4, "x")));
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.size(), 2 * kChunk + 10);
}

TEST(ChunkedTable, IteratesAndComparesByValue) {
  ChunkedTable<int> t{1, 2, 3};
  EXPECT_EQ(std::vector<int>(t.begin(), t.end()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.end() - t.begin(), 3);
  EXPECT_EQ(t, ChunkedTable<int>(std::vector<int>{1, 2, 3}));
  auto u = t;
  u.mut(1) = 9;
  EXPECT_NE(t, u);
  EXPECT_EQ(ChunkedTable<int>(3, 0), (ChunkedTable<int>{0, 0, 0}));
}

// An entry kept two to a chunk, so that a few hundred entries span several
// pages of chunk pointers.
struct Tiny {
  static constexpr size_t kTableChunk = 2;
  uint32_t value = 0;
  bool operator==(const Tiny&) const = default;
};
static_assert(ChunkedTable<Tiny>::kChunk == 2);

template <class T>
class ChunkedTableModel : public ::testing::Test {};
using Entries = ::testing::Types<uint32_t, Tiny>;
TYPED_TEST_SUITE(ChunkedTableModel, Entries);

// Against a vector model: random writes, appends and resizes on a chain of copies;
// every copy keeps the values it had when the next one was taken.
TYPED_TEST(ChunkedTableModel, CopiesStayAsTheyWereAgainstAModel) {
  using T = TypeParam;
  constexpr size_t chunk = ChunkedTable<T>::kChunk;
  constexpr size_t page = chunk * ChunkedTable<T>::kPage;
  std::mt19937 rng(7);
  ChunkedTable<T> t;
  std::vector<T> model;
  std::vector<std::pair<ChunkedTable<T>, std::vector<T>>> held;
  for (uint32_t step = 0; step < 20'000; ++step) {
    uint32_t op = rng() % 10;
    if (op < 5 || model.empty()) {
      t.push_back(T{step});
      model.push_back(T{step});
    } else if (op < 9) {
      size_t i = rng() % model.size();
      t.mut(i) = T{step};
      model[i] = T{step};
    } else {
      // Shrinks and grows, across chunk and page ends and by several of each.
      size_t n = rng() % (model.size() + 3 * std::max(chunk, page / 8));
      t.resize(n, T{step});
      model.resize(n, T{step});
    }
    if (step % 2'000 == 0) held.emplace_back(t, model);
  }
  EXPECT_EQ(t.to_vector(), model);
  for (auto& [table, values] : held) {
    EXPECT_EQ(table.to_vector(), values);
    EXPECT_EQ(table, ChunkedTable<T>(values));
  }
}

// A copy shares whole pages; a write clones one page of chunk pointers and
// one chunk, and a page both still hold keeps every chunk shared.
TEST(ChunkedTable, AWriteClonesOnePageAndOneChunk) {
  constexpr size_t page = ChunkedTable<Tiny>::kChunk * ChunkedTable<Tiny>::kPage;
  ChunkedTable<Tiny> a;
  for (uint32_t i = 0; i < 3 * page + 5; ++i) a.push_back(Tiny{i});
  auto b = a;
  b.mut(page + 3) = Tiny{99};
  EXPECT_EQ(a[page + 3], Tiny{uint32_t(page + 3)});
  EXPECT_EQ(b[page + 3], Tiny{99});
  for (size_t i = 0; i < a.size(); i += 2)
    EXPECT_EQ(a.shares_chunk_with(b, i), i / 2 != (page + 3) / 2) << i;
  EXPECT_NE(a, b);
  b.mut(page + 3) = Tiny{uint32_t(page + 3)};
  EXPECT_EQ(a, b);
  // Cut inside a page that a copy still holds whole, then grown again.
  auto c = a;
  c.resize(page + 7);
  c.resize(2 * page + 1, Tiny{7});
  EXPECT_EQ(c[page + 6], Tiny{uint32_t(page + 6)});
  EXPECT_EQ(c[page + 7], Tiny{7});
  EXPECT_EQ(a[page + 7], Tiny{uint32_t(page + 7)});
  EXPECT_EQ(a.size(), 3 * page + 5);
}

// A reader on another thread holds its own copy while the owner writes on.
TEST(ChunkedTable, AReaderOfACopySeesNoWrites) {
  auto owner = ChunkedTable<uint32_t>(std::vector<uint32_t>(8 * kChunk, 1));
  auto published = owner;
  std::jthread reader([copy = published] {
    for (int round = 0; round < 50; ++round)
      for (uint32_t v : copy) ASSERT_EQ(v, 1u);
  });
  published = {};
  for (size_t i = 0; i < owner.size(); i += 97) owner.mut(i) = 2;
  reader.join();
  EXPECT_EQ(owner[97], 2u);
}

// Chunks made on several threads, in any order, land where their entries
// belong: after a whole chunk already there, a partial last chunk included,
// and the table grows on from there as usual.
TEST(ChunkedTable, ChunksMadeOnOtherThreadsLandInOrder) {
  for (size_t count : {size_t{0}, size_t{1}, kChunk, 2 * kChunk + 17}) {
    auto t = numbered(kChunk);
    auto copy = t;
    t.append_chunked(
        count,
        [](size_t first, size_t n, std::vector<std::string>& chunk) {
          for (size_t i = first; i < first + n; ++i) chunk.push_back(std::to_string(i));
        },
        [](size_t chunks, const auto& call) {
          std::vector<std::thread> threads;
          for (size_t c = chunks; c-- > 0;) threads.emplace_back([&call, c] { call(c); });
          for (auto& th : threads) th.join();
        });
    t.push_back(std::to_string(kChunk + count));
    EXPECT_EQ(t, numbered(kChunk + count + 1)) << count;
    EXPECT_EQ(copy, numbered(kChunk)) << count;
  }
}

// The same across pages: chunks land in a page the table still shares with
// a copy, and in pages made for them.
TEST(ChunkedTable, ChunksMadeOnOtherThreadsLandAcrossPages) {
  constexpr size_t page = ChunkedTable<Tiny>::kChunk * ChunkedTable<Tiny>::kPage;
  const auto counting = [](size_t n) {
    ChunkedTable<Tiny> t;
    for (uint32_t i = 0; i < n; ++i) t.push_back(Tiny{i});
    return t;
  };
  for (size_t start : {size_t{0}, size_t{6}, page}) {
    for (size_t count : {size_t{1}, page - 6, 2 * page + 3}) {
      auto t = counting(start);
      auto copy = t;
      t.append_chunked(
          count,
          [](size_t first, size_t n, std::vector<Tiny>& chunk) {
            for (size_t i = first; i < first + n; ++i) chunk.push_back(Tiny{uint32_t(i)});
          },
          [](size_t chunks, const auto& call) {
            std::vector<std::thread> threads;
            for (size_t c = chunks; c-- > 0;) threads.emplace_back([&call, c] { call(c); });
            for (auto& th : threads) th.join();
          });
      t.push_back(Tiny{uint32_t(start + count)});
      EXPECT_EQ(t, counting(start + count + 1)) << start << " " << count;
      EXPECT_EQ(copy, counting(start)) << start << " " << count;
    }
  }
}

}  // namespace
}  // namespace quibra::base
