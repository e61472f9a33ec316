/*
 * Puts every tab in the split's first list, whatever the other arguments are.
 */
#include "ui/app_shell/tab_bar.h"

namespace quibra::ui::tab_bar {

OverflowSplit overflow_split(const std::vector<CaptionedTab>& unpinned, std::optional<size_t>, float, float) {
  return {unpinned, {}};
}

}  // namespace quibra::ui::tab_bar
