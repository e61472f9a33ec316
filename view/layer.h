#pragma once
// The row-mapping layers of an inline text view: fold (lines → fold rows),
// wrap (fold rows → wrap rows) and block (wrap rows → display rows), each a
// summary tree of transforms that cover `input_rows` rows and produce
// `output_rows`. The contract is a concept, so the three chains below compile
// to direct calls.
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/sum_tree.h"
#include "core/vfs/rope.h"

namespace quibra::view::layer {

using Point = core::rope::Point;
using Bias = base::Bias;

inline constexpr const char* kRowPastEnd = "row must be < output_rows";

// The two sums every layer's summary holds.
struct LayerSummary {
  uint32_t input_rows = 0;
  uint32_t output_rows = 0;
  LayerSummary& operator+=(const LayerSummary& o) {
    input_rows += o.input_rows;
    output_rows += o.output_rows;
    return *this;
  }
  bool operator==(const LayerSummary&) const = default;
};

// Seek keys over the summary.
struct InputRows {
  uint32_t operator()(const LayerSummary& s) const { return s.input_rows; }
};
struct OutputRows {
  uint32_t operator()(const LayerSummary& s) const { return s.output_rows; }
};

template <class L>
concept TransformLayer = requires(const L& l, Point p, Bias b, uint32_t row) {
  { l.to_input_point(p, b) } -> std::same_as<Point>;
  { l.to_output_point(p, b) } -> std::same_as<Point>;
  l.resolve_row(row);
  { l.input_rows() } -> std::convertible_to<uint32_t>;
  { l.output_rows() } -> std::convertible_to<uint32_t>;
};

// A cursor over a layer's tree that carries both positions: the input and
// output row where the current transform starts.
template <class Item>
  requires std::same_as<typename Item::Summary, LayerSummary>
class LayerCursor {
 public:
  explicit LayerCursor(const base::SumTree<Item>& tree) : c_(tree.cursor()) {}

  // The transform holding input (output) row `row`; transforms with no rows
  // in that dimension are passed over. Forward only.
  void seek_input(uint32_t row) { c_.seek(InputRows{}, row, Bias::Right); }
  void seek_output(uint32_t row) { c_.seek(OutputRows{}, row, Bias::Right); }
  void next() { c_.next(); }

  const Item* item() const { return c_.item(); }
  bool at_end() const { return c_.at_end(); }
  uint32_t input_start() const { return c_.start().input_rows; }
  uint32_t output_start() const { return c_.start().output_rows; }

  // The transforms before the current one, sharing their nodes.
  base::SumTree<Item> slice_input(uint32_t row) { return c_.slice(InputRows{}, row, Bias::Right); }
  base::SumTree<Item> slice_output(uint32_t row) { return c_.slice(OutputRows{}, row, Bias::Right); }
  base::SumTree<Item> suffix() { return c_.suffix(); }

 private:
  typename base::SumTree<Item>::Cursor c_;
};

// A shared layer, copied on write: `make_mut` copies only while another
// holder shares it, so a reader that kept the old handle keeps a snapshot.
template <class L>
class LayerHandle {
 public:
  LayerHandle() : p_(std::make_shared<L>()) {}
  explicit LayerHandle(L layer) : p_(std::make_shared<L>(std::move(layer))) {}

  const L& operator*() const { return *p_; }
  const L* operator->() const { return p_.get(); }
  L& make_mut() {
    if (p_.use_count() > 1) p_ = std::make_shared<L>(*p_);
    return *p_;
  }
  bool shares_with(const LayerHandle& o) const { return p_ == o.p_; }

 private:
  std::shared_ptr<L> p_;
};

// ---- The three chains through a fold, a wrap and a block layer.

template <class Fold, class Wrap>
struct ResolvedRow {
  Fold fold;  // the line, or the placeholder's hidden lines
  Wrap wrap;  // the fold row and segment
};

// What a display row shows; none for a filler row.
template <TransformLayer F, TransformLayer W, TransformLayer B>
auto row_line(const F& fold, const W& wrap, const B& block, uint32_t row)
    -> std::optional<ResolvedRow<decltype(fold.resolve_row(0u)), decltype(wrap.resolve_row(0u))>> {
  const std::optional<uint32_t> wrap_row = block.resolve_row(row);
  if (!wrap_row) return std::nullopt;
  auto w = wrap.resolve_row(*wrap_row);
  return ResolvedRow<decltype(fold.resolve_row(0u)), decltype(w)>{fold.resolve_row(w.row), std::move(w)};
}

template <TransformLayer F, TransformLayer W, TransformLayer B>
Point buffer_to_display(const F& fold, const W& wrap, const B& block, Point p, Bias bias) {
  return block.to_output_point(wrap.to_output_point(fold.to_output_point(p, bias), bias), bias);
}

template <TransformLayer F, TransformLayer W, TransformLayer B>
Point display_to_buffer(const F& fold, const W& wrap, const B& block, Point p, Bias bias) {
  return fold.to_input_point(wrap.to_input_point(block.to_input_point(p, bias), bias), bias);
}

}  // namespace quibra::view::layer
