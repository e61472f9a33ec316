/*
 * Collects from a session snapshot what drawing one opened file pair needs, and works out how wide
 * the line-number gutter is. pair_render_context joins contents, comparison, highlights and line
 * formats in one context; pair_view_inputs then turns that context and the side widths into wrap
 * widths and sync inputs. A pair whose contents or comparison are missing gives nullopt, whereas
 * missing highlights just leave their slot empty. GutterMetrics must exist first, since the gutter
 * and the wrap widths are computed from it. FrameScopes reads the finished contexts back as scope
 * tables.
 */
#include "ui/app_shell/aligned_view.h"

#include <algorithm>
#include <cmath>

#include "ui/app_shell/ui_root.h"
#include "view/hex_view.h"

namespace quibra::ui {

namespace {
// Where the baseline of a font sits in a line box of height `box`, as text
// elements place it.
float baseline_in(toolkit::TextSystem& text, const toolkit::Font& font, float size, float box) {
  auto id = text.font_id(font);
  // Without the font there are no metrics, so the middle of the box stands in for the baseline.
  if (!id) return box / 2;
  const float ascent = text.ascent(*id, size);
  const float descent = text.descent(*id, size);
  // Centres the glyph height in the box, taking descent as a negative number: ascent 12, descent
  // -4 and box 20 give (20 - 16) / 2 + 12 = 14.
  return (box - (ascent - descent)) / 2 + ascent;
}
}  // namespace

GutterMetrics GutterMetrics::create(const ContentMeasure& measure, std::string family, bool show_numbers,
                                    float row_height, float scale, toolkit::TextSystem& text) {
  GutterMetrics g;
  g.font.family = std::move(family);
  g.font_size = measure.size();
  g.show_numbers = show_numbers;
  // An estimate that stays in place when the font is not found or gives no positive advance for
  // '0', so that the digits never get zero width.
  g.digit_advance = 0.6f * g.font_size;
  if (auto id = text.font_id(g.font)) {
    if (auto zero = text.advance(*id, g.font_size, U'0'); zero && *zero > 0) g.digit_advance = *zero;
  }
  const TextShaper* shaper = measure.shaper();
  // The numbers and the text can be in different fonts. Both baselines are taken in the same row
  // height, and their difference is what the numbers must move by.
  toolkit::Font content_font{shaper ? shaper->family() : measure.face()};
  g.baseline_shift = baseline_in(text, content_font, g.font_size, row_height) -
                     baseline_in(text, g.font, g.font_size, row_height);
  // std::round goes half away from zero: 7.5 gives 8.
  g.edge_pad = std::round(6 * scale);
  g.fold_pad = std::round(20 * scale);
  return g;
}

float GutterMetrics::width(uint32_t digits) const {
  if (!show_numbers) return edge_pad;
  // With edge 6, fold 20, an advance of 8 and 4 digits this is 6 + 32 + 20 = 58.
  return edge_pad + static_cast<float>(digits) * digit_advance + fold_pad;
}

namespace aligned_view {

using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;

uint32_t decimal_digits(uint64_t n) {
  uint32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// One count serves both sides, so their gutters are equally wide. Each mode ignores the other's
// argument, which lets pair_gutter_px pass empty lengths.
uint32_t gutter_digits(bool hex, std::array<uint64_t, 2> lengths, std::array<uint32_t, 2> line_counts) {
  if (hex) return view::hex_view::offset_digits(lengths[0], lengths[1]);
  return decimal_digits(std::max(line_counts[0], line_counts[1]));
}

std::optional<ContentSnapshot> side_content(const SessionSnapshot& snapshot, SideId side,
                                            std::optional<FileId> file) {
  // A missing file counts as empty content and not as a failure, so a pair with one side only
  // still gets through both_contents.
  if (!file) return ContentSnapshot::empty();
  return snapshot.content(side, *file);
}

namespace {

// The pointer is borrowed from the snapshot, which must outlive its use.
const core::model::Session* session_of(const SessionSnapshot& snapshot) {
  const auto* ready = snapshot.load.ready();
  return ready && ready->session ? ready->session.get() : nullptr;
}

bool has_pair(const core::model::Session& session, FileAlignId pair) {
  // Tested before file_align is called: with 3 aligns, index 2 passes and 3 does not.
  return pair.index() < session.file_aligns.size();
}

std::optional<std::array<ContentSnapshot, 2>> both_contents(const SessionSnapshot& snapshot,
                                                           const core::model::FileAlign& align) {
  auto left = side_content(snapshot, SideId{0}, align.sides[0]);
  if (!left) return std::nullopt;
  auto right = side_content(snapshot, SideId{1}, align.sides[1]);
  if (!right) return std::nullopt;
  return std::array<ContentSnapshot, 2>{std::move(*left), std::move(*right)};
}

// Whether the side reads as a language rather than as plain text or a
// line format: chosen, or detected without a detected format.
bool reads_as_language(const FileAnalysis& a) {
  if (a.treat_as) return a.treat_as->kind == TreatAs::kLanguage;
  return a.language.has_value() && !a.line_format.has_value();
}

// A chosen treatment is looked at first and shuts out the detected format: a file detected as a
// line format but set to plain text gets none.
std::optional<LineFormat> side_line_format(const FileAnalysis& a, const FileHighlights* highlights) {
  if (a.treat_as) {
    if (a.treat_as->kind == TreatAs::kPlainText) return std::nullopt;
    if (a.treat_as->kind == TreatAs::kLineFormat) {
      // The detail is a plain number, so its range is checked before it is cast to the enum.
      if (a.treat_as->detail >= LineFormat::kCount) return std::nullopt;
      return LineFormat(static_cast<LineFormat::Value>(a.treat_as->detail));
    }
  } else if (a.line_format) {
    return a.line_format;  // a detected format wins over a detected language
  }
  if (!reads_as_language(a)) return std::nullopt;
  // Highlighting skipped (too large, no grammar, out of time): colour by
  // tokens alone.
  if (highlights && highlights->spans.empty() && highlights->incomplete) return LineFormat(LineFormat::Lexical);
  // Null highlights end here too: only a result that is empty and marked incomplete brings the
  // Lexical fallback.
  return std::nullopt;
}

}  // namespace

std::optional<PairRenderContext> pair_render_context(const SessionSnapshot& snapshot, FileAlignId pair) {
  const core::model::Session* session = session_of(snapshot);
  if (!session || !has_pair(*session, pair)) return std::nullopt;
  const core::model::FileAlign& align = session->file_align(pair);
  if (!align.sides[0] && !align.sides[1]) return std::nullopt;
  auto contents = both_contents(snapshot, align);
  if (!contents) return std::nullopt;

  // The flag is part of both lookup keys, so results made for one order of the sides are not taken
  // for the other.
  const bool flag = session->swapped;
  auto rich = session->rich_cache->get({pair, flag, (*contents)[0].revision, (*contents)[1].revision});
  if (!rich || !*rich) return std::nullopt;

  PairRenderContext c;
  // The revisions were read for the key above; from here on only c.contents may be used, as the
  // local contents are moved from.
  c.contents = std::move(*contents);
  c.files = align.sides;
  c.rich = std::move(*rich);
  for (size_t s = 0; s < 2; ++s) {
    if (!c.files[s]) continue;
    const SideId side{static_cast<uint32_t>(s)};
    c.highlights[s] = session->highlights.get({side, *c.files[s], c.contents[s].revision, flag});
  }
  // hex() looks at c.rich, so this has to come after the comparison is set.
  c.gutter_digits = gutter_digits(c.hex(), {c.contents[0].len_bytes(), c.contents[1].len_bytes()},
                                  {c.contents[0].line_count(), c.contents[1].line_count()});
  for (size_t s = 0; s < 2; ++s) {
    if (!c.files[s]) continue;
    const auto& side = session->side(SideId{static_cast<uint32_t>(s)});
    // An id past the side's file list leaves the image, line format and highlight end unset but
    // keeps the pair.
    if (c.files[s]->index() >= side.files.size()) continue;
    const auto& analysis = side.file(*c.files[s]).analysis;
    if (!analysis) continue;
    c.images[s] = analysis->image;
    const FileHighlights* h = c.highlights[s].get();
    c.line_formats[s] = side_line_format(*analysis, h);
    // Without spans the end stays unset, so a side that falls back to Lexical carries no highlight
    // end.
    if (reads_as_language(*analysis) && h && !h->spans.empty()) c.highlight_end[s] = h->unscanned_from;
  }
  return c;
}

std::optional<PairRenderContext> pair_render_context(const ReadyCompare& ready, FileAlignId pair) {
  if (!ready.snapshot) return std::nullopt;
  return pair_render_context(*ready.snapshot, pair);
}

std::optional<float> pair_gutter_px(const SessionSnapshot& snapshot, FileAlignId pair, const GutterMetrics& metrics) {
  const core::model::Session* session = session_of(snapshot);
  if (!session || !has_pair(*session, pair)) return std::nullopt;
  auto contents = both_contents(snapshot, session->file_align(pair));
  if (!contents) return std::nullopt;
  // No comparison is looked up, so a width can be had before pair_render_context succeeds.
  return metrics.width(gutter_digits(false, {}, {(*contents)[0].line_count(), (*contents)[1].line_count()}));
}

std::optional<float> pair_gutter_px(const ReadyCompare& ready, FileAlignId pair, const GutterMetrics& metrics) {
  if (!ready.snapshot) return std::nullopt;
  return pair_gutter_px(*ready.snapshot, pair, metrics);
}

WrapWidth side_wrap_width(bool soft_wrap, float side_width, float gutter_px) {
  if (!soft_wrap) return WrapWidth::no_wrap();
  // A side of 500 with a gutter of 58 wraps at 439; a side of 90 would leave 29 and is raised to
  // 40.
  return WrapWidth::wrap(std::max(side_width - gutter_px - 3, 40.0f));
}

PairSyncInputs pair_view_inputs(const PairRenderContext& context, std::array<float, 2> side_widths,
                                const GutterMetrics& metrics, std::shared_ptr<const ContentMeasure> measure,
                                bool soft_wrap, bool matching_definition_lines) {
  PairSyncInputs in;
  const float gutter = metrics.width(context.gutter_digits);
  for (size_t s = 0; s < 2; ++s) {
    in.widths[s] = side_wrap_width(soft_wrap, side_widths[s], gutter);
    in.revisions[s] = context.contents[s].revision;
    in.scopes[s] = context.highlights[s];
  }
  in.rich = context.rich;
  in.contents = context.contents;
  in.measure = std::move(measure);
  in.matching_definition_lines = matching_definition_lines;
  return in;
}

// The context map is held by pointer and must outlive this object; the returned tables share
// ownership of the highlights.
std::optional<FrameScopes::Tables> FrameScopes::pair_tables(FileAlignId pair) const {
  auto it = contexts_->find(pair);
  if (it == contexts_->end() || it->second.hex()) return std::nullopt;
  const PairRenderContext& c = it->second;
  return Tables{c.highlights, {c.contents[0].line_count(), c.contents[1].line_count()}};
}

}  // namespace aligned_view
}  // namespace quibra::ui
