/*
 * Answers point queries by walking the boxes backwards, so the last one added comes first.
 */
#include "toolkit/hit_boxes.h"

namespace quibra::toolkit {

namespace {
bool covers(const HitBox& b, Point p) {
  return b.bounds.contains(p) && (!b.clip || b.clip->contains(p));
}
}  // namespace

std::vector<uint64_t> HitBoxes::hit(Point p) const {
  std::vector<uint64_t> out;
  for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
    if (!covers(*it, p)) continue;
    out.push_back(it->id);
    if (it->blocking) break;
  }
  return out;
}

bool HitBoxes::contains(uint64_t id, Point p) const {
  // Going through hit makes a box under a blocker count as missed, even where its bounds hold p.
  for (uint64_t h : hit(p))
    if (h == id) return true;
  return false;
}

}  // namespace quibra::toolkit
