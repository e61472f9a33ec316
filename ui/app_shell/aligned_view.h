#pragma once
// What the rows of an opened file pair need beyond its view model, gathered
// once per frame: both contents, the comparison, highlights, line formats,
// image facts and the gutter's digit count; the gutter's metrics, its width
// and the wrap widths it leaves; the frame's scope tables.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/compare/rich.h"
#include "core/session/snapshot.h"
#include "core/text/highlight_tree.h"
#include "toolkit/text.h"
#include "ui/app_shell/text_measure.h"
#include "view/wrap_map.h"

namespace quibra::ui {

struct ReadyCompare;

// The line-number gutter: the theme's monospace family at the content size.
struct GutterMetrics {
  toolkit::Font font;
  float font_size = 0;
  float digit_advance = 0;
  // Added to the gutter's baseline so that the numbers sit on the text's.
  float baseline_shift = 0;
  float edge_pad = 0;
  float fold_pad = 0;
  bool show_numbers = true;

  // `scale` is the font scale times the window zoom; the paddings round
  // halves away from zero.
  static GutterMetrics create(const ContentMeasure& measure, std::string family, bool show_numbers,
                              float row_height, float scale, toolkit::TextSystem& text);
  // With numbers: the paddings and the digits; without: the edge alone.
  float width(uint32_t digits) const;
};

namespace aligned_view {

using core::content::ContentSnapshot;
using core::coordinator::snapshot::SessionSnapshot;
using core::highlight::FileHighlights;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::SideId;
using core::rich::FileContentAlignRich;
using core::line_format::LineFormat;
using view::wrap_map::WrapWidth;

// One opened pair for one frame; the shared parts are immutable.
struct PairRenderContext {
  // A side without a file holds an empty snapshot.
  std::array<ContentSnapshot, 2> contents;
  std::array<std::optional<FileId>, 2> files;
  // The first line the syntax highlights no longer cover.
  std::array<std::optional<uint32_t>, 2> highlight_end;
  std::array<std::optional<core::vanguard::ImageInfo>, 2> images;
  std::shared_ptr<const FileContentAlignRich> rich;
  std::array<std::shared_ptr<const FileHighlights>, 2> highlights;
  uint32_t gutter_digits = 1;
  std::array<std::optional<LineFormat>, 2> line_formats;

  bool hex() const { return rich && rich->mode == core::rich::Mode::Hex; }
};

// Decimal digits of n, at least 1.
uint32_t decimal_digits(uint64_t n);
// A hex pair's offset digits (8, or 16 past 32 bits of length), else the
// decimal digits of the larger line count.
uint32_t gutter_digits(bool hex, std::array<uint64_t, 2> lengths, std::array<uint32_t, 2> line_counts);

// Empty for a side without a file; the open content of that file; none
// while the session does not hold it.
std::optional<ContentSnapshot> side_content(const SessionSnapshot& snapshot, SideId side,
                                            std::optional<FileId> file);
// None until both contents and the comparison are there.
std::optional<PairRenderContext> pair_render_context(const SessionSnapshot& snapshot, FileAlignId pair);
std::optional<PairRenderContext> pair_render_context(const ReadyCompare& ready, FileAlignId pair);

// The gutter from the two line counts, decimal also for a hex pair; none
// while a content is missing.
std::optional<float> pair_gutter_px(const SessionSnapshot& snapshot, FileAlignId pair, const GutterMetrics& metrics);
std::optional<float> pair_gutter_px(const ReadyCompare& ready, FileAlignId pair, const GutterMetrics& metrics);

// Unbounded without soft wrap, else the side less the gutter and 3 px, at
// least 40 px.
WrapWidth side_wrap_width(bool soft_wrap, float side_width, float gutter_px);

// What the stage syncs a pair's text view from.
struct PairSyncInputs {
  std::array<WrapWidth, 2> widths;
  std::shared_ptr<const FileContentAlignRich> rich;
  std::array<ContentSnapshot, 2> contents;
  std::shared_ptr<const TextMeasure> measure;
  std::array<core::rope::FileContentRevision, 2> revisions{};
  // Absent while a side's highlighting is not ready.
  std::array<std::shared_ptr<const FileHighlights>, 2> scopes;
  bool matching_definition_lines = false;
};

PairSyncInputs pair_view_inputs(const PairRenderContext& context, std::array<float, 2> side_widths,
                                const GutterMetrics& metrics, std::shared_ptr<const ContentMeasure> measure,
                                bool soft_wrap, bool matching_definition_lines);

// A frame's contexts as the sticky headers read their scopes.
class FrameScopes {
 public:
  explicit FrameScopes(const std::map<FileAlignId, PairRenderContext>& contexts) : contexts_(&contexts) {}
  struct Tables {
    std::array<std::shared_ptr<const FileHighlights>, 2> highlights;
    std::array<uint32_t, 2> line_counts{};
  };
  // None for a pair not in the frame or compared as hex.
  std::optional<Tables> pair_tables(FileAlignId pair) const;

 private:
  const std::map<FileAlignId, PairRenderContext>* contexts_;
};

}  // namespace aligned_view
}  // namespace quibra::ui
