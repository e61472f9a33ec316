/*
 * Runs the executor on a private pool and a test platform whose main loop and clock the test moves
 * by hand. The usual order is pool.wait_idle(), after which the job has posted its completion,
 * then run_until_idle(), which runs it on the test's thread. Checks between the two steps can tell
 * pool work from main loop work. The tests at the end cover the one-time channel behind spawn().
 */
#include "toolkit/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "toolkit/test_platform.h"

namespace quibra::toolkit {
namespace {

TEST(Executor, BackgroundResultsArriveOnTheMainLoop) {
  TestPlatform platform;
  base::Pool pool(2);
  Executor ex(platform, pool);
  // Atomic because the pool thread writes it; the plain optional below is written only on the main
  // loop.
  std::atomic<bool> on_pool_thread{false};
  auto main_thread = std::this_thread::get_id();
  std::optional<int> got;
  TaskHandle h = ex.background<int>(
      [&](const base::CancellationToken&) {
        on_pool_thread = std::this_thread::get_id() != main_thread;
        return 42;
      },
      [&](int v) {
        EXPECT_EQ(std::this_thread::get_id(), main_thread);
        got = v;
      });
  pool.wait_idle();
  EXPECT_FALSE(got) << "the result skipped the main loop";
  platform.run_until_idle();
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(on_pool_thread);
}

TEST(Executor, DroppingTheHandleCancelsAndDiscards) {
  TestPlatform platform;
  base::Pool pool(2);
  Executor ex(platform, pool);
  std::atomic<bool> started{false}, saw_cancel{false};
  bool done = false;
  std::optional<TaskHandle> h = ex.background<int>(
      [&](const base::CancellationToken& token) {
        started = true;
        // Bounded at 2000 waits of 5 ms, about 10 seconds, so a cancel that never arrives fails
        // the test instead of hanging it.
        for (int i = 0; i < 2000 && !token.is_cancelled(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_cancel = token.is_cancelled();
        return 1;
      },
      [&](int) { done = true; });
  while (!started) std::this_thread::yield();
  // Dropped only once the work has started: a job cancelled before that skips its work, and
  // saw_cancel would stay false.
  h.reset();
  pool.wait_idle();
  platform.run_until_idle();
  EXPECT_TRUE(saw_cancel);
  EXPECT_FALSE(done);
}

TEST(Executor, ACancelledJobLetsGoOfItsCompletionOnTheMainLoop) {
  TestPlatform platform;
  base::Pool pool(2);
  Executor ex(platform, pool);
  auto main_thread = std::this_thread::get_id();
  // Stands for interface state the completion holds the last reference to.
  struct Held {
    Held(std::atomic<int>* where, std::thread::id main) : where(where), main(main) {}
    // Records which thread dropped the last reference.
    ~Held() { *where = std::this_thread::get_id() == main ? 1 : 2; }
    std::atomic<int>* where;
    std::thread::id main;
  };
  std::atomic<bool> started{false};
  std::atomic<int> released{0};  // 1 on the main thread, 2 elsewhere
  // Moved into the completion below, so the test keeps no reference that could delay the
  // destructor.
  auto held = std::make_shared<Held>(&released, main_thread);
  std::optional<TaskHandle> h = ex.background<int>(
      [&](const base::CancellationToken& token) {
        started = true;
        while (!token.is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
      },
      [held = std::move(held)](int) {});
  while (!started) std::this_thread::yield();
  h.reset();
  pool.wait_idle();
  // The completion is never called, but it is destroyed here, by the posted call that carries it.
  platform.run_until_idle();
  EXPECT_EQ(released, 1);
}

// A job still working when its executor and loop are gone ends without
// touching either (the shared pool outlives every window).
TEST(Executor, AJobThatOutlivesItsExecutorAndLoopPostsNothing) {
  base::Pool pool(2);
  std::atomic<bool> release{false}, ended{false};
  std::atomic<int> completions{0};
  {
    auto platform = std::make_unique<TestPlatform>();
    auto ex = std::make_unique<Executor>(*platform, pool);
    TaskHandle h = ex->background<int>(
        [&](const base::CancellationToken&) {
          while (!release) std::this_thread::yield();
          return 1;
        },
        [&](int) { ++completions; });
    // Detached, so the token stays unset and only the closed gate can stop the completion.
    h.detach();
    // The executor must go before the platform: its destructor clears the platform pointer that
    // the job would post through.
    ex.reset();
    platform.reset();
  }
  pool.spawn([&] { ended = true; });
  // Set only after both are gone, so the job is certain to finish late.
  release = true;
  pool.wait_idle();
  EXPECT_TRUE(ended);
  EXPECT_EQ(completions, 0);
}

TEST(Executor, TimersFireUnlessDropped) {
  TestPlatform platform;
  base::Pool pool(1);
  Executor ex(platform, pool);
  std::vector<int> fired;
  TaskHandle kept = ex.timer(std::chrono::milliseconds(30), [&] { fired.push_back(30); });
  {
    // Leaving the block sets the token; the platform still holds the call, which then does nothing
    // when due.
    TaskHandle dropped = ex.timer(std::chrono::milliseconds(10), [&] { fired.push_back(10); });
  }
  TaskHandle detached = ex.timer(std::chrono::milliseconds(20), [&] { fired.push_back(20); });
  detached.detach();
  // At 25 ms the timers for 10 and 20 are due, but only 20 records; the next step reaches 35 and
  // fires 30.
  platform.advance_clock(std::chrono::milliseconds(25));
  EXPECT_EQ(fired, std::vector<int>{20});
  platform.advance_clock(std::chrono::milliseconds(10));
  EXPECT_EQ(fired, (std::vector<int>{20, 30}));
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(Oneshot, ResultsArriveOnceAndWakeTheWaiter) {
  TestPlatform platform;
  base::Pool pool(2);
  Executor ex(platform, pool);
  std::atomic<int> wakes{0};
  auto rx = ex.spawn<std::string>([] { return std::string("probed"); }, [&] { ++wakes; });
  pool.wait_idle();
  EXPECT_TRUE(rx.done());
  // The wake is registered before the job is spawned and runs inside send(), so an idle pool means
  // that it has run.
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(rx.take(), "probed");
  EXPECT_EQ(rx.take(), std::nullopt) << "a result is taken once";
}

TEST(Oneshot, ADroppedSenderClosesWithoutAValue) {
  auto [tx, rx] = oneshot<int>();
  bool woke = false;
  rx.on_done([&] { woke = true; });
  EXPECT_FALSE(rx.done());
  { auto gone = std::move(tx); }
  // The moved-from sender holds no state, so only the end of "gone" closes the channel, and it
  // does so once.
  EXPECT_TRUE(woke);
  EXPECT_TRUE(rx.done());
  EXPECT_EQ(rx.take(), std::nullopt);
  // Asking after the end wakes at once.
  bool late = false;
  // On a closed channel the wake runs on the caller's thread before on_done() returns.
  rx.on_done([&] { late = true; });
  EXPECT_TRUE(late);
}

}  // namespace
}  // namespace quibra::toolkit
