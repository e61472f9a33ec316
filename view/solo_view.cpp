/*
 * Stacks three layers over one file's lines: fold drops hidden lines, wrap splits what is left
 * into rows, and block adds the end row. Each layer is sized from the one below, so a new width
 * redoes wrap and block, while a new tail redoes block alone. Display rows resolve downward
 * through block, wrap and fold; buffer positions map upward in the reverse order. Calls that need
 * line text take the content snapshot as an argument.
 */
#include "view/solo_view.h"

#include <utility>

namespace quibra::view::solo_view {

using block_map::BlockTransform;
using fold_map::FoldRow;

namespace {

// Bytes before the terminator: "two\r\n" gives 3. A lone '\r' at the end is counted as text.
uint32_t line_length(const ContentSnapshot& content, uint32_t line) {
  const auto bytes = content.line_bytes(line);
  std::string_view text = bytes.view();
  if (text.ends_with('\n')) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
  return static_cast<uint32_t>(text.size());
}

LayerHandle<WrapMap> wrap_layer(const FoldMap& fold, const ContentSnapshot& content, const TextMeasure& measure,
                                WrapWidth width, uint64_t& built) {
  auto t = WrapMap::transforms_for(fold, 0, fold.output_rows(), content, measure, width);
  built += t.transforms.size();
  return LayerHandle<WrapMap>(WrapMap::from_transforms(std::move(t.transforms)));
}

}  // namespace

void SoloView::build_blocks(const ContentSnapshot& content) {
  std::vector<BlockTransform> runs;
  if (const uint32_t n = wrap->output_rows(); n > 0) runs.push_back(BlockTransform::real(n));
  // An empty file gets this row even without the tail, and only one when both hold. If every line
  // is hidden and there is no tail, no run is pushed.
  if (tail || content.line_count() == 0) runs.push_back(BlockTransform::filler(1));
  block_transforms_built += runs.size();
  block = LayerHandle<BlockMap>(BlockMap::from_transforms(std::move(runs)));
}

SoloView SoloView::build(const ContentSnapshot& content, const SoloViewInputs& inputs, const TextMeasure& measure,
                         std::vector<LineSpan> hidden) {
  SoloView v;
  v.hidden = std::move(hidden);
  v.width = inputs.width;
  v.revision = inputs.revision;
  v.measure_key = inputs.measure_key;
  // Reads v.hidden because the parameter was moved from above.
  auto [fold, built] = FoldMap::build_with_elisions(content.line_count(), {}, v.hidden);
  v.fold_transforms_built = built;
  v.fold = LayerHandle<FoldMap>(std::move(fold));
  v.wrap = wrap_layer(*v.fold, content, measure, v.width, v.wrap_transforms_built);
  // Needs the wrap layer in place, since its row count sizes the block layer. The tail is still
  // false here, so an owner wanting it calls set_tail after each build.
  v.build_blocks(content);
  v.content_width = pair_view::content_width(v.width, content, measure);
  return v;
}

void SoloView::rewrap(const ContentSnapshot& content, WrapWidth new_width, const TextMeasure& measure) {
  width = new_width;
  measure_key = measure.key();
  wrap = wrap_layer(*fold, content, measure, width, wrap_transforms_built);
  build_blocks(content);
  content_width = pair_view::content_width(width, content, measure);
  ++generation;
}

bool SoloView::set_tail(const ContentSnapshot& content, bool value) {
  if (tail == value) return false;
  tail = value;
  build_blocks(content);
  ++generation;
  return true;
}

std::vector<SoloRow> SoloView::rows(const ContentSnapshot& content, uint32_t start, uint32_t end) const {
  // Cutting end first keeps end - start from wrapping: 7 to 2 on four rows becomes 2 to 2, an
  // empty result.
  end = std::min(end, row_count());
  start = std::min(start, end);
  std::vector<SoloRow> out;
  out.reserve(end - start);
  for (uint32_t row = start; row < end; ++row) out.push_back({resolve_slot(row, content), row});
  return out;
}

RowSlot SoloView::resolve_slot(uint32_t row, const ContentSnapshot& content) const {
  if (row >= row_count()) return {RowSlot::End{}};
  const std::optional<uint32_t> w = block->resolve_row(row);
  if (!w) return {RowSlot::End{}};
  const wrap_map::WrapRow wr = wrap->resolve_row(*w);
  const FoldRow fr = fold->resolve_row(wr.row);
  if (fr.kind == FoldRow::Kind::Placeholder) return {RowSlot::Fold{fr.line, fr.line_count}};
  RowSlot::Line line;
  line.line = fr.line;
  line.start = wr.start;
  // A segment without an end of its own runs to the end of the line, terminator excluded.
  line.end = wr.end ? *wr.end : line_length(content, fr.line);
  line.continued = wr.segment != 0;
  return {line};
}

std::optional<uint32_t> SoloView::row_line(uint32_t row) const {
  if (row >= row_count()) return std::nullopt;
  const std::optional<uint32_t> w = block->resolve_row(row);
  if (!w) return std::nullopt;
  return fold->resolve_row(wrap->resolve_row(*w).row).line;
}

Point SoloView::buffer_to_display(uint32_t line, uint32_t column, Bias bias) const {
  if (fold->input_rows() == 0) return {0, 0};
  // With the tail on, the last display row is the end row, so any line past the file lands there.
  if (line >= fold->input_rows() && tail) return {row_count() - 1, 0};
  const Point w = wrap->to_output_point(fold->to_output_point({line, column}, bias), bias);
  // Past the last wrapped row there is nothing to map, so the result is one past the last display
  // row.
  if (w.row >= block->input_rows()) return {row_count(), 0};
  return block->to_output_point(w, bias);
}

Point SoloView::display_to_buffer(uint32_t row, uint32_t column, Bias bias) const {
  return layer::display_to_buffer(*fold, *wrap, *block, {row, column}, bias);
}

}  // namespace quibra::view::solo_view
