/*
 * Exercises three helpers that threads share: a slot whose value is swapped whole, a cache of
 * bounded size and the naming of threads. Single-threaded cases pin down the exact results;
 * contended ones check only what must hold under any interleaving, a final sum or a size limit,
 * after all threads are joined.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_slot.h"
#include "base/bounded_cache.h"
#include "base/thread_name.h"

namespace quibra::base {
namespace {

TEST(AtomicSlot, ReadersKeepWhatTheyLoaded) {
  AtomicSlot<std::string> slot(std::make_shared<const std::string>("first"));
  auto held = slot.load();
  slot.store(std::string("second"));
  EXPECT_EQ(*held, "first");
  EXPECT_EQ(*slot.load(), "second");
  auto old = slot.exchange(std::make_shared<const std::string>("third"));
  EXPECT_EQ(*old, "second");
}

// Four threads add 1 a thousand times each, so only 4000 is right. A separate load and store would
// lose a step whenever two threads read the same value.
TEST(AtomicSlot, ConcurrentUpdatesAreNeverLost) {
  AtomicSlot<int> slot(std::make_shared<const int>(0));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) slot.update([](int v) { return v + 1; });
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(*slot.load(), 4000);
}

TEST(BoundedCache, EvictsTheLeastRecentlyUsed) {
  BoundedCache<int, std::string> cache(2);
  cache.insert(1, "a");
  cache.insert(2, "b");
  EXPECT_EQ(cache.get(1), "a");  // 2 is now the oldest
  cache.insert(3, "c");
  EXPECT_EQ(cache.get(2), std::nullopt);
  EXPECT_EQ(cache.get(1), "a");
  EXPECT_EQ(cache.get(3), "c");
  cache.insert(1, "A");  // replacing refreshes, never grows
  EXPECT_EQ(cache.size(), 2u);
  // The replacement made 1 the newest again, so 3 is the oldest of the two and makes room for 4.
  cache.insert(4, "d");
  EXPECT_EQ(cache.get(3), std::nullopt);
  EXPECT_EQ(cache.get(1), "A");
  EXPECT_TRUE(cache.remove(1));
  EXPECT_FALSE(cache.remove(1));
  EXPECT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(BoundedCache, GetOrInsertBuildsOncePerMiss) {
  BoundedCache<int, std::shared_ptr<const int>> cache(128);
  int builds = 0;
  auto make = [&] { return std::make_shared<const int>(++builds); };
  auto a = cache.get_or_insert_with(5, make);
  auto b = cache.get_or_insert_with(5, make);
  // Shared pointers compare by address, so a second build would differ here even with an equal
  // number.
  EXPECT_EQ(a, b);
  EXPECT_EQ(builds, 1);
}

TEST(BoundedCache, StaysWithinCapacityUnderContention) {
  BoundedCache<int, std::shared_ptr<const int>> cache(128);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        // Since 7 and 600 share no factor, each thread meets all 600 keys in 600 steps, far more
        // than the 128 places, which forces evictions. For i = 100 and t = 1 the key is 701 % 600
        // = 101.
        int key = (i * 7 + t) % 600;
        auto v = cache.get_or_insert_with(key, [&] { return std::make_shared<const int>(key); });
        ASSERT_EQ(*v, key);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(cache.size(), 128u);
}

TEST(ThreadName, OsFormIsFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string_view full, os;
  };
  // The fourth name has 7 + 4 * 2 = 15 bytes before its x, so only the x goes. In the fifth, 7 + 3
  // * 2 + 1 = 14 bytes fit and the last two-byte character would end at 16, so it is dropped
  // whole.
  const Case cases[] = {
      {"quibra-pool", "quibra-pool"},
      {"quibra-coordinator", "quibra-coordina"},
      {"quibc-123456789", "quibc-123456789"},
      {"quibra-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x", "quibra-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"quibra-\xC3\xA9\xC3\xA9\xC3\xA9x\xC3\xA9", "quibra-\xC3\xA9\xC3\xA9\xC3\xA9x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_thread_name(c.full), c.os) << c.full;
    EXPECT_LE(os_thread_name(c.full).size(), kOsThreadNameMax);
  }
}

TEST(ThreadName, FullNameForLogsShortNameForTheSystem) {
  auto t = start_thread("quibra-watcher-install", [] {
    EXPECT_EQ(current_thread_name(), "quibra-watcher-install");
    char os[32] = {};
    pthread_getname_np(pthread_self(), os, sizeof os);
    EXPECT_STREQ(os, "quibra-watcher-");
  });
  ASSERT_TRUE(t);
  t->join();
  std::thread unnamed([] { EXPECT_EQ(current_thread_name(), std::nullopt); });
  unnamed.join();
}

}  // namespace
}  // namespace quibra::base
