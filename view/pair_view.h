#pragma once
// The view model of one text file pair opened inline: the two sides' lines,
// aligned by the pair's difference into display rows, each side a stack of a
// fold, a wrap and a block layer. Both block layers always have the same
// number of rows; filler rows keep the sides level.
//
// Everything is derived from the alignment's operations in one streaming
// walk per build (no list of line pairs as long as the file), and folding one
// elision splices only its own rows into the layers.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/compare/rich.h"
#include "core/text/snapshot.h"
#include "view/block_map.h"
#include "view/change_profile.h"
#include "view/display_rows.h"
#include "view/fold_map.h"
#include "view/layer.h"
#include "view/measure.h"
#include "view/wrap_map.h"

namespace quibra::view::pair_view {

using block_map::BlockMap;
using change_profile::ChangeProfile;
using core::content::ContentSnapshot;
using core::model::RollHeights;
using core::rich::FileContentAlignRich;
using fold_map::ElisionMode;
using fold_map::FoldIntent;
using fold_map::FoldMap;
using fold_map::FoldPiece;
using fold_map::LineSpan;
using fold_map::ScopeTables;
using layer::Bias;
using layer::LayerHandle;
using layer::Point;
using measure::TextMeasure;
using wrap_map::WrapMap;
using wrap_map::WrapWidth;

enum class LineKind : uint8_t { Equal = 0, Inserted = 1, Deleted = 2, Replaced = 3 };

struct KindBreak {
  uint32_t line = 0;
  LineKind kind = LineKind::Equal;
  friend bool operator==(const KindBreak&, const KindBreak&) = default;
};
using KindBreaks = std::vector<KindBreak>;

// Per side (0 left, 1 right), one break per operation that has lines on that
// side, in operation order; equal neighbours are not merged.
std::array<KindBreaks, 2> kind_breaks(std::span<const core::rich::EditOp> ops);

// The kind of the last break at or before `line`; Equal before the first.
LineKind kind_at(std::span<const KindBreak> breaks, uint32_t line);

// The run of one side's lines inside a replace that stands opposite lines of
// the other side.
struct Pairing {
  uint32_t start = 0;
  uint32_t counterpart = 0;
  uint32_t len = 0;
  friend bool operator==(const Pairing&, const Pairing&) = default;
};

// What one side shows on one display row.
struct RowSlot {
  struct Line {
    std::optional<uint32_t> counterpart;
    uint32_t line = 0;
    uint32_t start = 0;  // bytes of the line, terminator excluded
    uint32_t end = 0;
    bool continued = false;  // a wrapped line's later segment
    LineKind kind = LineKind::Equal;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Filler {
    friend bool operator==(const Filler&, const Filler&) = default;
  };
  struct End {
    friend bool operator==(const End&, const End&) = default;
  };
  struct Fold {
    uint32_t line = 0;   // the first folded line
    uint32_t lines = 0;  // how many
    friend bool operator==(const Fold&, const Fold&) = default;
  };

  std::variant<Line, Filler, End, Fold> value = Filler{};

  const Line* line() const { return std::get_if<Line>(&value); }
  const Fold* fold() const { return std::get_if<Fold>(&value); }
  bool is_filler() const { return std::holds_alternative<Filler>(value); }
  bool is_end() const { return std::holds_alternative<End>(value); }
  friend bool operator==(const RowSlot&, const RowSlot&) = default;
};

struct PairRow {
  RowSlot left;
  RowSlot right;
  uint32_t row = 0;
  friend bool operator==(const PairRow&, const PairRow&) = default;
};

struct SideView {
  LayerHandle<FoldMap> fold;
  LayerHandle<WrapMap> wrap;
  LayerHandle<BlockMap> block;
};

// Where a side's scope list came from: none while highlighting is not ready;
// `identity` tells two non-empty lists apart (0 for an empty list).
struct ScopeSource {
  bool given = false;
  uint64_t identity = 0;
  friend bool operator==(const ScopeSource&, const ScopeSource&) = default;
};

// What a view was built from. The view reads and writes the widths, the
// measure's key and the fold settings; the rest identifies the sources for
// the stage, which decides between keeping, rewrapping and rebuilding.
struct PairViewInputs {
  std::array<WrapWidth, 2> widths;
  uint64_t measure_key = 0;
  ElisionMode fold_mode = ElisionMode::Show;
  uint8_t fold_count = 0;
  bool scope_folding = false;
  uint64_t alignment_id = 0;
  std::array<core::rope::FileContentRevision, 2> revisions{};
  std::array<ScopeSource, 2> scopes;
};

// The two sides' contents, left first; borrowed for one call.
class PairContents {
 public:
  PairContents(const ContentSnapshot& left, const ContentSnapshot& right) : s_{&left, &right} {}
  const ContentSnapshot& operator[](size_t side) const { return *s_[side]; }

 private:
  std::array<const ContentSnapshot*, 2> s_;
};

// A display row independent of wrapping: per side the line shown there (a
// fold's first line), or on a filler the line of the next row that shows one
// (the side's line count when none follows). Never decreases along the rows.
struct RowPositions {
  uint32_t left = 0;
  uint32_t right = 0;
  uint64_t packed() const { return uint64_t(left) | uint64_t(right) << 32; }
  static RowPositions unpack(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
  uint32_t operator[](size_t side) const { return side == 0 ? left : right; }
  friend auto operator<=>(const RowPositions&, const RowPositions&) = default;
};

// One step of a copy plan: the source lines that replace the target lines
// [target.start, target.end); an empty target inserts, no lines delete.
struct LineCopy {
  std::vector<uint32_t> lines;
  LineSpan target;
  friend bool operator==(const LineCopy&, const LineCopy&) = default;
};

// One side's longest lines by bytes, longest first (of two the same, the
// later line first), at most kLongestKept.
using LongestLines = std::vector<std::pair<uint64_t, uint32_t>>;
inline constexpr size_t kLongestKept = 64;

struct PairView final : display_rows::DisplayRows {
  PairViewInputs inputs;
  FoldIntent fold_intent;
  std::vector<RollHeights> region_changes;
  ChangeProfile profile;
  std::array<KindBreaks, 2> kind_breaks;
  std::array<std::vector<Pairing>, 2> pairings;
  std::array<SideView, 2> sides;
  std::array<float, 2> content_widths{0, 0};
  // Per side when not wrapping: the lines the content width is measured on.
  std::array<LongestLines, 2> longest;
  // How often following an edit had to read every line for them.
  uint64_t widest_line_scans = 0;
  uint64_t fold_transforms_built = 0;
  uint64_t wrap_transforms_built = 0;
  uint64_t block_transforms_built = 0;
  uint64_t generation = 0;
  std::array<bool, 2> tail{false, false};
  bool both_empty = false;

  // ---- Building and updating

  // `previous_intent` (may be null) is re-derived onto the new operations.
  static PairView build_with_scopes(const FileContentAlignRich& alignment, PairContents contents,
                                    const PairViewInputs& inputs, const TextMeasure& measure,
                                    const FoldIntent* previous_intent, const ScopeTables& scopes);
  // As build_with_scopes, from the view of the same pair before: for rows
  // of the contents it shows, or of an edit of them (`alignment.follows`),
  // the widest line comes from its longest lines and the lines the edit
  // touched instead of from every line. `carry_intent`: its intent is the
  // previous one.
  static PairView follow(const PairView& before, bool carry_intent, const FileContentAlignRich& alignment,
                         PairContents contents, const PairViewInputs& inputs, const TextMeasure& measure,
                         const ScopeTables& scopes);
  // Anew from the view's own (possibly edited) intent and inputs, keeping the
  // tail flags and the transform counters.
  void rebuild_for_intent(const FileContentAlignRich& alignment, PairContents contents, const TextMeasure& measure,
                          const ScopeTables& scopes);
  // New widths or measure: the fold layers and the intent stay.
  void rewrap(const FileContentAlignRich& alignment, PairContents contents, std::array<WrapWidth, 2> widths,
              const TextMeasure& measure);
  // Which sides show the end-of-file row after their last line; whether
  // anything changed.
  bool set_tail(const FileContentAlignRich& alignment, std::array<bool, 2> tail);
  // Folds or unfolds one of the intent's ranges. A plain elision is spliced
  // into the layers in place; anything else rebuilds. Whether anything
  // changed.
  bool set_folded(size_t range, bool folded, const FileContentAlignRich& alignment, PairContents contents,
                  const TextMeasure& measure, const ScopeTables& scopes);
  void refresh_regions(const FileContentAlignRich& alignment);

  // ---- Reading rows

  uint32_t row_count() const override { return sides[0].block->output_rows(); }
  std::vector<PairRow> rows(PairContents contents, uint32_t start, uint32_t end) const;
  // A row past the end is a filler.
  RowSlot resolve_slot(size_t side, uint32_t row, const ContentSnapshot& content) const;
  // The whole line, without consulting the layers.
  RowSlot::Line line_slot(size_t side, uint32_t line, const ContentSnapshot& content) const;
  // The line (a fold's first line) the side shows on the row; none on a
  // filler or end row.
  std::optional<uint32_t> row_line(size_t side, uint32_t row) const;
  Point buffer_to_display(size_t side, uint32_t line, uint32_t column, Bias bias) const;
  std::optional<uint32_t> counterpart(size_t side, uint32_t line) const;
  LineKind kind_of(size_t side, uint32_t line) const;

  // DisplayRows
  display_rows::DisplayPoint buffer_to_display(uint8_t side, uint32_t line, uint32_t column,
                                               bool later_row) const override;
  bool fold_at(uint32_t row) const override;

  // ---- Queries over positions, differences and hunks

  RowPositions row_positions(uint32_t row) const;
  uint32_t row_at(RowPositions positions) const;
  std::pair<uint32_t, uint32_t> row_span(RowPositions positions) const;
  RowPositions step_row(RowPositions positions, int64_t delta) const;
  std::optional<FoldPiece> fold_piece_at(uint32_t row) const;
  std::optional<size_t> fold_index_hiding(size_t side, uint32_t line) const;

  bool row_is_difference(uint32_t row) const;
  std::optional<uint32_t> first_difference_row() const;
  std::optional<uint32_t> next_difference_row(uint32_t from, bool forward) const;
  std::pair<uint32_t, uint32_t> hunk_rows(uint32_t row) const;
  std::array<LineSpan, 2> hunk_line_spans(uint32_t row) const;
  // Steps that make the other side read like `source` over the rows.
  std::vector<LineCopy> copy_rows_plan(std::span<const uint32_t> rows, size_t source) const;

 private:
  void align_blocks(std::span<const core::rich::EditOp> ops);
  // The row of the first segment of a break's line; the row count when none.
  uint32_t break_row(size_t side, uint32_t line) const;
};

// The widest line of one side, or 0 when the side wraps.
float content_width(WrapWidth width, const ContentSnapshot& content, const TextMeasure& measure);
LongestLines longest_lines(const ContentSnapshot& content);
float widest_of(const LongestLines& longest, const ContentSnapshot& content, const TextMeasure& measure);

// Bytes [start, end) of a line, clamped to the line without its terminator,
// invalid UTF-8 replaced.
std::string slot_text(const ContentSnapshot& content, uint32_t line, uint32_t start, uint32_t end);

}  // namespace quibra::view::pair_view
