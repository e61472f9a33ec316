#pragma once
// The family name of the interface font. The text system falls back through
// fontconfig when it is not installed; no font files are bundled.
#include <string_view>

namespace quibra::app::system_font {

constexpr std::string_view system_ui_font_name() { return "IBM Plex Sans"; }

}  // namespace quibra::app::system_font
