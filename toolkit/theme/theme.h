#pragma once
// Themes: the definitions theme files hold (ThemeConfig, colours kept as
// their texts), the resolved component theme views draw with (Theme), the
// syntax theme of code views, and the built-in light and dark defaults.
// The file format is described in toolkit/THEMES.md.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "toolkit/geometry.h"
#include "toolkit/text.h"

namespace quibra::toolkit {

enum class ThemeMode : uint8_t { Light, Dark };

std::string_view mode_name(ThemeMode mode);

// One token style of the syntax theme; absent parts leave the text's own.
struct SyntaxStyle {
  std::optional<Rgba> color;
  std::optional<Rgba> background;
  std::optional<FontStyle> font_style;
  std::optional<float> font_weight;
  bool operator==(const SyntaxStyle&) const = default;
};

inline constexpr size_t kSyntaxTokenCount = 21;
// "keyword", "function", ... "link_uri", in the order code highlighting
// numbers its kinds.
std::span<const std::string_view, kSyntaxTokenCount> syntax_token_names();
std::optional<size_t> syntax_token_index(std::string_view name);

struct ThemeConfig;

struct SyntaxTheme {
  std::optional<Rgba> editor_background;
  std::optional<Rgba> editor_foreground;
  std::optional<Rgba> error;
  std::optional<Rgba> warning;
  std::array<SyntaxStyle, kSyntaxTokenCount> tokens;
  bool operator==(const SyntaxTheme&) const = default;

  const SyntaxStyle& style(size_t token) const { return tokens.at(token); }
  static std::shared_ptr<const SyntaxTheme> default_light();
  static std::shared_ptr<const SyntaxTheme> default_dark();
  // What code is drawn with under a theme: its own "highlight" section, or
  // else the default of its mode with identifiers and punctuation in the
  // theme's own text colour.
  static std::shared_ptr<const SyntaxTheme> for_config(const ThemeConfig& config);
};

// A theme as a file defines it. Colours stay texts: readers that need one
// colour (the theme chooser) parse it themselves and choose their fallback.
struct ThemeConfig {
  std::string name;
  ThemeMode mode = ThemeMode::Light;
  std::optional<std::string> font_family;
  std::optional<float> font_size;
  std::optional<std::string> mono_font_family;
  std::optional<float> mono_font_size;
  std::optional<float> radius;
  std::map<std::string, std::string, std::less<>> colors;
  // The "highlight" section, read over the default syntax theme of the mode.
  std::optional<SyntaxTheme> highlight;

  const std::string* color(std::string_view key) const;
};

// One theme file: a set name, descriptive fields, and its themes.
struct ThemeSet {
  std::string name;
  std::optional<std::string> author;
  std::optional<std::string> url;
  std::vector<ThemeConfig> themes;
};

// Reads one theme file. Unknown keys are ignored; a theme without a name or
// with a mode other than "light" or "dark" makes the whole file invalid, as
// do values of the wrong type. Colour texts are not checked here.
base::IoResult<ThemeSet> parse_theme_set(std::string_view json);

// The colours components draw with, by the keys of theme files.
struct ThemeColors {
  Rgba background, foreground, border, ring;
  Rgba muted_background, muted_foreground;
  Rgba accent_background, accent_foreground;
  Rgba selection_background;
  Rgba primary_background, primary_foreground, primary_hover;
  Rgba secondary_background, secondary_foreground, secondary_hover;
  Rgba popover_background, popover_foreground;
  Rgba input_border;
  Rgba list_hover, list_active;
  Rgba danger_background, danger_foreground;
  Rgba success, warning, info;
  Rgba link, caret;
  Rgba scrollbar_thumb;
  Rgba switch_background;
  Rgba tooltip_background, tooltip_foreground;
  bool operator==(const ThemeColors&) const = default;
};

struct ColorKey {
  std::string_view key;
  Rgba ThemeColors::*member;
};
// Every key the colour table of a theme file may hold.
std::span<const ColorKey> color_keys();

// A resolved theme: every colour and size known.
struct Theme {
  std::string name;
  ThemeMode mode = ThemeMode::Light;
  std::string font_family = "Inter";
  float font_size = 16;
  std::string mono_font_family = "JetBrains Mono";
  float mono_font_size = 13;
  float radius = 6;
  ThemeColors colors;
  bool operator==(const Theme&) const = default;

  // The config over the default theme of its mode: a colour whose text is
  // absent or not a hexadecimal colour keeps the default's.
  static Theme from_config(const ThemeConfig& config);
  static const ThemeConfig& default_config(ThemeMode mode);
};

// The built-in defaults, shared.
std::shared_ptr<const ThemeConfig> default_light_theme();
std::shared_ptr<const ThemeConfig> default_dark_theme();

}  // namespace quibra::toolkit
