/*
 * Builds the terminal's palette from a toolkit theme and turns a cell's colour value into a
 * display colour. The theme's base colours, filled in from per-mode defaults, go through
 * `palette_of`, which derives the named, readable and 8-bit forms together so that they agree.
 * When the setting asks for the mode the current theme lacks, a theme of that mode is looked up in
 * the registry and its parsed form kept per thread. Each lookup that fails ends in the current
 * theme's own palette.
 */
#include "ui/terminal_view/terminal_colors.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quibra::ui {

using toolkit::Hsla;

Hsla TerminalPalette::hsla(const terminal::RunColor& color) const {
  using K = terminal::RunColor::Kind;
  switch (color.kind) {
    case K::DefaultForeground: return foreground;
    case K::DefaultBackground: return background;
    case K::Ansi:
    case K::Indexed:
      // The first sixteen come straight from `named`, without the rounding to 8 bits that the
      // route through `rgb` brings. Higher indexes and direct colours leave the switch and are
      // resolved there.
      if (color.index < 16) return named[color.index];
      break;
    case K::Rgb: break;
  }
  return terminal_colors::rgb_to_hsla(rgb.resolve(color));
}

namespace terminal_colors {

namespace {

// Tried when the current theme's name yields no counterpart. Each must be registered under exactly
// this name and with the matching mode, or the current theme's palette is used.
constexpr std::string_view kDarkFallback = "Vavarovezod Uvuz";
constexpr std::string_view kLightFallback = "Rarizu Razod";

// Appends an opaque alpha byte: 0xdc2626 becomes 0xdc2626ff.
Hsla hex_hsla(uint32_t rgb) { return toolkit::to_hsla(toolkit::Rgba::hex((rgb << 8) | 0xff)); }

const BaseColors& default_base(toolkit::ThemeMode mode) {
  static const BaseColors light{hex_hsla(0xdc2626), hex_hsla(0x16a34a), hex_hsla(0xca8a04),
                                hex_hsla(0x2563eb), hex_hsla(0xc026d3), hex_hsla(0x0891b2)};
  static const BaseColors dark{hex_hsla(0xf87171), hex_hsla(0x4ade80), hex_hsla(0xfacc15),
                               hex_hsla(0x60a5fa), hex_hsla(0xe879f9), hex_hsla(0x22d3ee)};
  return mode == toolkit::ThemeMode::Dark ? dark : light;
}

uint8_t channel(float c) {
  // Clamping comes before the cast because converting an out-of-range float to `uint8_t` is
  // undefined. 0.5 gives 127.5, rounded to 128.
  return uint8_t(std::min(255.f, std::round(std::clamp(c, 0.f, 1.f) * 255.f)));
}

float luminance(Hsla c) { return toolkit::relative_luminance(toolkit::to_rgba(c)); }

// One counterpart theme per thread: building a theme costs a parse of every
// colour, so it is done once after a theme change, not every frame.
struct Counterpart {
  // The cache key, compared by pointer. Holding the config here keeps its address from being
  // reused by another one while the entry lives.
  std::shared_ptr<const toolkit::ThemeConfig> config;
  toolkit::Theme theme;
  BaseColors base{};
};
thread_local Counterpart COUNTERPART;

// `config` must not be null. The reference points into the thread's single entry, so a later call
// with another config overwrites what it refers to.
const Counterpart& counterpart_of(const std::shared_ptr<const toolkit::ThemeConfig>& config,
                                  const toolkit::Theme& current) {
  if (COUNTERPART.config != config) {
    toolkit::Theme theme = toolkit::Theme::from_config(*config);
    theme.font_size = current.font_size;
    theme.mono_font_size = current.mono_font_size;
    COUNTERPART = {config, std::move(theme), base_colors(*config)};
  }
  return COUNTERPART;
}

std::shared_ptr<const toolkit::ThemeConfig> find_of_mode(const toolkit::ThemeRegistry& registry,
                                                         std::string_view name,
                                                         toolkit::ThemeMode mode) {
  auto found = registry.find(name);
  // A theme with the right name but the wrong mode counts as not found, so the caller moves on to
  // its next choice.
  return found && found->mode == mode ? found : nullptr;
}

}  // namespace

BaseColors base_colors(const toolkit::ThemeConfig& config) {
  BaseColors base = default_base(config.mode);
  const std::pair<std::string_view, Hsla BaseColors::*> keys[] = {
      {"base.red", &BaseColors::red},   {"base.green", &BaseColors::green},
      {"base.yellow", &BaseColors::yellow}, {"base.blue", &BaseColors::blue},
      {"base.magenta", &BaseColors::magenta}, {"base.cyan", &BaseColors::cyan}};
  // A key that is absent or does not parse leaves the default of the config's mode in place.
  for (auto [key, member] : keys)
    if (const std::string* text = config.color(key))
      if (auto parsed = toolkit::parse_hex_color(*text)) base.*member = toolkit::to_hsla(*parsed);
  return base;
}

Hsla rgb_to_hsla(terminal::Rgb rgb) {
  return toolkit::to_hsla({rgb.red / 255.f, rgb.green / 255.f, rgb.blue / 255.f, 1.f});
}

terminal::Rgb hsla_to_rgb(Hsla color) {
  toolkit::Rgba c = toolkit::to_rgba(color);
  return {channel(c.r), channel(c.g), channel(c.b)};
}

Hsla readable_on(Hsla color, Hsla background) {
  float bg = luminance(background);
  // Moves away from the background: darker on a light one, lighter on a dark one. At a luminance
  // of 0.18 black and white both contrast by about 4.6, so either direction can reach 3.
  float step = bg > 0.18f ? -0.02f : 0.02f;
  for (;;) {
    float l = luminance(color);
    float ratio = (std::max(l, bg) + 0.05f) / (std::min(l, bg) + 0.05f);
    // The lightness bounds also end the loop, after about fifty steps at most.
    if (ratio >= 3.0f || color.l <= 0 || color.l >= 1) return color;
    color.l = std::clamp(color.l + step, 0.f, 1.f);
  }
}

TerminalPalette palette_of(const toolkit::Theme& theme, const BaseColors& base) {
  TerminalPalette p;
  p.foreground = toolkit::to_hsla(theme.colors.foreground);
  p.background = toolkit::to_hsla(theme.colors.background);
  p.cursor = p.foreground;
  p.selection = toolkit::to_hsla(theme.colors.selection_background);
  p.selection.a = std::min(p.selection.a, 0.35f);

  // In the order of named slots 1 to 6, since the loop below places them by position.
  const Hsla bases[6] = {base.red, base.green, base.yellow, base.blue, base.magenta, base.cyan};
  // Judged by the background's own lightness, not by the theme's declared mode.
  bool dark = p.background.l <= 0.5f;
  p.named[0] = {0, 0, 0.12f, 1};
  p.named[7] = {0, 0, 0.86f, 1};
  p.named[8] = {0, 0, 0.45f, 1};
  p.named[15] = {0, 0, 1.0f, 1};
  for (size_t i = 0; i < 6; ++i) {
    p.named[1 + i] = bases[i];
    Hsla bright = bases[i];
    // On a dark background 0.70 becomes 0.84, and 0.80 stops at 0.92. On a light one slots 9 to 14
    // equal 1 to 6.
    if (dark) bright.l = std::min(bright.l + 0.14f, 0.92f);
    p.named[9 + i] = bright;
  }
  // Needs all sixteen named colours set. `rgb` takes the unadjusted ones, so both routes in `hsla`
  // agree up to rounding.
  for (size_t i = 0; i < 16; ++i) {
    p.readable[i] = readable_on(p.named[i], p.background);
    p.rgb.colors[i] = hsla_to_rgb(p.named[i]);
  }
  p.rgb.colors[terminal::Palette::kForeground] = hsla_to_rgb(p.foreground);
  p.rgb.colors[terminal::Palette::kBackground] = hsla_to_rgb(p.background);
  p.rgb.colors[terminal::Palette::kCursor] = hsla_to_rgb(p.cursor);
  return p;
}

TerminalPalette terminal_palette(app::settings::TerminalColors choice,
                                 const toolkit::GlobalTheme& current,
                                 const toolkit::ThemeRegistry* registry) {
  using app::settings::TerminalColors;
  using toolkit::ThemeMode;
  const toolkit::ThemeConfig& config = current.active_config();
  TerminalPalette own = palette_of(current.active, base_colors(config));
  if (choice == TerminalColors::Theme) return own;
  ThemeMode wanted = choice == TerminalColors::Dark ? ThemeMode::Dark : ThemeMode::Light;
  if (current.mode == wanted || !registry) return own;

  std::shared_ptr<const toolkit::ThemeConfig> counterpart;
  std::string_view name = config.name;
  constexpr std::string_view light = " Light", dark = " Dark";
  std::string candidate;
  if (name.ends_with(light))
    candidate = std::string(name.substr(0, name.size() - light.size())) + std::string(dark);
  else if (name.ends_with(dark))
    candidate = std::string(name.substr(0, name.size() - dark.size())) + std::string(light);
  // "X Light" is looked up as "X Dark" and the reverse. A name with neither ending leaves the
  // candidate empty and goes to the fallback.
  if (!candidate.empty()) counterpart = find_of_mode(*registry, candidate, wanted);
  if (!counterpart)
    counterpart = find_of_mode(*registry, wanted == ThemeMode::Dark ? kDarkFallback : kLightFallback,
                               wanted);
  if (!counterpart) return own;
  const Counterpart& held = counterpart_of(counterpart, current.active);
  return palette_of(held.theme, held.base);
}

}  // namespace terminal_colors

}  // namespace quibra::ui
