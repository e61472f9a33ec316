/*
 * Builds the pieces of the installer dialogs as elements, taking colours, fonts and corner radius
 * from the theme that Blocks refers to. Icon and label sizes are multiplied by z, while lengths in
 * rems take no factor here. plan_try_it is put together from section_label and code_block, so a
 * change to either shows there too. Blocks keeps its theme by reference, so that theme must
 * outlive it.
 */
#include "ui/dialogs/installer_rows.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/modal_card.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::installer_rows {

using namespace toolkit;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, so each byte is taken as unsigned char. Work goes
  // byte by byte, so a multi-byte character is never mapped as one letter.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return out;
}

}  // namespace

const Theme& theme_of(const UiRoot& r) { return theme::global(r.window().app()).active; }

AnyElement Blocks::banner_icon(const std::string& icon, Rgba colour) const {
  // The radius is half the side, which makes the square a circle: at z = 1.5 it is 54 wide with a
  // radius of 27.
  return into_any(div().flex_none().size(px(36 * z)).rounded(18 * z).bg(colour).flex().items_center()
                      .justify_center().child(svg_asset(icon).size(px(20 * z)).color(Rgba{1, 1, 1, 1})));
}
AnyElement Blocks::section_label(std::string_view text) const {
  return into_any(div().text_size(px(10 * z)).font_weight(600).text_color(theme.colors.muted_foreground)
                      .child(upper(text)));
}
AnyElement Blocks::muted_line(std::string text) const {
  return into_any(div().text_size(rems(0.875f)).text_color(theme.colors.muted_foreground).child(std::move(text)));
}
AnyElement Blocks::mono_line(std::string text) const {
  // Without the zero minimum width a flex item won't shrink below its text, and the truncation
  // would have nothing to cut.
  return into_any(div().text_size(rems(0.875f)).text_color(theme.colors.muted_foreground)
                      .font_family(theme.mono_font_family).min_w(px(0)).overflow_x_hidden()
                      .child(toolkit::text(std::move(text)).truncate()));
}
AnyElement Blocks::code_block(std::string text) const {
  return into_any(div().font_family(theme.mono_font_family).bg(theme.colors.muted_background).border(1)
                      .border_color(theme.colors.border).rounded(6).pad_y(rems(0.5f)).pad_x(rems(0.75f))
                      .child(std::move(text)));
}
AnyElement Blocks::location_row(ElementId id, std::string shown, AnyElement button) const {
  Div row = div().id(std::move(id)).flex_row().items_center().gap(rems(0.5f));
  // The path box takes the width the button leaves and may shrink to zero, so a long path is cut
  // instead of pushing the button out.
  row.child(div().id("location").flex_1().min_w(px(0)).overflow_x_hidden().pad_y(rems(0.375f))
                .pad_x(rems(0.625f)).rounded(theme.radius).border(1).border_color(theme.colors.border)
                .bg(theme.colors.muted_background).text_color(theme.colors.muted_foreground)
                .font_family(theme.mono_font_family).child(toolkit::text(std::move(shown)).truncate()));
  row.child(std::move(button));
  return into_any(std::move(row));
}
AnyElement Blocks::plan_try_it(std::string_view label) const {
  Div col = div().id("try-it").flex_col().gap(rems(0.5f));
  col.child(section_label(label));
  col.child(code_block("quibc ./apples ./oranges"));
  col.child(div().text_color(theme.colors.muted_foreground).child("Opens the two folders side by side in Quibra."));
  return into_any(std::move(col));
}
AnyElement Blocks::action_button(Window& w, ElementId id, std::string label, bool disabled, bool primary,
                         std::function<void()> act) const {
  // modal_card::button takes the disabled flag last, after the action, unlike the parameter order
  // here.
  return modal_card::button(w, std::move(id), std::move(label),
                            primary ? ButtonVariant::Primary : ButtonVariant::Secondary, std::move(act), disabled);
}

}  // namespace quibra::ui::installer_rows
