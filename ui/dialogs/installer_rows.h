#pragma once
// The rows the two installer dialogs (command-line tool, file-manager item)
// are built of: the banner's round icon, capital section labels, muted and
// monospaced lines, copyable code, a location with its action button, and
// the usage section.
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/element.h"
#include "toolkit/theme/theme.h"

namespace quibra::toolkit {
class Window;
}

namespace quibra::ui {
class UiRoot;
}

namespace quibra::ui::installer_rows {

const toolkit::Theme& theme_of(const UiRoot& root);

struct Blocks {
  const toolkit::Theme& theme;
  float z;

  toolkit::AnyElement banner_icon(const std::string& icon, toolkit::Rgba colour) const;
  toolkit::AnyElement section_label(std::string_view text) const;
  toolkit::AnyElement muted_line(std::string text) const;
  toolkit::AnyElement mono_line(std::string text) const;
  toolkit::AnyElement code_block(std::string text) const;
  // The shown path cut on one line, the button beside it.
  toolkit::AnyElement location_row(toolkit::ElementId id, std::string shown, toolkit::AnyElement button) const;
  toolkit::AnyElement plan_try_it(std::string_view label) const;
  // Drawn disabled while an installer action runs anywhere.
  toolkit::AnyElement action_button(toolkit::Window& w, toolkit::ElementId id, std::string label, bool disabled,
                                    bool primary, std::function<void()> act) const;
};

}  // namespace quibra::ui::installer_rows
