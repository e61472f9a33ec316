#pragma once
// The status bar's texts, each a pure function of what the active session
// published. The application log reuses them when a comparison settles.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session/snapshot.h"

namespace quibra::ui::status_bar {

// What a move-detection button asks the session.
enum class OutriderRequest : uint8_t { Stop = 0, CheckRemaining = 1, ScoreRemaining = 2 };

struct OutriderDowngrade {
  std::string label;
  OutriderRequest request = OutriderRequest::Stop;
  std::string tooltip;
  bool operator==(const OutriderDowngrade&) const = default;
};

// The listed pairs by status ("2 different · 3 matching"); none unless the
// comparison is ready.
std::optional<std::string> summary_label_of(const core::coordinator::snapshot::SessionSnapshot& snapshot);

// What move detection left undone, as buttons that finish it; nothing while
// a move check runs.
std::vector<OutriderDowngrade> outrider_downgrades(const core::coordinator::snapshot::WorkCounts& work);

}  // namespace quibra::ui::status_bar
