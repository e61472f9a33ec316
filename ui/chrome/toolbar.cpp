// The toolbar. It comes with the window chrome's work.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::toolbar(float, float) { return toolkit::into_any(toolkit::div().id("toolbar")); }

}  // namespace quibra::ui
