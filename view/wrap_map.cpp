/*
 * Turns fold rows into wrapped screen rows and back. `transforms_for` measures a range of fold
 * rows and describes it as runs of unwrapped rows, one screen row each, and single wrapped lines
 * with their break columns. These are built into a tree, or spliced over a range of rows in an
 * existing one. Row and point lookups seek in that tree by input (fold) or output (screen) row,
 * and `WrapHeightIter` walks it to give the height of each fold row in turn.
 */
#include "view/wrap_map.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "base/invariant.h"
#include "core/text/forward_reader.h"

namespace quibra::view::wrap_map {

using fold_map::FoldTransform;

namespace {

// One line after another from a content, each with one look for its LF;
// loaded bytes know their lines already.
class LineWalk {
 public:
  // Keeps a reference to the content, which must outlive the walk.
  explicit LineWalk(const core::content::ContentSnapshot& content)
      : content_(content), reader_(content), rope_(std::holds_alternative<core::rope::Rope>(content.repr)) {}

  // Bytes [from, to) of the line, its terminator included.
  std::pair<uint64_t, uint64_t> range(uint32_t line) {
    if (!rope_) return content_.line_range(line);
    // After a call, `at_` is the start of the following line, so lines asked for in sequence need
    // no lookup. Only a jump, such as past a fold, has to find its start.
    if (line != next_line_) at_ = content_.line_range(line).first;
    next_line_ = line + 1;
    const uint64_t from = at_;
    for (;;) {
      const std::string_view rest = reader_.from(at_);
      if (rest.empty()) return {from, at_};  // the last line, without an LF
      // A line may span several pieces. With "ab\r" and "\ncd" the first has no LF and `at_` moves
      // to 3; the second has it at offset 0, which gives the range 0 to 4 and leaves `at_` on
      // "cd".
      if (const void* lf = std::memchr(rest.data(), '\n', rest.size())) {
        at_ += uint64_t(static_cast<const char*>(lf) - rest.data()) + 1;
        return {from, at_};
      }
      at_ += rest.size();
    }
  }
  // The bytes of a range `range` just gave: a view inside the piece the
  // reader holds, else a copy.
  core::CowBytes bytes(uint64_t from, uint64_t to) const {
    if (const auto held = reader_.held(from, to)) return core::CowBytes::borrowed(*held);
    return content_.bytes_in_range(from, to);
  }

 private:
  const core::content::ContentSnapshot& content_;
  core::content::ForwardReader reader_;
  bool rope_;
  // Matches no ordinary line number, so the first call looks its line up.
  uint32_t next_line_ = UINT32_MAX;
  uint64_t at_ = 0;
};

}  // namespace

// `start` and `end` are fold output rows, with `end` cut to the last one; an empty range gives no
// transforms. `measured` counts the lines that had to go through `wrap_boundaries`.
WrapTransforms WrapMap::transforms_for(const FoldMap& fold, uint32_t start, uint32_t end,
                                       const core::content::ContentSnapshot& content, const TextMeasure& measure,
                                       WrapWidth width) {
  WrapTransforms out;
  end = std::min(end, fold.output_rows());
  if (start >= end) return out;
  if (width.kind == WrapWidth::Kind::NoWrap) {
    out.transforms.push_back(WrapTransform::run(end - start));
    return out;
  }
  // A file whose longest line surely fits wraps nowhere: nothing is read,
  // so a first screen does not pay for every line of a large file.
  const std::optional<core::content::LineBounds> bounds = content.line_bounds();
  if (bounds && measure.surely_fits(bounds->longest, bounds->may_have_tab, width.width)) {
    out.transforms.push_back(WrapTransform::run(end - start));
    return out;
  }
  // Without known bounds a tab has to be assumed possible.
  const bool tabs = !bounds || bounds->may_have_tab;
  uint32_t pending = 0;
  LineWalk walk(content);
  layer::LayerCursor<FoldTransform> c(fold.tree());
  c.seek_output(start);
  uint32_t row = start;
  while (row < end && !c.at_end()) {
    const FoldTransform& t = *c.item();
    if (t.folded) {
      pending += t.output_rows;  // a placeholder is one row; a hidden run none
      row += t.output_rows;
      c.next();
      continue;
    }
    const uint32_t stop = std::min(end, c.output_start() + t.output_rows);
    for (; row < stop; ++row) {
      const uint32_t line = c.input_start() + (row - c.output_start());
      const auto [from, to] = walk.range(line);
      // The length includes the line break, so it can only overstate the text; at worst a line
      // that fits gets measured.
      if (measure.surely_fits(to - from, tabs, width.width)) {
        ++pending;
        continue;
      }
      const auto bytes = walk.bytes(from, to);
      std::string_view text = bytes.view();
      if (text.ends_with('\n')) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
      std::vector<uint32_t> breaks = measure.wrap_boundaries(text, width.width);
      ++out.measured;
      if (breaks.empty()) {
        ++pending;
        continue;
      }
      // The rows gathered so far must go out before the wrapped line to keep the order. Five rows
      // of which the third wraps become a run of 2, the line, and a run of 2.
      if (pending) out.transforms.push_back(WrapTransform::run(std::exchange(pending, 0)));
      out.transforms.push_back(WrapTransform::line(std::move(breaks)));
    }
    c.next();
  }
  if (pending) out.transforms.push_back(WrapTransform::run(pending));
  return out;
}

WrapMap WrapMap::from_transforms(std::vector<WrapTransform> transforms) {
  WrapMap m;
  m.tree_ = Tree::from_items(std::move(transforms));
  return m;
}

// Replaces input rows [start, end), counted in the old tree; `start` must not be past `end`. The
// new transforms may cover a different number of rows, which shifts everything after them.
// Replacing rows 3 to 5 of a run of 10 gives a run of 3, the new transforms and a run of 5.
void WrapMap::splice(uint32_t start, uint32_t end, std::vector<WrapTransform> transforms) {
  layer::LayerCursor<WrapTransform> c(tree_);
  Tree out = c.slice_input(start);
  const uint32_t prefix_end = out.summary().input_rows;
  // When `start` falls inside a run the slice stops short of it, and the run's head is put back
  // here.
  if (prefix_end < start) out.push(WrapTransform::run(start - prefix_end));
  out.append(Tree::from_items(std::move(transforms)));
  c.seek_input(end);
  if (!c.at_end() && c.input_start() < end) {
    // Only an unwrapped run can straddle: a wrapped line is one fold row.
    out.push(WrapTransform::run(c.input_start() + c.item()->input_rows - end));
    c.next();
  }
  out.append(c.suffix());
  tree_ = std::move(out);
}

WrapRow WrapMap::resolve_row(uint32_t row) const {
  QUIBRA_INVARIANT(row < output_rows(), layer::kRowPastEnd);
  layer::LayerCursor<WrapTransform> c(tree_);
  c.seek_output(row);
  const WrapTransform& t = *c.item();
  const uint32_t s = row - c.output_start();
  if (!t.breaks) return {c.input_start() + s, 0, 0, std::nullopt};
  const std::vector<uint32_t>& b = *t.breaks;
  // Breaks {4, 9} make three rows: 0 to 4, 4 to 9, and 9 to the line's end, which is reported as
  // no end column.
  return {c.input_start(), s, s == 0 ? 0 : b[s - 1], s < b.size() ? std::optional<uint32_t>(b[s]) : std::nullopt};
}

// Needs no bias, since an output point has one input point. With a break at 4, column 4 of the
// first row and column 0 of the second both give column 4. Rows past the end map to the end row at
// column 0.
Point WrapMap::to_input_point(Point p, Bias) const {
  if (p.row >= output_rows()) return {input_rows(), 0};
  layer::LayerCursor<WrapTransform> c(tree_);
  c.seek_output(p.row);
  const WrapTransform& t = *c.item();
  const uint32_t s = p.row - c.output_start();
  if (!t.breaks) return {c.input_start() + s, p.column};
  return {c.input_start(), p.column + (s == 0 ? 0 : (*t.breaks)[s - 1])};
}

Point WrapMap::to_output_point(Point p, Bias bias) const {
  if (p.row >= input_rows()) return {output_rows(), 0};
  layer::LayerCursor<WrapTransform> c(tree_);
  c.seek_input(p.row);
  const WrapTransform& t = *c.item();
  if (!t.breaks) return {c.output_start() + (p.row - c.input_start()), p.column};
  const std::vector<uint32_t>& b = *t.breaks;
  // The bias matters only on a break. With breaks {4, 9}, column 4 goes to the end of the first
  // row with Left and to column 0 of the second with Right; column 6 is column 2 of the second row
  // either way.
  const auto at = bias == Bias::Left ? std::lower_bound(b.begin(), b.end(), p.column)
                                     : std::upper_bound(b.begin(), b.end(), p.column);
  const auto s = static_cast<uint32_t>(at - b.begin());
  if (s == 0) return {c.output_start(), p.column};
  return {c.output_start() + s, p.column - b[s - 1]};
}

// `row` is an input row and may lie inside a run; `offset_` counts the rows of the current item
// already passed. A row past the end makes `next` return nothing.
WrapHeightIter::WrapHeightIter(const WrapMap& map, uint32_t row) : c_(map.tree()) {
  c_.seek_input(row);
  if (!c_.at_end()) offset_ = row - c_.input_start();
}

std::optional<uint32_t> WrapHeightIter::next() {
  while (!c_.at_end()) {
    const WrapTransform& t = *c_.item();
    if (offset_ < t.input_rows) {
      ++offset_;
      // A run's `output_rows` is the total for all its rows, so each row in it counts as 1.
      return t.breaks ? t.output_rows : 1;
    }
    c_.next();
    offset_ = 0;
  }
  return std::nullopt;
}

// Counts the rows of height 1 left in the current run without consuming them: 7 after three `next`
// calls on a run of 10. Zero means a wrapped line or the end comes next. A used-up item is stepped
// over first, or its leftover 0 would hide a run behind it.
uint32_t WrapHeightIter::unwrapped_ahead() {
  while (!c_.at_end() && offset_ >= c_.item()->input_rows) {
    c_.next();
    offset_ = 0;
  }
  if (c_.at_end() || c_.item()->breaks) return 0;
  return c_.item()->input_rows - offset_;
}

}  // namespace quibra::view::wrap_map
