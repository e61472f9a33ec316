// Clicks outside the terminal take the keyboard focus from it. Until the
// bottom panel's terminals are built this goes to the stand-in.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::blur_typing_target(toolkit::Window&) {
  if (row_actions.blur_typing_target) row_actions.blur_typing_target();
}

}  // namespace quibra::ui
