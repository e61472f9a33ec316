#pragma once
// The view model of one text file opened inline in an explorer panel: the
// pair view's stack of fold, wrap and block layers over one file's lines,
// without alignment or folding. The fold layer only leaves hidden lines out;
// the block layer adds nothing but the end-of-file row.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/snapshot.h"
#include "view/block_map.h"
#include "view/fold_map.h"
#include "view/layer.h"
#include "view/measure.h"
#include "view/pair_view.h"
#include "view/wrap_map.h"

namespace quibra::view::solo_view {

using block_map::BlockMap;
using core::content::ContentSnapshot;
using fold_map::FoldMap;
using fold_map::LineSpan;
using layer::Bias;
using layer::LayerHandle;
using layer::Point;
using measure::TextMeasure;
using pair_view::RowSlot;
using wrap_map::WrapMap;
using wrap_map::WrapWidth;

// What a view is built for; the owner compares these to choose between
// keeping, rewrapping and rebuilding.
struct SoloViewInputs {
  WrapWidth width;
  uint64_t revision = 0;
  uint64_t measure_key = 0;
  bool operator==(const SoloViewInputs&) const = default;
};

struct SoloRow {
  RowSlot slot;
  uint32_t row = 0;
  bool operator==(const SoloRow&) const = default;
};

struct SoloView {
  std::vector<LineSpan> hidden;  // lines that take no rows; the owner carries them into the next build
  WrapWidth width;
  uint64_t revision = 0;
  uint64_t measure_key = 0;
  LayerHandle<FoldMap> fold;
  LayerHandle<WrapMap> wrap;
  LayerHandle<BlockMap> block;
  uint64_t fold_transforms_built = 0;
  uint64_t wrap_transforms_built = 0;
  uint64_t block_transforms_built = 0;
  uint64_t generation = 0;
  float content_width = 0;  // the widest line when not wrapping, else 0
  bool tail = false;

  static SoloView build(const ContentSnapshot& content, const SoloViewInputs& inputs, const TextMeasure& measure,
                        std::vector<LineSpan> hidden);
  // A new width or measure: the fold layer stays.
  void rewrap(const ContentSnapshot& content, WrapWidth new_width, const TextMeasure& measure);
  // Whether anything changed.
  bool set_tail(const ContentSnapshot& content, bool value);

  uint32_t row_count() const { return block->output_rows(); }
  // `end` is cut to the row count, `start` to `end`.
  std::vector<SoloRow> rows(const ContentSnapshot& content, uint32_t start, uint32_t end) const;
  // A row the block layer adds, or one past the end, is `End`.
  RowSlot resolve_slot(uint32_t row, const ContentSnapshot& content) const;
  // The line a row shows (a fold's first line); none on the end row and past the end.
  std::optional<uint32_t> row_line(uint32_t row) const;
  // (row, column within the row's segment).
  Point buffer_to_display(uint32_t line, uint32_t column, Bias bias) const;
  // (line, column).
  Point display_to_buffer(uint32_t row, uint32_t column, Bias bias) const;

 private:
  void build_blocks(const ContentSnapshot& content);
};

}  // namespace quibra::view::solo_view
