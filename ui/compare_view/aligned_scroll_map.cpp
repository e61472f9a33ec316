// The compare view's scroll map for one tab and frame: the buckets of the
// preparation, the find hits and the severity stripes of open text pairs,
// each list kept while what it was made from holds, and the strip that
// paints them.
#include <fmt/format.h>

#include <algorithm>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view_ink.h"
#include "ui/frame/ui_root.h"
#include "view/highlight.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/scroll_map.h"
#include "ui/compare_view/h_scroll_bar.h"
#include "ui/compare_view/row_buckets.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using namespace aligned_view;

namespace {

StripesKey rows_key(const view::stage::AlignedStage& stage, double total) {
  return {stage.views_generation, stage.collapse_generation, stage.projections, total};
}

// Where the pair's content starts among the projected rows, once its view
// is in step with the snapshot.
std::optional<double> pair_top(const view::stage::AlignedStage& stage, const core::model::Session& session,
                               FileAlignId pair, size_t regions_in_view) {
  if (pair.index() >= session.file_aligns.size()) return std::nullopt;
  const std::vector<core::model::RegionAlignId>& regions = session.file_align(pair).regions;
  if (regions.empty() || regions.size() != regions_in_view) return std::nullopt;
  return view::aligned::locate(stage.projected_roll(), stage.roll_index(), AlignId::region(regions.front()));
}

std::vector<uint32_t> build_hit_marks(view::stage::AlignedStage& stage, const core::model::Session& session,
                                      double total) {
  std::unordered_map<FileAlignId, std::optional<double>> tops;
  auto top_of = [&](FileAlignId pair) -> std::optional<double> {
    auto [it, fresh] = tops.try_emplace(pair);
    if (fresh) {
      if (const auto* v = stage.pair_view(pair))
        it->second = pair_top(stage, session, pair, v->region_changes.size());
      else if (const auto* h = stage.hex_view(pair))
        it->second = pair_top(stage, session, pair, h->region_rows.size());
    }
    return it->second;
  };
  const view::aligned::IndexById& index = stage.roll_index();
  const core::model::AlignedRoll& roll = stage.projected_roll();
  // The find bar's key and places: the marks are sorted below and need no
  // order of their own, and another key would have the stage order every
  // hit again for the bar's next frame.
  const auto& ordered = stage.search_ordered(
      stage.order_generation, [&](FileAlignId pair) { return view::aligned::locate(roll, index, AlignId::file(pair)); });
  std::vector<uint32_t> marks;
  for (const auto& hit : ordered) {
    const std::optional<double> top = top_of(hit.owner);
    if (!top) continue;
    std::optional<uint32_t> row;
    if (const auto* m = std::get_if<core::search_query::LineMatch>(&hit.hit)) {
      if (const auto* v = stage.pair_view(hit.owner))
        row = v->buffer_to_display(size_t{hit.side}, m->line, m->start, view::layer::Bias::Left).row;
    } else if (const auto* b = std::get_if<view::search::ByteHit>(&hit.hit)) {
      if (const auto* h = stage.hex_view(hit.owner))
        if (auto r = h->byte_row(hit.side, b->start)) row = r->row;
    }
    if (row) marks.push_back(scroll_map::thousandths((*top + double(*row)) / total));
  }
  std::ranges::sort(marks);
  marks.erase(std::ranges::unique(marks).begin(), marks.end());
  return marks;
}

void mark_file(FoundMarks& f, uint32_t file) {
  if (file >= f.member.size()) f.member.resize(file + 1 + f.member.size() / 2, false);
  f.member[file] = true;
}
bool is_placed(const FoundMarks& f, uint32_t file) { return file < f.placed.size() && f.placed[file]; }
void set_placed(FoundMarks& f, uint32_t file, bool on) {
  if (file >= f.placed.size()) f.placed.resize(file + 1 + f.placed.size() / 2, false);
  f.placed[file] = on;
}

// The kept rows moved as the stage's last splice moved the rows; a located
// file among the inserted rows is placed there.
void replay_splices(const std::vector<view::stage::RowSplice>& splices, FoundMarks& f) {
  row_buckets::replay_splices(
      splices, f.rows, [&](const FoundMarks::Row& r) { set_placed(f, r.file, false); },
      [&](const core::model::Align& row, uint64_t index, double top) -> std::optional<FoundMarks::Row> {
        if (row.kind != core::model::AlignKind::File || row.id >= f.member.size() || !f.member[row.id] ||
            is_placed(f, row.id))
          return std::nullopt;
        set_placed(f, row.id, true);
        return FoundMarks::Row{index, top, row.id};
      });
}

// The found files' ticks brought up to the stage's hit map and rows. After
// a walk every file is placed again; after a splice the kept rows move by
// its changes, and only files new to the map are looked up.
void locate_found_files(const view::stage::AlignedStage& stage, double total, ScrollMapCaches& caches) {
  FoundMarks& f = caches.found;
  const std::vector<FileAlignId>& sequence = stage.found_sequence();
  const auto reset = [&] {
    f.located = 0;
    f.rows.clear();
    f.placed.clear();
  };
  bool moved = false;  // every tick again
  if (f.hits != stage.hits || f.located > sequence.size()) {
    f.hits = stage.hits;
    f.member.clear();
    reset();
    moved = true;
  } else if (f.projection != stage.projections) {
    moved = true;
    if (f.projection + 1 == stage.projections && stage.splices_into() == stage.projections) {
      // Files new to the map may be among the rows the splice brought.
      for (size_t k = f.located; k < sequence.size(); ++k) mark_file(f, sequence[k].value);
      replay_splices(stage.last_splices(), f);
    } else {
      reset();
    }
  }
  f.projection = stage.projections;
  if (f.total_rows != total) moved = true;
  f.total_rows = total;
  if (moved) f.at.assign(1001, false);
  if (!stage.hits) return;
  const core::model::AlignedRoll& roll = stage.projected_roll();
  const auto tick = [&](double top) { f.at[scroll_map::thousandths(top / total)] = true; };
  const size_t from = f.rows.size();
  // Rows not much more than the files ("Matches only") are walked once in
  // order when nothing is placed yet; else each new file's row is looked
  // up, and the rows placed by one cursor forward. Either way no seek from
  // the top per file.
  if (f.located == 0 && f.rows.empty() && roll.summary().entries <= 8 * uint64_t(sequence.size())) {
    for (const FileAlignId file : sequence) mark_file(f, file.value);
    for (auto c = roll.cursor(); !c.at_end(); c.next()) {
      const core::model::Align& row = *c.item();
      if (row.kind != core::model::AlignKind::File || row.id >= f.member.size() || !f.member[row.id] ||
          is_placed(f, row.id))
        continue;
      set_placed(f, row.id, true);  // a file's first row, as the look-up finds it
      f.rows.push_back({c.index(), c.start().rows, row.id});
    }
    caches.files_located += sequence.size();
    f.located = sequence.size();
  } else if (f.located < sequence.size()) {
    const view::aligned::IndexById& index = stage.roll_index();
    f.entries.clear();
    for (; f.located < sequence.size(); ++f.located) {
      ++caches.files_located;
      const FileAlignId file = sequence[f.located];
      mark_file(f, file.value);
      if (is_placed(f, file.value)) continue;  // brought by the splice
      if (auto at = index.find(AlignId::file(file))) f.entries.emplace_back(*at, file.value);
    }
    std::ranges::sort(f.entries);
    auto c = roll.cursor();
    for (const auto& [at, file] : f.entries) {
      c.seek(core::model::RollHeights::by_entries, at, base::Bias::Right);
      if (c.at_end()) break;
      if (is_placed(f, file)) continue;
      set_placed(f, file, true);
      f.rows.push_back({c.index(), c.start().rows, file});
    }
  }
  if (moved) {
    for (const FoundMarks::Row& r : f.rows) tick(r.top);
  } else {
    for (size_t k = from; k < f.rows.size(); ++k) tick(f.rows[k].top);
  }
  if (from > 0 && from < f.rows.size() && f.rows[from].index < f.rows[from - 1].index)
    std::inplace_merge(f.rows.begin(), f.rows.begin() + ptrdiff_t(from), f.rows.end(),
                       [](const FoundMarks::Row& a, const FoundMarks::Row& b) { return a.index < b.index; });
}

std::vector<float> build_markers(view::stage::AlignedStage& stage, const core::model::Session& session,
                                 double total, ScrollMapCaches& caches) {
  const HitMarksKey key{stage.search.revision(), rows_key(stage, total)};
  if (caches.hit_marks_key != key) {
    caches.hit_marks = build_hit_marks(stage, session, total);
    caches.hit_marks_key = key;
  }
  locate_found_files(stage, total, caches);
  // Both lists are sorted: their union in order, without repeats.
  std::vector<float> out;
  const std::vector<uint32_t>& hits = caches.hit_marks;
  const std::vector<bool>& found = caches.found.at;
  size_t h = 0;
  for (uint32_t t = 0; t < found.size(); ++t) {
    for (; h < hits.size() && hits[h] < t; ++h) out.push_back(float(hits[h]) / 1000.0f);
    const bool hit = h < hits.size() && hits[h] == t;
    if (hit) ++h;
    if (hit || found[t]) out.push_back(float(t) / 1000.0f);
  }
  for (; h < hits.size(); ++h) out.push_back(float(hits[h]) / 1000.0f);
  return out;
}

std::vector<SeverityStripe> build_stripes(const view::stage::AlignedStage& stage, const core::model::Session& session,
                                          const AlignedFrame& frame, double total) {
  scroll_map::SeverityBuckets buckets;
  for (FileAlignId pair : frame.open_pairs) {
    const view::pair_view::PairView* v = stage.pair_view(pair);
    auto c = frame.contexts.find(pair);
    if (!v || c == frame.contexts.end() || v->region_changes.empty()) continue;
    const std::optional<double> top = pair_top(stage, session, pair, v->region_changes.size());
    if (!top) continue;
    for (uint8_t side = 0; side < 2; ++side) {
      const auto& highlights = c->second.highlights[side];
      if (!c->second.files[side] || !highlights) continue;
      for (const core::highlight::SeveritySection& s : highlights->sections)
        if (auto rows = view::highlight::section_display_rows(*v, side, s.start_line, s.end_line))
          buckets.cover(side, *top, rows->first, rows->end, total, s.severity);
      if (highlights->unscanned_from)
        if (auto rows = view::highlight::unscanned_display_rows(*v, side, *highlights->unscanned_from))
          buckets.unscanned(side, *top, rows->first, rows->end, total);
    }
  }
  return buckets.stripes();
}

}  // namespace

ScrollMapModel UiRoot::scroll_map_model(TabId tab, const AlignedFrame& frame, const ReadyCompare& ready) {
  CompareTabState& s = compare_tabs.at(tab);
  view::stage::AlignedStage& stage = s.stage.aligned;
  ScrollMapCaches& caches = s.scroll_map;
  // Fractions of the same length the buckets divide, so that ticks and
  // stripes sit beside the changes they belong to.
  const double total = frame.extent > 0 ? std::max(frame.extent, frame.viewport_rows) : 0;
  ScrollMapModel m;
  m.tab = tab;
  m.buckets = frame.row_buckets;
  m.scroll_px = stage.scroll_rows * frame.row_height;
  m.content_px = frame.extent * frame.row_height;
  m.viewport_px = frame.viewport_height;
  if (!(total > 0) || !ready.session) return m;
  const core::model::Session& session = *ready.session;

  if (s.find_bar_open) {
    const MarkersKey key{{stage.search.revision(), rows_key(stage, total)}, stage.hits_generation};
    if (!caches.markers || caches.markers_key != key) {
      caches.markers = std::make_shared<const std::vector<float>>(build_markers(stage, session, total, caches));
      caches.markers_key = key;
      ++caches.markers_built;
    }
    m.markers = caches.markers;
  }
  if (app::settings::HighlightMode(frame.highlight_view) != app::settings::HighlightMode::Off) {
    const StripesKey key = rows_key(stage, total);
    if (!caches.stripes || caches.stripes_key != key) {
      caches.stripes = std::make_shared<const std::vector<SeverityStripe>>(build_stripes(stage, session, frame, total));
      caches.stripes_key = key;
      ++caches.stripes_built;
    }
    m.stripes = caches.stripes;
  }
  return m;
}

scroll_map::Palette UiRoot::scroll_map_palette(toolkit::Window& window) const {
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const toolkit::ThemeColors& c = theme.active.colors;
  const bool dark = roll_colors::view_is_dark(theme.active, theme.active_config());
  const std::array<toolkit::Rgba, 3> status = roll_colors::status_colours(dark);  // left, right, differ
  scroll_map::Palette p;
  p.background = c.muted_background;
  p.classes = {status[2], status[0], status[1]};
  p.severity2 = severity_color(2, theme);
  p.severity3 = severity_color(3, theme);
  p.general = c.muted_foreground.with_alpha(c.muted_foreground.a * 0.6f);
  p.tick = c.primary_background;
  p.thumb = c.foreground.with_alpha(c.foreground.a * 0.5f);
  return p;
}

toolkit::AnyElement UiRoot::scroll_map(ScrollMapModel model, scroll_map::Palette palette, float unit) {
  auto shared = std::make_shared<const ScrollMapModel>(std::move(model));
  const uint64_t box = h_scroll_bar::hitbox_id(BarKind::Map, shared->tab, kCompareView);
  toolkit::WeakEntity<UiRoot> weak = weak_self;
  return toolkit::into_any(
      toolkit::canvas<bool>(
          [box](const toolkit::Bounds& b, toolkit::Window& w) {
            w.insert_hitbox(box, b, true);
            return true;
          },
          [shared, palette, unit, weak, box](const toolkit::Bounds& b, bool&, toolkit::Window& w) {
            scroll_map::paint_quads(*shared, b, unit, palette, w.scene());
            // The strip's height is the track: a press beside the thumb
            // centres it on the pointer.
            const scroll_map::Thumb th =
                scroll_map::thumb(b.size.height, shared->scroll_px, shared->content_px, shared->viewport_px);
            h_scroll_bar::register_drag_listeners(w, weak, BarKind::Map, shared->tab, kCompareView, box, b, th.top,
                                                  th.height);
          })
          .id("scroll-map-strip")
          .absolute()
          .inset(toolkit::px(0)));
}

}  // namespace quibra::ui
