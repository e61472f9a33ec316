#pragma once
// The horizontal tab bar's split of the unpinned tabs between the strip and
// the overflow list. The tab strip's own rule comes with it; until then every
// tab is shown.
#include <optional>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "ui/tab_strip/tab_labels.h"
#include "ui/tab_strip/state.h"

namespace quibra::ui::tab_bar {

// Both lists point into the tabs handed to the split.
struct OverflowSplit {
  std::vector<const CaptionedTab*> shown;
  std::vector<const CaptionedTab*> overflow;
};

OverflowSplit overflow_split(const std::vector<CaptionedTab>& unpinned, std::optional<size_t> active_index,
                             float strip_width, float scale);

}  // namespace quibra::ui::tab_bar
