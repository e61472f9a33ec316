// The root picker's keys, recorded until the picker lands: it takes none yet.
#include <fmt/format.h>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

bool UiRoot::explorer_picker_keystroke(app::TabId tab, uint8_t side, const toolkit::Keystroke& k) {
  trace_seam(fmt::format("explorer_picker_keystroke {} {} {}", tab.value, side, k.text()));
  return false;
}

}  // namespace quibra::ui
