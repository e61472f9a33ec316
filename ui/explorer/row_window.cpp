// One frame of an explorer panel with a root: the panel laid out for its
// measured size, the rows brought into range, the folders it needs listed
// started, and the facts of just the rows in view.
#include "ui/explorer/row_window.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/watch.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"

namespace quibra::ui {

namespace explorer_view {

view::roll::NaturalRowMetrics row_metrics(std::optional<float> width, float device_scale,
                                          std::shared_ptr<const NameMeasure> names, float row_height,
                                          const EntryRowChrome& chrome) {
  const float wide = names->w_advance();
  view::roll::NaturalRowMetrics m = aligned_view::header_row_metrics(width.has_value(), width.value_or(0),
                                                                     device_scale, std::move(names), row_height, chrome);
  // Names past the measuring budget are estimated at the widest letter, so
  // an estimate never wraps later than the measured name would.
  m.char_width = wide;
  return m;
}

uint32_t page_rows_for(float viewport, float row_height) {
  const double rows = std::floor(double(viewport) / std::max(double(row_height), 1.0)) - 1;
  if (!(rows >= 1)) return 1;
  return rows >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(rows);
}

double device_snap(double y, float device_scale) {
  if (!(device_scale > 0)) return y;
  return std::round(y * double(device_scale)) / double(device_scale);
}

const core::highlight::FileHighlights* ContentScopes::file_scopes(core::model::FileId file) const {
  if (!contents_) return nullptr;
  const auto c = contents_->contents.find(file);
  if (c == contents_->contents.end()) return nullptr;
  const auto h = contents_->highlights.find({file, c->second.revision});
  return h == contents_->highlights.end() ? nullptr : h->second.get();
}

}  // namespace explorer_view

using explorer_view::PanelWindow;

namespace {
// A thousandth of a pixel: far below anything shown, far above rounding.
constexpr double kRebuildNoise = 1e-3;
}  // namespace

PanelWindow UiRoot::explorer_panel_window(app::TabId tab, uint8_t side, std::shared_ptr<const NameMeasure> names,
                                          const EntryRowChrome& chrome, float fallback_height) {
  PanelWindow out;
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return out;
  const ExplorerTabState& tab_state = explorer_tabs.at(tab);
  const float h = entry_row_height();
  out.row_height = h;
  out.content_row_height = content_row_height();
  out.name_size = names->size();
  out.device_scale = scale_factor;

  const bool soft = view_soft_wrap(tab);
  const std::optional<toolkit::Bounds> bounds = p->body_bounds;
  p->viewport_height = bounds && bounds->size.height > 1 ? bounds->size.height : fallback_height;
  p->page_rows = explorer_view::page_rows_for(p->viewport_height, h);
  std::optional<float> panel_width;
  if (bounds && bounds->size.width > 0) panel_width = bounds->size.width;
  out.metrics = explorer_view::row_metrics(soft ? panel_width : std::nullopt, scale_factor, std::move(names), h, chrome);

  // The landed listings' next slice goes in before the rows are rebuilt,
  // unless the frame's step merged one already.
  if (!p->listings || !p->listings->merged_since_rows) explorer_merge_listings(tab, side);
  p = explorer_panel_mut(*this, tab, side);
  if (!p) return out;
  const bool merged = p->listings && p->listings->merged_since_rows;
  if (p->listings) p->listings->merged_since_rows = false;
  std::shared_ptr<const core::coordinator::explorer::ExplorerContentSnapshot> snapshot;
  if (tab_state.coordinator) snapshot = tab_state.coordinator->snapshot();
  explorer_sync_inline_files(tab, side, snapshot.get(), panel_width);
  view::explorer::ExplorerPanel& model = *p->panel;
  const double before_sync = model.scroll_y;
  const std::chrono::nanoseconds sync_began = explorer_view::thread_cpu_time();
  model.sync(out.metrics);
  // The next merge leaves this out of the rest of the frame.
  if (merged && p->listings) p->listings->last_rows_cpu = explorer_view::thread_cpu_time() - sync_began;
  QUIBRA_INVARIANT(model.rows.has_value(), "a panel has rows once synced");

  if (model.take_reveal_owed())
    app_->app().defer([self = weak_self, tab, side] {
      if (auto root = self.upgrade()) root->get().explorer_reveal_selection(tab, side);
    });
  std::vector<view::explorer::ListingRequest> requests = model.pending_requests();

  const double vh = p->viewport_height;
  const double largest = std::max(model.rows->total() + 0.5 * double(h) - vh, 0.0);
  const bool past_end = model.scroll_y > largest;
  if (past_end) model.set_scroll(largest);
  // The rebuild keeps the row at the top where it was and may move the
  // offset for it: an easing aimed in the old rows' coordinates would jump
  // the view back on its next tick, so it ends where the view now is. The
  // offset put back by adding up heights anew may differ in its last bits:
  // that is no move.
  if (past_end || std::abs(model.scroll_y - before_sync) > kRebuildNoise)
    p->smooth = {model.scroll_y, model.scroll_y, false};
  const double top = model.scroll_y;
  const double bottom = top + vh + double(h);
  model.correct_layout_in_range(out.metrics, top, bottom);
  p->rows_height = model.rows->total();

  const core::coordinator::explorer::PanelContents* contents = snapshot ? &snapshot->panels[side] : nullptr;
  if (snapshot && p->unsaved_version != snapshot->version) {
    p->unsaved_paths = explorer_view::UnsavedPaths::collect(model, *contents);
    p->unsaved_version = snapshot->version;
  }

  const double snapped = explorer_view::device_snap(model.scroll_y, scale_factor);
  const explorer_view::FactsInputs in{.panel = model,
                                      .contents = contents,
                                      .metrics = out.metrics,
                                      .content_row_height = out.content_row_height,
                                      .view_top = top,
                                      .view_bottom = bottom,
                                      .snapped_scroll = snapped,
                                      .unsaved = explorer_view::UnsavedPaths(p->unsaved_paths)};
  const std::vector<view::roll::PositionedEntry> entries = model.rows->entries_in_range(top, bottom);
  out.rows.reserve(entries.size());
  for (const view::roll::PositionedEntry& e : entries) out.rows.push_back(explorer_view::entry_facts(in, e));

  if (p->host_root)
    for (auto& [row, path] : explorer_view::branch_paths(model, out.rows))
      out.rows[row].head = repository_heads.of(path, now());

  if (settings.snapshot().editor.sticky_headers) {
    const explorer_view::ContentScopes scopes(contents);
    const view::sticky::PanelStickyContext context{
        .scopes = &scopes,
        .text_lookup = [&model](core::model::FileId f) { return model.content_view(f); },
        .line_height = std::max(out.content_row_height, std::numeric_limits<float>::epsilon())};
    const view::sticky::PanelStickyStack stack = view::sticky::panel_sticky_stack(
        *model.rows, model, model.cwd, explorer_view::kStickyLimit, context, model.scroll_y, h);
    for (size_t i = 0; i < stack.headers.size(); ++i)
      out.sticky.push_back({i, stack.headers[i].offset, explorer_view::sticky_facts(model, stack.headers[i].entry, h)});
    out.scopes = stack.scopes;
  }

  if (!requests.empty()) spawn_explorer_listing(tab, side, std::move(requests));
  if ((p = explorer_panel_mut(*this, tab, side))) explorer_watch::after_scroll(*this, tab, side);
  if (!p) return out;

  if (!soft && panel_width)
    p->max_scroll_x = std::max(chrome.combined_width + p->panel->rows->tree.summary().width - *panel_width, 0.0f);
  else
    p->max_scroll_x = 0;
  float& x = p->panel->scroll_x;
  x = std::isnan(x) ? 0 : std::clamp(x, 0.0f, p->max_scroll_x);
  out.scroll_x = float(explorer_view::device_snap(x, scale_factor));
  out.sub_pixel = model.scroll_y - snapped;
  return out;
}

}  // namespace quibra::ui
