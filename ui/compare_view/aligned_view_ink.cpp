/*
 * Turns highlight kinds into ink styles and computes the byte ranges those styles apply to. The
 * display mode decides first whether a kind gets a colour, a bold or italic face, or nothing;
 * colours then come from the syntax theme, with the base theme as fallback for severities only.
 * The range helpers work on half-open byte ranges with forward-only cursors, so they depend on
 * sorted input. No state is kept between calls.
 */
#include "ui/compare_view/aligned_view_ink.h"

#include <algorithm>

#include "toolkit/theme/theme_registry.h"

namespace quibra::ui::aligned_view {

using toolkit::Rgba;

HighlightMode display_mode(app::settings::HighlightMode setting) {
  switch (setting) {
    case app::settings::HighlightMode::Color: return HighlightMode::Color;
    case app::settings::HighlightMode::Monochrome: return HighlightMode::FontStyle;
    case app::settings::HighlightMode::Off: return HighlightMode::Off;
  }
  // Reached only by a value outside the enumerators, which is then shown in colour.
  return HighlightMode::Color;
}

namespace {

std::optional<InkStyle> token_style(const toolkit::SyntaxTheme& syntax, size_t token) {
  if (token >= toolkit::kSyntaxTokenCount) return std::nullopt;
  const toolkit::SyntaxStyle& s = syntax.style(token);
  InkStyle out{.color = s.color, .weight = s.font_weight, .slant = s.font_style};
  // A theme entry that sets nothing counts as no style, so the text keeps its default ink.
  if (out.empty()) return std::nullopt;
  return out;
}

// Bold: keyword, function, type, constructor, title, strong, severity.
bool bold_kind(uint8_t tag) {
  using K = HighlightKind;
  // The `<=` test, like the range test for italics, relies on the order of the enumerators;
  // inserting or moving a kind can change its face.
  return tag <= K::Constructor || tag == K::Title || tag == K::Strong || tag == K::Severity;
}
// Italic: constant, string, number, comment, emphasis.
bool italic_kind(uint8_t tag) {
  using K = HighlightKind;
  return (tag >= K::Constant && tag <= K::Comment) || tag == K::Emphasis;
}

}  // namespace

Rgba severity_color(uint8_t level, const toolkit::GlobalTheme& theme) {
  const toolkit::ThemeColors& base = theme.active.colors;
  const toolkit::SyntaxTheme* syntax = theme.syntax.get();
  // Levels 0 and 1 never consult the syntax theme; 2 and above do, and fall back to the base theme
  // if it is absent or lacks that colour.
  switch (std::min<uint8_t>(level, 3)) {
    case 0: return base.success;
    case 1: return base.info;
    case 2: return syntax && syntax->warning ? *syntax->warning : base.warning;
    default: return syntax && syntax->error ? *syntax->error : base.danger_background;
  }
}

std::optional<InkStyle> highlight_style(HighlightKind kind, HighlightMode mode, const toolkit::GlobalTheme& theme) {
  using K = HighlightKind;
  switch (mode) {
    case HighlightMode::FontStyle:
      if (bold_kind(kind.tag)) return InkStyle{.weight = 700.0f};
      if (italic_kind(kind.tag)) return InkStyle{.slant = toolkit::FontStyle::Italic};
      return std::nullopt;
    case HighlightMode::Monochrome:
    case HighlightMode::Off: return std::nullopt;
    case HighlightMode::Color: break;
  }
  // The tag doubles as the syntax token index, so kinds up to LinkUri must stay in token order.
  if (kind.tag <= K::LinkUri) return theme.syntax ? token_style(*theme.syntax, kind.tag) : std::nullopt;
  if (kind.tag == K::Column) {
    // Columns cycle through five token colours.
    static constexpr uint8_t kCycle[] = {K::Keyword, K::String, K::Constant, K::Attribute, K::Comment};
    // Payload 7 gives 7 % 5 = 2, the Constant colour. The divisor must match the length of kCycle.
    return theme.syntax ? token_style(*theme.syntax, kCycle[kind.payload % 5]) : std::nullopt;
  }
  if (kind.tag == K::Severity) return InkStyle{.color = severity_color(kind.payload, theme)};
  // An odd payload takes the level 3 colour, an even one the level 0 colour.
  if (kind.tag == K::Change) return InkStyle{.color = severity_color(kind.payload % 2 == 1 ? 3 : 0, theme)};
  return std::nullopt;
}

std::optional<InkStyle> highlight_style(HighlightKind kind, HighlightMode mode, toolkit::App& app) {
  return highlight_style(kind, mode, toolkit::theme::global(app));
}

std::vector<ByteRange> complementary_ranges(std::span<const ByteRange> ranges, uint64_t length) {
  std::vector<ByteRange> out;
  uint64_t cursor = 0;
  for (const ByteRange& r : ranges) {
    if (cursor < r.start) out.push_back({cursor, r.start});
    // The max keeps a nested or overlapping range from moving the cursor back: [2,5) and [4,8)
    // with length 10 leave [0,2) and [8,10).
    cursor = std::max(cursor, r.end);
  }
  if (cursor < length) out.push_back({cursor, length});
  return out;
}

std::vector<InkRun> fade_ink_runs(std::span<const InkRun> runs, std::span<const ByteRange> ranges) {
  if (ranges.empty()) return {runs.begin(), runs.end()};
  std::vector<uint64_t> cuts;
  cuts.reserve(2 * (runs.size() + ranges.size()));
  for (const InkRun& r : runs) cuts.insert(cuts.end(), {r.start, r.end});
  for (const ByteRange& r : ranges) cuts.insert(cuts.end(), {r.start, r.end});
  std::sort(cuts.begin(), cuts.end());
  // Duplicates must go, or shared boundaries would yield zero-length parts.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  // Both lists are sorted, so one cursor each finds the covering entries.
  std::vector<InkRun> out;
  size_t ri = 0, gi = 0;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const uint64_t a = cuts[i], b = cuts[i + 1];
    while (ri < runs.size() && runs[ri].end <= a) ++ri;
    while (gi < ranges.size() && ranges[gi].end <= a) ++gi;
    // Every boundary is a cut, so a run covers [a, b) entirely or not at all. Run [0,10) with
    // range [4,6) gives parts [0,4), [4,6) and [6,10), the middle one faded.
    const InkRun* run = ri < runs.size() && runs[ri].start <= a && runs[ri].end >= b ? &runs[ri] : nullptr;
    bool faded = false;
    for (size_t g = gi; g < ranges.size() && ranges[g].start <= a; ++g)
      if (ranges[g].end >= b) {
        faded = true;
        break;
      }
    if (!run && !faded) continue;
    // A faded part without a run starts from an empty style, so it carries the fade alone.
    InkRun part{a, b, run ? run->style : InkStyle{}};
    if (faded) part.style.fade_out = kFadeOut;
    out.push_back(std::move(part));
  }
  return out;
}

}  // namespace quibra::ui::aligned_view
