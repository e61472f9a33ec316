/*
 * Turns a kept amount into its label: a Count of 12 gives "12", Nothing gives "∅".
 */
#include "ui/shell/slider_scales.h"

namespace quibra::ui::slider_scales {

std::string count_label(Kept kept) {
  switch (kept.kind) {
    case Kept::Kind::Nothing: return "∅";
    case Kept::Kind::Count: return std::to_string(kept.count);
    case Kept::Kind::All: break;
  }
  return "All";
}

}  // namespace quibra::ui::slider_scales
