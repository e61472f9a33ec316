#pragma once
// Row metrics: the geometry that explorer rows, compare-view header rows and
// detail lines are laid out with. Exact measuring is the costly part, so a
// layout pass carries a budget of bytes it may measure; past it, widths are
// estimated from a fixed character width and nothing wraps.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/sum_tree.h"
#include "core/compare/model.h"
#include "view/measure.h"
#include "view/sort.h"

namespace quibra::view::roll {

using measure::TextMeasure;

// One per layout pass, handed through every call of the pass.
struct LayoutBudget {
  uint64_t remaining = 0;
  uint64_t used = 0;
  bool exhausted = false;
};

struct RowLayout {
  float height = 0;
  float width = 0;
  uint32_t lines = 1;
  float line_height = 0;
  bool operator==(const RowLayout&) const = default;
};

struct HeaderLayout {
  uint32_t lines = 1;
  float width = 0;
  bool operator==(const HeaderLayout&) const = default;
};

// What a layout depends on. Floats compare as floats, so a NaN never makes
// two keys equal; without wrapping the width changes no height and is left
// out of the comparison.
struct NaturalRowMetricsKey {
  bool single_line = false;
  float width = 0;
  uint64_t measure = 0;
  float line_height = 0;
  float left_inset = 0;
  float indent = 0;
  float right_inset = 0;
  float detail_right_inset = 0;

  bool operator==(const NaturalRowMetricsKey& o) const;
};

struct NaturalRowMetrics {
  bool single_line = false;
  float width = 0;
  std::shared_ptr<const TextMeasure> measure;
  uint64_t measure_budget = 0;
  float line_height = 0;
  float left_inset = 0;
  float indent = 0;
  float right_inset = 0;
  float detail_right_inset = 0;
  float char_width = 0;

  // An explorer name row.
  RowLayout row_layout(std::string_view text, uint16_t depth, LayoutBudget& budget) const;
  // A compare-view header name or one detail line; the caller multiplies the
  // lines by its own line height.
  HeaderLayout header_layout(std::string_view text, uint16_t depth, uint64_t& remaining) const;

  NaturalRowMetricsKey key() const;
  LayoutBudget budget() const { return {measure_budget, 0, false}; }
  // The width left for a name at this depth, never below 40.
  float available(uint16_t depth) const;
};

// ---- The explorer's flattened rows

using core::model::FileId;
using core::model::FileOrFolderId;
using core::model::FolderId;
using core::model::SessionSide;

struct NaturalRollSummary {
  double height = 0;   // the PixelY dimension
  double classed = 0;  // entries of class 1, 2 or 3
  double class2 = 0;
  double class3 = 0;
  uint64_t count = 0;  // the EntryIndex dimension
  float width = 0;     // the greatest
  uint64_t last_order = 0;  // the greatest row order, the RowOrder dimension

  NaturalRollSummary& operator+=(const NaturalRollSummary& o) {
    height += o.height;
    classed += o.classed;
    class2 += o.class2;
    class3 += o.class3;
    count += o.count;
    width = std::max(width, o.width);
    last_order = std::max(last_order, o.last_order);
    return *this;
  }
  bool operator==(const NaturalRollSummary&) const = default;
};

struct NaturalRollEntry {
  using Summary = NaturalRollSummary;
  FileOrFolderId entry;
  double height = 0;
  float width = 0;
  uint16_t depth = 0;
  bool expandable = false;
  uint8_t klass = 0;
  // The row's place among the rows: it grows from the first row to the last
  // and stays while rows are spliced in and out around it, so the row tables
  // hold it and a row is found again by seeking it.
  uint64_t order = 0;

  Summary summary() const {
    return {height, klass != 0 ? height : 0, klass == 2 ? height : 0, klass == 3 ? height : 0, 1, width, order};
  }
  // Everything but the order.
  bool same_row(const NaturalRollEntry& o) const {
    return entry == o.entry && height == o.height && width == o.width && depth == o.depth &&
           expandable == o.expandable && klass == o.klass;
  }
  bool operator==(const NaturalRollEntry&) const = default;
};

struct PixelY {
  double operator()(const NaturalRollSummary& s) const { return s.height; }
};
struct EntryIndex {
  uint64_t operator()(const NaturalRollSummary& s) const { return s.count; }
};
struct RowOrder {
  uint64_t operator()(const NaturalRollSummary& s) const { return s.last_order; }
};

struct PositionedEntry {
  NaturalRollEntry entry;
  double top = 0;
  bool operator==(const PositionedEntry&) const = default;
};

struct EntryLayout {
  double height = 0;
  float width = 0;
};

// What the flattening asks of a tree: the records, which entries show, and
// what hangs under a row besides its name.
template <class S>
concept RollTree = requires(const S& s, FileOrFolderId e, FileId f, FolderId d, uint16_t depth,
                            const NaturalRowMetrics& m, LayoutBudget& b) {
  { s.side() } -> std::same_as<const SessionSide&>;
  { s.expandable(d) } -> std::same_as<bool>;
  { s.shown(e) } -> std::same_as<bool>;
  { s.content_layout(f) } -> std::same_as<EntryLayout>;
  { s.detail_layout(e, depth, m, b) } -> std::same_as<std::pair<uint16_t, float>>;
};

inline const std::string& entry_name(const SessionSide& side, FileOrFolderId e) {
  if (const FileId* f = std::get_if<FileId>(&e.value)) return side.file(*f).name;
  return side.folder(std::get<FolderId>(e.value)).name;
}

template <RollTree S>
EntryLayout entry_layout(const S& source, FileOrFolderId entry, uint16_t depth, const NaturalRowMetrics& metrics,
                         LayoutBudget& budget) {
  const RowLayout row = metrics.row_layout(entry_name(source.side(), entry), depth, budget);
  std::pair<uint16_t, float> detail;
  if (budget.exhausted) {
    LayoutBudget scratch;
    scratch.exhausted = true;
    detail = source.detail_layout(entry, depth, metrics, scratch);
  } else {
    detail = source.detail_layout(entry, depth, metrics, budget);
  }
  EntryLayout content;
  if (const FileId* f = std::get_if<FileId>(&entry.value)) content = source.content_layout(*f);
  return {content.height + double(row.height) + double(metrics.line_height) * detail.first,
          std::max({row.width, detail.second, content.width})};
}

// Told the children that got rows, in row order, of each folder a flattening
// went into.
struct IgnoreChildRows {
  void operator()(FolderId, std::vector<FileOrFolderId>&&) const {}
};

// The rows of `children` (in their order) and, depth first, of everything
// shown below them. Iterative, so a very deep chain of expanded folders needs
// no deep call stack. `owner` is the folder whose whole child list this is.
template <RollTree S, class Collapsed, class OnChildRows = IgnoreChildRows>
void flatten_list(const S& source, std::vector<FileOrFolderId> children, std::optional<FolderId> owner,
                  uint16_t depth, const Collapsed& collapsed, const sort::SortConfig& sort,
                  const NaturalRowMetrics& metrics, LayoutBudget& budget, std::vector<NaturalRollEntry>& out,
                  uint64_t& comparisons, OnChildRows&& on_child_rows = {}) {
  struct Frame {
    std::vector<FileOrFolderId> children;
    size_t next = 0;
    size_t kept = 0;  // the shown ones move to the front
    uint16_t depth = 0;
    std::optional<FolderId> folder;
  };
  const SessionSide& side = source.side();
  std::vector<Frame> stack;
  stack.push_back({std::move(children), 0, 0, depth, owner});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      if (top.folder && top.kept > 0) {
        top.children.resize(top.kept);
        on_child_rows(*top.folder, std::move(top.children));
      }
      stack.pop_back();
      continue;
    }
    const FileOrFolderId child = top.children[top.next++];
    const uint16_t d = top.depth;
    if (!source.shown(child)) continue;
    top.children[top.kept++] = child;
    const FolderId* sub = std::get_if<FolderId>(&child.value);
    const bool expandable = sub && source.expandable(*sub);
    const EntryLayout layout = entry_layout(source, child, d, metrics, budget);
    out.push_back({child, layout.height, layout.width, d, expandable, 0, 0});
    if (expandable && !collapsed.contains(*sub)) {
      const auto& s = side.folder(*sub);
      // `top` dangles once the stack grows.
      std::vector<FileOrFolderId> below = sort.sort_children(side, s.folders, s.files, comparisons);
      stack.push_back({std::move(below), 0, 0, uint16_t(d + 1), *sub});
    }
  }
}

// Appends the rows below `folder`, depth first.
template <RollTree S, class Collapsed, class OnChildRows = IgnoreChildRows>
void flatten_children(const S& source, FolderId folder, uint16_t depth, const Collapsed& collapsed,
                      const sort::SortConfig& sort, const NaturalRowMetrics& metrics, LayoutBudget& budget,
                      std::vector<NaturalRollEntry>& out, uint64_t& comparisons, OnChildRows&& on_child_rows = {}) {
  const auto& s = source.side().folder(folder);
  flatten_list(source, sort.sort_children(source.side(), s.folders, s.files, comparisons), folder, depth, collapsed,
               sort, metrics, budget, out, comparisons, on_child_rows);
}

// The rows of a panel in display order. Two dense tables, by FileId and by
// FolderId, hold each shown entry's row order; a seek by that order gives the
// row. When one folder's children change, only that folder's child range is
// spliced (the rows of children that stay are shared, not rebuilt), and only
// the spliced rows are written to the tables: rows after the splice keep
// their orders, so nothing is renumbered.
struct NaturalRoll {
  base::SumTree<NaturalRollEntry> tree;
  std::vector<uint64_t> file_rows;    // by FileId: the row's order; 0 when none
  std::vector<uint64_t> folder_rows;  // by FolderId
  // For each folder with child rows (the top one too), those children in row
  // order: where a splice finds a folder's range and what it merges into.
  std::unordered_map<FolderId, std::vector<FileOrFolderId>> child_rows;
  // What a folder's child lists held at its last splice, when every child
  // was shown: a merge only appends, so the next splice of a list whose
  // prefix is unchanged looks at the appended children alone.
  struct ChildrenSeen {
    size_t folders = 0, files = 0;
    FolderId last_folder{0};
    FileId last_file{0};
  };
  std::unordered_map<FolderId, ChildrenSeen> children_seen;
  FolderId top{0};  // the folder whose children are the rows at depth 0
  uint64_t served = 0;
  uint64_t comparisons = 0;
  uint64_t measured_bytes = 0;
  bool estimated = false;
  // How the rows came about, for benchmarks and tests.
  uint64_t flattens = 0;  // whole builds
  uint64_t splices = 0;   // folders whose child range was replaced
  uint64_t relabels = 0;        // times a gap ran out and rows near it got new orders
  uint64_t relabeled_rows = 0;  // rows those gave new orders

  // Orders live below this; the bit above marks rows while a splice runs.
  static constexpr uint64_t kOrderEnd = uint64_t(1) << 62;

  // The rows below `top`, built whole.
  template <RollTree S, class Collapsed>
  static NaturalRoll flatten(const S& source, FolderId top, const Collapsed& collapsed, const sort::SortConfig& sort,
                             const NaturalRowMetrics& metrics, LayoutBudget& budget);
  // Replaces the rows below `folder` by what the source shows there now.
  // Children that keep their rows keep them with everything below them;
  // children without rows are sorted and merged in, and rows of children no
  // longer listed leave. Appends the new rows to `added`. A folder without a
  // row changes nothing.
  template <RollTree S, class Collapsed>
  bool splice_children(const S& source, FolderId folder, const Collapsed& collapsed, const sort::SortConfig& sort,
                       const NaturalRowMetrics& metrics, LayoutBudget& budget, std::vector<NaturalRollEntry>& added);
  // Lays one row out again and takes its expand control anew.
  template <RollTree S>
  bool refresh_row(const S& source, FileOrFolderId entry, const NaturalRowMetrics& metrics, LayoutBudget& budget);
  // Every row laid out again, in order; entries, depths, flags and orders stay.
  template <RollTree S>
  void relayout(const S& source, const NaturalRowMetrics& metrics, LayoutBudget& budget);
  template <RollTree S>
  bool correct_layout_in_range(const S& source, const NaturalRowMetrics& metrics, double top, double bottom);

  // The tables cover every record (`files` and `folders` are the table sizes).
  void grow_tables(size_t files, size_t folders);

  double total() const { return tree.summary().height; }
  uint64_t size() const { return tree.size(); }
  const base::SumTree<NaturalRollEntry>& iter_entries() const { return tree; }

  // One table read; orders compare as the rows do.
  std::optional<uint64_t> order_of(FileOrFolderId entry) const;
  bool has_row(FileOrFolderId entry) const { return order_of(entry).has_value(); }
  // One table read and one seek.
  std::optional<uint32_t> row_of(FileOrFolderId entry) const;
  // The row's top, by a seek.
  double top_of_row(uint64_t row) const;
  const NaturalRollEntry* at_row(uint64_t row) const { return tree.at(row); }
  std::optional<std::pair<double, double>> locate(FileOrFolderId entry) const;
  // The same by walking the rows: the reference for tests.
  std::optional<std::pair<double, double>> locate_linear(FileOrFolderId entry) const;
  std::optional<std::pair<FileOrFolderId, double>> entry_at(double y) const;
  // The row index holding y, with its top.
  std::optional<std::pair<uint64_t, double>> row_at(double y) const;
  std::vector<PositionedEntry> entries_in_range(double top, double bottom);

 private:
  uint64_t& slot(FileOrFolderId entry);
  // The end of the rows below `folder`, whose first child row would be `first`.
  uint64_t subtree_end(FolderId folder, uint64_t first) const;
  // Clears the tables and child lists of the rows [from, to) of the tree.
  void forget_rows(uint64_t from, uint64_t to);
  void write_rows(const std::vector<NaturalRollEntry>& entries);
  // Orders evenly spread over (lo, hi); false when the gap is too narrow.
  static bool spread_orders(std::vector<NaturalRollEntry>& entries, uint64_t lo, uint64_t hi);
  // New rows into a gap: at most kStride apart, in its middle, so the gaps
  // either side stay wide for the next rows that land beside them; past the
  // last row (or before the first) next to their one neighbour, so that the
  // end stays wide for the next run that lands there.
  static bool place_orders(std::vector<NaturalRollEntry>& entries, uint64_t lo, uint64_t hi);
  static constexpr uint64_t kStride = uint64_t(1) << 40;
  uint64_t order_before(uint64_t row) const;  // of the row before `row`, 0 at the start
  uint64_t order_from(uint64_t row) const;    // of row `row`, kOrderEnd past the end
  // Every row gets a new order, evenly spread; the tables follow.
  void relabel();
  // New orders for the rows [from, to), whose own orders are not yet set,
  // and for as few rows around them as leave room: the window doubles until
  // its gaps, spread evenly, are wide enough for its size, so a run-out costs
  // the rows near it, not every row. `unset` are later ranges (by row, in
  // order) whose orders are not set either; a window reaching one takes it.
  void respread(uint64_t from, uint64_t to, std::vector<std::pair<uint64_t, uint64_t>>& unset);
  void adopt(std::vector<NaturalRollEntry> entries);
};

std::optional<double> restore_anchor(const NaturalRoll& rows, std::pair<FileOrFolderId, double> anchor);

template <RollTree S>
bool NaturalRoll::correct_layout_in_range(const S& source, const NaturalRowMetrics& metrics, double top,
                                          double bottom) {
  if (!(top < bottom) || !estimated) return false;
  const double from = std::isnan(top) ? 0.0 : std::max(top, 0.0);
  auto c = tree.cursor();
  c.seek(PixelY{}, from, base::Bias::Right);
  const uint64_t first = c.index();
  std::vector<NaturalRollEntry> run;
  bool changed = false;
  LayoutBudget unlimited{std::numeric_limits<uint64_t>::max(), 0, false};
  for (; !c.at_end() && c.start().height < bottom; c.next()) {
    NaturalRollEntry e = *c.item();
    const EntryLayout l = entry_layout(source, e.entry, e.depth, metrics, unlimited);
    if (l.height != e.height || l.width != e.width) changed = true;
    e.height = l.height;
    e.width = l.width;
    run.push_back(e);
  }
  if (!changed) return false;
  const uint64_t end = first + run.size();
  tree = tree.splice(first, end, base::SumTree<NaturalRollEntry>::from_items(std::move(run)));
  return true;
}

}  // namespace quibra::view::roll
