// The unsaved mark of a row side. Until the mark is drawn this is an empty
// box carrying its id.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::unsaved_row_mark(toolkit::ElementId id, bool, float line_height, toolkit::Window&) const {
  return toolkit::into_any(toolkit::div().id(std::move(id)).flex_none().h(toolkit::px(line_height)));
}

}  // namespace quibra::ui
