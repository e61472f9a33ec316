// The application menus. Linux has no native application menu: nothing is
// built for the platform.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::install_app_menus() {}

}  // namespace quibra::ui
