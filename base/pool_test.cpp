#include "base/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/thread_name.h"

namespace quibra::base {
namespace {

using namespace std::chrono_literals;

// Counts the leaves of a binary fork-join tree, forking at every level.
std::uint64_t leaves(Pool& pool, int depth) {
  if (depth == 0) return 1;
  std::uint64_t left = 0, right = 0;
  pool.join([&] { left = leaves(pool, depth - 1); }, [&] { right = leaves(pool, depth - 1); });
  return left + right;
}

// A deadlock must fail the test, not hang the suite.
template <class F>
void within_a_minute(F body) {
  auto done = std::async(std::launch::async, body);
  if (done.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "pool deadlocked";
    std::_Exit(1);
  }
  done.get();
}

TEST(Pool, NestedForkJoinOnTwoThreadsDoesNotDeadlock) {
  Pool pool(2);
  EXPECT_EQ(pool.thread_count(), 2u);
  within_a_minute([&] {
    // Every pool thread is busy inside a job that forks and waits, while two
    // outside threads fork-join on the same pool.
    std::atomic<std::uint64_t> total{0};
    for (int j = 0; j < 4; ++j) pool.spawn([&] { total += leaves(pool, 8); });
    std::uint64_t outside = 0;
    std::thread other([&] { outside = leaves(pool, 8); });
    EXPECT_EQ(leaves(pool, 10), 1024u);
    other.join();
    pool.wait_idle();
    EXPECT_EQ(total.load(), 4u * 256u);
    EXPECT_EQ(outside, 256u);
  });
}

TEST(Pool, ForEachCoversEveryIndexOnceEvenNested) {
  Pool pool(2);
  within_a_minute([&] {
    std::vector<std::atomic<int>> hits(1000);
    pool.for_each(10, [&](std::size_t outer) {
      pool.for_each(100, [&](std::size_t inner) { ++hits[outer * 100 + inner]; });
    });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  });
}

TEST(Pool, SpawnedJobsRunOnNamedPoolThreads) {
  Pool pool(2, "quibra-test-pool");
  std::mutex m;
  std::set<std::string> names;
  for (int i = 0; i < 8; ++i)
    pool.spawn([&] {
      auto n = current_thread_name();
      std::lock_guard lock(m);
      names.insert(n.value_or("<unnamed>"));
    });
  pool.wait_idle();
  EXPECT_EQ(names, std::set<std::string>{"quibra-test-pool"});
}

// The threads of this process whose name the system shows is `os`.
std::size_t threads_named(const std::string& os) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string seen;
    std::getline(comm, seen);
    if (seen == os) ++n;
  }
  return n;
}

// Counting a process's threads by name (as ps does, and tests of the
// coordinators) must not find pool workers under the name of the thread
// whose jobs woke them, even workers that never got a job.
TEST(Pool, NoWorkerCarriesTheNameOfTheThreadWhoseJobsWokeIt) {
  Pool pool(8, "quibra-test-pool");
  std::size_t askers = 0;
  std::thread asker([&] {
    set_current_thread_name("quibra-asker");
    for (int round = 0; round < 20; ++round) {
      pool.spawn([] {});
      pool.wait_idle();
    }
    askers = threads_named("quibra-asker");
  });
  asker.join();
  EXPECT_EQ(askers, 1u);
  EXPECT_GE(threads_named(os_thread_name("quibra-test-pool")), 8u);
}

TEST(Pool, WaitIdleCoversJobsSpawnedByJobs) {
  Pool pool(2);
  std::atomic<int> ran{0};
  pool.spawn([&] {
    ++ran;
    pool.spawn([&] {
      std::this_thread::sleep_for(20ms);
      ++ran;
    });
  });
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 2);
}

TEST(Pool, SharedPoolHasAtLeastTwoThreads) { EXPECT_GE(Pool::shared().thread_count(), 2u); }

}  // namespace
}  // namespace quibra::base
