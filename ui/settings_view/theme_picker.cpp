/*
 * Turns the registry's themes of one mode into a sorted list of names and colours, and computes
 * the picker's layout and selection moves. Colours go from hex text through choice_of into the
 * metrics that sort_choices ranks by. The listing overload that takes an App keeps its last result
 * in an app global, and that cache is the state the code here holds between calls. Name lookups go
 * through the same registry and fall back when it is absent or lacks the name. The sizing and
 * selection functions are pure arithmetic.
 */
#include "ui/settings_view/theme_picker.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "toolkit/theme/theme_registry.h"
#include "ui/shell/bundled_themes.h"

namespace quibra::ui::theme_picker {

using namespace toolkit;

// Absent text and text that does not parse both give nullopt, so callers can supply a default with
// value_or.
std::optional<Hsla> parse_hex_color_opt(const std::string* text) {
  if (!text) return std::nullopt;
  auto rgba = parse_hex_color(*text);
  if (!rgba) return std::nullopt;
  return to_hsla(*rgba);
}

float fg_bg_distance(Hsla a, Hsla b) {
  Rgba ra = to_rgba(a), rb = to_rgba(b);
  // Both colours are measured as opaque, whatever their own alpha.
  ra.a = rb.a = 1;
  return std::abs(relative_luminance(ra) - relative_luminance(rb));
}

float lightness(const ThemeChoice& c) { return c.background.l; }

float tint(const ThemeChoice& c) {
  // std::fmax drops a NaN operand.
  return std::fmax(c.background.s, c.foreground.s);
}

float contrast(const ThemeChoice& c) { return fg_bg_distance(c.foreground, c.background); }

ThemeChoice choice_of(const ThemeConfig& theme) {
  const bool dark = theme.mode == ThemeMode::Dark;
  ThemeChoice c{.name = theme.name, .background = {}, .foreground = {}, .border = {}};
  c.background = parse_hex_color_opt(theme.color("background")).value_or(Hsla{0, 0, dark ? 0.1f : 1.0f, 1});
  c.foreground = parse_hex_color_opt(theme.color("foreground")).value_or(Hsla{0, 0, dark ? 0.95f : 0.05f, 1});
  // Must follow the background line: a theme without a usable border colour takes the background
  // just resolved, which may itself be a default.
  c.border = parse_hex_color_opt(theme.color("border")).value_or(c.background);
  return c;
}

// The name sort runs first and the metric sort is stable, so themes with equal figures stay in
// name order.
void sort_choices(std::vector<ThemeChoice>& choices, ThemeSort sort) {
  // std::string compares as unsigned bytes.
  std::stable_sort(choices.begin(), choices.end(),
                   [](const ThemeChoice& a, const ThemeChoice& b) { return a.name < b.name; });
  auto highest_first = [&](float (*metric)(const ThemeChoice&)) {
    std::stable_sort(choices.begin(), choices.end(), [metric](const ThemeChoice& a, const ThemeChoice& b) {
      // The total order: NaN above every number, so descending would put it
      // first; it is a missing figure and goes last.
      const float ma = metric(a), mb = metric(b);
      const bool na = std::isnan(ma), nb = std::isnan(mb);
      // When exactly one figure is NaN, a goes first only if b is the NaN one.
      if (na != nb) return nb;
      return std::strong_order(ma, mb) == std::strong_ordering::greater;
    });
  };
  switch (sort) {
    case ThemeSort::Alphabetically:
      break;
    case ThemeSort::Lighter:
      highest_first(lightness);
      break;
    case ThemeSort::Darker:
      highest_first(lightness);
      // Darker is the exact reverse of Lighter, so themes of equal lightness appear in descending
      // name order.
      std::reverse(choices.begin(), choices.end());
      break;
    case ThemeSort::Tinted:
      highest_first(tint);
      break;
    case ThemeSort::HighContrast:
      highest_first(contrast);
      break;
  }
}

std::string_view sort_label(ThemeSort sort) {
  switch (sort) {
    case ThemeSort::Alphabetically: return "Alphabetically";
    case ThemeSort::Lighter: return "Lighter";
    case ThemeSort::Darker: return "Darker";
    case ThemeSort::Tinted: return "Tinted";
    case ThemeSort::HighContrast: return "High Contrast";
  }
  return "Alphabetically";
}

std::vector<ThemeChoice> listed_theme_choices(ThemeMode mode, ThemeSort sort, const ThemeRegistry* registry) {
  std::vector<ThemeChoice> out;
  if (!registry) return out;
  for (const auto& [name, theme] : registry->themes())
    if (theme && theme->mode == mode) out.push_back(choice_of(*theme));
  sort_choices(out, sort);
  return out;
}

namespace {

// The last listing, reused while nothing it was made from changed.
struct ListingCache {
  // Compared by address as part of the cache key; the listing is never read through this pointer.
  const ThemeRegistry* registry = nullptr;
  uint64_t generation = 0;
  ThemeMode mode = ThemeMode::Light;
  ThemeSort sort = ThemeSort::Alphabetically;
  std::shared_ptr<const std::vector<ThemeChoice>> list;
};

}  // namespace

// The result is borrowed from the global, and is null when the global is unset or holds no
// registry.
const ThemeRegistry* registry_of(App& app) {
  const ThemeRegistryGlobal* g = app.global<ThemeRegistryGlobal>();
  return g ? g->registry.get() : nullptr;
}

std::vector<ThemeChoice> listed_theme_choices(ThemeMode mode, ThemeSort sort, App& app) {
  const ThemeRegistry* registry = registry_of(app);
  if (!registry) return {};
  ListingCache* cache = app.global<ListingCache>();
  // There is one slot, so a change of mode or sort rebuilds the list and replaces the previous
  // one.
  if (cache && cache->list && cache->registry == registry && cache->generation == registry->generation() &&
      cache->mode == mode && cache->sort == sort)
    return *cache->list;
  auto list = std::make_shared<const std::vector<ThemeChoice>>(listed_theme_choices(mode, sort, registry));
  // The cache shares ownership of the list, so `list` is still valid for the return after `fresh`
  // is moved from.
  ListingCache fresh{registry, registry->generation(), mode, sort, list};
  // Written in place once it exists: no observer cares for the cache.
  if (cache)
    *cache = std::move(fresh);
  else
    app.set_global(std::move(fresh));
  return *list;
}

ThemeMode theme_mode_for_name(std::string_view name, App& app) {
  if (const ThemeRegistry* registry = registry_of(app))
    if (auto theme = registry->find(name)) return theme->mode;
  return theme::global(app).mode;
}

std::string active_theme_name(App& app) { return theme::global(app).active_config().name; }

// The appearance matters only when the name is not found: a theme found by name is returned
// whatever its mode. After that comes the registry's fallback for the appearance, then the
// built-in default.
std::shared_ptr<const ThemeConfig> resolve_theme_config_from_registry(std::string_view name, Appearance appearance,
                                                                      const ThemeRegistry* registry) {
  const bool dark = appearance == Appearance::Dark;
  if (registry) {
    if (auto theme = registry->find(name)) return theme;
    if (auto theme = registry->find(dark ? kFallbackDarkTheme : kFallbackLightTheme)) return theme;
  }
  return dark ? default_dark_theme() : default_light_theme();
}

void seed_highlight_theme(const ThemeConfig& theme, App& app) {
  // A theme with its own highlight leaves the current syntax theme untouched here.
  if (theme.highlight) return;
  theme::set_syntax(app, theme.mode == ThemeMode::Dark ? SyntaxTheme::default_dark() : SyntaxTheme::default_light());
}

// The switch falls between 547 (519.65, one column) and 548 (520.6, two columns).
int columns_for(float viewport_width) { return 0.95f * viewport_width >= 520 ? 2 : 1; }

// With 2 columns, z 1, text size 14, a longest name of 20 and a viewport of 1000, each column
// wants 148 + 168 = 316, so the width is 632 + 16 = 648, within 520 to 950.
float picker_width(int columns, float z, float text_size, std::size_t longest_name, float viewport_width) {
  const float c = float(columns);
  const float desired = c * (148 * z + 0.6f * text_size * float(longest_name)) + (c - 1) * 16 * z;
  const float lo = z * (columns >= 2 ? 520.f : 280.f);
  // std::clamp needs lo <= hi, so in a narrow viewport the minimum wins and the width may exceed
  // 95% of it.
  const float hi = std::max(0.95f * viewport_width, lo);
  return std::clamp(desired, lo, hi);
}

// A viewport of 800 at z 1 gives 680 - 200 = 480. The floor of 96 does not scale with z.
float list_height(float viewport_height, float z) { return std::max(0.85f * viewport_height - 200 * z, 96.f); }

std::optional<std::size_t> moved_selection(std::optional<std::size_t> current, int dx, int dy, int columns,
                                           std::size_t n) {
  if (n == 0) return std::nullopt;
  // With nothing selected, a backward move starts at the last item and any other at the first.
  if (!current) return dx + dy < 0 ? n - 1 : 0;
  // Signed arithmetic lets a move before the start show as negative. With 2 columns and 10 items,
  // down from 3 gives 5, down from 9 gives 11 and is held at 9, and up from 1 gives -1 and becomes
  // 0.
  const long long t = static_cast<long long>(*current) + dx + static_cast<long long>(dy) * std::max(columns, 1);
  if (t < 0) return 0;
  return std::min(static_cast<std::size_t>(t), n - 1);
}

// The letter shows the foreground against the background; every measure except the border width
// scales with z.
AnyElement theme_swatch(Hsla background, Hsla foreground, Hsla border, float z) {
  return into_any(div()
                      .flex_none()
                      .w(px(16 * z))
                      .h(px(16 * z))
                      .rounded(2 * z)
                      .border(1)
                      .border_color(to_rgba(border))
                      .bg(to_rgba(background))
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .text_size(px(10 * z))
                      .text_color(to_rgba(foreground))
                      .child("a"));
}

}  // namespace quibra::ui::theme_picker
