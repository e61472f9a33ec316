/*
 * Exercises the handle and its sinks with the test in the coordinator's place: it keeps the
 * receiving end of a real command queue, fills or drains it, and destroys it to act as a stopped
 * coordinator. Since a queue disconnects only when its last sender goes, several tests first give
 * up their own sender so that the handle's and the sink's lifetimes decide the outcome. Blocking
 * operations run on a second thread and are checked with timeouts.
 */
#include "core/session/handle.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace quibra::core::coordinator::handle {
namespace {

using namespace std::chrono_literals;
using model::FileAlignId;
using model::FileId;
using model::kLeft;
using model::kRight;
using Clock = std::chrono::steady_clock;

SessionCmd open_file(uint32_t id) { return SessionCmd::OpenFile{kLeft, FileId(id)}; }

// std::get throws on a different command, so a wrong kind in the queue fails the test.
uint32_t opened_id(const SessionCmd& cmd) { return std::get<SessionCmd::OpenFile>(cmd.value).file.value; }

struct Queue {
  base::Sender<SessionCmd> tx;
  base::Receiver<SessionCmd> rx;
  Queue() {
    auto [t, r] = command_queue();
    tx = std::move(t);
    rx = std::move(r);
  }
};

TEST(SessionHandleSend, AFullQueueMakesSendWaitAndTrySendHandTheCommandBack) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  // Ids 0 to 255 fill the queue exactly to its capacity of 256.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_TRUE(handle->send(open_file(i)));

  auto blocked = std::async(std::launch::async, [&] { return handle->send(open_file(256)); });
  EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout) << "the 257th send must wait for room";

  // The blocked send is still waiting here, so the queue stays full and try_send must give back
  // command 999 intact.
  TrySent full = handle->try_send(open_file(999));
  EXPECT_EQ(full.outcome, TrySent::Outcome::Full);
  ASSERT_TRUE(full.returned.has_value());
  EXPECT_EQ(opened_id(*full.returned), 999u);

  // Takes id 0, which leaves room for the waiting id 256; the queue then holds 1 to 256, again 256
  // commands.
  ASSERT_TRUE(q.rx.try_recv().has_value());
  ASSERT_EQ(blocked.wait_for(30s), std::future_status::ready) << "taking one command makes room";
  EXPECT_TRUE(blocked.get());

  // The waiting command went in behind the first 256, and nothing else did.
  std::vector<uint32_t> ids;
  while (auto c = q.rx.try_recv()) ids.push_back(opened_id(*c));
  ASSERT_EQ(ids.size(), 256u);
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), 256u);

  // The loop above drained the queue, so there is room again.
  EXPECT_EQ(handle->try_send(open_file(7)).outcome, TrySent::Outcome::Queued);
}

TEST(SessionHandleSend, AStoppedCoordinatorRefusesAndDropsTheCommandWithItsReply) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  // Replacing the receiver with an empty one destroys the queue's only receiving end, which is how
  // a stopped coordinator looks to senders.
  q.rx = {};

  auto [reply, answer] = base::reply_channel<base::IoResult<void>>();
  EXPECT_FALSE(handle->send(SessionCmd::Save{kRight, FileId(3), std::move(reply)}));
  // The dropped command took its reply sender with it.
  auto got = answer.recv_until(Clock::now() + 60s);
  // Disconnected rather than a timeout shows that the reply sender was destroyed, so a caller
  // waiting for an answer is not left hanging.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), base::RecvError::Disconnected);

  TrySent stopped = handle->try_send(open_file(1));
  EXPECT_EQ(stopped.outcome, TrySent::Outcome::Stopped);
  EXPECT_FALSE(stopped.returned.has_value());
}

TEST(SessionHandleDrop, WithRoomTheLastCommandIsShutdown) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  // Leaves the handle as the sole sender; otherwise the final check would see Empty instead of
  // Disconnected.
  q.tx = {};
  ASSERT_TRUE(handle->send(open_file(1)));
  handle.reset();

  auto first = q.rx.try_recv();
  ASSERT_TRUE(first && first->is<SessionCmd::OpenFile>());
  auto last = q.rx.try_recv();
  ASSERT_TRUE(last && last->is<SessionCmd::Shutdown>());
  EXPECT_EQ(q.rx.try_recv().error(), base::RecvError::Disconnected);
}

TEST(SessionHandleDrop, AFullQueueDoesNotHoldTheDropAndASinkKeepsTheQueueConnected) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  q.tx = {};
  // TransferStarted takes the first slot, so the 255 commands that follow fill the queue to 256.
  auto sink = handle->transfer_sink_forfeiting({kLeft, kRight}, {}, {});
  for (uint32_t i = 1; i < 256; ++i) ASSERT_TRUE(handle->send(open_file(i)));

  // A drop that waited for room would never return: nobody drains the queue.
  auto dropped = std::async(std::launch::async, [&] { handle.reset(); });
  ASSERT_EQ(dropped.wait_for(30s), std::future_status::ready) << "the drop waited for room";

  size_t seen = 0;
  while (auto c = q.rx.try_recv()) {
    EXPECT_FALSE(c->is<SessionCmd::Shutdown>()) << "Shutdown did not fit";
    ++seen;
  }
  EXPECT_EQ(seen, 256u);
  // The handle is gone and the queue drained, yet it reports Empty, not Disconnected, until the
  // sink is reset below.
  EXPECT_EQ(q.rx.try_recv().error(), base::RecvError::Empty) << "the sink is still a sender";
  sink.reset();
  EXPECT_EQ(q.rx.try_recv().error(), base::RecvError::Disconnected);
}

TEST(SessionSinkDeliver, ReportsOutliveTheHandleUntilTheCoordinatorStops) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  q.tx = {};
  auto sink = handle->transfer_sink_forfeiting({kRight, kLeft}, {}, {});
  // The factory returns the JobSink base, so the cast is needed to reach id.
  auto id = static_cast<SessionSink&>(*sink).id();
  handle.reset();
  // Both commands left by the handle are taken out first, so the next one received can only be the
  // sink's report.
  ASSERT_TRUE(q.rx.try_recv()->is<SessionCmd::TransferStarted>());
  ASSERT_TRUE(q.rx.try_recv()->is<SessionCmd::Shutdown>());

  transfer::Report report{{transfer::Change{transfer::Change::Removed{transfer::End::Destination, "/r/gone.txt"}}}, true};
  EXPECT_TRUE(sink->deliver(report));
  auto got = q.rx.try_recv();
  ASSERT_TRUE(got && got->is<SessionCmd::TransferReport>());
  const auto& delivered = std::get<SessionCmd::TransferReport>(got->value);
  EXPECT_EQ(delivered.job, id);
  EXPECT_EQ(delivered.report, report);

  // From here the sink's sender has no receiver, so deliver returns false and debug shows
  // connected: false.
  q.rx = {};
  EXPECT_FALSE(sink->deliver(report));
  EXPECT_EQ(static_cast<SessionSink&>(*sink).debug(),
            fmt::format("SessionSink {{ id: {}, cmds: Sender {{ connected: false }} }}", id));
}

TEST(SessionSinkForfeiting, TheClaimsAreQueuedBeforeTheSinkIsReturned) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  std::vector<cmd::Claim> claims = {{transfer::End::Source, "/l/a"}, {transfer::End::Destination, "/r/a"}};
  auto sink = handle->transfer_sink_forfeiting({kRight, kLeft}, claims, {"/r/a/edited.txt"});

  // Nothing has been delivered through the sink yet, so the announcement must already be waiting
  // at the front of the queue.
  auto got = q.rx.try_recv();
  ASSERT_TRUE(got && got->is<SessionCmd::TransferStarted>());
  const auto& started = std::get<SessionCmd::TransferStarted>(got->value);
  EXPECT_EQ(started.claims, claims);
  EXPECT_EQ(started.discarded, std::vector<std::filesystem::path>{"/r/a/edited.txt"});
  EXPECT_EQ(started.sides, (std::array{kRight, kLeft}));
  EXPECT_EQ(started.job, static_cast<SessionSink&>(*sink).id());
}

// Ids are counted per process, so this runs in a process of its own.
void issue_sinks_concurrently() {
  std::array<Queue, 2> queues;
  std::array<std::unique_ptr<SessionHandle>, 2> handles = {SessionHandle::over_channel(queues[0].tx),
                                                          SessionHandle::over_channel(queues[1].tx)};
  // With these copies gone, resetting the handles later is enough to end the drainers' receive
  // loops.
  for (auto& q : queues) q.tx = {};
  std::array<std::vector<uint64_t>, 2> announced;
  std::vector<std::thread> drainers;
  // The workers send 8000 announcements through two queues of 256, so without these threads
  // draining them the sends would wait forever.
  for (int h = 0; h < 2; ++h)
    drainers.emplace_back([&, h] {
      while (auto c = queues[h].rx.recv())
        if (auto* s = std::get_if<SessionCmd::TransferStarted>(&c->value)) announced[h].push_back(s->job);
    });

  std::array<std::vector<uint64_t>, 8> issued;
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        // Even threads use handle 0 and odd ones handle 1, 4000 sinks each, so the ids must be
        // distinct across queues too. Each sink dies at the end of its iteration and doesn't keep
        // its queue connected.
        auto sink = handles[t % 2]->transfer_sink_forfeiting({kLeft, kRight}, {}, {});
        issued[t].push_back(static_cast<SessionSink&>(*sink).id());
      }
    });
  for (auto& w : workers) w.join();
  // The order matters: the workers must be finished with the handles before these are destroyed,
  // and the drainers return only once the queues have lost their last sender. The Shutdown
  // commands sent here are skipped by the drainers.
  for (auto& h : handles) h.reset();
  for (auto& d : drainers) d.join();

  std::set<uint64_t> ids;
  for (const auto& list : issued) ids.insert(list.begin(), list.end());
  std::set<uint64_t> seen;
  for (const auto& list : announced) seen.insert(list.begin(), list.end());
  // 8000 distinct integers with minimum 1 and maximum 8000 leave no gap, and comparing with seen
  // proves that the announced ids are the ones the sinks carry.
  if (ids.size() != 8000 || *ids.begin() != 1 || *ids.rbegin() != 8000 || seen != ids) std::exit(1);
  std::exit(0);
}

TEST(SessionSinkForfeiting, IdsAreDistinctAcrossThreadsAndHandlesAndStartAtOne) {
  // This style runs the test binary afresh for the child instead of only forking, so the id
  // counter starts at 1 whatever sinks earlier tests created.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(issue_sinks_concurrently(), ::testing::ExitedWithCode(0), "");
}

TEST(SessionHandleHints, ViewsAreKeptNewestFirstAndClearingNothingPublishesNothing) {
  Queue q;
  auto shared = SessionShared::fresh();
  auto handle = SessionHandle::over_channel(q.tx, {}, shared);
  auto stage = [](uint32_t pair, uint32_t rows) {
    return StageHint::for_view({FileAlignId(pair)}, {100, 200}, 0, rows * 10.0, 10.0);
  };
  StageHint a = stage(1, 5), b = stage(2, 6), c = stage(3, 7);

  handle->set_view_hint(7, a);
  handle->set_view_hint(9, b);
  // View 7 loses hint a and moves ahead of view 9, so the list is c, b rather than b, a or c, b,
  // a.
  handle->set_view_hint(7, c);
  EXPECT_EQ(shared.hints->load()->stages, (std::vector{c, b}));

  // Holding the old list keeps its address from being reused, so equal pointers really mean that
  // no new list was stored.
  auto before = shared.hints->load();
  handle->clear_view_hint(5);
  EXPECT_EQ(shared.hints->load(), before) << "the same pointer: nothing was published";

  EXPECT_TRUE(handle->is_pair_hinted(FileAlignId(2)));
  handle->clear_view_hint(9);
  EXPECT_EQ(shared.hints->load()->stages, (std::vector{c}));

  // Pair 1 belonged to the replaced hint and pair 2 to the cleared view; 0 and 4 were never
  // hinted.
  for (uint32_t pair : {0u, 1u, 2u, 4u}) EXPECT_FALSE(handle->is_pair_hinted(FileAlignId(pair))) << pair;
  EXPECT_TRUE(handle->is_pair_hinted(FileAlignId(3)));
}

TEST(SessionHandleDebug, SwitchingRecordingWakesTheCoordinatorWhileItRuns) {
  Queue q;
  auto [wake_tx, wake_rx] = base::unbounded<debug::Wake>();
  // The copy of the hub given to the handle shares this flag through the shared_ptr, so the test
  // can observe it directly.
  debug::DebugHub hub{wake_tx, std::make_shared<std::atomic<bool>>(false)};
  wake_tx = {};
  auto handle = SessionHandle::over_channel(q.tx, hub);
  EXPECT_FALSE(handle->debug_active());
  EXPECT_FALSE(handle->debug_snapshot()->active);

  handle->set_debug_active(true);
  EXPECT_TRUE(handle->debug_active());
  EXPECT_TRUE(hub.active->load());
  EXPECT_TRUE(wake_rx.try_recv().has_value());
  EXPECT_EQ(wake_rx.try_recv().error(), base::RecvError::Empty) << "exactly one wake-up";

  // With the wake receiver gone the send can't succeed, but the flag must still change.
  wake_rx = {};
  handle->set_debug_active(false);
  EXPECT_FALSE(handle->debug_active());
}

TEST(SessionHandleSnapshot, ReadersSeeTheInitialSnapshotBeforeTheFirstPublish) {
  Queue q;
  auto handle = SessionHandle::over_channel(q.tx);
  // Nobody publishes in this test, so what is read is the value that SessionShared::fresh put in
  // the slot.
  auto s = handle->snapshot();
  EXPECT_TRUE(s->load.scanning());
  EXPECT_EQ(s->generation, 0u);
  EXPECT_TRUE(s->warnings->empty());
}

}  // namespace
}  // namespace quibra::core::coordinator::handle
