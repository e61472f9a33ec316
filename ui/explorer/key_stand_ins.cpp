// The handlers the explorer's keys call that the inline files and the root
// picker own: each records its call until its owner lands. Copying and
// editing lines answer that they acted; the picker takes no key yet.
#include <fmt/format.h>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

bool UiRoot::explorer_copy_lines(app::TabId tab, uint8_t side) {
  trace_seam(fmt::format("explorer_copy_lines {} {}", tab.value, side));
  return true;
}

bool UiRoot::explorer_enter_edit_at(app::TabId tab, uint8_t side) {
  trace_seam(fmt::format("explorer_enter_edit_at {} {}", tab.value, side));
  return true;
}

bool UiRoot::explorer_picker_keystroke(app::TabId tab, uint8_t side, const toolkit::Keystroke& k) {
  trace_seam(fmt::format("explorer_picker_keystroke {} {} {}", tab.value, side, k.text()));
  return false;
}

}  // namespace quibra::ui
