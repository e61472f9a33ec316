#pragma once
// Keeps one touchpad gesture on the scrollers that took it. Momentum events
// keep coming after the fingers lift; without a latch they would start
// whatever scroller the pointer drifts over, or an outer one once the inner
// reaches its end. Each wheel event passes the latch three times: begin()
// from a window-wide capture listener before any scroller, admit() from each
// scroller that wants it, and close() from the same listener's bubble phase.
// Mouse wheels (events in lines) are never latched.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/input.h"

namespace quibra::toolkit {

// Who scrolls: a kind of the application's choosing and what tells
// instances apart. Equal when every field is.
struct Scroller {
  uint32_t kind = 0;
  uint64_t a = 0;
  uint64_t b = 0;
  std::string name;
  bool operator==(const Scroller&) const = default;
};

class ScrollLatch {
 public:
  using Clock = std::chrono::steady_clock;
  // Quiet time between touchpad events that ends a latched gesture.
  static constexpr std::chrono::milliseconds kQuiet{120};

  // Before any scroller; true: swallow the event (stop its propagation).
  bool begin(const ScrollWheelEvent& e, Clock::time_point now);
  // From a scroller about to act; false: it must do nothing and stop the event.
  bool admit(const Scroller& s);
  // After every scroller.
  void close();
  // Raised by a scroller's own edge rule while latched.
  void refuse() { refused_ = true; }

  bool latched() const { return latched_; }
  bool refused() const { return refused_; }
  bool vertical() const { return vertical_; }
  const std::vector<Scroller>& scrollers() const { return scrollers_; }

 private:
  void reset();
  std::vector<Scroller> scrollers_;
  std::optional<Clock::time_point> last_event_;
  bool latched_ = false;
  bool refused_ = false;
  bool fresh_ = false;
  bool open_ = false;
  bool admitted_ = false;
  bool vertical_ = false;
};

// An empty canvas whose paint registers the latch's window wheel listener:
// begin() in the capture phase, close() in the bubble phase. Put it ahead
// of every scroller in the tree so that it is first in and last out.
// `now` is the clock (tests pass their own).
AnyElement scroll_latch_probe(std::shared_ptr<ScrollLatch> latch,
                              std::function<ScrollLatch::Clock::time_point()> now = ScrollLatch::Clock::now);

}  // namespace quibra::toolkit
