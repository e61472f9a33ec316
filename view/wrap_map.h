#pragma once
// The wrap layer of one text side: fold rows become wrap rows, a line wider
// than the wrap width one row per segment. Only the break offsets the
// measure returned are kept, shared by every copy of the tree; runs of rows
// that fit are one transform.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/sum_tree.h"
#include "core/text/snapshot.h"
#include "view/fold_map.h"
#include "view/layer.h"
#include "view/measure.h"

namespace quibra::view::wrap_map {

using fold_map::FoldMap;
using layer::Bias;
using layer::LayerSummary;
using layer::Point;
using measure::TextMeasure;

using WrapSummary = LayerSummary;  // input_rows, output_rows
using Breaks = std::shared_ptr<const std::vector<uint32_t>>;

// An unwrapped run {none, n, n}, or one wrapped line {k breaks, 1, k + 1}.
struct WrapTransform {
  Breaks breaks;
  uint32_t input_rows = 0;
  uint32_t output_rows = 0;

  using Summary = WrapSummary;
  Summary summary() const { return {input_rows, output_rows}; }
  static WrapTransform run(uint32_t n) { return {nullptr, n, n}; }
  static WrapTransform line(std::vector<uint32_t> breaks) {
    const auto k = static_cast<uint32_t>(breaks.size());
    return {std::make_shared<const std::vector<uint32_t>>(std::move(breaks)), 1, k + 1};
  }
};

struct WrapRow {
  uint32_t row = 0;      // the fold row
  uint32_t segment = 0;  // 0 for unwrapped rows
  uint32_t start = 0;    // where the segment starts in the line
  std::optional<uint32_t> end;  // where the next one starts; none for the last
  bool operator==(const WrapRow&) const = default;
};

struct WrapWidth {
  enum class Kind : uint8_t { NoWrap, Wrap };
  Kind kind = Kind::NoWrap;
  float width = 0;
  static WrapWidth no_wrap() { return {}; }
  static WrapWidth wrap(float width) { return {Kind::Wrap, width}; }
  bool operator==(const WrapWidth&) const = default;
};

struct WrapTransforms {
  std::vector<WrapTransform> transforms;
  uint32_t measured = 0;  // lines measured
};

class WrapMap {
 public:
  using Tree = base::SumTree<WrapTransform>;

  // The transforms for the fold rows [start, end), in one forward walk over
  // the fold layer. Without wrapping the content is not read.
  static WrapTransforms transforms_for(const FoldMap& fold, uint32_t start, uint32_t end,
                                       const core::content::ContentSnapshot& content, const TextMeasure& measure,
                                       WrapWidth width);
  static WrapMap from_transforms(std::vector<WrapTransform> transforms);

  // The fold rows [start, end) of this layer replaced by `transforms`
  // (computed on the new fold layer); the rest is shared.
  void splice(uint32_t start, uint32_t end, std::vector<WrapTransform> transforms);

  WrapRow resolve_row(uint32_t row) const;
  Point to_input_point(Point p, Bias bias) const;
  Point to_output_point(Point p, Bias bias) const;

  uint32_t input_rows() const { return tree_.summary().input_rows; }
  uint32_t output_rows() const { return tree_.summary().output_rows; }
  const Tree& tree() const { return tree_; }

 private:
  Tree tree_;
};

static_assert(layer::TransformLayer<WrapMap>);

// Fold row by fold row from `row`: how many wrap rows each takes. Allocates
// nothing.
class WrapHeightIter {
 public:
  WrapHeightIter(const WrapMap& map, uint32_t row);
  std::optional<uint32_t> next();
  // How many of the next fold rows are one wrap row each in one unwrapped
  // run (0 at a wrapped line or the end), and passing over n of them.
  uint32_t unwrapped_ahead();
  void skip(uint32_t n) { offset_ += n; }

 private:
  layer::LayerCursor<WrapTransform> c_;
  uint32_t offset_ = 0;
};

}  // namespace quibra::view::wrap_map
