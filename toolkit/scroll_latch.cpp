/*
 * Runs a small state machine over wheel events. Until the gesture ends, admit() records whoever
 * scrolls; Ended latches that list, and later events go only to scrollers on it. A refusal lasts
 * until reset(). For each event begin() has to come first, since it clears the flags that admit()
 * and close() work with.
 */
#include "toolkit/scroll_latch.h"

#include <algorithm>
#include <cmath>

#include "toolkit/window.h"

namespace quibra::toolkit {

void ScrollLatch::reset() {
  scrollers_.clear();
  last_event_.reset();
  latched_ = refused_ = fresh_ = open_ = admitted_ = vertical_ = false;
}

bool ScrollLatch::begin(const ScrollWheelEvent& e, Clock::time_point now) {
  open_ = false;
  admitted_ = false;
  vertical_ = std::abs(e.delta.delta.y) > std::abs(e.delta.delta.x);
  if (e.delta.unit == ScrollDelta::Unit::Lines) {
    reset();
    return false;
  }
  const bool gap = last_event_ && (now - *last_event_ > kQuiet);
  last_event_ = now;
  switch (e.phase) {
    case TouchPhase::Ended:
      // Counts as admitted so that close() does not refuse the gesture over this event, which
      // nobody needs to take.
      latched_ = fresh_ = admitted_ = true;
      return false;
    case TouchPhase::Started: {
      bool v = vertical_;
      // reset() also wipes the time and axis just stored, so both are put back.
      reset();
      last_event_ = now;
      vertical_ = v;
      return false;
    }
    case TouchPhase::Moved:
      break;
  }
  if (latched_ && gap) {
    bool v = vertical_;
    reset();
    last_event_ = now;
    vertical_ = v;
    return false;
  }
  if (latched_) {
    if (fresh_) {
      // Nobody scrolled before the fingers lifted, so this one event may still fill the list.
      if (scrollers_.empty()) open_ = true;
      fresh_ = false;
    }
    admitted_ = e.delta.delta.x == 0 && e.delta.delta.y == 0;
    return refused_;
  }
  // Starts the list afresh, so Ended latches only the takers of the event just before it.
  scrollers_.clear();
  return false;
}

bool ScrollLatch::admit(const Scroller& s) {
  const bool known = std::find(scrollers_.begin(), scrollers_.end(), s) != scrollers_.end();
  if (!latched_ || open_) {
    if (!known) scrollers_.push_back(s);
    admitted_ = true;
    return true;
  }
  if (refused_) return false;
  if (known) {
    admitted_ = true;
    return true;
  }
  if (!scrollers_.empty()) refused_ = true;
  return false;
}

void ScrollLatch::close() {
  if (latched_ && !admitted_ && !scrollers_.empty()) refused_ = true;
}

AnyElement scroll_latch_probe(std::shared_ptr<ScrollLatch> latch, std::function<ScrollLatch::Clock::time_point()> now) {
  return into_any(canvas([latch, now](const Bounds&, Window& w) {
    w.on_mouse_event<ScrollWheelEvent>([latch, now](const ScrollWheelEvent& e, DispatchPhase p, Window& w) {
      if (p == DispatchPhase::Capture) {
        if (latch->begin(e, now())) w.stop_propagation();
      } else {
        latch->close();
      }
    });
  }).absolute().w(px(0)).h(px(0)));
}

}  // namespace quibra::toolkit
