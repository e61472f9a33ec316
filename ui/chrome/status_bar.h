#pragma once
// The status bar's texts, each a pure function of what the active session
// published or of the window's terminals. The application log reuses some
// of them when a comparison settles.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/session/snapshot.h"
#include "ui/chrome/state.h"

namespace quibra::ui::status_bar {

// What a move-detection button asks the session.
enum class OutriderRequest : uint8_t { Stop = 0, CheckRemaining = 1, ScoreRemaining = 2 };

struct OutriderDowngrade {
  std::string label;
  OutriderRequest request = OutriderRequest::Stop;
  std::string tooltip;
  bool operator==(const OutriderDowngrade&) const = default;
};

// What the session is busy with: "Verifying… 7/12 · Checking for moves…";
// none while it is idle.
std::optional<std::string> queue_label(const core::coordinator::snapshot::WorkCounts& work);

// The listed pairs by status ("2 different · 3 matching"); none unless the
// comparison is ready. Walks every pairing.
std::optional<std::string> summary_label_of(const core::coordinator::snapshot::SessionSnapshot& snapshot);
// How many times `summary_label_of` walked, in this process (tests).
uint64_t summary_walks();

// The label and its tooltip for sides that refuse writes or carry notes.
struct SidesLabel {
  std::string label;
  std::string tooltip;
  bool operator==(const SidesLabel&) const = default;
};
std::optional<SidesLabel> sides_label(const std::array<core::coordinator::snapshot::SideCaps, 2>& caps);

// What move detection left undone, as buttons that finish it; nothing while
// a move check runs.
std::vector<OutriderDowngrade> outrider_downgrades(const core::coordinator::snapshot::WorkCounts& work);

// "3 matching folders, 1 matching file hidden"; none when both are 0.
std::optional<std::string> hidden_matching_label(uint32_t folders, uint32_t files);

// "Toggle Terminal Panel", with the reasons to look after an em dash.
std::string terminal_toggle_tooltip(bool running, TerminalMark attention, bool bell);

// The terminal toggle's dot over the window's terminals in order: the first
// one waiting decides, then any failed, then any finished, then a bell.
struct TerminalDot {
  bool shown = false;
  TerminalMark attention = TerminalMark::None;  // None with a dot: a bell
  bool operator==(const TerminalDot&) const = default;
};
TerminalDot terminal_dot(const std::vector<TerminalSign>& terminals);

}  // namespace quibra::ui::status_bar
