#include "base/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

TEST(Pool, WaitIdleHoldsUntilEveryJobOfConcurrentSpawnersRan) {
  Pool pool(3);
  within_a_minute([&] {
    constexpr int kSpawners = 4, kJobs = 500;
    std::atomic<int> ran{0};
    std::vector<std::thread> spawners;
    for (int t = 0; t < kSpawners; ++t)
      spawners.emplace_back([&] {
        for (int j = 0; j < kJobs; ++j) pool.spawn([&, j] {
            ++ran;
            // Every other job forks and spawns a child, as comparisons do.
            if (j % 2 == 0) {
              std::atomic<int> forked{0};
              pool.join([&] { ++forked; }, [&] { ++forked; });
              EXPECT_EQ(forked.load(), 2);
              pool.spawn([&] { ++ran; });
            }
          });
      });
    // Waits racing the spawns return early but never hang or crash.
    for (int w = 0; w < 20; ++w) pool.wait_idle();
    for (auto& t : spawners) t.join();
    pool.wait_idle();
    EXPECT_EQ(ran.load(), kSpawners * kJobs * 3 / 2);
  });
}

// A fork-join from a thread outside the pool does not wait for a worker:
// with every worker held by a long job it runs its own jobs itself.
TEST(Pool, OutsideForEachRunsWhileEveryWorkerIsBusy) {
  Pool pool(2);
  within_a_minute([&] {
    std::latch release(1);
    std::latch holding(2);
    for (int j = 0; j < 2; ++j) pool.spawn([&] {
        holding.count_down();
        release.wait();
      });
    holding.wait();
    std::vector<std::atomic<int>> hits(100);
    pool.for_each(hits.size(), [&](std::size_t i) { ++hits[i]; });
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    release.count_down();
    pool.wait_idle();
  });
}

// A worker waiting inside its join takes other fork-join work but never a
// spawned job, which could hold the join's caller for as long as it runs.
TEST(Pool, WorkerWaitingInAJoinRunsNoSpawnedJob) {
  Pool pool(2);
  static thread_local bool in_join = false;
  std::atomic<bool> ran_inside{false};
  std::promise<void> started;
  auto started_f = started.get_future();
  within_a_minute([&] {
    std::latch second_started(1);
    pool.spawn([&] {
      in_join = true;
      // The first job holds until another worker took the second, so this
      // thread then waits in the join.
      pool.join([&] { second_started.wait(); },
                [&] {
                  second_started.count_down();
                  pool.spawn([&] {
                    ran_inside = in_join;
                    started.set_value();
                  });
                  // The spawned job can only start elsewhere once this returns;
                  // a join's waiter that took it would start it at once.
                  started_f.wait_for(200ms);
                });
      in_join = false;
    });
    pool.wait_idle();
  });
  EXPECT_FALSE(ran_inside.load());
}

// More threads than the machine has cores (a 1-core runner asks for 2):
// all of them run at once.
TEST(Pool, EveryThreadRunsAtOnceEvenBeyondTheCores) {
  const unsigned threads = std::thread::hardware_concurrency() + 2;
  Pool pool(threads);
  EXPECT_EQ(pool.thread_count(), threads);
  within_a_minute([&] {
    std::latch all(threads);
    for (unsigned j = 0; j < threads; ++j) pool.spawn([&] { all.arrive_and_wait(); });
    pool.wait_idle();
  });
}

TEST(Pool, DestructionWaitsForSpawnedJobsAndTheirChildren) {
  std::atomic<int> ran{0};
  {
    Pool pool(2);
    for (int j = 0; j < 8; ++j) pool.spawn([&] {
        std::this_thread::sleep_for(5ms);
        pool.spawn([&] { ++ran; });
        ++ran;
      });
  }
  EXPECT_EQ(ran.load(), 16);
}

TEST(Pool, ABodyThatThrowsReachesTheCallerOnlyOnceNoBodyRuns) {
  // Out of memory in one body, at the top and nested: the caller sees the
  // exception, and no other body is still running when it does (their
  // state lives on the caller's stack). The pool serves on afterwards.
  Pool pool(4);
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested);
    std::atomic<int> running{0}, ran{0};
    auto body = [&](std::size_t i) {
      ++running;
      ++ran;
      std::this_thread::sleep_for(100us);
      const bool fail = i == 37;
      --running;
      if (fail) throw std::bad_alloc();
    };
    within_a_minute([&] {
      try {
        if (nested) {
          pool.for_each(4, [&](std::size_t k) { pool.for_each(100, [&](std::size_t i) { body(k * 100 + i); }); });
        } else {
          pool.for_each(400, body);
        }
        ADD_FAILURE() << "no exception";
      } catch (const std::bad_alloc&) {
        EXPECT_EQ(running.load(), 0);
      }
    });
    EXPECT_LT(ran.load(), 400);  // indices nobody began are not run
    std::atomic<int> after{0};
    pool.for_each(50, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 50);
  }
}

TEST(Pool, ASpawnedJobThatThrowsEndsAloneAndDropsItsCaptures) {
  Pool pool(2);
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  pool.spawn([held = std::move(held)] { throw std::bad_alloc(); });
  std::atomic<int> ran{0};
  for (int j = 0; j < 10; ++j) pool.spawn([&] { ++ran; });
  within_a_minute([&] { pool.wait_idle(); });
  EXPECT_EQ(ran.load(), 10);
  EXPECT_TRUE(watch.expired());
}

// Holds one worker of the pool in a job until released.
struct BusyWorker {
  explicit BusyWorker(Pool& pool) {
    pool.spawn([this, released = release_.get_future().share()] {
      started_.count_down();
      released.wait();
    });
    started_.wait();
  }
  void release() { release_.set_value(); }
  std::promise<void> release_;
  std::latch started_{1};
};

// Set by a renewal's farewell: a thread's ids may be reused by the next.
thread_local bool said_farewell = false;

// Renewal: every worker ends once out of work, a busy one after its job,
// and `then` runs on a new thread, not before the last has ended.
TEST(Pool, RenewalReplacesEveryWorkerOnceOutOfWorkThenRunsThen) {
  within_a_minute([] {
    constexpr unsigned kThreads = 3;
    Pool pool(kThreads);
    std::atomic<int> farewells{0};
    BusyWorker busy(pool);
    std::atomic<bool> then_ran{false};
    std::promise<bool> then_on_old;
    pool.renew(
        [&] {
          said_farewell = true;
          ++farewells;
        },
        [&] {
          then_ran = true;
          then_on_old.set_value(said_farewell);
        });
    // Work still runs meanwhile, on whichever threads are there.
    std::atomic<int> sum{0};
    pool.for_each(100, [&](std::size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum, 4950);
    // One worker is still in its job: it has not ended, so `then` waits.
    EXPECT_FALSE(then_ran);
    busy.release();
    EXPECT_FALSE(then_on_old.get_future().get());
    EXPECT_EQ(farewells, int{kThreads});
    // The new workers serve, under the pool's name.
    std::atomic<int> on_old{0};
    pool.for_each(64, [&](std::size_t) {
      std::this_thread::sleep_for(1ms);
      if (said_farewell) ++on_old;
    });
    EXPECT_EQ(on_old, 0);
    std::promise<std::string> name;
    pool.spawn([&] { name.set_value(said_farewell ? "old" : current_thread_name().value_or("")); });
    EXPECT_EQ(name.get_future().get(), "quibra-pool");
    EXPECT_EQ(pool.thread_count(), kThreads);
  });
}

// A renewal asked for while one is under way (a worker still in its job)
// runs its `then` with it; a pool destroyed meanwhile waits for both.
TEST(Pool, RenewalsThatOverlapBothEndBeforeThePoolGoes) {
  within_a_minute([] {
    std::atomic<int> thens{0}, farewells{0};
    {
      Pool pool(2);
      BusyWorker busy(pool);
      pool.renew([&] { ++farewells; }, [&] { ++thens; });
      pool.renew([&] { ++farewells; }, [&] { ++thens; });
      busy.release();
    }
    EXPECT_EQ(thens, 2);
    EXPECT_EQ(farewells, 2);
  });
}

TEST(Pool, SharedPoolHasAtLeastTwoThreads) { EXPECT_GE(Pool::shared().thread_count(), 2u); }

}  // namespace
}  // namespace quibra::base
