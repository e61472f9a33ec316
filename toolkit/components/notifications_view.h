#pragma once
// A window's notifications on screen: the list of notification.h drawn as
// cards stacked in the bottom right corner, newest at the bottom, with their
// auto-hide timers on the window's main loop.
#include <memory>

#include "toolkit/components/notification.h"
#include "toolkit/element.h"

namespace quibra::toolkit {

class Window;

class Notifications {
 public:
  Notifications();
  NotificationList& list();
  // Shows a notification (replacing one of the same identity) and redraws.
  void push(Window& w, Notification n);
  void close(Window& w, const NotificationId& id);

  // The stack; render it into a full-window box.
  AnyElement render(Window& w);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quibra::toolkit
