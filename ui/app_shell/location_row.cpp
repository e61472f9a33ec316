// The location row. It comes with the location bar's work.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

std::optional<toolkit::AnyElement> UiRoot::location_row() {
  return toolkit::into_any(toolkit::div().id("location-row"));
}

}  // namespace quibra::ui
