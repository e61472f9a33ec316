// The adaptive zoom of a window. It comes with its own work; until then the
// factor stays 1.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

void UiRoot::install_adaptive_zoom() {}

}  // namespace quibra::ui
