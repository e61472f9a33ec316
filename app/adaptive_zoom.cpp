/*
 * Measures a window in text columns and rows, turns each count into a factor, and takes the
 * smaller one as the zoom, so a shortage in one direction outweighs room in the other.
 */
#include "app/adaptive_zoom.h"

#include <algorithm>
#include <cmath>

namespace quibra::app::adaptive_zoom {
namespace {

float factor(float count, float min, float max, float shrink, float grow) {
  // With min 80, count 40 and shrink 0.5 this gives 0.5^0.5, about 0.71; a power of 0 gives 1,
  // which switches the limit off.
  if (min > 0 && count < min) return std::pow(std::max(count, 0.0f) / min, std::max(shrink, 0.0f));
  if (max > 0 && max >= min && count > max) return std::pow(count / max, std::max(grow, 0.0f));
  return 1;
}

}  // namespace

Reading reading(const settings::AdaptiveZoomSettings& t, float width, float height, float column_width,
                float row_height) {
  // Written so that NaN sizes are neutral too.
  if (!(row_height > 0) || !(column_width > 0) || !(height > 0) || !(width > 0) || !t.enabled) return {};
  Reading r;
  r.columns = width / (column_width * std::max(t.panes.value_or(1), 1.0f));
  r.rows = height / row_height;
  float shrink = t.shrink_power.value_or(0);
  float grow = t.grow_power.value_or(0);
  r.column_factor = factor(r.columns, t.min_columns.value_or(0), t.max_columns.value_or(0), shrink, grow);
  r.row_factor = factor(r.rows, t.min_rows.value_or(0), t.max_rows.value_or(0), shrink, grow);
  float lower = std::clamp(t.floor.value_or(0.1f), 0.1f, 1.0f);
  // An unset ceiling counts as 1, so text grows only once a larger ceiling is set.
  float upper = std::max(t.ceiling.value_or(1.0f), 1.0f);
  float z = std::clamp(std::min(r.column_factor, r.row_factor), lower, upper);
  r.zoom = std::isfinite(z) ? z : 1.0f;
  return r;
}

}  // namespace quibra::app::adaptive_zoom
