#pragma once
// A clock that moves only when a test tells it to.
#include <chrono>

#include "core/text/editable.h"

namespace quibra::core::testing {

class FakeClock final : public content::Clock {
 public:
  content::Instant now() const override { return now_; }
  void advance(std::chrono::nanoseconds by) { now_ += by; }

 private:
  content::Instant now_ = content::Instant(std::chrono::hours(1));
};

}  // namespace quibra::core::testing
