#pragma once
// The theme picker's model: one entry per installed theme of a mode with the
// three colours it is drawn and sorted by, the five orders of the list, the
// resolution of a stored theme name, and the picker's layout figures.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "toolkit/element.h"
#include "toolkit/platform.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme.h"

namespace quibra::toolkit {
class App;
class ThemeRegistry;
}  // namespace quibra::toolkit

namespace quibra::ui::theme_picker {

using app::settings::ThemeSort;
using toolkit::Hsla;
using toolkit::ThemeMode;

struct ThemeChoice {
  std::string name;
  Hsla background;
  Hsla foreground;
  Hsla border;
  bool operator==(const ThemeChoice&) const = default;
};

// Nothing for nothing, and for any text that is not a hexadecimal colour.
std::optional<Hsla> parse_hex_color_opt(const std::string* text);
// The difference of the two colours' relative luminances, in [0, 1]; alpha
// plays no part.
float fg_bg_distance(Hsla a, Hsla b);

float lightness(const ThemeChoice& c);
// The larger saturation of background and foreground; a NaN one is ignored.
float tint(const ThemeChoice& c);
float contrast(const ThemeChoice& c);

// The definition's colours, each missing or unreadable one taking the
// fallback of the definition's mode.
ThemeChoice choice_of(const toolkit::ThemeConfig& theme);
// Sorted by name (bytes), then stably by the order's metric.
void sort_choices(std::vector<ThemeChoice>& choices, ThemeSort sort);
std::string_view sort_label(ThemeSort sort);

// The registry's themes of `mode` in the order `sort`. The last listing is
// kept per application and reused while the registry's generation, the mode
// and the order stay the same.
std::vector<ThemeChoice> listed_theme_choices(ThemeMode mode, ThemeSort sort, toolkit::App& app);
std::vector<ThemeChoice> listed_theme_choices(ThemeMode mode, ThemeSort sort, const toolkit::ThemeRegistry* registry);

// The application's registry (none before the start sequence set it).
const toolkit::ThemeRegistry* registry_of(toolkit::App& app);

// The mode of the registered theme of exactly that name, else the current
// mode of the application's theme.
ThemeMode theme_mode_for_name(std::string_view name, toolkit::App& app);
std::string active_theme_name(toolkit::App& app);
// The theme of that name; else the fallback theme of the appearance, else
// the built-in default of the appearance. Never empty.
std::shared_ptr<const toolkit::ThemeConfig> resolve_theme_config_from_registry(std::string_view name,
                                                                             toolkit::Appearance appearance,
                                                                             const toolkit::ThemeRegistry* registry);
// A definition without a highlight section gets the default syntax theme of
// its mode.
void seed_highlight_theme(const toolkit::ThemeConfig& theme, toolkit::App& app);

// Two columns once 95 % of the viewport holds 520 pixels.
int columns_for(float viewport_width);
// The picker's width for the longest name's byte length (16 with no names),
// zoom z and base text size f.
float picker_width(int columns, float z, float text_size, std::size_t longest_name, float viewport_width);
float list_height(float viewport_height, float z);
// The selection after a move of (dx, dy) over a list of n entries.
std::optional<std::size_t> moved_selection(std::optional<std::size_t> current, int dx, int dy, int columns,
                                           std::size_t n);

// A 16 z square in the background colour with its border, showing "a" in
// the foreground colour.
toolkit::AnyElement theme_swatch(Hsla background, Hsla foreground, Hsla border, float z);

}  // namespace quibra::ui::theme_picker
