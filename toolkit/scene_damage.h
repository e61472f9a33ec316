#pragma once
// Where one frame's draw list paints differently from the last one's, so a
// renderer that keeps the last frame's pixels repaints only there (a caret
// blink, a hover) instead of the whole window.
#include <cstddef>
#include <vector>

#include "toolkit/scene.h"

namespace quibra::toolkit {

// The most an item may touch, its clip applied; generous rather than exact.
Bounds paint_reach(const DrawItem& item);

bool same_paint(const DrawItem& a, const DrawItem& b);

// Areas to repaint, at most `max_areas` (nearby or overlapping ones are
// merged); none when both lists paint the same.
std::vector<Bounds> changed_areas(const Scene& before, const Scene& after, size_t max_areas = 4);

}  // namespace quibra::toolkit
