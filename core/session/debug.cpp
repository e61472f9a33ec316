#include "core/session/debug.h"

#include "base/invariant.h"

namespace quibra::core::coordinator::debug {

std::string_view category_label(DebugCategory category) {
  static constexpr std::array<std::string_view, 6> kLabels = {"cmd", "job", "publish", "fsevent", "hint", "cache"};
  auto i = static_cast<size_t>(category);
  QUIBRA_INVARIANT(i < kLabels.size(), "a debug category is one of six");
  return kLabels[i];
}

DebugSnapshot DebugSnapshot::inactive() {
  DebugSnapshot s;
  s.recording_since = s.published_at = std::chrono::steady_clock::now();
  return s;
}

}  // namespace quibra::core::coordinator::debug
