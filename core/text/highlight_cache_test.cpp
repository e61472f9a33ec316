/*
 * Exercises the highlight cache through its public handle. Small results carry a number in the end
 * offset of their only span, so a look-up shows which insert it returns as well as whether it hit.
 * The single-threaded cases cover key equality, replacement, sharing between copies, eviction
 * order and the lifetime of a result after eviction. The last case runs readers against a writer
 * that inserts and removes more keys than fit.
 */
#include "core/text/highlight_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace quibra::core::highlight;

// The braces around the revision build the content revision type in place.
HighlightKey key(uint32_t side, uint32_t file, uint64_t revision, bool swapped) {
  return {quibra::core::model::SideId(side), quibra::core::model::FileId(file), {revision}, swapped};
}

// The marker becomes the end of the only span, which the tests read back as `spans[0].end`.
std::shared_ptr<const FileHighlights> result(uint32_t marker) {
  auto h = std::make_shared<FileHighlights>();
  h->spans.push_back({0, marker, HighlightKind::Keyword});
  return h;
}

TEST(HighlightCache, KeysSeparateSideFileRevisionAndSwapParity) {
  HighlightCache cache;
  EXPECT_EQ(cache.capacity(), 128u);
  // The probes below mostly change one field of this key at a time, so a field left out of the
  // comparison would show as a hit.
  const HighlightKey k = key(0, 7, 3, false);
  cache.insert(k, result(1));
  ASSERT_TRUE(cache.get(k));
  EXPECT_EQ(cache.get(k)->spans[0].end, 1u);
  // After a swap the same side, file and revision miss.
  EXPECT_FALSE(cache.get(key(0, 7, 3, true)));
  EXPECT_FALSE(cache.get(key(1, 7, 3, false)));
  EXPECT_FALSE(cache.get(key(0, 8, 3, false)));
  EXPECT_FALSE(cache.get(key(0, 7, 4, false)));
  // A swap moves the file to the other side and flips the parity.
  EXPECT_FALSE(cache.get({quibra::core::model::kRight, quibra::core::model::FileId(7), {3}, true}));
  cache.insert(k, result(2));  // replaces
  EXPECT_EQ(cache.get(k)->spans[0].end, 2u);
  EXPECT_EQ(cache.size(), 1u);
  cache.remove(k);
  EXPECT_FALSE(cache.get(k));
  cache.remove(k);  // absent: nothing happens
}

TEST(HighlightCache, CopiesShareOneCache) {
  HighlightCache a;
  HighlightCache b = a;
  a.insert(key(1, 1, 1, false), result(5));
  ASSERT_TRUE(b.get(key(1, 1, 1, false)));
  b.remove(key(1, 1, 1, false));
  EXPECT_FALSE(a.get(key(1, 1, 1, false)));
}

TEST(HighlightCache, EvictsTheLeastRecentlyUsedBeyondCapacity) {
  HighlightCache cache;
  for (uint32_t f = 0; f < 128; ++f) cache.insert(key(0, f, 1, false), result(f + 1));
  EXPECT_EQ(cache.size(), 128u);
  // File 0 was inserted first and would be the next to go; this use leaves file 1 as the oldest,
  // so inserting file 500 evicts 1.
  ASSERT_TRUE(cache.get(key(0, 0, 1, false)));  // a look-up counts as a use
  cache.insert(key(0, 500, 1, false), result(9));
  EXPECT_EQ(cache.size(), 128u);
  EXPECT_TRUE(cache.get(key(0, 0, 1, false)));
  EXPECT_FALSE(cache.get(key(0, 1, 1, false)));
  EXPECT_TRUE(cache.get(key(0, 500, 1, false)));
}

TEST(HighlightCache, AHeldResultOutlivesItsEviction) {
  HighlightCache cache(1);
  cache.insert(key(0, 0, 0, false), result(3));
  auto held = cache.get(key(0, 0, 0, false));
  cache.insert(key(0, 1, 0, false), result(4));
  EXPECT_FALSE(cache.get(key(0, 0, 0, false)));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->spans[0].end, 3u);
}

TEST(HighlightCache, ConcurrentReadersAndWriter) {
  HighlightCache cache;
  std::atomic<bool> stop{false};
  std::atomic<size_t> hits{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        // 200 files against a capacity of 128 keep evictions going while the readers look up.
        for (uint32_t f = 0; f < 200; ++f)
          if (auto v = cache.get(key(0, f, 0, false))) {
            // A key is only ever given the value f + 1, so a hit with another end would mean
            // entries were mixed up.
            EXPECT_EQ(v->spans[0].end, f + 1);
            ++hits;
          }
      }
    });
  for (int round = 0; round < 50; ++round)
    for (uint32_t f = 0; f < 200; ++f) {
      cache.insert(key(0, f, 0, false), result(f + 1));
      // Removes a key already inserted in this round: f = 14 drops file 7.
      if (f % 7 == 0) cache.remove(key(0, f / 2, 0, false));
    }
  // The readers loop until they see this, so it has to come before the joins.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_LE(cache.size(), 128u);
}

}  // namespace
