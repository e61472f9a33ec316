/*
 * Translates rows between the wrap rows below and the display rows above by walking a tree of
 * transforms whose summaries add up both row counts. Lookups put a cursor on the transform holding
 * the row, then add the offset within it to that transform's start on the other side. Edits build
 * a new tree from the untouched prefix, the new transforms and the untouched suffix.
 */
#include "view/block_map.h"

#include "base/invariant.h"

namespace quibra::view::block_map {

BlockMap BlockMap::from_transforms(std::vector<BlockTransform> transforms) {
  std::vector<BlockTransform> merged;
  merged.reserve(transforms.size());
  for (const BlockTransform& t : transforms) {
    // Dropping empty blocks first lets the fillers around one meet: {0,2}, {0,0}, {0,3} become
    // {0,5}. Neighbouring real runs stay separate.
    if (t.output_rows == 0) continue;
    if (t.input_rows == 0 && !merged.empty() && merged.back().input_rows == 0) {
      merged.back().output_rows += t.output_rows;
    } else {
      merged.push_back(t);
    }
  }
  BlockMap m;
  m.tree_ = Tree::from_items(std::move(merged));
  return m;
}

void BlockMap::splice(uint32_t input_start, uint32_t output_start, uint32_t output_end,
                      std::vector<BlockTransform> transforms) {
  layer::LayerCursor<BlockTransform> c(tree_);
  Tree out = c.slice_output(output_start);
  const LayerSummary prefix = out.summary();
  // The cut falls inside a transform, so its head is kept. In a filler, input_start equals the
  // prefix's input rows and the head comes out as {0, n}.
  if (prefix.output_rows < output_start) {
    out.push({input_start - prefix.input_rows, output_start - prefix.output_rows});
  }
  for (const BlockTransform& t : transforms)
    if (t.output_rows) out.push(t);
  c.seek_output(output_end);
  // A transform that straddles output_end keeps its tail. Replacing rows [3, 5) of a lone {10,10}
  // keeps a head of {3,3} and a tail of 0 + 10 - 5 = 5 real rows.
  if (!c.at_end() && c.output_start() < output_end) {
    const BlockTransform& t = *c.item();
    const uint32_t rest = c.output_start() + t.output_rows - output_end;
    out.push(t.input_rows ? BlockTransform::real(rest) : BlockTransform::filler(rest));
    // The tail is already pushed, so the suffix must begin after this transform.
    c.next();
  }
  out.append(c.suffix());
  tree_ = std::move(out);
}

std::optional<uint32_t> BlockMap::resolve_row(uint32_t row) const {
  QUIBRA_INVARIANT(row < output_rows(), layer::kRowPastEnd);
  layer::LayerCursor<BlockTransform> c(tree_);
  c.seek_output(row);
  if (c.item()->input_rows == 0) return std::nullopt;
  return c.input_start() + (row - c.output_start());
}

Point BlockMap::to_input_point(Point p, Bias bias) const {
  if (p.row >= output_rows()) return {input_rows(), 0};
  layer::LayerCursor<BlockTransform> c(tree_);
  c.seek_output(p.row);
  if (c.item()->input_rows) return {c.input_start() + (p.row - c.output_start()), p.column};
  // A filler has no wrap row of its own: Right takes the row after it, Left the row before, held
  // at 0 at the top. With {3,3}, {0,2}, {4,4}, display row 4 gives 3 or 2.
  if (bias == Bias::Right) return {c.input_start(), 0};
  return {c.input_start() == 0 ? 0 : c.input_start() - 1, 0};
}

Point BlockMap::to_output_point(Point p, Bias) const {
  if (p.row >= input_rows()) return {output_rows(), 0};
  layer::LayerCursor<BlockTransform> c(tree_);
  c.seek_input(p.row);  // passes fillers that start at this row
  return {c.output_start() + (p.row - c.input_start()), p.column};
}

std::vector<BlockTransform> BlockMap::transforms() const {
  std::vector<BlockTransform> out;
  for (const BlockTransform& t : tree_) out.push_back(t);
  return out;
}

}  // namespace quibra::view::block_map
