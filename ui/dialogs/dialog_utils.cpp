/*
 * Builds the parts that dialogs put together anew for each frame: the card, the coloured banner
 * and the "Close" button. Closing runs along two paths. Escape and "Close" both dispatch the
 * cancel action, which the card's column answers with the caller's cancel function, while a press
 * beside the card calls dismiss on the root view. A dialog that wants both must therefore fill in
 * both.
 */
#include "ui/dialogs/dialog_utils.h"

#include <utility>

#include "toolkit/components/controls.h"
#include "toolkit/window.h"
#include "ui/frame/modal_card.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::dialog_utils {

using namespace toolkit;

AnyElement dialog_frame(const Theme& theme, Frame f) {
  Div column = div().flex_col().size_full().gap(rems(0.75f)).key_context("Dialog");
  if (f.body) column.child(std::move(f.body));
  if (f.footer) column.child(std::move(f.footer));
  if (f.focus) column.track_focus(*f.focus);
  if (f.cancel) {
    auto cancel = std::make_shared<std::function<void(Window&)>>(std::move(f.cancel));
    column.on_action(std::string(kCancelAction), [cancel](Window& w) {
      (*cancel)(w);
      w.refresh();
    });
    column.on_key_down([](const KeyDownEvent& e, Window& w) {
      // Escape with a modifier held is left to other handlers. The plain key is stopped here, so
      // that it is not handled again further out once it has become the cancel action.
      if (e.keystroke.key != "escape" || e.keystroke.modifiers.any()) return;
      w.stop_propagation();
      w.dispatch_action(kCancelAction);
    });
  }
  // A press beside the card reaches the root view only while it lives.
  auto outside = [root = std::move(f.root), dismiss = std::move(f.dismiss)] {
    if (!dismiss) return;
    if (auto live = root.upgrade()) dismiss(live->get());
  };
  return modal_card::frame(theme, {std::move(f.id), f.width, rems(1), rems(0.75f), f.title_option, f.top, f.height},
                           std::move(f.title), std::move(column), std::move(outside));
}

MarkBanner MarkBanner::child_body(AnyElement element) && {
  body.child(std::move(element));
  return std::move(*this);
}

// The body joins the row only here, so whatever child_body() adds must come before this call. Both
// give up their contents and need an rvalue.
AnyElement MarkBanner::into_any_element() && { return into_any(std::move(row).child(std::move(body))); }

MarkBanner mark_banner(const Theme& theme, AnyElement icon, std::string title, std::optional<std::string> text,
                       Rgba colour) {
  // Border and fill scale the colour's own alpha: 1 gives 0.35 and 0.1, and 0.5 gives 0.175 and
  // 0.05.
  Div row = div().id("banner").flex_row().items_start().gap(rems(0.75f)).pad_x(rems(0.875f)).pad_y(rems(0.75f))
                .rounded(8).border(1).border_color(colour.with_alpha(colour.a * 0.35f))
                .bg(colour.with_alpha(colour.a * 0.1f));
  row.child(std::move(icon));
  Div body = div().id("banner-body").flex_col().flex_1().min_w(px(0));
  body.child(div().id("banner-title").font_weight(600).text_color(colour).child(std::move(title)));
  if (text) body.child(div().id("banner-text").text_color(theme.colors.muted_foreground).child(std::move(*text)));
  return {std::move(row), std::move(body)};
}

AnyElement close_button(Window& w) {
  return into_any(button(w, "cancel", "Close", [](Window& w) { w.dispatch_action(kCancelAction); }));
}

}  // namespace quibra::ui::dialog_utils
