// The status bar. It comes with the window chrome's work.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::status_bar() { return toolkit::into_any(toolkit::div().id("status-bar")); }

}  // namespace quibra::ui
