/*
 * Checks the notification list against made-up times, so no test waits for a real clock. Each case
 * pushes cards, moves time on by passing later points, and compares the remaining messages in
 * order. Together they cover replacement by identity, expiry with hover and sticky cards, the
 * order of closing and button actions, and the limit on shown cards.
 */
#include "toolkit/components/notification.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

using namespace std::chrono_literals;
using Clock = NotificationList::Clock;

Notification note(std::string message, std::optional<NotificationId> id = {}, bool autohide = true) {
  Notification n;
  n.id = std::move(id);
  n.message = std::move(message);
  n.autohide = autohide;
  return n;
}

// Keeps the list's order, so comparing the result also checks each card's position.
std::vector<std::string> messages(const NotificationList& l) {
  std::vector<std::string> out;
  for (auto& e : l.entries()) out.push_back(e.notification.message);
  return out;
}

TEST(Notifications, SameIdentityReplacesInPlaceAndRestartsItsTime) {
  NotificationList l;
  Clock::time_point t0{};
  l.push(note("nav 1", NotificationId{"navigation"}), t0);
  l.push(note("saved", NotificationId{"save"}), t0 + 1s);
  l.push(note("nav 2", NotificationId{"navigation"}), t0 + 4s);
  EXPECT_EQ(messages(l), (std::vector<std::string>{"nav 2", "saved"}));
  // At 5 s the first card would have gone; the replacement counts from 4 s.
  l.expire(t0 + 6s);
  EXPECT_EQ(messages(l), (std::vector<std::string>{"nav 2"}));
  // Counting from 4 s, the replacement reaches its 5 s exactly now.
  l.expire(t0 + 9s);
  EXPECT_TRUE(l.empty());
}

// The name and the index must both match for a replacement. The two plain cards carry no identity,
// so both stay even though their text is the same.
TEST(Notifications, IndexedIdentitiesAndAnonymousOnesNeverCollide) {
  NotificationList l;
  Clock::time_point t0{};
  l.push(note("tab 1 failed", NotificationId{"session", 1}), t0);
  l.push(note("tab 2 failed", NotificationId{"session", 2}), t0);
  l.push(note("plain"), t0);
  l.push(note("plain"), t0);
  l.push(note("tab 1 failed again", NotificationId{"session", 1}), t0);
  EXPECT_EQ(messages(l), (std::vector<std::string>{"tab 1 failed again", "tab 2 failed", "plain", "plain"}));
  EXPECT_TRUE(l.close(NotificationId{"session", 2}));
  EXPECT_FALSE(l.close(NotificationId{"session", 2}));
  EXPECT_EQ(l.find(NotificationId{"session", 1})->notification.message, "tab 1 failed again");
}

TEST(Notifications, StickyStaysAndHoverHoldsThePlainOnes) {
  NotificationList l;
  Clock::time_point t0{};
  l.push(note("sticky", NotificationId{"err"}, false), t0);
  uint64_t plain = l.push(note("plain"), t0);
  // Only the plain card counts towards the next expiry; the sticky one is passed over.
  EXPECT_EQ(l.next_expiry(), t0 + NotificationList::kDisplayTime);
  l.set_hovered(plain, true, t0 + 2s);
  EXPECT_FALSE(l.next_expiry());  // nothing is counting
  EXPECT_FALSE(l.expire(t0 + 60s));
  // Leaving restarts the full time at 60 s: 64 s is only 4 s later and hides nothing, 65 s
  // completes the 5 s.
  l.set_hovered(plain, false, t0 + 60s);
  EXPECT_FALSE(l.expire(t0 + 64s));
  EXPECT_TRUE(l.expire(t0 + 65s));
  EXPECT_EQ(messages(l), (std::vector<std::string>{"sticky"}));
  EXPECT_FALSE(l.expire(t0 + 1000s));
  EXPECT_FALSE(l.next_expiry());
}

TEST(Notifications, AButtonClosesTheCardBeforeItsActionRuns) {
  NotificationList l;
  std::vector<std::string> log;
  Notification n = note("rescan?", NotificationId{"warn"}, false);
  n.buttons.push_back({"notice-close", "Close", false, nullptr});
  n.buttons.push_back({"rescan", "Rescan", true, [&] {
                         // Logging the number of shown cards from inside the action proves the
                         // order: it reads 0 only if the card was removed first.
                         log.push_back("rescan with " + std::to_string(l.entries().size()) + " shown");
                       }});
  n.on_click = [&] { log.push_back("body"); };
  uint64_t key = l.push(std::move(n), {});
  EXPECT_TRUE(l.click_body(key));
  EXPECT_EQ(l.entries().size(), 1u);
  // Two buttons mean index 2 is out of range; the refused click leaves the card in place for the
  // next one.
  EXPECT_FALSE(l.click_button(key, 2));
  EXPECT_TRUE(l.click_button(key, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"body", "rescan with 0 shown"}));
  EXPECT_FALSE(l.click_button(key, 0));  // gone
}

TEST(Notifications, TheOldestMakeRoomBeyondTheLimit) {
  NotificationList l;
  // Ten pushes against a limit of eight drop the cards "0" and "1", leaving "2" as the oldest.
  for (size_t i = 0; i < NotificationList::kMaxShown + 2; ++i) l.push(note(std::to_string(i)), {});
  ASSERT_EQ(l.entries().size(), NotificationList::kMaxShown);
  EXPECT_EQ(l.entries().front().notification.message, "2");
}

}  // namespace
}  // namespace quibra::toolkit
