#include "ui/tab_strip/tab_bar.h"

namespace quibra::ui::tab_bar {

OverflowSplit overflow_split(const std::vector<CaptionedTab>& unpinned, std::optional<size_t>, float, float) {
  OverflowSplit split;
  split.shown.reserve(unpinned.size());
  for (const CaptionedTab& t : unpinned) split.shown.push_back(&t);
  return split;
}

}  // namespace quibra::ui::tab_bar
