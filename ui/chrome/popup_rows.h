#pragma once
// Rows of the window's own popups, drawn alike everywhere: the entries and
// headings of popup menus (check column, key caps, destructive labels), and
// the plain rows and separators of the context menus that lay out their
// own popup.
#include <functional>
#include <optional>
#include <string>

#include "toolkit/components/menu_model.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/input.h"
#include "toolkit/theme/theme.h"

namespace quibra::ui {

class UiRoot;

enum class RowCheck : uint8_t { None, Unchecked, Checked };

struct RowLook {
  toolkit::Rgba heading_color;
  toolkit::Rgba danger_color;
  toolkit::Rgba check_color;
  float scale = 1;

  // From the theme's muted foreground, danger and primary colours.
  static RowLook of(const toolkit::Theme& theme, float scale);

  // One entry; its click runs `on_click` on the root while that exists.
  toolkit::MenuItem row(std::string label, std::optional<toolkit::Keystroke> keystroke, RowCheck check, bool enabled,
                        bool danger, toolkit::WeakEntity<UiRoot> root, std::function<void(UiRoot&)> on_click) const;
  // A heading: never hovered, never chosen.
  toolkit::MenuItem heading(std::string text) const;
};

namespace context_menu {

using Click = std::function<void(const toolkit::ClickEvent&, toolkit::Window&)>;

// One row, 26 × scale high; a disabled row neither hovers nor clicks.
toolkit::AnyElement menu_row(toolkit::ElementId id, std::string label, bool enabled, bool danger,
                             toolkit::AnyElement trailing, Click on_click, float scale, const toolkit::Theme& theme);
toolkit::AnyElement menu_row_with(toolkit::ElementId id, toolkit::AnyElement label, bool enabled, bool danger,
                                  toolkit::AnyElement trailing, Click on_click, float scale,
                                  const toolkit::Theme& theme);
// A rule between groups, reaching through the popup's inner padding.
toolkit::AnyElement menu_separator(float scale, const toolkit::Theme& theme);

}  // namespace context_menu

}  // namespace quibra::ui
