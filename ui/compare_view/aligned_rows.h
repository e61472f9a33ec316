#pragma once
// What the compare view's row stage hands each row it builds, and the small
// pieces of arithmetic it shares: which slice of an opened region to build,
// the query that marks the selected text elsewhere, the approximate pairs
// worth a log line, the element keys of header rows and when a row may show
// its hover.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/compare/model.h"
#include "core/text/search_query.h"
#include "toolkit/geometry.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/compare_view/aligned_view_ink.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_view/text_measure.h"
#include "view/hex_cursor.h"
#include "view/stage.h"
#include "view/text_cursor/position.h"

namespace quibra::ui::aligned_view {

// Display rows [start, end) of one region's pair to build: the part of the
// region that the rows window [window_top, window_bottom) shows, counted
// from the pair's first row (`offset` is the height of the regions before
// it). None when the window misses the region.
struct RegionSlice {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const RegionSlice&) const = default;
};
std::optional<RegionSlice> region_slice(double window_top, double window_bottom, double entry_top,
                                        double entry_height, double offset);

// The text of a one-line selection between two byte columns of `line`, as a
// query for its other occurrences; none for an empty, long, broken or blank
// selection.
inline constexpr size_t kOccurrenceLimit = 256;
std::optional<std::string> occurrence_text(std::string_view line, uint32_t start_column, uint32_t end_column);

// One visible region of a pair whose difference ran out of time.
struct ApproximatePair {
  FileAlignId pair;
  std::array<uint64_t, 2> revisions{};
  bool operator==(const ApproximatePair&) const = default;
};
// Records the visible pairs as reported; gives those not reported before at
// these revisions, once each, in the order seen.
std::vector<FileAlignId> newly_approximate(std::map<FileAlignId, std::array<uint64_t, 2>>& reported,
                                           const std::vector<ApproximatePair>& visible);
// The path the note names: the left file's, else the right file's.
std::string approximate_path(const Session& session, FileAlignId pair);

// A row shows hover only while the pointer last moved over this tab at its
// present scroll; rows passing under a resting pointer stay plain.
bool hover_honoured(const std::optional<HoverKey>& key, app::TabId tab, double scroll_rows, float scroll_x);

// Lines a header's names may use: its height in entry lines less the
// details lines, at least 1.
uint32_t header_name_lines(float row_height, float entry_row_height, uint32_t detail_lines);

// What one visible region entry builds: its kind, its place among its
// pair's regions, the slice of the pair's rows it shows and where those
// rows start (a row r sits at entry_top − offset + r).
struct RegionPlan {
  enum class Kind : uint8_t { Text, Hex, Image };
  Kind kind = Kind::Text;
  FileAlignId pair;
  size_t region = 0;
  double entry_top = 0;
  double offset = 0;
  RegionSlice slice;
  uint32_t bytes_per_row = 0;  // hex only
};
// None when the entry builds nothing this frame: its view is missing or not
// in step with the snapshot, the window misses it, or an image pair has
// more than one region.
std::optional<RegionPlan> plan_region(const view::stage::AlignedStage& stage, const Session& session,
                                      const PairRenderContext& context, core::model::RegionAlignId region,
                                      double entry_top, double entry_height, double window_top,
                                      double window_bottom);

// The tops of the sticky overlay's scope lines: below every header, one
// content row apart.
struct StickyPlaces {
  std::vector<float> scope_lines;
};
StickyPlaces sticky_places(size_t headers, size_t scopes, float header_height, float row_height);

// The frame context of every row of one frame.
struct RowsContext {
  float row_height = 1;     // content rows, px
  float header_height = 1;  // one entry line, px
  float scale = 1;          // font scale times zoom
  float device_scale = 1;
  double scroll_rows = 0;
  double scroll_px = 0;
  float scroll_x = 0;  // rounded to device pixels, at least one
  bool scrollable = false;
  bool dark = false;
  bool keyboard = false;
  bool find_active = false;
  toolkit::Rgba view_background;
  std::shared_ptr<const NameMeasure> names;
  std::optional<view::roll::NaturalRowMetrics> detail_metrics;
  // What names wrap by while the tab soft-wraps.
  std::optional<HeaderLayoutMetrics> wrap;
  // The shown columns' widths and the gap beside each; 0 when hidden.
  float size_width = 0;
  float modified_width = 0;
  float column_gap = 0;
  bool size_shown = false;
  bool modified_shown = false;
  // Kept free at a half's right edge, where the dismiss button and the
  // scroll bar lie.
  float trailing_width = 0;
  std::vector<FileAlignId> open_pairs;
  std::unordered_set<core::model::FolderAlignId> collapsed;
  std::optional<core::search_query::CompiledQuery> occurrences;
  // Text pairs: the content measure, the gutter and the syntax modes.
  std::shared_ptr<const ContentMeasure> measure;
  std::optional<GutterMetrics> gutter;
  HighlightMode highlight_edit = HighlightMode::Color;
  HighlightMode highlight_view = HighlightMode::Color;
};

// Where one header row goes.
struct HeaderPlace {
  AlignId id;
  float y = 0;
  float height = 0;
  bool sticky = false;
  size_t sticky_index = 0;
};

// The indent of a side at that depth: 8 + 14 × depth px.
inline float header_indent(uint16_t depth) { return 8.0f + 14.0f * static_cast<float>(depth); }

}  // namespace quibra::ui::aligned_view
