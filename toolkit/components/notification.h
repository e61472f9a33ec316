#pragma once
// A window's notifications (toasts): cards stacked in a corner, each with a
// type, an optional title, a message and up to a few buttons. A notification
// with an identity replaces the one of the same identity still shown; a
// plain one hides itself after a while unless the pointer rests on it, a
// sticky one stays until closed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quibra::toolkit {

enum class NotificationType : uint8_t { Info, Success, Warning, Error };

// A name, or a name with an index (one per tab, say).
struct NotificationId {
  std::string name;
  std::optional<uint64_t> index;
  bool operator==(const NotificationId&) const = default;
};

struct NotificationButton {
  std::string id;
  std::string label;
  bool primary = false;
  // Runs after the notification was closed.
  std::function<void()> on_click;
};

struct Notification {
  std::optional<NotificationId> id;  // none: never replaces another
  NotificationType type = NotificationType::Info;
  std::optional<std::string> title;
  std::string message;
  bool autohide = true;
  std::vector<NotificationButton> buttons;
  std::function<void()> on_click;  // a click on the card's body
};

class NotificationList {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDisplayTime{5000};
  static constexpr size_t kMaxShown = 8;

  struct Entry {
    uint64_t key = 0;  // unique per push, for element ids and hover
    Notification notification;
    Clock::time_point shown_at;
    bool hovered = false;
  };

  // Shows a notification; one of the same identity is replaced where it
  // stands and its time starts again. Returns the entry's key.
  uint64_t push(Notification n, Clock::time_point now);
  // Closes by identity or by key; false when nothing was shown.
  bool close(const NotificationId& id);
  bool close_key(uint64_t key);
  void clear() { entries_.clear(); }

  // While the pointer rests on a card its time stands still; leaving starts
  // it again from the beginning.
  void set_hovered(uint64_t key, bool hovered, Clock::time_point now);
  // Hides plain notifications whose time is up; returns whether any went.
  bool expire(Clock::time_point now);
  // When the next plain notification's time is up, if any is counting.
  std::optional<Clock::time_point> next_expiry() const;

  // Button `index` of the notification `key`: closes it, then runs the
  // button's action. Returns false when there is no such button.
  bool click_button(uint64_t key, size_t index);
  // The card's body: runs its click action (the card stays).
  bool click_body(uint64_t key);

  // Oldest first.
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry* find(const NotificationId& id) const;
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
  uint64_t next_key_ = 1;
};

}  // namespace quibra::toolkit
