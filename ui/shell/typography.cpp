/*
 * Turns the font settings, the theme's families and the zoom into the faces, sizes and heights of
 * entry rows and content rows. The typography namespace holds plain arithmetic and name matching,
 * and the UiRoot methods feed it the current settings, theme and text system. A configured name is
 * first resolved to an installed family or the theme's, then line_box measures that face and snaps
 * the height to device pixels. The row-height methods and the metrics builders derive the same
 * face and size separately, so a factor changed in one must change in the other, or text and rows
 * stop matching.
 */
#include "ui/shell/typography.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "app/settings_font.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace typography {

float snap(float v, float scale_factor) {
  // The negated comparison also catches a NaN scale factor, which would otherwise reach the
  // division.
  if (!(scale_factor > 0)) return v;
  // std::round goes half away from zero.
  return std::max(std::round(v * scale_factor) / scale_factor, 1.0f / scale_factor);
}

float line_box_height(float size, float leading, float ascent, float descent, float scale_factor) {
  // Size 10, leading 0.81, ascent 9 and descent -2 give 15.1 against a floor of 12; at scale 2
  // that is 30.2 device pixels, rounded to 30, so 15.
  return snap(std::max(size * leading + ascent + descent, size * 1.2f), scale_factor);
}

EntryRowChrome entry_row_chrome(float u, float s, const NameMeasure& measure, ViewColumns columns) {
  EntryRowChrome c;
  // Each part is snapped before any are added, so their sum also lies on device pixels. With u =
  // 16 and s = 2 the combined width is max(8, 1 + 7 + 4) = 12.
  float half = snap(0.5f * u, s);
  float sixteenth = snap(0.0625f * u, s);
  c.seven_sixteenths_step = snap(0.4375f * u, s);
  c.quarter_step = snap(0.25f * u, s);
  c.show_size_column = columns.size;
  c.show_modified_column = columns.modified;
  // A hidden column keeps width 0 and its sample is not measured. The 4 pixels added to a shown
  // one do not grow with the zoom, nor do the two fixed lengths below.
  if (columns.size) c.size_column_width = snap(measure.line_width(kSizeColumnSample) + 4, s);
  if (columns.modified) c.modified_column_width = snap(measure.line_width(kModifiedColumnSample) + 4, s);
  c.fixed_small = snap(8, s);
  c.fixed_large = snap(14, s);
  c.text_size = snap(0.95f * u, s);
  c.combined_width = std::max(half, sixteenth + c.seven_sixteenths_step + c.quarter_step);
  c.trailing_step = c.quarter_step;
  return c;
}

std::vector<std::string> sorted_by_lower_case(std::vector<std::string> names) {
  auto lower = [](const std::string& s) {
    std::string out = s;
    // std::tolower is undefined for negative values, hence the cast to unsigned char. It works
    // byte by byte, so multi-byte letters are not folded as letters.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // std::move is just a cast here: lower(n) has made its copy before the pair's constructor
  // empties n, whatever the order of the arguments.
  for (std::string& n : names) keyed.emplace_back(lower(n), std::move(n));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  names.clear();
  for (auto& [key, name] : keyed) names.push_back(std::move(name));
  return names;
}

std::string resolve_face_in(const std::set<std::string>& installed, std::string_view name, std::string_view fallback) {
  std::string_view trimmed = app::settings::face_family(name);
  if (!trimmed.empty()) {
    if (auto it = installed.find(std::string(trimmed)); it != installed.end()) return *it;
  }
  // The fallback is returned as given, without a check that it is installed.
  return std::string(fallback);
}

}  // namespace typography

const std::set<std::string>& installed_families(toolkit::TextSystem& text) {
  static std::once_flag once;
  static std::set<std::string> families;
  // After this call the set is not changed again, so callers may read the returned reference
  // without a lock. A family installed later is not seen until the process restarts.
  std::call_once(once, [&] {
    for (std::string& name : text.all_font_names()) families.insert(std::move(name));
  });
  return families;
}

std::string resolve_face(toolkit::TextSystem& text, std::string_view name, std::string_view fallback) {
  return typography::resolve_face_in(installed_families(text), name, fallback);
}

std::vector<std::string> installed_family_names(toolkit::TextSystem& text) {
  const auto& set = installed_families(text);
  return typography::sorted_by_lower_case({set.begin(), set.end()});
}

// --- the root view's metrics; every call reads the settings afresh ---

namespace {
const toolkit::Theme& active_theme(toolkit::Window& window) { return toolkit::theme::global(window.app()).active; }
}  // namespace

std::string UiRoot::content_monospace_face() const {
  return resolve_face(window_->text_system(), settings.snapshot().font.content_monospace,
                      active_theme(*window_).mono_font_family);
}

std::string UiRoot::entry_font_family() const {
  auto font = settings.snapshot().font;
  const toolkit::Theme& theme = active_theme(*window_);
  if (font.monospace_names) return resolve_face(window_->text_system(), font.items_monospace, theme.mono_font_family);
  return resolve_face(window_->text_system(), font.items_proportional, theme.font_family);
}

std::pair<bool, std::string> UiRoot::content_font() const {
  auto font = settings.snapshot().font;
  if (font.monospace) return {true, content_monospace_face()};
  return {false, resolve_face(window_->text_system(), font.content_proportional, active_theme(*window_).font_family)};
}

float UiRoot::line_box(std::string_view face, float size, float leading) const {
  toolkit::TextSystem& text = window_->text_system();
  float ascent = 0;
  float descent = 0;
  // A face without a font id leaves both values at 0; with the leadings used here, all below 1.2,
  // the height then becomes 1.2 × size.
  if (auto id = text.font_id(toolkit::Font{std::string(face)})) {
    ascent = text.ascent(*id, size);
    descent = text.descent(*id, size);
  }
  return typography::line_box_height(size, leading, ascent, descent, scale_factor);
}

float UiRoot::entry_row_height() const {
  // This is the unsnapped size that entry_row_metrics measures names with, not the chrome's
  // text_size: base 16 at zoom 1 and scale 2 gives 15.2 here and 15 there.
  return line_box(entry_font_family(), 0.95f * base_text_size * effective_zoom(), 0.9f);
}

EntryRowChrome UiRoot::entry_row_chrome(const NameMeasure& measure, app::TabId tab) const {
  return typography::entry_row_chrome(base_text_size * effective_zoom(), scale_factor, measure, view_columns(tab));
}

EntryRowMetrics UiRoot::entry_row_metrics(app::TabId tab, toolkit::Window& window) const {
  NameMeasure name = NameMeasure::create(entry_font_family(), settings.snapshot().editor.show_whitespace,
                                         window.text_system(), 0.95f * base_text_size * effective_zoom(),
                                         shaped_lines);
  // Has to come before the return, which moves the name measure away.
  EntryRowChrome chrome = entry_row_chrome(name, tab);
  return {std::move(name), chrome};
}

namespace {
// The content size and leading for the monospace choice.
std::pair<float, float> content_size_and_leading(bool monospace, float base_mono_size, float z) {
  // The leading is the share of the size added to ascent and descent, not a whole line height. A
  // base of 14 at zoom 1 gives 13.02 for monospace and 14 otherwise.
  if (monospace) return {base_mono_size * z * 0.93f, 0.81f};
  return {base_mono_size * z, 0.63f};
}
}  // namespace

float UiRoot::content_row_height() const {
  auto [monospace, face] = content_font();
  auto [size, leading] = content_size_and_leading(monospace, base_mono_size, effective_zoom());
  return line_box(face, size, leading);
}

ContentMetrics UiRoot::content_metrics(toolkit::Window& window) const {
  auto snap = settings.snapshot();
  float z = effective_zoom();
  auto [monospace, face] = content_font();
  auto [size, leading] = content_size_and_leading(monospace, base_mono_size, z);
  toolkit::TextSystem& text = window.text_system();
  auto measure = ContentMeasure::create(monospace, face, snap.editor.tab_size(), text, shaped_lines, size);
  float row_height = line_box(face, size, leading);
  // The gutter takes the theme's monospace family even when the content is proportional, and reads
  // the measure before the return moves it.
  GutterMetrics gutter = GutterMetrics::create(*measure, active_theme(window).mono_font_family,
                                               snap.editor.show_gutter, row_height, z, text);
  return {std::move(measure), std::move(gutter), row_height};
}

}  // namespace quibra::ui
