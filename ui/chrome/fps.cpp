// The frame-rate meter behind the status bar's "fps" button.
#include <algorithm>
#include <cmath>

#include "ui/chrome/state.h"

namespace quibra::ui {

void FpsMeter::sample(std::chrono::steady_clock::time_point now, uint64_t frames_drawn) {
  using namespace std::chrono_literals;
  if (last_sample && now - *last_sample < 500ms) return;
  if (last_sample) {
    const uint64_t frames = frames_drawn >= last_frames ? frames_drawn - last_frames : 0;
    const double seconds = std::chrono::duration<double>(now - *last_sample).count();
    // One frame says nothing of a rate: the old reading stays.
    if (frames >= 2 && seconds > 0) fps = static_cast<uint32_t>(std::min(std::round(frames / seconds), 999.0));
  }
  last_sample = now;
  last_frames = frames_drawn;
}

}  // namespace quibra::ui
