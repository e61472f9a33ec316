// The Treat As menu of a compare file pair. Until the explorer's menus are
// built it goes to the stand-in.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::open_treat_as_menu(toolkit::Window&, toolkit::Point at) {
  if (row_actions.open_treat_as_menu) row_actions.open_treat_as_menu(at);
}

}  // namespace quibra::ui
