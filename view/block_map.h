#pragma once
// The block layer of one text side, the top of the stack: wrap rows become
// display rows, with filler rows between runs of real rows so that the two
// sides of a pair stay aligned. The views decide where fillers go; the layer
// stores one transform per run or gap and maps through them.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/sum_tree.h"
#include "view/layer.h"

namespace quibra::view::block_map {

using layer::Bias;
using layer::LayerSummary;
using layer::Point;

using BlockSummary = LayerSummary;  // input_rows, output_rows

// A run of n real rows {n, n}, or a filler block of n rows {0, n}.
struct BlockTransform {
  uint32_t input_rows = 0;
  uint32_t output_rows = 0;

  using Summary = BlockSummary;
  Summary summary() const { return {input_rows, output_rows}; }
  static BlockTransform real(uint32_t n) { return {n, n}; }
  static BlockTransform filler(uint32_t n) { return {0, n}; }
  bool operator==(const BlockTransform&) const = default;
};

class BlockMap {
 public:
  using Tree = base::SumTree<BlockTransform>;

  // In display order; adjacent fillers become one, empty blocks are dropped.
  static BlockMap from_transforms(std::vector<BlockTransform> transforms);

  // The display rows [output_start, output_end) replaced by `transforms`;
  // `input_start` is the wrap row display row `output_start` maps to (the
  // one after a filler it lies in).
  void splice(uint32_t input_start, uint32_t output_start, uint32_t output_end,
              std::vector<BlockTransform> transforms);

  // The wrap row a display row shows; none for a filler row.
  std::optional<uint32_t> resolve_row(uint32_t row) const;
  Point to_input_point(Point p, Bias bias) const;
  Point to_output_point(Point p, Bias bias) const;

  uint32_t input_rows() const { return tree_.summary().input_rows; }
  uint32_t output_rows() const { return tree_.summary().output_rows; }
  const Tree& tree() const { return tree_; }
  std::vector<BlockTransform> transforms() const;

 private:
  Tree tree_;
};

static_assert(layer::TransformLayer<BlockMap>);

}  // namespace quibra::view::block_map
