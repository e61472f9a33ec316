/*
 * Sizes rows of files and folders and maps between entries, row numbers and pixel heights. The
 * metrics turn a text into lines, height and width, within a budget of text to measure. The roll
 * keeps its rows in a tree sorted by order, a sparse number, and two tables hold the order of each
 * entry, with 0 for no row; a lookup goes from entry to order and then seeks the tree. Tree and
 * tables must agree, so adopt and respread write both, and row_of and locate assert it.
 */
#include "view/roll.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/invariant.h"

namespace quibra::view::roll {

namespace {

constexpr float kMinAvailable = 40;
// More breaks than this count as "unbounded" lines.
constexpr size_t kMaxHeaderBreaks = 65534;

}  // namespace

bool NaturalRowMetricsKey::operator==(const NaturalRowMetricsKey& o) const {
  // The width counts for wrapped rows only, since single-line layout does not call available().
  // Two single-line keys that differ just in widths 300 and 500 are therefore equal.
  if (single_line != o.single_line || measure != o.measure) return false;
  if (!(line_height == o.line_height && left_inset == o.left_inset && indent == o.indent &&
        right_inset == o.right_inset && detail_right_inset == o.detail_right_inset))
    return false;
  return single_line || width == o.width;
}

NaturalRowMetricsKey NaturalRowMetrics::key() const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  return {single_line, width, measure->key(), line_height, left_inset, indent, right_inset, detail_right_inset};
}

float NaturalRowMetrics::available(uint16_t depth) const {
  // With width 300, insets of 10 on both sides and indent 20, depth 4 leaves 200, while depth 13
  // would leave 20 and gets 40 instead. A NaN also ends up as 40.
  const float a = width - left_inset - indent * static_cast<float>(depth) - right_inset;
  return a > kMinAvailable ? a : kMinAvailable;
}

RowLayout NaturalRowMetrics::row_layout(std::string_view text, uint16_t depth, LayoutBudget& budget) const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  float text_width;
  bool exact = false;
  // The flag latches: with 10 bytes remaining, a text of 8 is measured, one of 5 is estimated, and
  // one of 1 after it is estimated too although 2 bytes are left. Estimated rows are not wrapped.
  if (budget.exhausted || budget.remaining < text.size()) {
    budget.exhausted = true;
    text_width = char_width * static_cast<float>(measure::count_chars(text));
  } else {
    budget.remaining -= text.size();
    budget.used += text.size();
    text_width = measure->line_width(text);
    exact = true;
  }
  RowLayout out;
  out.line_height = line_height;
  if (!single_line && exact) {
    const float avail = available(depth);
    if (text_width > avail) out.lines = static_cast<uint32_t>(measure->wrap_boundaries(text, avail).size()) + 1;
  }
  out.height = static_cast<float>(out.lines) * line_height;
  out.width = left_inset + indent * static_cast<float>(depth) + text_width + right_inset;
  return out;
}

HeaderLayout NaturalRowMetrics::header_layout(std::string_view text, uint16_t depth, uint64_t& remaining) const {
  QUIBRA_INVARIANT(measure != nullptr, "row metrics have a measure");
  HeaderLayout out;
  float text_width;
  // Running out sets remaining to 0 here instead of a flag, so later headers with text are
  // estimated, while an empty one still takes this branch.
  if (remaining >= text.size()) {
    remaining -= text.size();
    text_width = measure->line_width(text);
    if (!single_line) {
      const float avail = available(depth);
      if (text_width > avail) {
        const size_t breaks = measure->wrap_boundaries(text, avail).size();
        out.lines = breaks > kMaxHeaderBreaks ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(breaks) + 1;
      }
    }
  } else {
    remaining = 0;
    text_width = char_width * static_cast<float>(measure::count_chars(text));
  }
  out.width = left_inset + indent * static_cast<float>(depth) + right_inset + text_width;
  return out;
}

}  // namespace quibra::view::roll

namespace quibra::view::roll {

void NaturalRoll::grow_tables(size_t files, size_t folders) {
  // The tables only grow, and new slots hold 0, the mark for an entry without a row. Resizing can
  // move a table, so a reference from slot must not be kept across this call.
  if (file_rows.size() < files) file_rows.resize(files, 0);
  if (folder_rows.size() < folders) folder_rows.resize(folders, 0);
}

uint64_t& NaturalRoll::slot(FileOrFolderId entry) {
  if (const FileId* f = std::get_if<FileId>(&entry.value)) {
    QUIBRA_INVARIANT(f->index() < file_rows.size(), "row entry inside the file table");
    return file_rows[f->index()];
  }
  const FolderId d = std::get<FolderId>(entry.value);
  QUIBRA_INVARIANT(d.index() < folder_rows.size(), "row entry inside the folder table");
  return folder_rows[d.index()];
}

std::optional<uint64_t> NaturalRoll::order_of(FileOrFolderId entry) const {
  const std::vector<uint64_t>* table = &folder_rows;
  uint32_t index;
  if (const FileId* f = std::get_if<FileId>(&entry.value)) {
    table = &file_rows;
    index = f->index();
  } else {
    index = std::get<FolderId>(entry.value).index();
  }
  if (index >= table->size() || (*table)[index] == 0) return std::nullopt;
  return (*table)[index];
}

void NaturalRoll::write_rows(const std::vector<NaturalRollEntry>& entries) {
  for (const NaturalRollEntry& e : entries) slot(e.entry) = e.order;
}

void NaturalRoll::forget_rows(uint64_t from, uint64_t to) {
  if (from >= to) return;
  auto c = tree.cursor();
  // The entries are read from the tree, so this has to run while the rows are still in it.
  c.seek_index(from);
  for (uint64_t r = from; r < to && !c.at_end(); ++r, c.next()) {
    const NaturalRollEntry& e = *c.item();
    slot(e.entry) = 0;
    if (const FolderId* d = std::get_if<FolderId>(&e.entry.value)) {
      child_rows.erase(*d);
      children_seen.erase(*d);
    }
  }
}

bool NaturalRoll::spread_orders(std::vector<NaturalRollEntry>& entries, uint64_t lo, uint64_t hi) {
  if (entries.empty()) return true;
  // Dividing by size + 1 keeps a gap at both ends: three entries between 0 and 100 get 25, 50 and
  // 75. Between 10 and 13 the step is 0, and false comes back with the orders untouched, since
  // equal orders would break the seeks.
  const uint64_t step = hi > lo ? (hi - lo) / (entries.size() + 1) : 0;
  if (step == 0) return false;
  uint64_t at = lo;
  for (NaturalRollEntry& e : entries) e.order = at += step;
  return true;
}

bool NaturalRoll::place_orders(std::vector<NaturalRollEntry>& entries, uint64_t lo, uint64_t hi) {
  if (entries.empty()) return true;
  const uint64_t step = hi > lo ? std::min((hi - lo) / (entries.size() + 1), kStride) : 0;
  if (step == 0) return false;
  // The run's first order, so that its middle is the gap's. A run past the
  // last row (or before the first) goes next to its one neighbour instead:
  // a listing's slices land one after another there, and each would halve
  // what is left of the end.
  uint64_t at = lo + (hi - lo) / 2 - step * (entries.size() + 1) / 2;
  if (hi == kOrderEnd && lo != 0) at = lo;
  if (lo == 0 && hi != kOrderEnd) at = hi - step * (entries.size() + 1);
  for (NaturalRollEntry& e : entries) e.order = at += step;
  return true;
}

uint64_t NaturalRoll::order_before(uint64_t row) const { return row == 0 ? 0 : tree.at(row - 1)->order; }

uint64_t NaturalRoll::order_from(uint64_t row) const { return row >= size() ? kOrderEnd : tree.at(row)->order; }

void NaturalRoll::adopt(std::vector<NaturalRollEntry> entries) {
  // kStride apart in the middle of the orders, when they fit: the rows that
  // come later before or after them, a listing's next slices say, then find
  // room at either end instead of in gaps cut to the rows there are now.
  const uint64_t step = std::min(kOrderEnd / (entries.size() + 1), kStride);
  const uint64_t lo = (kOrderEnd - step * (entries.size() + 1)) / 2;
  const bool spread = spread_orders(entries, lo, lo + step * (entries.size() + 1));
  QUIBRA_INVARIANT(spread, "row orders fit the rows");
  // write_rows reads the entries, so it has to come before they are moved into the tree.
  write_rows(entries);
  tree = base::SumTree<NaturalRollEntry>::from_items(std::move(entries));
}

void NaturalRoll::respread(uint64_t from, uint64_t to, std::vector<std::pair<uint64_t, uint64_t>>& unset) {
  const uint64_t n = size();
  uint64_t a = from, b = to;
  // A window whose end row has no order yet takes that range in.
  const auto take_unset = [&] {
    // Only the front is looked at, so unset must be sorted by start. Each range taken in can push
    // b further, which may bring the next one within reach.
    while (!unset.empty() && unset.front().first <= b) {
      b = std::max(b, unset.front().second);
      unset.erase(unset.begin());
    }
  };
  take_unset();
  for (;;) {
    const uint64_t count = b - a;
    const uint64_t lo = order_before(a), hi = order_from(b);
    // Larger windows ask for wider gaps: spread evenly, the smaller windows
    // inside one then have room to spare, and the next run-out near here
    // is far off.
    const int need_bits = std::min(40, 4 + int(std::bit_width(count)));
    const uint64_t step = hi > lo ? (hi - lo) / (count + 1) : 0;
    if (step >= (uint64_t(1) << need_bits) || (a == 0 && b == n)) break;
    // A window of row 20 alone, 20 to 21, grows to 16 to 26; the floor of 8 keeps small windows
    // from creeping.
    const uint64_t grow = std::max<uint64_t>(count, 8);
    a = a > grow / 2 ? a - grow / 2 : 0;
    b = std::min(n, b + grow / 2 + 1);
    take_unset();
  }
  if (a == 0 && b == n) {
    relabel();
    relabeled_rows += n;
    return;
  }
  std::vector<NaturalRollEntry> entries;
  entries.reserve(b - a);
  auto c = tree.cursor();
  c.seek_index(a);
  for (uint64_t r = a; r < b && !c.at_end(); ++r, c.next()) entries.push_back(*c.item());
  const bool spread = spread_orders(entries, order_before(a), order_from(b));
  QUIBRA_INVARIANT(spread, "a widened window has room for its rows");
  write_rows(entries);
  tree = tree.splice(a, b, base::SumTree<NaturalRollEntry>::from_items(std::move(entries)));
  ++relabels;
  relabeled_rows += b - a;
}

void NaturalRoll::relabel() {
  std::vector<NaturalRollEntry> entries;
  entries.reserve(size());
  for (const NaturalRollEntry& e : tree) entries.push_back(e);
  adopt(std::move(entries));
  ++relabels;
}

uint64_t NaturalRoll::subtree_end(FolderId folder, uint64_t first) const {
  if (folder == top) return size();
  // The end of a folder's rows is the end of its last child's.
  for (;;) {
    // Say the last child is a folder at row 7 whose own last child is a file at row 9: first
    // becomes 8, then 10, which is returned. A folder without child rows gives back the value
    // passed in.
    const auto it = child_rows.find(folder);
    if (it == child_rows.end() || it->second.empty()) return first;
    const FileOrFolderId last = it->second.back();
    const std::optional<uint32_t> row = row_of(last);
    QUIBRA_INVARIANT(row.has_value(), "a child row has a row");
    first = uint64_t(*row) + 1;
    const FolderId* sub = std::get_if<FolderId>(&last.value);
    if (!sub) return first;
    folder = *sub;
  }
}

std::optional<uint32_t> NaturalRoll::row_of(FileOrFolderId entry) const {
  const std::optional<uint64_t> order = order_of(entry);
  if (!order) return std::nullopt;
  auto c = tree.cursor();
  // Orders only grow, so the row is the one whose order passes order - 1.
  c.seek(RowOrder{}, *order - 1, base::Bias::Right);
  QUIBRA_INVARIANT(!c.at_end() && c.item()->order == *order, "a row table names a row of the tree");
  return uint32_t(c.index());
}

double NaturalRoll::top_of_row(uint64_t row) const {
  auto c = tree.cursor();
  c.seek_index(row);
  return c.start().height;
}

std::optional<std::pair<double, double>> NaturalRoll::locate(FileOrFolderId entry) const {
  const std::optional<uint64_t> order = order_of(entry);
  if (!order) return std::nullopt;
  auto c = tree.cursor();
  c.seek(RowOrder{}, *order - 1, base::Bias::Right);
  QUIBRA_INVARIANT(!c.at_end() && c.item()->order == *order, "a row table names a row of the tree");
  return std::pair{c.start().height, c.item()->height};
}

std::optional<std::pair<double, double>> NaturalRoll::locate_linear(FileOrFolderId entry) const {
  // Adds up the heights row by row without using the tables, so the cost grows with the number of
  // rows.
  double y = 0;
  for (const NaturalRollEntry& e : tree) {
    if (e.entry == entry) return std::pair{y, e.height};
    y += e.height;
  }
  return std::nullopt;
}

std::optional<std::pair<uint64_t, double>> NaturalRoll::row_at(double y) const {
  if (std::isnan(y) || y < 0 || y >= total()) return std::nullopt;
  auto c = tree.cursor();
  // Right bias gives a border to the lower row: with two rows of height 20, y 20 is row 1 with top
  // 20. A y equal to total() is already outside.
  c.seek(PixelY{}, y, base::Bias::Right);
  if (c.at_end()) return std::nullopt;
  return std::pair{c.index(), c.start().height};
}

std::optional<std::pair<FileOrFolderId, double>> NaturalRoll::entry_at(double y) const {
  const auto at = row_at(y);
  if (!at) return std::nullopt;
  return std::pair{tree.at(at->first)->entry, at->second};
}

std::vector<PositionedEntry> NaturalRoll::entries_in_range(double top, double bottom) {
  std::vector<PositionedEntry> out;
  // A NaN top is let through here and becomes 0; a NaN bottom fails the comparison and gives an
  // empty result.
  if (!(top < bottom) && !std::isnan(top)) return out;
  if (std::isnan(top)) top = 0;
  if (!(top < bottom)) return out;
  auto c = tree.cursor();
  c.seek(PixelY{}, std::max(top, 0.0), base::Bias::Right);
  // With rows of height 20, the range 30 to 40 yields the row that starts at 20, cut by the top
  // edge, but not the one that starts at 40.
  for (; !c.at_end() && c.start().height < bottom; c.next()) out.push_back({*c.item(), c.start().height});
  served += out.size();
  return out;
}

std::optional<double> restore_anchor(const NaturalRoll& rows, std::pair<FileOrFolderId, double> anchor) {
  const auto at = rows.locate(anchor.first);
  if (!at) return std::nullopt;
  // The row may have another height by now: an offset of 30 into a row at 100 with height 20 gives
  // 120, its lower end.
  const double offset = std::isnan(anchor.second) ? 0.0 : std::clamp(anchor.second, 0.0, at->second);
  return std::clamp(at->first + offset, 0.0, std::max(rows.total(), 0.0));
}

}  // namespace quibra::view::roll
