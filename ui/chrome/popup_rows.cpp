/*
 * Builds popup rows in two ways. RowLook carries theme colours and scale by value and wraps a
 * render callback and a click action into a MenuItem, which the popup menu draws later. The
 * context_menu functions return finished elements instead, with ink, hover and click already set,
 * for popups that lay themselves out.
 */
#include "ui/chrome/popup_rows.h"

#include <algorithm>

#include "toolkit/components/controls.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

RowLook RowLook::of(const Theme& theme, float scale) {
  // Filled by position, so the order must follow the fields: heading, danger, check, scale.
  return RowLook{theme.colors.muted_foreground, theme.colors.danger_background, theme.colors.primary_background, scale};
}

MenuItem RowLook::row(std::string label, std::optional<Keystroke> keystroke, RowCheck check, bool enabled, bool danger,
                      WeakEntity<UiRoot> root, std::function<void(UiRoot&)> on_click) const {
  // Copied because the render callback can run after this RowLook is gone.
  const RowLook look = *this;
  auto render = [look, label, keystroke, check, enabled, danger](Window& w, bool) {
    Div line = div().flex_row().grow(1).shrink(1).basis(px(0)).gap(rems(0.5f)).items_center();
    // None leaves the column out, while Unchecked keeps it empty so that labels line up with those
    // of checked rows. At scale 1.5 the column is 21 px wide and the mark 18 px.
    if (check != RowCheck::None) {
      Div column = div().flex_none().w(px(14 * look.scale)).flex().items_center();
      if (check == RowCheck::Checked)
        column.child(svg_asset("icons/check.svg").color(look.check_color).size(px(12 * look.scale)));
      line.child(std::move(column));
    }
    // A zero basis with grow takes all the free width, which puts the key caps at the row's far
    // end.
    Div text_box = div().grow(1).shrink(1).basis(px(0)).child(text(label).whitespace_nowrap());
    // The popup's own item colour otherwise, its disabled look included.
    if (danger && enabled) text_box.text_color(look.danger_color);
    line.child(std::move(text_box));
    if (keystroke) line.child(key_caps(w, *keystroke));
    return into_any(std::move(line));
  };
  // Only weakly: a row clicked after its window closed does nothing.
  auto action = [root, on_click = std::move(on_click)] {
    auto r = root.upgrade();
    // An entry may have no handler; calling an empty std::function would throw.
    if (r && on_click) on_click(r->get());
  };
  MenuItem item = custom_menu_row(label, std::move(render), std::move(action));
  item.disabled = !enabled;
  return item;
}

MenuItem RowLook::heading(std::string text_) const {
  const RowLook look = *this;
  MenuItem item = custom_menu_row(text_, [look, text_](Window&, bool) {
    return into_any(div().text_size(px(11 * look.scale)).text_color(look.heading_color).child(text(text_)));
  });
  item.disabled = true;
  return item;
}

namespace context_menu {

AnyElement menu_row(ElementId id, std::string label, bool enabled, bool danger, AnyElement trailing, Click on_click,
                    float scale, const Theme& theme) {
  return menu_row_with(std::move(id), into_any(text(std::move(label))), enabled, danger, std::move(trailing),
                       std::move(on_click), scale, theme);
}

AnyElement menu_row_with(ElementId id, AnyElement label, bool enabled, bool danger, AnyElement trailing, Click on_click,
                         float scale, const Theme& theme) {
  // Disabled wins over danger: a destructive row that cannot be clicked is muted like the others.
  const Rgba ink = !enabled ? theme.colors.muted_foreground
                   : danger ? theme.colors.danger_background
                            : theme.colors.foreground;
  // The corner radius is capped at 8 × scale: a theme radius of 10 at scale 1 gives 8, a radius of
  // 4 stays 4.
  Div row = div().id(std::move(id)).flex_row().items_center().w_full().h(px(26 * scale)).pad_x(px(8 * scale))
                .rounded(std::min(theme.radius, 8 * scale)).text_color(ink);
  if (enabled) {
    row.cursor_pointer().hover([bg = theme.colors.list_hover, fg = theme.colors.accent_foreground, danger](StyleBuilder& s) {
      s.bg(bg);
      // A destructive row keeps its colour while hovered.
      if (!danger) s.text_color(fg);
    });
    if (on_click) row.on_click(std::move(on_click));
  }
  row.child(std::move(label));
  // An empty trailing element tests false and adds no child.
  if (trailing) row.child(std::move(trailing));
  return into_any(std::move(row));
}

AnyElement menu_separator(float scale, const Theme& theme) {
  return into_any(div().border_b(2 * scale).border_color(theme.colors.border).my(rems(0.125f)).mx(rems(-0.25f)));
}

}  // namespace context_menu

}  // namespace quibra::ui
