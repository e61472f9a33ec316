#pragma once
// The terminal's colours, taken from the application's theme: the sixteen
// named colours, the defaults, and how a cell's colour value becomes a
// display colour.
#include <array>
#include <memory>

#include "app/settings_sections.h"
#include "terminal/palette.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme.h"
#include "toolkit/theme/theme_registry.h"

namespace quibra::ui {

struct TerminalPalette {
  std::array<toolkit::Hsla, 16> named;
  // `named`, each moved to read on `background`.
  std::array<toolkit::Hsla, 16> readable;
  toolkit::Hsla foreground;
  toolkit::Hsla background;
  toolkit::Hsla cursor;
  toolkit::Hsla selection;
  // What the session resolves indexed and direct colours through.
  terminal::Palette rgb;

  toolkit::Hsla hsla(const terminal::RunColor& color) const;
};

namespace terminal_colors {

// The six base colours a theme file may set ("base.red" ... "base.cyan");
// those it leaves out come from the defaults of its mode.
struct BaseColors {
  toolkit::Hsla red, green, yellow, blue, magenta, cyan;
};
BaseColors base_colors(const toolkit::ThemeConfig& config);

TerminalPalette palette_of(const toolkit::Theme& theme, const BaseColors& base);

// The colour with only its lightness moved, 0.02 a step, until its contrast
// with the background is at least 3 or it reaches black or white.
toolkit::Hsla readable_on(toolkit::Hsla color, toolkit::Hsla background);

toolkit::Hsla rgb_to_hsla(terminal::Rgb rgb);
terminal::Rgb hsla_to_rgb(toolkit::Hsla color);

// The palette for the terminal colour setting under the current theme; a
// dark or light terminal under a theme of the other mode takes the theme's
// counterpart from the registry (none: the current theme).
TerminalPalette terminal_palette(app::settings::TerminalColors choice, const toolkit::GlobalTheme& current,
                                 const toolkit::ThemeRegistry* registry);

}  // namespace terminal_colors

}  // namespace quibra::ui
