// The bottom panel. Its views come with the panel's own work.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::panel() { return toolkit::into_any(toolkit::div().id("bottom-panel")); }

}  // namespace quibra::ui
