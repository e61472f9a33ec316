#pragma once
// Command tool buttons: the small icon button that runs one registered
// command, with the command's icon, state and a tooltip naming its key; and
// the pieces others use on their own: the tooltip wrapper, the badge and a
// key binding in the toolkit's keystroke form.
#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/element.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "ui/commands/registry.h"

namespace quibra::ui {

// `Fixed` is a square of 22 × the window's zoom.
enum class ToolButtonSize : uint8_t { Default, Small, Round, Fixed };

struct ToolbarTooltipSpec {
  std::string title;
  std::optional<toolkit::Keystroke> keystroke;
  std::optional<std::string> note;
  bool operator==(const ToolbarTooltipSpec&) const = default;
};

// What a caller changes on one button; every default is neutral.
struct ToolButtonOptions {
  std::optional<CommandIcon> icon;             // instead of the command's
  std::optional<ToolbarTooltipSpec> tooltip;  // instead of the command's
  std::optional<std::string> badge;
  std::optional<toolkit::Rgba> color;  // of the icon
  bool selected = false;
  bool no_click = false;  // the trigger of another element
  bool no_tooltip = false;
  std::optional<CommandState> state;  // instead of the when-test's answer
  ToolButtonSize size = ToolButtonSize::Default;
};

// The tooltip's content: the title with the keystroke's key caps, and the
// note in muted small text below.
toolkit::Div build_toolbar_tooltip(toolkit::Window& window, const ToolbarTooltipSpec& spec);

namespace tool_button {

// "ctrl-shift-f", "f5", "ctrl--"; none for a binding of modifiers only or a
// text the toolkit's parser refuses.
std::optional<toolkit::Keystroke> keybinding_to_keystroke(const KeyBinding& binding);

// The button inside an element named `id`, showing the toolbar tooltip that
// `spec` describes when hovered.
toolkit::AnyElement tool_button_with_tooltip(toolkit::ElementId id, toolkit::AnyElement button,
                                             ToolbarTooltipSpec spec);

// The element with a pill of `text` laid over its top right corner, in the
// window's theme; it grows with the zoom `z`.
toolkit::AnyElement with_badge(toolkit::Window& window, toolkit::AnyElement element, std::string text, float z);

}  // namespace tool_button

}  // namespace quibra::ui
