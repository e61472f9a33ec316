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

  NaturalRollSummary& operator+=(const NaturalRollSummary& o) {
    height += o.height;
    classed += o.classed;
    class2 += o.class2;
    class3 += o.class3;
    count += o.count;
    width = std::max(width, o.width);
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

  Summary summary() const {
    return {height, klass != 0 ? height : 0, klass == 2 ? height : 0, klass == 3 ? height : 0, 1, width};
  }
  bool operator==(const NaturalRollEntry&) const = default;
};

struct PixelY {
  double operator()(const NaturalRollSummary& s) const { return s.height; }
};
struct EntryIndex {
  uint64_t operator()(const NaturalRollSummary& s) const { return s.count; }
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

inline constexpr uint32_t kNoRow = std::numeric_limits<uint32_t>::max();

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

// Appends the rows below `folder`, depth first. Iterative, so a very deep
// chain of expanded folders needs no deep call stack.
template <RollTree S, class Collapsed>
void flatten_children(const S& source, FolderId folder, uint16_t depth, const Collapsed& collapsed,
                      const sort::SortConfig& sort, const NaturalRowMetrics& metrics, LayoutBudget& budget,
                      std::vector<NaturalRollEntry>& out, uint64_t& comparisons) {
  struct Frame {
    std::vector<FileOrFolderId> children;
    size_t next = 0;
    uint16_t depth = 0;
  };
  const SessionSide& side = source.side();
  const auto children_of = [&](FolderId f, uint16_t d) {
    const auto& s = side.folder(f);
    return Frame{sort.sort_children(side, s.folders, s.files, comparisons), 0, d};
  };
  std::vector<Frame> stack;
  stack.push_back(children_of(folder, depth));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    const FileOrFolderId child = top.children[top.next++];
    const uint16_t d = top.depth;
    if (!source.shown(child)) continue;
    const FolderId* sub = std::get_if<FolderId>(&child.value);
    const bool expandable = sub && source.expandable(*sub);
    const EntryLayout layout = entry_layout(source, child, d, metrics, budget);
    out.push_back({child, layout.height, layout.width, d, expandable, 0});
    if (expandable && !collapsed.contains(*sub)) stack.push_back(children_of(*sub, uint16_t(d + 1)));
  }
}

// The rows of a panel in display order, with two dense tables from entry to
// row index, so that finding an entry's row costs one read and one seek.
struct NaturalRoll {
  base::SumTree<NaturalRollEntry> tree;
  std::vector<uint32_t> file_rows;    // by FileId; kNoRow when none
  std::vector<uint32_t> folder_rows;  // by FolderId
  uint64_t served = 0;
  uint64_t comparisons = 0;
  uint64_t measured_bytes = 0;
  bool estimated = false;

  // `files` and `folders` size the tables (the panel's table sizes).
  static NaturalRoll from_entries(std::vector<NaturalRollEntry> entries, size_t files, size_t folders);

  double total() const { return tree.summary().height; }
  uint64_t size() const { return tree.size(); }
  const base::SumTree<NaturalRollEntry>& iter_entries() const { return tree; }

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

  template <RollTree S>
  bool correct_layout_in_range(const S& source, const NaturalRowMetrics& metrics, double top, double bottom);

 private:
  void index_rows();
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
