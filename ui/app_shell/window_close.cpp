// Whether a window may close. The unsaved-edits and transfer questions come
// with their owners; until then a window always may.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

void UiRoot::install_window_close_observer() {}

}  // namespace quibra::ui
