#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace quibra::base {
namespace {

using namespace std::chrono_literals;

// What a receiver reports after some sends and drops, for both channel kinds.
TEST(Channel, DisconnectsOnlyWhenEmptyAndSenderless) {
  struct Case {
    const char* name;
    int queued;         // values sent before the check
    bool keep_a_clone;  // a second sender stays alive
    bool drop_first;    // the original sender is dropped
    std::string expect; // what successive try_recv calls yield
  };
  const Case cases[] = {
      {"sender alive, empty", 0, false, false, "E"},
      {"sender alive, two queued", 2, false, false, "01E"},
      {"senders gone, two queued", 2, false, true, "01D"},
      {"senders gone, empty", 0, false, true, "D"},
      {"a clone remains", 1, true, true, "0E"},
  };
  for (bool bounded_kind : {false, true}) {
    for (const auto& c : cases) {
      auto [tx, rx] = bounded_kind ? bounded<int>(4) : unbounded<int>();
      std::optional<Sender<int>> clone;
      if (c.keep_a_clone) clone.emplace(tx);
      for (int i = 0; i < c.queued; ++i) ASSERT_TRUE(tx.send(i));
      if (c.drop_first) Sender<int>(std::move(tx));
      std::string got;
      for (int step = 0; step < 4; ++step) {
        auto v = rx.try_recv();
        if (v) {
          got += std::to_string(*v);
          continue;
        }
        got += v.error() == RecvError::Empty ? "E" : "D";
        break;
      }
      EXPECT_EQ(got, c.expect) << c.name << (bounded_kind ? " (bounded)" : " (unbounded)");
    }
  }
}

TEST(Channel, BlockedReceiverWakesOnLastSenderDrop) {
  auto [tx, rx] = unbounded<int>();
  auto waiting = std::async(std::launch::async, [&rx] { return rx.recv(); });
  std::this_thread::sleep_for(20ms);
  { Sender<int> gone(std::move(tx)); }
  auto r = waiting.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RecvError::Disconnected);
}

TEST(Channel, BlockingSendWaitsAtCapacity) {
  auto [tx, rx] = bounded<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  auto full = tx.try_send(3);
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().full);
  EXPECT_EQ(full.error().value, 3);

  std::atomic<bool> sent{false};
  std::thread producer([&, tx = tx]() mutable {
    EXPECT_TRUE(tx.send(3));
    sent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(sent.load());  // still waiting for room
  EXPECT_EQ(*rx.recv(), 1);
  producer.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(*rx.recv(), 2);
  EXPECT_EQ(*rx.recv(), 3);
}

TEST(Channel, FailedSendHandsTheValueBack) {
  // Move-only values show that nothing is lost or copied.
  {
    auto [tx, rx] = unbounded<std::unique_ptr<int>>();
    { auto gone = std::move(rx); }
    auto r = tx.send(std::make_unique<int>(7));
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().value);
    EXPECT_EQ(*r.error().value, 7);
    auto t = tx.try_send(std::make_unique<int>(8));
    ASSERT_FALSE(t);
    EXPECT_FALSE(t.error().full);
    EXPECT_EQ(*t.error().value, 8);
    EXPECT_FALSE(tx.is_connected());
  }
  {
    // A sender blocked at capacity gets its value back when the receiver goes.
    auto [tx, rx] = bounded<std::unique_ptr<int>>(1);
    ASSERT_TRUE(tx.send(std::make_unique<int>(1)));
    auto blocked = std::async(std::launch::async, [&tx] { return tx.send(std::make_unique<int>(2)); });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    auto r = blocked.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(*r.error().value, 2);
  }
  {
    Sender<int> empty;
    auto r = empty.send(5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value, 5);
  }
}

TEST(Channel, DroppedReceiverReleasesQueuedValuesOutsideTheLock) {
  // A queued value that owns a sender of its own channel: destroying it must
  // not re-enter the channel's lock.
  struct Holder {
    std::shared_ptr<Sender<Holder>> self;
  };
  auto [tx, rx] = unbounded<Holder>();
  ASSERT_TRUE(tx.send(Holder{std::make_shared<Sender<Holder>>(tx)}));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.is_connected());
}

TEST(Channel, DeadlinesWakeTheReceiver) {
  auto [tx, rx] = unbounded<int>();
  auto start = SteadyClock::now();
  auto r = rx.recv_until(start + 30ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RecvError::Timeout);
  EXPECT_GE(SteadyClock::now() - start, 30ms);

  ASSERT_TRUE(tx.send(4));
  EXPECT_EQ(*rx.recv_until(SteadyClock::now() + 10s), 4);  // no wait when a value is there
}

TEST(Channel, ManyProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 4, kEach = 2000;
  auto [tx, rx] = bounded<std::pair<int, int>>(16);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([p, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  { Sender<std::pair<int, int>> drop(std::move(tx)); }
  std::vector<int> next(kProducers, 0);
  int total = 0;
  while (auto v = rx.recv()) {
    EXPECT_EQ(v->second, next[v->first]++);
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, kProducers * kEach);
}

TEST(Select, ReportsTheReadyReceiver) {
  auto [a_tx, a_rx] = unbounded<int>();
  auto [b_tx, b_rx] = bounded<std::string>(4);
  Select sel;
  std::size_t a = sel.add(a_rx), b = sel.add(b_rx);

  std::thread later([&b_tx] {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(b_tx.send("x"));
  });
  EXPECT_EQ(sel.wait(SteadyClock::now() + 10s), b);
  later.join();
  EXPECT_EQ(*b_rx.try_recv(), "x");

  // A value already queued answers at once, without waiting for the deadline.
  ASSERT_TRUE(a_tx.send(1));
  EXPECT_EQ(sel.wait(), a);
  EXPECT_EQ(*a_rx.try_recv(), 1);

  // Disconnection counts as ready, so the caller can see it.
  { Sender<int> gone(std::move(a_tx)); }
  EXPECT_EQ(sel.wait(SteadyClock::now() + 10s), a);
  EXPECT_EQ(a_rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Select, DeadlineWithNothingReadyTimesOut) {
  auto [tx, rx] = unbounded<int>();
  Select sel;
  sel.add(rx);
  auto start = SteadyClock::now();
  EXPECT_EQ(sel.wait(start + 30ms), std::nullopt);
  EXPECT_GE(SteadyClock::now() - start, 30ms);
  EXPECT_EQ(sel.wait(start), std::nullopt);  // a passed deadline returns at once
}

TEST(Select, EverySourceGetsPicked) {
  // Two sources always ready: the random pick must not starve either.
  auto [a_tx, a_rx] = unbounded<int>();
  auto [b_tx, b_rx] = unbounded<int>();
  ASSERT_TRUE(a_tx.send(0));
  ASSERT_TRUE(b_tx.send(0));
  Select sel;
  sel.add(a_rx);
  sel.add(b_rx);
  int picks[2] = {0, 0};
  for (int i = 0; i < 200; ++i) ++picks[*sel.wait()];
  EXPECT_GT(picks[0], 0);
  EXPECT_GT(picks[1], 0);
}

TEST(Select, WakesForASendFromAnotherThreadRepeatedly) {
  auto [tx, rx] = bounded<int>(1);
  Select sel;
  sel.add(rx);
  std::thread producer([tx = tx]() mutable {
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(tx.send(i));
  });
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(sel.wait(SteadyClock::now() + 10s), 0u);
    ASSERT_EQ(*rx.try_recv(), i);
  }
  producer.join();
}

TEST(ReplyChannel, DeliversOnceOrReportsTheOtherSideGone) {
  {
    auto [reply, answer] = reply_channel<std::string>();
    std::thread worker([reply = std::move(reply)]() mutable { ASSERT_TRUE(std::move(reply).send("done")); });
    EXPECT_EQ(*answer.recv(), "done");
    worker.join();
    EXPECT_EQ(answer.try_recv().error(), RecvError::Disconnected);
  }
  {
    auto [reply, answer] = reply_channel<std::string>();
    { auto gone = std::move(answer); }
    auto r = std::move(reply).send("late");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value, "late");
  }
  {
    auto [reply, answer] = reply_channel<int>();
    { auto unsent = std::move(reply); }
    EXPECT_EQ(answer.recv().error(), RecvError::Disconnected);
  }
}

}  // namespace
}  // namespace quibra::base

namespace quibra::base {
namespace {

// A reply's receiver can be told when it is ready instead of waiting: once
// for a value, once for a sender gone unsent, at once when already ready.
TEST(Channel, AReadyHookRunsOnceWhenTheReplyComesOrCannotCome) {
  {
    auto [tx, rx] = reply_channel<int>();
    int runs = 0;
    rx.on_ready([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    std::thread sender([tx = std::move(tx)]() mutable { ASSERT_TRUE(std::move(tx).send(7)); });
    sender.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rx.try_recv(), 7);
  }
  {
    auto [tx, rx] = reply_channel<int>();
    int runs = 0;
    rx.on_ready([&] { ++runs; });
    { auto dropped = std::move(tx); }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  }
  {
    auto [tx, rx] = reply_channel<int>();
    ASSERT_TRUE(std::move(tx).send(3));
    int runs = 0;
    rx.on_ready([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    // Sent and then gone: the hook already ran and does not run again.
  }
}

}  // namespace
}  // namespace quibra::base
