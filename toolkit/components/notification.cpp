/*
 * Holds the shown notifications in order and decides when each one goes: by expiry, by a close, by
 * a button or by being pushed out. There is no timer or clock here; callers pass the current time
 * in, can ask for the next expiry, and must call expire themselves. Each push hands out a fresh
 * key, which hover and clicks use to find the card.
 */
#include "toolkit/components/notification.h"

#include <algorithm>

namespace quibra::toolkit {

uint64_t NotificationList::push(Notification n, Clock::time_point now) {
  uint64_t key = next_key_++;
  if (n.id) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.notification.id == n.id; });
    if (it != entries_.end()) {
      // The card keeps its place and its hover; it counts from now.
      it->key = key;
      // The key was replaced too, so calls made with the key of the earlier push no longer match
      // this card.
      it->notification = std::move(n);
      it->shown_at = now;
      return key;
    }
  }
  entries_.push_back({key, std::move(n), now, false});
  // Too many at once: the oldest make room, sticky or not.
  while (entries_.size() > kMaxShown) entries_.erase(entries_.begin());
  return key;
}

bool NotificationList::close(const NotificationId& id) {
  // An entry without an identity never equals `id`, so plain cards are not closed here.
  auto n = std::erase_if(entries_, [&](const Entry& e) { return e.notification.id == id; });
  return n > 0;
}

bool NotificationList::close_key(uint64_t key) {
  return std::erase_if(entries_, [&](const Entry& e) { return e.key == key; }) > 0;
}

void NotificationList::set_hovered(uint64_t key, bool hovered, Clock::time_point now) {
  // Only a real change counts: a repeated leave does not restart the display time.
  for (auto& e : entries_)
    if (e.key == key && e.hovered != hovered) {
      e.hovered = hovered;
      if (!hovered) e.shown_at = now;
    }
}

bool NotificationList::expire(Clock::time_point now) {
  return std::erase_if(entries_, [&](const Entry& e) {
           // The limit is inclusive: a card shown at 0 s goes at exactly 5 s.
           return e.notification.autohide && !e.hovered && now - e.shown_at >= kDisplayTime;
         }) > 0;
}

std::optional<NotificationList::Clock::time_point> NotificationList::next_expiry() const {
  std::optional<Clock::time_point> next;
  for (auto& e : entries_)
    if (e.notification.autohide && !e.hovered) {
      auto t = e.shown_at + kDisplayTime;
      if (!next || t < *next) next = t;
    }
  return next;
}

bool NotificationList::click_button(uint64_t key, size_t index) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end() || index >= it->notification.buttons.size()) return false;
  // The action is copied out because erasing the entry destroys the button, and the card must be
  // gone before the action runs.
  auto action = it->notification.buttons[index].on_click;
  entries_.erase(it);
  if (action) action();
  return true;
}

bool NotificationList::click_body(uint64_t key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return false;
  // Calls a copy of the handler, so it survives if the click itself closes the card.
  if (auto f = it->notification.on_click) f();
  return true;
}

const NotificationList::Entry* NotificationList::find(const NotificationId& id) const {
  for (auto& e : entries_)
    if (e.notification.id == id) return &e;
  return nullptr;
}

}  // namespace quibra::toolkit
