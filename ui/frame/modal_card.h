#pragma once
// The look every modal dialog of the frame shares: a card over a backdrop
// that covers the window, black at 40 %; a semibold heading; a row of
// buttons at the end.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/components/controls.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"

namespace quibra::ui::modal_card {

// A button of a dialog; the window redraws after it acts.
toolkit::AnyElement button(toolkit::Window& w, toolkit::ElementId id, std::string label, toolkit::ButtonVariant variant,
                           std::function<void()> act, bool disabled = false);

struct CardLook {
  toolkit::ElementId id;
  float width;
  toolkit::Length padding;
  toolkit::Length gap;
  // The heading takes the card's width and stays on one line.
  bool full_heading = false;
  // A card this far from the window's top instead of centred, and this high.
  std::optional<float> top;
  std::optional<float> height;
};

// The card with its heading and body, centred on the backdrop. A press
// beside the card calls `outside` when given; nothing below hears a press.
toolkit::AnyElement frame(const toolkit::Theme& theme, const CardLook& look, std::string heading, toolkit::Div body,
                          std::function<void()> outside);

// Buttons in a row, pushed to the end.
toolkit::Div button_row(toolkit::ElementId id, std::vector<toolkit::AnyElement> buttons, toolkit::Length gap);

}  // namespace quibra::ui::modal_card
