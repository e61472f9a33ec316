#pragma once
// Modal dialogs: a backdrop over the whole window (black at 40 %), and a
// card in the middle with padding 1 rem, gap 0.75 rem, radius 8 and a
// 1-pixel border, a heading in weight 600. Escape (while the focus is in
// the card) and a press on the backdrop close it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/components/controls.h"
#include "toolkit/element.h"

namespace quibra::toolkit {

struct DialogOptions {
  ElementId id = "dialog";
  std::optional<std::string> title;
  float width = 420;  // pixels; callers multiply by their zoom
  std::function<void(Window&)> on_close;
  bool close_on_backdrop = true;
  // The card tracks this handle; focus it when the dialog opens so that the
  // keyboard (Escape) reaches the card.
  std::optional<FocusHandle> focus;
};

AnyElement modal(Window& w, DialogOptions o, AnyElement content, std::vector<AnyElement> footer = {});

struct AlertButton {
  std::string id;
  std::string label;
  ButtonVariant variant = ButtonVariant::Secondary;
  ClickHandler on_click;
};

// A question with buttons, right-aligned in the given order.
AnyElement alert_dialog(Window& w, DialogOptions o, std::string message, std::vector<AlertButton> buttons);

// A popover under a button: a transparent layer over the whole window (a
// press of the primary button on it closes the popover) and the panel
// `offset` pixels below the anchor's bottom left, kept 8 pixels inside the
// window. `anchor` is the button's bounds in window coordinates.
struct PopoverOptions {
  ElementId id = "popover";
  Bounds anchor;
  float offset = 18;
  std::function<void(Window&)> on_close;
};
AnyElement popover(Window& w, PopoverOptions o, AnyElement content);

}  // namespace quibra::toolkit
