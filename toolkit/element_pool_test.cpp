#include "toolkit/element_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "toolkit/element.h"

namespace quibra::toolkit {
namespace {

struct Live {
  unsigned char* p;
  size_t size;
  unsigned char fill;
};

// No two live blocks share a byte, each is aligned and holds what was
// written into it.
void expect_sound(const std::vector<Live>& live) {
  std::map<uintptr_t, const Live*> by_start;
  for (const Live& l : live) {
    EXPECT_EQ(uintptr_t(l.p) % element_pool::kGrain, 0u) << l.size;
    by_start[uintptr_t(l.p)] = &l;
    for (size_t i = 0; i < l.size; ++i)
      if (l.p[i] != l.fill) {
        ADD_FAILURE() << "a block of " << l.size << " bytes lost its contents at " << i;
        break;
      }
  }
  ASSERT_EQ(by_start.size(), live.size()) << "two blocks given out at one address";
  for (auto it = by_start.begin(); std::next(it) != by_start.end(); ++it)
    EXPECT_LE(it->first + it->second->size, std::next(it)->first)
        << "blocks of " << it->second->size << " and " << std::next(it)->second->size << " bytes overlap";
}

TEST(ElementPool, BlocksOfEverySizeStayApartAndKeepTheirBytesThroughReuse) {
  // Sizes at the edges of the classes and of the pool, where a block one
  // class too small would spill into its neighbour.
  const std::vector<size_t> sizes = {1,   15,  16,  17,  31,  32,   33,   200,  670,
                                     700, 810, 816, 817, 2047, 2048, 2049, 5000};
  std::mt19937 rng(7);
  std::vector<Live> live;
  unsigned char fill = 1;
  auto take = [&](size_t size) {
    auto* p = static_cast<unsigned char*>(element_pool::take(size));
    std::memset(p, fill, size);
    live.push_back({p, size, fill});
    fill = fill == 255 ? 1 : fill + 1;
  };
  for (int round = 0; round < 3; ++round)
    for (size_t size : sizes)
      for (int k = 0; k < 40; ++k) take(size);
  expect_sound(live);
  // Give back a random half, take as many again: the reused blocks must
  // not land on the ones still held.
  for (int cycle = 0; cycle < 4; ++cycle) {
    std::ranges::shuffle(live, rng);
    const size_t keep = live.size() / 2;
    for (size_t i = keep; i < live.size(); ++i) element_pool::give(live[i].p, live[i].size);
    live.resize(keep);
    for (size_t i = 0; i < keep; ++i) take(sizes[rng() % sizes.size()]);
    expect_sound(live);
  }
  for (const Live& l : live) element_pool::give(l.p, l.size);
}

TEST(ElementPool, BlocksCrossThreadsAndOutliveTheThreadThatMadeThem) {
  constexpr size_t kSize = 720;
  constexpr int kCount = 200;
  std::vector<void*> made;
  std::thread maker([&] {
    for (int i = 0; i < kCount; ++i) {
      made.push_back(element_pool::take(kSize));
      std::memset(made.back(), 0x5a, kSize);
    }
  });
  maker.join();
  // The maker has ended; its blocks are still good, and another thread
  // gives them back and ends in turn.
  std::thread giver([&] {
    for (void* p : made) {
      EXPECT_EQ(static_cast<unsigned char*>(p)[kSize - 1], 0x5a);
      element_pool::give(p, kSize);
    }
  });
  giver.join();
  // A later thread gets those blocks again rather than fresh memory: the
  // lists of an ended thread are not lost.
  std::set<void*> before(made.begin(), made.end());
  size_t reused = 0;
  std::thread taker([&] {
    std::vector<void*> got;
    for (int i = 0; i < kCount; ++i) {
      got.push_back(element_pool::take(kSize));
      std::memset(got.back(), 0x3c, kSize);  // the whole block is usable again
    }
    for (void* p : got) reused += before.contains(p);
    for (void* p : got) element_pool::give(p, kSize);
  });
  taker.join();
  EXPECT_EQ(reused, size_t(kCount));
}

// Ids: a name written in the source and the same text made at run time are
// one id, so state kept across frames survives a row that switches form.
TEST(ElementIdNames, LiteralAndRunTimeNamesAreTheSameId) {
  struct Case {
    ElementId literal;
    ElementId made;
    const char* text;
  };
  const std::string long_name = "aligned-sticky-scope-chevron";
  const Case cases[] = {
      {ElementId("row"), ElementId(std::string("row")), "row"},
      {ElementId("row", 12), ElementId(std::string("row"), 12), "row[12]"},
      {ElementId("aligned-sticky-scope-chevron"), ElementId(long_name), "aligned-sticky-scope-chevron"},
      {ElementId("aligned-row", uint64_t{1} << 62), ElementId(long_name.substr(0, 7) + "-row", uint64_t{1} << 62),
       "aligned-row[4611686018427387904]"},
      {ElementId(""), ElementId(std::string()), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.literal, c.made) << c.text;
    EXPECT_EQ(c.literal.hash(), c.made.hash()) << c.text;
    EXPECT_EQ(c.literal.text(), c.text);
    EXPECT_EQ(c.made.text(), c.text);
    // Copies and moves keep the name, whichever form holds it.
    ElementId copied = c.made;
    ElementId moved = std::move(copied);
    EXPECT_EQ(moved.name(), c.literal.name());
    EXPECT_EQ(moved.hash(), c.literal.hash());
  }
}

TEST(ElementIdNames, NamesAndIndexesTellIdsApart) {
  const ElementId ids[] = {ElementId("row"), ElementId("row", 0), ElementId("row", 1), ElementId("rows"),
                           ElementId(std::string("ro")), ElementId("row", uint64_t(-1))};
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = 0; j < std::size(ids); ++j) {
      EXPECT_EQ(ids[i] == ids[j], i == j) << ids[i].text() << " against " << ids[j].text();
      if (i != j) EXPECT_NE(ids[i].hash(), ids[j].hash()) << ids[i].text() << " against " << ids[j].text();
    }
}

}  // namespace
}  // namespace quibra::toolkit
