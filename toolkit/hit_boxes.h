#pragma once
// The hit boxes of the last frame, in paint order, and what lies under a
// point: topmost first, down to and including the first blocking box
// (an opaque panel hides what is painted below it).
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/geometry.h"

namespace quibra::toolkit {

struct HitBox {
  uint64_t id = 0;
  Bounds bounds;
  std::optional<Bounds> clip;  // the clip in force when it was painted
  bool blocking = false;
};

class HitBoxes {
 public:
  void add(const HitBox& box) { boxes_.push_back(box); }
  void clear() { boxes_.clear(); }
  // Ids under `p`, topmost first, ending at the first blocking box.
  std::vector<uint64_t> hit(Point p) const;
  bool contains(uint64_t id, Point p) const;
  const std::vector<HitBox>& boxes() const { return boxes_; }

 private:
  std::vector<HitBox> boxes_;
};

}  // namespace quibra::toolkit
