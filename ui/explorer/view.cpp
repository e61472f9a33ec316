// The explorer tab's body: the find bar, one or two panels side by side and
// the notice line under them; the images the panels showed are all the
// window's image store keeps of the explorer.
#include <set>

#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/image_store.h"
#include "ui/editing/find_bar.h"
#include "ui/editing/multi_search.h"
#include "ui/explorer/row.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"
#include "view/explorer_find.h"

namespace quibra::ui {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;

// Draws the explorer tab as a tree of elements. explorer_view makes sure the tab has its state,
// then asks explorer_find_bar for the bar, because whether there is one decides how much height
// the panels get. The bar's step also takes over typed text, brings the tab's search spec up to
// date and numbers the hits. After that come the image store's trim, the panels that are not
// closed, and the notice. Both methods work on the same entry of explorer_tabs.
std::optional<AnyElement> UiRoot::explorer_find_bar(app::TabId tab, Window& window) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.find_bar_open) return std::nullopt;
  ExplorerTabState& s = it->second;
  // The pending text is emptied as it is taken, so one request sets the input once and later draws
  // leave the typing alone.
  if (pending_find_text) explorer_find_set_text(*std::exchange(pending_find_text, std::nullopt));
  if (find_focus_request) explorer_find_focus_input(window);
  const std::string& text = find_input.text();
  if (find_text != text) find_text = text;
  pump_replace_all(tab);
  // A new query makes a landing aimed at the old one's matches meaningless.
  if (text != s.search.spec().query.text) s.find_landing.reset();
  // The spec is copied and only its text replaced, so the other search options stay as they were
  // set.
  view::search::SearchSpec spec = s.search.spec();
  spec.query.text = text;
  s.search.set_spec(std::move(spec));  // recompiles only on a change
  // Numbered in display order over both panels, so the bar's "3 of 12"
  // follows the rows.
  std::array<const view::explorer::ExplorerPanel*, 2> shown{};
  // A side without a panel stays null in the array, which keeps index 0 for the left and 1 for the
  // right.
  for (size_t side = 0; side < 2; ++side)
    if (s.panels[side] && s.panels[side]->panel) shown[side] = s.panels[side]->panel.get();
  view::explorer::explorer_search_ordered(s.search, s.find_order, shown);
  find_bar::Status status = find_bar::find_status(s.search);
  const bool hits = s.search.total_hits() > 0;
  find_bar::Options options;
  if (s.multi_search) options.scan_view = multi_search::scan_view(s.multi_search->scan, s.multi_search->found_files);
  // Needs the scan view, so it comes after the multi search has filled the options.
  find_bar::settle_status(status, options.scan_view, hits);
  options.replace_row = find_replace_row;
  // Files found by the multi search keep navigation on even when the panels' own search has no
  // hit.
  options.navigation = hits || (s.multi_search && s.multi_search->found_files > 0);
  return find_bar_element(window, status, s.search.spec(), options);
}

AnyElement UiRoot::explorer_view(app::ExplorerContext context, Window& window) {
  const float s = effective_zoom();
  const app::TabId tab = state.tabs().active_tab().id;
  ensure_explorer_tab(tab, context);
  const toolkit::GlobalTheme& global = toolkit::theme::global(window.app());

  std::optional<AnyElement> bar = explorer_find_bar(tab, window);
  pump_explorer_multi_search(tab);

  // Decoded images live while a panel shows them.
  {
    // The sets are read before this call's panels are built, so the images of a panel closed since
    // the last draw leave the store one call later, after its set is cleared below.
    std::set<image_store::ImageKey> kept;
    if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end())
      for (const auto& side : it->second.images) kept.insert(side.begin(), side.end());
    toolkit::PlatformWindow& platform = window.platform_window();
    image_store->retain(kept, {}, image_store::ImageOwner::Kind::Explorer,
                        [&platform](toolkit::ImageId id) { platform.release_image(id); });
  }

  const toolkit::Size viewport = window.viewport_size();
  const float bottom = workbench.open ? clamped_panel_height(viewport.height) : 0;
  // At zoom 1 with no bottom panel, a viewport 900 high gives 700, or 666 with the find bar and
  // 636 with its replace row too.
  const float height = explorer_view::panel_height(viewport.height, s, bottom, bar.has_value(), find_replace_row);
  EntryRowMetrics metrics = entry_row_metrics(tab, window);
  // Both panels share this one measure; only the name part is moved out, and the chrome part is
  // still read in the loop.
  auto names = std::make_shared<const NameMeasure>(std::move(metrics.name));

  Div panels = toolkit::div()
                   .id("explorer-panels")
                   .flex_row()
                   .grow(1)
                   .shrink(1)
                   .basis(px(0))
                   .w_full()
                   .min_h(px(0))
                   .gap(toolkit::rems(0.5f));
  ExplorerTabState& st = explorer_tabs.at(tab);
  for (uint8_t side = 0; side < 2; ++side) {
    // A closed side adds no child, so the other panel grows over the whole width.
    if (st.panel_closed && st.closed_side == side) {
      st.images[side].clear();
      continue;
    }
    panels.child(explorer_panel_element(tab, side, names, metrics.chrome, height, window));
  }
  // Once the panels' rows hold what their inline files show now.
  explorer_find_land(tab);

  Div body = toolkit::div()
                 .id("explorer-view")
                 .flex_col()
                 .size_full()
                 .bg(roll_colors::view_background(global.active, global.active_config()));
  if (bar) body.child(std::move(*bar));
  body.child(std::move(panels));
  // Looked up last, so a notice set during any step above is drawn in this same call.
  auto it = explorer_tabs.find(tab);
  if (it != explorer_tabs.end() && it->second.notice)
    body.child(toolkit::div()
                   .id("explorer-notice")
                   .pad_y(toolkit::rems(0.25f))
                   .pad_x(toolkit::rems(0.75f))
                   .text_size(px(12 * s))
                   .text_color(global.active.colors.warning)
                   .child(toolkit::text(*it->second.notice)));
  return toolkit::into_any(std::move(body));
}

}  // namespace quibra::ui
