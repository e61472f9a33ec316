#include "core/text/highlight_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace quibra::core::highlight;

std::shared_ptr<const FileHighlights> result(uint32_t marker) {
  auto h = std::make_shared<FileHighlights>();
  h->spans.push_back({0, marker, HighlightKind::Keyword});
  return h;
}

TEST(HighlightCache, KeysSeparateSideFileRevisionAndSwapParity) {
  HighlightCache cache;
  EXPECT_EQ(cache.capacity(), 128u);
  const HighlightKey key{0, 7, {3}, false};
  cache.insert(key, result(1));
  ASSERT_TRUE(cache.get(key));
  EXPECT_EQ(cache.get(key)->spans[0].end, 1u);
  // After a swap the same side, file and revision miss.
  EXPECT_FALSE(cache.get({0, 7, {3}, true}));
  EXPECT_FALSE(cache.get({1, 7, {3}, false}));
  EXPECT_FALSE(cache.get({0, 8, {3}, false}));
  EXPECT_FALSE(cache.get({0, 7, {4}, false}));
  cache.insert(key, result(2));  // replaces
  EXPECT_EQ(cache.get(key)->spans[0].end, 2u);
  EXPECT_EQ(cache.size(), 1u);
  cache.remove(key);
  EXPECT_FALSE(cache.get(key));
  cache.remove(key);  // absent: nothing happens
}

TEST(HighlightCache, CopiesShareOneCache) {
  HighlightCache a;
  HighlightCache b = a;
  a.insert({1, 1, {1}, false}, result(5));
  ASSERT_TRUE(b.get({1, 1, {1}, false}));
  b.remove({1, 1, {1}, false});
  EXPECT_FALSE(a.get({1, 1, {1}, false}));
}

TEST(HighlightCache, EvictsTheLeastRecentlyUsedBeyondCapacity) {
  HighlightCache cache;
  for (uint32_t f = 0; f < 128; ++f) cache.insert({0, f, {1}, false}, result(f + 1));
  EXPECT_EQ(cache.size(), 128u);
  ASSERT_TRUE(cache.get({0, 0, {1}, false}));  // a look-up counts as a use
  cache.insert({0, 500, {1}, false}, result(9));
  EXPECT_EQ(cache.size(), 128u);
  EXPECT_TRUE(cache.get({0, 0, {1}, false}));
  EXPECT_FALSE(cache.get({0, 1, {1}, false}));
  EXPECT_TRUE(cache.get({0, 500, {1}, false}));
}

TEST(HighlightCache, AHeldResultOutlivesItsEviction) {
  HighlightCache cache(1);
  cache.insert({0, 0, {0}, false}, result(3));
  auto held = cache.get({0, 0, {0}, false});
  cache.insert({0, 1, {0}, false}, result(4));
  EXPECT_FALSE(cache.get({0, 0, {0}, false}));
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
        for (uint32_t f = 0; f < 200; ++f)
          if (auto v = cache.get({0, f, {0}, false})) {
            EXPECT_EQ(v->spans[0].end, f + 1);
            ++hits;
          }
      }
    });
  for (int round = 0; round < 50; ++round)
    for (uint32_t f = 0; f < 200; ++f) {
      cache.insert({0, f, {0}, false}, result(f + 1));
      if (f % 7 == 0) cache.remove({0, f / 2, {0}, false});
    }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_LE(cache.size(), 128u);
}

}  // namespace
