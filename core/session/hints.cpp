/*
 * Turns the geometry and expanded pairs of one compare view into a StageHint value, with the row
 * count held inside its range.
 */
#include "core/session/hints.h"

#include <cmath>
#include <limits>

namespace quibra::core::coordinator::hints {

StageHint StageHint::for_view(std::vector<model::FileAlignId> pairs, std::array<float, 2> widths, double scroll,
                              double height, double row_height) {
  StageHint hint;
  // Read before the next line moves the vector away; with no pairs the default anchor stays.
  if (!pairs.empty()) hint.anchor = HintAnchor{HintAnchor::kFilePair, pairs.front().value};
  hint.pairs = std::move(pairs);
  hint.widths = widths;
  hint.scroll = static_cast<float>(scroll);
  // A degenerate row height or view (hidden, not laid out yet) fits nothing.
  if (row_height > 0 && height > 0 && std::isfinite(height / row_height)) {
    // A height of 100 with rows of 30 gives 3.33, so 4 rows. The limit is tested before the cast,
    // since converting a double beyond the range of uint32_t is undefined.
    double rows = std::ceil(height / row_height);
    hint.rows = rows >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(rows);
  }
  return hint;
}

}  // namespace quibra::core::coordinator::hints
