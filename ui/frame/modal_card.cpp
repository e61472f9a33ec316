/*
 * Builds the pieces of a modal dialog: buttons that redraw the window after acting, a row to hold
 * them, and a card laid over a dimmed backdrop. A caller fills a body, such as a text with the
 * button row below it, and hands it to frame, which moves it into the card under the heading.
 * Presses travel from the card to the backdrop, so the card ends its own left presses and what
 * still arrives counts as a press outside.
 */
#include "ui/frame/modal_card.h"

#include "toolkit/window.h"

namespace quibra::ui::modal_card {

using namespace toolkit;

AnyElement button(Window& w, ElementId id, std::string label, ButtonVariant variant, std::function<void()> act,
                  bool disabled) {
  return into_any(toolkit::button(
      w, std::move(id), std::move(label),
      [act = std::move(act)](Window& w) {
        // The redraw is asked for after the action, so the next frame shows the state it left.
        act();
        w.refresh();
      },
      {.variant = variant, .disabled = disabled}));
}

AnyElement frame(const Theme& theme, const CardLook& look, std::string heading, Div body,
                 std::function<void()> outside) {
  Div card = div().id(look.id).flex_col().w(px(look.width)).p(look.padding).gap(look.gap).rounded(8).border(1)
                 .border_color(theme.colors.border).bg(theme.colors.background).text_color(theme.colors.foreground)
                 .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  if (look.height) card.h(px(*look.height));
  // A placed card keeps its size in a window narrower than it.
  if (look.top) card.flex_none();
  Div title = div().id("title").font_weight(600);
  if (look.full_heading) title.w_full().whitespace_nowrap();
  card.child(std::move(title).child(std::move(heading)));
  card.child(std::move(body));
  // The id is derived from the card's: "close-question" gives "close-question-backdrop".
  Div backdrop = div().id(std::string(look.id.name()) + "-backdrop").absolute().top(px(0)).left(px(0)).size_full().flex()
                     .items_center().justify_center().bg(Rgba{0, 0, 0, 0.4f}).block_mouse();
  if (look.top) backdrop.items_start().pt(px(*look.top));
  if (outside)
    backdrop.on_mouse_down(MouseButton::Left, [outside = std::move(outside)](const MouseDownEvent&, Window& w) {
      w.stop_propagation();
      outside();
      w.refresh();
    });
  return into_any(std::move(backdrop).child(std::move(card)));
}

Div button_row(ElementId id, std::vector<AnyElement> buttons, Length gap) {
  Div row = div().id(std::move(id)).flex_row().gap(gap).justify_end();
  for (AnyElement& b : buttons) row.child(std::move(b));
  return row;
}

}  // namespace quibra::ui::modal_card
