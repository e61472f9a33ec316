#pragma once
// Folding of one inline text pair. `FoldIntent` records what hides lines of
// the two sides (elided runs of unchanged lines with what the user revealed
// inside them, dismissed lines, folded syntax scopes) and computes the pieces
// shown as one placeholder row on each side. `FoldMap` is the fold layer of
// one side, built from those pieces and the side's dismissed lines.
//
// The intent holds spans and offsets only; every piece is recomputed from
// them, so a rebuild costs the number of operations, ranges and scope folds,
// never the number of lines. The aligned rows a diff implies are never
// materialised: each operation is one contiguous block of rows.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/diff.h"
#include "base/sum_tree.h"
#include "core/text/highlight_tree.h"
#include "view/layer.h"

namespace quibra::view::fold_map {

using base::diff::DiffOp;
using core::highlight::Scope;
using layer::Bias;
using layer::LayerSummary;
using layer::Point;

// Half-open lines [start, end).
struct LineSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t len() const { return end > start ? end - start : 0; }
  bool empty() const { return end <= start; }
  bool contains(uint32_t line) const { return start <= line && line < end; }
  bool overlaps(const LineSpan& o) const { return start < o.end && o.start < end; }
  bool operator==(const LineSpan&) const = default;
};

using SpanPair = std::array<LineSpan, 2>;  // left, right

// Scope tables per side; none while a side's highlighting is not ready.
using ScopeTables = std::array<std::optional<std::span<const Scope>>, 2>;

enum class ElisionMode : uint8_t { Show = 0, Collapse = 1, Preview = 2 };

// Context lines kept beside a change, and the shortest piece worth a row.
uint32_t context_lines(ElisionMode mode, uint8_t preview_lines);
uint32_t min_piece(ElisionMode mode, uint8_t preview_lines);

// One elided run of equal lines. Offsets count from the range's initial
// first line: the current first line minus `revealed_top`.
struct FoldRange {
  std::vector<LineSpan> opened;
  std::vector<uint32_t> kept_lines;
  std::vector<LineSpan> small_pieces;
  SpanPair lines;  // the current hidden window, equally long on both sides
  uint32_t revealed_top = 0;
  uint32_t revealed_bottom = 0;
  bool change_before = false;
  bool change_after = false;
  bool active = true;

  uint32_t initial_first(size_t side) const { return lines[side].start - revealed_top; }
  uint32_t initial_len() const { return lines[0].len() + revealed_top + revealed_bottom; }

  // Everything shown inside the range: opened, kept lines, small pieces.
  std::vector<LineSpan> openings() const;
  // The hidden offset spans between the openings.
  std::vector<LineSpan> piece_offsets() const;
  std::vector<SpanPair> pieces() const;
  // Sorts `opened` and merges spans that overlap or touch.
  void merge_windows();
  // Pieces below the minimum are shown as small pieces; a range left with
  // no piece goes inactive.
  void normalize(uint32_t min_piece);
};

struct ScopeFold {
  std::array<std::optional<uint32_t>, 2> head;
  SpanPair body;
  uint32_t changed_rows = 0;
  bool operator==(const ScopeFold&) const = default;
};

struct FoldPiece {
  enum class Kind : uint8_t { Elision, ScopeBody };
  Kind kind = Kind::Elision;
  uint32_t changed_rows = 0;  // of a scope body
  uint32_t index = 0;         // into `ranges` or `scopes`
  SpanPair lines;
  bool at_top = false;
  bool at_bottom = false;
  bool operator==(const FoldPiece&) const = default;
};

struct PieceControls {
  enum class Kind : uint8_t { NoControls, WholeOnly, Steps };
  Kind kind = Kind::NoControls;
  bool up = false;
  bool down = false;
  bool operator==(const PieceControls&) const = default;
};

struct FoldIntent {
  std::vector<FoldRange> ranges;
  std::array<std::vector<LineSpan>, 2> dismissed;  // sorted, merged
  std::vector<ScopeFold> scopes;

  static FoldIntent derive_with_scopes(std::span<const DiffOp> ops, ElisionMode mode, uint8_t preview_lines,
                                       const ScopeTables& tables);
  // Derives anew, then carries the previous dismissed lines, scope folds and
  // reveals over. Without tables no kept lines are computed and the previous
  // ones are carried.
  static FoldIntent rederive_with_scopes(const FoldIntent& previous, std::span<const DiffOp> ops, ElisionMode mode,
                                         uint8_t preview_lines, const ScopeTables* tables);
  void resolve_scopes(std::span<const DiffOp> ops, const ScopeTables& tables);

  bool fold_scope(size_t side, std::span<const Scope> table, uint32_t line);
  bool remove_scopes(std::vector<size_t> indices);
  void elide(size_t side, uint32_t start, uint32_t end);
  // 0 changed, 1 too short for another step (unfold the whole range), 2 nothing to do.
  int extend(size_t range_index, int edge, ElisionMode mode, uint8_t preview_lines);
  // 0 revealed, 1 revealed and the range hides nothing more, 2 nothing there.
  int reveal_piece(size_t side, uint32_t line, ElisionMode mode, uint8_t preview_lines);
  int reveal_window(size_t range_index, size_t side, uint32_t line, ElisionMode mode, uint8_t preview_lines);

  std::vector<FoldPiece> active_folds() const;
  std::vector<LineSpan> active_for_side(size_t side) const;
  std::optional<FoldPiece> piece_at(size_t side, uint32_t line) const;
  std::optional<size_t> scope_at_head(size_t side, uint32_t line) const;
  std::optional<size_t> scope_hiding(size_t side, uint32_t line) const;
  std::vector<size_t> scopes_hiding(size_t side, uint32_t line) const;
  PieceControls piece_controls(const FoldPiece& piece, ElisionMode mode, uint8_t preview_lines) const;
  uint32_t elided_line_count() const;
};

// ---- Over the aligned rows of a diff.

// Both sides' lines of the rows whose line on `side` lies in `span`, as
// spans of consecutive lines per side.
std::array<std::vector<LineSpan>, 2> aligned_elision(std::span<const DiffOp> ops, size_t side, LineSpan span);
// The other side's line in the row where `side` shows `line`.
std::optional<uint32_t> counterpart_line(std::span<const DiffOp> ops, size_t side, uint32_t line);

struct BodyRows {
  SpanPair lines;
  uint32_t changed_rows = 0;
  bool operator==(const BodyRows&) const = default;
};
// The rows a scope body on `side` occupies: rows without a line on `side`
// join only when a later row of the body follows them.
BodyRows body_rows(std::span<const DiffOp> ops, size_t side, LineSpan body);

std::optional<Scope> scope_starting_at(std::span<const Scope> table, uint32_t line);
// Where a caret moving from `from` to `to` lands, given one side's folded spans.
uint32_t caret_row_across_folds(std::span<const LineSpan> folded, uint32_t from, uint32_t to);

// ---- The fold layer.

using FoldSummary = LayerSummary;  // input_rows, output_rows

struct FoldTransform {
  uint32_t input_rows = 0;
  uint32_t output_rows = 0;
  bool folded = false;

  using Summary = FoldSummary;
  Summary summary() const { return {input_rows, output_rows}; }
  bool operator==(const FoldTransform&) const = default;
};

// What a fold row shows: one line, or a placeholder for hidden lines.
struct FoldRow {
  enum class Kind : uint8_t { ShownLine, Placeholder };
  Kind kind = Kind::ShownLine;
  uint32_t line = 0;        // the shown line, or the first hidden one
  uint32_t line_count = 1;  // hidden lines of a placeholder
  bool operator==(const FoldRow&) const = default;

  static FoldRow shown(uint32_t line) { return {Kind::ShownLine, line, 1}; }
  static FoldRow placeholder(uint32_t first, uint32_t count) { return {Kind::Placeholder, first, count}; }
};

class FoldMap {
 public:
  using Tree = base::SumTree<FoldTransform>;

  // Placeholders for `folds`, no rows for `hidden`; spans past the end are
  // clipped and an overlapping span loses to the one starting earlier.
  static std::pair<FoldMap, uint32_t> build_with_elisions(uint32_t line_count, std::span<const LineSpan> folds,
                                                          std::span<const LineSpan> hidden);
  // [start, end) becomes one placeholder, or one unfolded run; the parts of
  // transforms straddling either edge become unfolded runs. Returns the
  // transforms written.
  uint32_t set_folded(uint32_t start, uint32_t end, bool folded);

  FoldRow resolve_row(uint32_t row) const;
  Point to_input_point(Point p, Bias bias) const;
  Point to_output_point(Point p, Bias bias) const;

  uint32_t input_rows() const { return tree_.summary().input_rows; }
  uint32_t output_rows() const { return tree_.summary().output_rows; }
  const Tree& tree() const { return tree_; }
  std::vector<FoldTransform> transforms() const;

 private:
  Tree tree_;
};

static_assert(layer::TransformLayer<FoldMap>);

}  // namespace quibra::view::fold_map
