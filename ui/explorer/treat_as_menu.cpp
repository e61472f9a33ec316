// The Treat As menu of a compare file pair. Until the explorer's menus are
// built it goes to the stand-in.
#include <fmt/format.h>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::open_treat_as_menu(toolkit::Window&, toolkit::Point at) {
  if (row_actions.open_treat_as_menu) row_actions.open_treat_as_menu(at);
}

// A stand-in until the explorer's own menu lands: the call is traced.
void UiRoot::open_explorer_treat_as_menu(app::TabId tab, uint8_t side, uint32_t file, toolkit::Point at) {
  trace_seam(fmt::format("open_explorer_treat_as_menu {} {} {} {} {}", tab.value, side, file, at.x, at.y));
}

}  // namespace quibra::ui
