/*
 * Checks both answers to a request over real reply channels, with the two ends held in one thread.
 * The first test follows each answer to the connection's end, and a verdict through the receiver
 * that came with it. The second destroys the connection's end first and answers anyway.
 */
#include "ui/shell/instance_request.h"

#include <gtest/gtest.h>

namespace quibra::ui {
namespace {

namespace pr = ipc::protocol;

TEST(InstanceRequest, EachAnswerReachesTheConnectionOnce) {
  auto [reply, from_ui] = base::reply_channel<ipc::server::Dispatch>();
  auto [verdict_tx, verdict_rx] = base::reply_channel<pr::Verdict>();
  InstanceRequest{pr::RequestFrame{pr::Compare{"/a", "/b"}, true, false}, std::move(reply)}.accept(
      3, std::move(verdict_rx));
  // No waiting is needed: the answer was sent on this same thread before the call.
  auto got = from_ui.try_recv();
  ASSERT_TRUE(got);
  auto* accepted = std::get_if<ipc::server::Accept>(&*got);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->session, 3u);
  // The verdict sent later arrives through the receiver the answer carried.
  ASSERT_TRUE(accepted->verdict);
  ASSERT_TRUE(std::move(verdict_tx).send(pr::Verdict::Differences));
  EXPECT_EQ(accepted->verdict->try_recv(), pr::Verdict::Differences);

  auto [reply2, from_ui2] = base::reply_channel<ipc::server::Dispatch>();
  InstanceRequest{pr::RequestFrame{pr::Explore{"/e", std::nullopt}, true, false}, std::move(reply2)}.reject(
      2, "an explorer has no session to wait for");
  // Replaces the value that accepted points into, so that pointer must not be used from here on.
  got = from_ui2.try_recv();
  ASSERT_TRUE(got);
  auto* rejected = std::get_if<ipc::server::Reject>(&*got);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->reason, 2);
  EXPECT_EQ(rejected->message, "an explorer has no session to wait for");
}

TEST(InstanceRequest, AnAnswerAfterTheConnectionStoppedWaitingIsDropped) {
  auto [reply, from_ui] = base::reply_channel<ipc::server::Dispatch>();
  { auto gone = std::move(from_ui); }
  auto [verdict_tx, verdict_rx] = base::reply_channel<pr::Verdict>();
  InstanceRequest{pr::RequestFrame{pr::Start{}, true, false}, std::move(reply)}.accept(1, std::move(verdict_rx));
  // The receiver went with the dropped answer: a verdict has nobody to reach.
  EXPECT_FALSE(std::move(verdict_tx).send(pr::Verdict::NoResult));
  auto [reply2, from_ui2] = base::reply_channel<ipc::server::Dispatch>();
  { auto gone = std::move(from_ui2); }
  // There is nothing to compare here: the call only has to return although its receiver is gone.
  InstanceRequest{pr::RequestFrame{pr::Ping{}, false, false}, std::move(reply2)}.reject(2, "no window to open in");
}

}  // namespace
}  // namespace quibra::ui
