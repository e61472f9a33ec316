#pragma once
// The pieces the application's own dialogs share: the frame (title, body,
// footer, closing on a press beside it), the coloured status banner and the
// "Close" button. They keep nothing; each builds elements for one frame.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/theme/theme.h"

namespace quibra::ui {
class UiRoot;
}

namespace quibra::ui::dialog_utils {

// The action "Close" sends and Escape stands for; the dialog answers it.
inline constexpr std::string_view kCancelAction = "dialog::Cancel";

struct Frame {
  toolkit::ElementId id;
  float width = 420;  // pixels; callers multiply by their zoom
  std::string title;
  // On for the open-source notices only: a title as wide as the card.
  bool title_option = false;
  toolkit::AnyElement body;
  toolkit::AnyElement footer;  // may be empty
  // Runs on the root view, when it still exists, after a press beside the card.
  toolkit::WeakEntity<UiRoot> root;
  std::function<void(UiRoot&)> dismiss;
  // The card tracks it, so that the cancel action and Escape reach the card.
  std::optional<toolkit::FocusHandle> focus;
  // What the cancel action does; nothing answers it when empty.
  std::function<void(toolkit::Window&)> cancel;
  // Placed this far from the window's top, and this high, instead of centred.
  std::optional<float> top;
  std::optional<float> height;
};

toolkit::AnyElement dialog_frame(const toolkit::Theme& theme, Frame frame);

// A status box: the row holds the icon, the body the title and the text.
struct MarkBanner {
  toolkit::Div row;
  toolkit::Div body;
  // Under the text.
  MarkBanner child_body(toolkit::AnyElement element) &&;
  toolkit::AnyElement into_any_element() &&;
};

MarkBanner mark_banner(const toolkit::Theme& theme, toolkit::AnyElement icon, std::string title,
                       std::optional<std::string> text, toolkit::Rgba colour);

// "Close" (id "cancel"): sends the cancel action, as Escape does.
toolkit::AnyElement close_button(toolkit::Window& w);

}  // namespace quibra::ui::dialog_utils
