#pragma once
// The fonts and sizes of entry rows and content rows, computed in one place
// from the font settings, the theme's families and the window's zoom, and
// the process-wide set of installed font families.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text.h"
#include "ui/compare_view/state.h"
#include "ui/compare_view/text_measure.h"
#include "ui/shell/state.h"

namespace quibra::ui {

// The measures of an entry row, in logical pixels.
struct EntryRowChrome {
  float fixed_small = 0;
  float fixed_large = 0;
  float text_size = 0;
  float quarter_step = 0;
  float seven_sixteenths_step = 0;
  float combined_width = 0;
  float size_column_width = 0;
  float modified_column_width = 0;
  float trailing_step = 0;
  bool show_size_column = false;
  bool show_modified_column = false;
  bool operator==(const EntryRowChrome&) const = default;
};

struct EntryRowMetrics {
  NameMeasure name;
  EntryRowChrome chrome;
};

struct ContentMetrics {
  std::shared_ptr<const ContentMeasure> measure;
  GutterMetrics gutter;
  float row_height = 0;
};

namespace typography {

// A length on whole device pixels and at least one of them; unchanged while
// the scale factor is not known (0 or less).
float snap(float v, float scale_factor);

// The height of one line: the larger of size × leading + ascent + descent
// (the descent negative) and 1.2 × size, snapped.
float line_box_height(float size, float leading, float ascent, float descent, float scale_factor);

// The chrome of an entry row at entry unit `u` (the base text size times the
// zoom); the column widths come from the name measure.
EntryRowChrome entry_row_chrome(float u, float scale_factor, const NameMeasure& measure, ViewColumns columns);

// Width samples for the two columns' contents.
inline constexpr std::string_view kSizeColumnSample = "8888.8 MiB";
inline constexpr std::string_view kModifiedColumnSample = "8888-88-88 88:88";

// `names` sorted by their lower-case form.
std::vector<std::string> sorted_by_lower_case(std::vector<std::string> names);

// The name without the white space around it when that is an installed
// family (matched exactly), else the fallback.
std::string resolve_face_in(const std::set<std::string>& installed, std::string_view name, std::string_view fallback);

}  // namespace typography

// The installed families, asked of `text` on the first call of the process
// (callers arriving meanwhile wait) and kept for its life; later calls do
// not use `text`.
const std::set<std::string>& installed_families(toolkit::TextSystem& text);
std::string resolve_face(toolkit::TextSystem& text, std::string_view name, std::string_view fallback);
// Each installed family once, sorted by the lower-case form.
std::vector<std::string> installed_family_names(toolkit::TextSystem& text);

}  // namespace quibra::ui
