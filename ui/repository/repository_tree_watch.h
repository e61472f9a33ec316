#pragma once
// The status-bar text of how closely a Repository tab's work trees are
// watched.
#include <string>

#include "ui/repository/state.h"

namespace quibra::ui {

// Seconds between the re-reads of the work trees no watch fully covers.
inline constexpr int kTreePollSeconds = 3;

std::string watch_text(const TreeWatchState& state);

}  // namespace quibra::ui
