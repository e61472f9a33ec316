/*
 * Places tiles left to right on shelves stacked from the top, opening a new shelf when no existing
 * one fits closely enough.
 */
#include "toolkit/atlas.h"

namespace quibra::toolkit {

std::optional<AtlasRect> AtlasAllocator::allocate(int w, int h) {
  if (w <= 0 || h <= 0) return AtlasRect{0, 0, 0, 0};
  int pw = w + 1, ph = h + 1;
  if (pw > width_ || ph > height_) return std::nullopt;
  // The lowest shelf that fits without wasting more than half its height.
  Shelf* best = nullptr;
  for (auto& s : shelves_) {
    // A tile 10 high needs 11 rows, so it may take a shelf up to 22 high but not one of 23.
    if (s.height >= ph && s.used + pw <= width_ && ph * 2 >= s.height &&
        (!best || s.height < best->height))
      best = &s;
  }
  if (!best) {
    int y = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
    if (y + ph > height_) return std::nullopt;
    shelves_.push_back({y, ph, 0});
    best = &shelves_.back();
  }
  AtlasRect r{best->used, best->y, w, h};
  best->used += pw;
  return r;
}

}  // namespace quibra::toolkit
