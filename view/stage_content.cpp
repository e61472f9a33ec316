// The compare stage inside open pairs: content rows selected, the text kept
// at the top of the view while a pair's rows are rebuilt, and the find hits
// of all open pairs in display order.
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "base/invariant.h"
#include "view/stage.h"

namespace quibra::view::stage {

using layer::Bias;

// ---- Content selection

void AlignedStage::select_content_row(RowItem item) {
  row_selection.clear();
  focus_index.reset();
  content_selection.select_only(item);
}

void AlignedStage::toggle_content_row(RowItem item) {
  row_selection.clear();
  focus_index.reset();
  content_selection.toggle(item);
}

bool AlignedStage::is_content_selected(FileAlignId pair, SideId side, std::array<uint32_t, 2> positions) const {
  return content_selection.contains(RowItem{pair, side, positions});
}

void AlignedStage::clear_content_selection() { content_selection.clear(); }

void AlignedStage::extend_content_selection_to(RowItem target) {
  const std::optional<RowItem> anchor = content_selection.anchor;
  const PairView* text = pair_view(target.pair);
  const HexView* hex = text ? nullptr : hex_view(target.pair);
  if (!anchor || anchor->pair != target.pair || anchor->side != target.side || (!text && !hex)) {
    select_content_row(target);
    return;
  }
  const auto [lo, hi] = std::minmax(anchor->positions, target.positions);
  std::vector<RowItem> items;
  const auto add = [&](uint32_t left, uint32_t right) { items.push_back({target.pair, target.side, {left, right}}); };
  if (text) {
    // Rows, not lines: a fold between the two ends is one row with its
    // own positions, and fillers bring theirs.
    const uint32_t first = text->row_at({lo[0], lo[1]});
    const uint32_t last = text->row_at({hi[0], hi[1]});
    items.reserve(size_t(last - first) + 1);
    for (uint32_t row = first; row <= last; ++row) {
      const RowPositions p = text->row_positions(row);
      add(p.left, p.right);
    }
  } else {
    const uint32_t end = hex->rows == 0 ? 0 : hex->rows - 1;
    const uint32_t first = std::min(lo[0], end), last = std::min(hi[0], end);
    items.reserve(size_t(last - first) + 1);
    for (uint32_t row = first; row <= last; ++row) add(row, row);
  }
  row_selection.clear();
  focus_index.reset();
  content_selection.select_range(items, target);
}

// ---- Content scroll anchors

std::optional<double> AlignedStage::content_top(FileAlignId pair) const {
  if (!roll) return std::nullopt;
  const std::optional<uint32_t> index = index_.find(AlignId::file(pair));
  if (!index) return std::nullopt;
  const std::optional<double> top = aligned::top_of_index(*roll, *index);
  const std::optional<core::model::Align> entry = aligned::entry_at_index(*roll, *index);
  if (!top || !entry) return std::nullopt;
  return *top + entry->heights().rows;
}

std::optional<ContentScrollAnchor> AlignedStage::capture_content_scroll_anchor(FileAlignId pair) const {
  const PairView* view = pair_view(pair);
  if (!view) return std::nullopt;
  const std::optional<double> top = content_top(pair);
  if (!top || scroll_rows < *top) return std::nullopt;
  // Below the top, the scroll row must still lie in one of the pair's
  // content rows: the next header starts the content bottom.
  const auto at = aligned::entry_at_row(*roll, scroll_rows);
  if (!at) return std::nullopt;
  const std::optional<core::model::Align> entry = aligned::entry_at_index(*roll, at->first);
  if (!entry || !aligned::is_content(*entry) || scroll_rows >= at->second + entry->heights().rows) return std::nullopt;
  const auto place = region_places.find(RegionAlignId(entry->id));
  if (place == region_places.end() || place->second.first != pair) return std::nullopt;

  const double into = scroll_rows - *top;
  const auto r = uint32_t(std::min(into, double(std::numeric_limits<uint32_t>::max())));
  std::array<Point, 2> points;
  std::array<uint32_t, 2> rows{};
  for (size_t s = 0; s < 2; ++s) {
    const pair_view::SideView& sv = view->sides[s];
    points[s] = layer::display_to_buffer(*sv.fold, *sv.wrap, *sv.block, Point{r, 0}, Bias::Left);
    rows[s] = view->buffer_to_display(s, points[s].row, points[s].column, Bias::Left).row;
  }
  // The side whose point is shown closest above (or on) the top row.
  size_t side = 0;
  if (rows[1] <= r && (rows[0] > r || rows[1] > rows[0])) side = 1;
  ContentScrollAnchor a;
  a.side = uint8_t(side);
  a.point = points[side];
  a.pair = pair;
  a.rows_below = rows[side] <= r ? r - rows[side] : 0;
  a.fraction = float(into - double(r));
  return a;
}

void AlignedStage::restore_content_scroll_anchor(const ContentScrollAnchor& anchor) {
  const PairView* view = pair_view(anchor.pair);
  const std::optional<double> top = content_top(anchor.pair);
  if (!view || !top) return;
  const uint64_t shown = view->buffer_to_display(size_t{anchor.side}, anchor.point.row, anchor.point.column, Bias::Left).row;
  const uint64_t row = std::min<uint64_t>(shown + anchor.rows_below, std::numeric_limits<uint32_t>::max());
  const double total = roll->summary().rows;
  scroll_rows = std::clamp(*top + double(row) + double(anchor.fraction), 0.0, total);
  scroll_anchor = aligned::capture_anchor(*roll, scroll_rows);
}

// ---- Find hits in display order

namespace {

struct HitKey {
  double position = 0;
  uint32_t row = 0;
  uint8_t side = 0;
  uint64_t first = 0;  // text: line; hex: 0
  uint64_t second = 0;  // text: start; hex: offset
  size_t hit = 0;
};

// Text hits by line and hex hits by offset; a hit of the other kind counts
// as infinitely far.
std::optional<uint64_t> distance(const search::SearchHit& a, const search::SearchHit& b) {
  if (a.index() != b.index()) return std::nullopt;
  if (const auto* t = std::get_if<core::search_query::LineMatch>(&a)) {
    const uint32_t other = std::get<core::search_query::LineMatch>(b).line;
    return t->line > other ? t->line - other : other - t->line;
  }
  const uint64_t x = std::get<search::ByteHit>(a).start, y = std::get<search::ByteHit>(b).start;
  return x > y ? x - y : y - x;
}

}  // namespace

const std::vector<HitRef<FileAlignId>>& AlignedStage::search_ordered(uint64_t layout_key,
                                                                     const PairPosition& position) {
  const OrderedKey key{layout_key, views_generation, search.revision()};
  if (ordered_for_ == key) return search.ordered();

  std::vector<HitRef<FileAlignId>> hits = search.iter_hits();
  std::vector<HitKey> keys;
  keys.reserve(hits.size());
  std::optional<FileAlignId> asked;
  std::optional<double> place;
  for (size_t i = 0; i < hits.size(); ++i) {
    const HitRef<FileAlignId>& h = hits[i];
    // The hits come owner by owner: one question per pair.
    if (asked != h.owner) {
      asked = h.owner;
      place = position ? position(h.owner) : std::nullopt;
    }
    if (!place) continue;
    HitKey k{*place, 0, h.side, 0, 0, i};
    if (const auto* t = std::get_if<core::search_query::LineMatch>(&h.hit)) {
      const PairView* view = pair_view(h.owner);
      k.row = view ? view->buffer_to_display(size_t{h.side}, t->line, t->start, Bias::Right).row : t->line;
      k.first = t->line;
      k.second = t->start;
    } else {
      const auto& b = std::get<search::ByteHit>(h.hit);
      k.row = std::numeric_limits<uint32_t>::max();
      if (const HexView* view = hex_view(h.owner))
        if (const auto r = view->byte_row(h.side, b.start)) k.row = r->row;
      k.second = b.start;
    }
    keys.push_back(k);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const HitKey& a, const HitKey& b) {
    if (const auto c = std::strong_order(a.position, b.position); c != 0) return c < 0;
    return std::tie(a.row, a.side, a.first, a.second) < std::tie(b.row, b.side, b.first, b.second);
  });
  std::vector<HitRef<FileAlignId>> ordered;
  ordered.reserve(keys.size());
  for (const HitKey& k : keys) ordered.push_back(std::move(hits[k.hit]));

  // The current hit stays on a hit that exists: itself, else the nearest of
  // its pair and side, else the first.
  std::optional<HitRef<FileAlignId>> current = search.current();
  if (current && std::find(ordered.begin(), ordered.end(), *current) == ordered.end()) {
    const HitRef<FileAlignId>* best = nullptr;
    std::optional<uint64_t> best_distance;
    for (const HitRef<FileAlignId>& h : ordered) {
      if (h.owner != current->owner || h.side != current->side) continue;
      const std::optional<uint64_t> d = distance(current->hit, h.hit);
      if (!best || (d && (!best_distance || *d < *best_distance))) {
        best = &h;
        best_distance = d;
      }
    }
    if (best) {
      current = *best;
    } else if (!ordered.empty()) {
      current = ordered.front();
    } else {
      current.reset();
    }
  } else if (current && ordered.empty()) {
    current.reset();
  }
  search.set_current(std::move(current));
  search.set_ordered(std::move(ordered));
  ordered_for_ = key;
  return search.ordered();
}

}  // namespace quibra::view::stage
