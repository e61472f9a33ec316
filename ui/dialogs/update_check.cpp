// The daily update check comes with the updater.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::install_daily_update_check() {}

}  // namespace quibra::ui
