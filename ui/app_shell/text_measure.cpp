/*
 * Measures a name by its cached line layout; empty text is 0 without one.
 */
#include "ui/app_shell/text_measure.h"

namespace quibra::ui {

float NameMeasure::line_width(std::string_view text) const {
  if (text.empty()) return 0;
  return text_->layout_line_cached(text, size_, toolkit::Font{face_})->width;
}

}  // namespace quibra::ui
