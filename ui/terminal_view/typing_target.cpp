// Clicks outside the terminal take the keyboard focus from it, so that the
// clicked view acts on the click itself.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::blur_typing_target(toolkit::Window& window) {
  // Ending an open type-to-find is its owner's; until then the stand-in.
  if (row_actions.blur_typing_target) row_actions.blur_typing_target();
  if (terminal_ui.focus.is_focused(window)) window.blur();
}

}  // namespace quibra::ui
