// The unsaved mark of a row side: a filled circle for the row's own file,
// a ring for files inside its folder, in the theme's warning colour.
#include <memory>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::unsaved_row_mark(toolkit::ElementId id, bool inside, float line_height,
                                             toolkit::Window& window) const {
  const toolkit::Rgba color = toolkit::theme::global(window.app()).active.colors.warning;
  // A circle a little under the text's height, centred in the line.
  const float d = std::max(std::round(line_height * 0.5f), 4.0f);
  // Made where it stays: every header row side with unsaved files has one.
  auto dot = std::make_unique<toolkit::Div>();
  dot->flex_none().size(toolkit::px(d)).rounded(d / 2);
  if (inside)
    dot->border(1).border_color(color);
  else
    dot->bg(color);
  const char* tip = inside ? "Unsaved changes inside" : "Unsaved changes";
  return toolkit::into_any(toolkit::div()
                               .id(std::move(id))
                               .flex_none()
                               .h(toolkit::px(line_height))
                               .flex_row()
                               .items_center()
                               .tooltip([tip](toolkit::Window&) { return toolkit::into_any(toolkit::text(tip)); })
                               .child(std::move(dot)));
}

}  // namespace quibra::ui
