#include "view/roll.h"

#include <limits>

#include "base/invariant.h"

namespace quibra::view::roll {

namespace {

constexpr float kMinAvailable = 40;
// More breaks than this count as "unbounded" lines.
constexpr size_t kMaxHeaderBreaks = 65534;

}  // namespace

bool NaturalRowMetricsKey::operator==(const NaturalRowMetricsKey& o) const {
  if (single_line != o.single_line || measure != o.measure) return false;
  if (!(line_height == o.line_height && left_inset == o.left_inset && indent == o.indent &&
        right_inset == o.right_inset && detail_right_inset == o.detail_right_inset))
    return false;
  return single_line || width == o.width;
}

NaturalRowMetricsKey NaturalRowMetrics::key() const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  return {single_line, width, measure->key(), line_height, left_inset, indent, right_inset, detail_right_inset};
}

float NaturalRowMetrics::available(uint16_t depth) const {
  const float a = width - left_inset - indent * static_cast<float>(depth) - right_inset;
  return a > kMinAvailable ? a : kMinAvailable;
}

RowLayout NaturalRowMetrics::row_layout(std::string_view text, uint16_t depth, LayoutBudget& budget) const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  float text_width;
  bool exact = false;
  if (budget.exhausted || budget.remaining < text.size()) {
    budget.exhausted = true;
    text_width = char_width * static_cast<float>(measure::count_chars(text));
  } else {
    budget.remaining -= text.size();
    budget.used += text.size();
    text_width = measure->line_width(text);
    exact = true;
  }
  RowLayout out;
  out.line_height = line_height;
  if (!single_line && exact) {
    const float avail = available(depth);
    if (text_width > avail) out.lines = static_cast<uint32_t>(measure->wrap_boundaries(text, avail).size()) + 1;
  }
  out.height = static_cast<float>(out.lines) * line_height;
  out.width = left_inset + indent * static_cast<float>(depth) + text_width + right_inset;
  return out;
}

HeaderLayout NaturalRowMetrics::header_layout(std::string_view text, uint16_t depth, uint64_t& remaining) const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  HeaderLayout out;
  float text_width;
  if (remaining >= text.size()) {
    remaining -= text.size();
    text_width = measure->line_width(text);
    if (!single_line) {
      const float avail = available(depth);
      if (text_width > avail) {
        const size_t breaks = measure->wrap_boundaries(text, avail).size();
        out.lines = breaks > kMaxHeaderBreaks ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(breaks) + 1;
      }
    }
  } else {
    remaining = 0;
    text_width = char_width * static_cast<float>(measure::count_chars(text));
  }
  out.width = left_inset + indent * static_cast<float>(depth) + right_inset + text_width;
  return out;
}

}  // namespace quibra::view::roll
