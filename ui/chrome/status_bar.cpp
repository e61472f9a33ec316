// The status bar. Its texts are here; the bar itself comes with the window
// chrome's work.
#include "ui/chrome/status_bar.h"

#include "fmt/format.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace status_bar {

std::optional<std::string> summary_label_of(const core::coordinator::snapshot::SessionSnapshot& snapshot) {
  const auto* ready = snapshot.load.ready();
  if (!ready || !ready->session || !ready->statuses) return std::nullopt;
  using core::model::PairStatus;
  const core::model::Session& session = *ready->session;
  const auto& statuses = ready->statuses->files;
  uint32_t different = 0, unpaired = 0, moved = 0, matching = 0;
  for (size_t i = 0; i < session.file_aligns.size() && i < statuses.size(); ++i) {
    const core::model::FileAlign& align = session.file_aligns[i];
    // A ghost stands for the moved pair it mirrors, which is counted itself.
    if (align.ghost || (!align.sides[0] && !align.sides[1])) continue;
    switch (statuses[i]) {
      case PairStatus::Identical: ++matching; break;
      case PairStatus::Different: ++different; break;
      case PairStatus::LeftOnly:
      case PairStatus::RightOnly: ++unpaired; break;
      case PairStatus::Moved: ++moved; break;
    }
  }
  std::vector<std::string> parts;
  if (different > 0) parts.push_back(fmt::format("{} different", different));
  if (unpaired > 0) parts.push_back(fmt::format("{} unpaired", unpaired));
  if (moved > 0) parts.push_back(fmt::format("{} moved", moved));
  if (matching > 0 || parts.empty()) parts.push_back(fmt::format("{} matching", matching));
  return fmt::format("{}", fmt::join(parts, " · "));
}

std::vector<OutriderDowngrade> outrider_downgrades(const core::coordinator::snapshot::WorkCounts& work) {
  std::vector<OutriderDowngrade> out;
  if (work.outrider_pending > 0) return out;
  if (work.outrider_skipped > 0)
    out.push_back({fmt::format("{} files not checked for moves", work.outrider_skipped),
                   OutriderRequest::CheckRemaining, "Read them for moves now, whatever their size"});
  if (work.outrider_limited)
    out.push_back({"moves not scored", OutriderRequest::ScoreRemaining,
                   "Too many candidate pairs for the budget: score them now, whatever the count"});
  return out;
}

}  // namespace status_bar

toolkit::AnyElement UiRoot::status_bar() { return toolkit::into_any(toolkit::div().id("status-bar")); }

}  // namespace quibra::ui
