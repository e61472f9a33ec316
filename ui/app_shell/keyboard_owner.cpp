// Which part of the window receives typed keys. It comes with its own work.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

KeyboardOwnerRecord UiRoot::keyboard_owner() const { return {}; }

}  // namespace quibra::ui
