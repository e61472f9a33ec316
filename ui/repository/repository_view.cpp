// The Repository tab's frame: its per-frame upkeep (state, inputs, the
// detail fraction, page sizes and pans) and the composition of the refs
// pane, the history pane, their dividers and the detail pane.
#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_pan.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
namespace rv = repository_view;

Rgba repository_background(const GlobalTheme& theme) {
  if (theme.syntax && theme.syntax->editor_background) return *theme.syntax->editor_background;
  return theme.active.colors.background;
}

void UiRoot::ensure_repository_filter_input(TabId tab, Window& window) {
  RepositoryTabState& s = repository_tabs.at(tab);
  if (!s.filter_input) {
    s.filter_input.emplace(TextInputOptions{.placeholder = "Filter refs"});
    repository_subscribe_filter_input(tab);
  }
  if (std::exchange(s.filter_focus_pending, false)) s.filter_input->focus(window);
  if (std::exchange(s.filter_blur_pending, false) && s.filter_input->focus_handle().is_focused(window)) window.blur();
}

void UiRoot::repository_detail_fraction_once() {
  if (workbench.repository_detail_fraction) return;
  const float measured = *workbench.repository_view_height;
  if (measured <= 1) return;
  const float s = effective_zoom();
  const float height = repository_detail_height_px();
  workbench.repository_detail_fraction = std::clamp(height / std::max(measured - 8 * s, 1.0f), 0.0f, 0.6f);
  persist_workbench();
}

AnyElement UiRoot::repository_view(const app::RepositoryContext& context, Window& window) {
  const float s = effective_zoom();
  const TabId tab = state.tabs().active_tab().id;
  ensure_repository_tab(tab, context.path, context.select);
  ensure_repository_filter_input(tab, window);
  ensure_repository_find_input(tab, window);
  repository_detail_fraction_once();
  ensure_age_ticker(window);

  RepositoryTabState& st = repository_tabs.at(tab);
  const GlobalTheme& global = theme::global(window.app());
  const Theme& theme = global.active;
  const Rgba background = repository_background(global);
  const Size viewport = window.viewport_size();

  // Sizes and the history page.
  const float tree_width = std::clamp(workbench.repository_tree_width * s, 160 * s, std::max(0.6f * viewport.width, 160 * s));
  const float files_width =
      std::clamp(workbench.repository_detail_files_width * s, 160 * s, std::max(0.7f * viewport.width, 160 * s));
  float area = *workbench.repository_view_height;
  if (area <= 1) area = viewport.height - 200 * s - (workbench.open ? clamped_panel_height(viewport.height) : 0);
  const float avail = std::max(area - 8 * s, 1.0f);
  const float detail_height = repository_detail_height_px();
  st.history_page_rows = rv::history_page_rows(avail, detail_height, s);
  st.history_row_height = 28 * s;
  // The list clamps this against the rows it lays out in this frame.
  if (auto y = std::exchange(st.history_centre_pending, std::nullopt)) st.history_scroll.state().offset.y = *y;
  if (const float h = st.tree_scroll.viewport().size.height; h > 0)
    st.tree_page_rows = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(h / (26 * s))));
  repository_request_more_if_needed(tab);
  const auto [tree_widest, history_widest] = repository_widths(tab, window);

  // Pans, graph column and reserves.
  const float tree_reserve = st.tree_scroll.max_offset().y > 0 ? 10.0f : 0.0f;
  const float history_reserve = st.history_scroll.max_offset().y > 0 ? 10.0f : 0.0f;
  st.tree_pan = rv::clamp_pan(st.tree_pan.first, tree_reserve + tree_widest - tree_width);
  const view::repo::RepositoryPanel& panel = st.panel;
  const float g = rv::graph_width(panel.lane_width(), s);
  const float t = base_text_size * s;
  const float list_width = *st.history_width_probe;
  const float visible = std::max(list_width - g - t - (248 * s + t) - (history_reserve + 8), 0.0f);
  st.history_pan = rv::clamp_pan(st.history_pan.first,
                                 list_width > 0 ? history_widest - visible : 0.0f);
  const float tree_pan = rv::snap_pan(st.tree_pan.first, scale_factor);
  const RepositoryRowGeometry geometry{rv::snap_pan(st.history_pan.first, scale_factor), st.history_pan.second,
                                       28 * s, g, history_reserve};

  WeakEntity<UiRoot> self = weak_self;
  Div frame = div().relative().flex_col().size_full().bg(background);
  frame.child(canvas([self, probe = workbench.repository_view_height](const Bounds& b, Window& w) {
                const float old = std::exchange(*probe, b.size.height);
                if (std::abs(old - b.size.height) > 0.5f) w.refresh();
              }).absolute().top(px(0)).left(px(0)).size_full());

  if (st.load_error) {
    frame.child(div().flex_1().min_h(px(0)).p(rems(1)).text_size(px(13 * s)).text_color(theme.colors.danger_foreground)
                    .child(*st.load_error));
  } else {
    // The refs pane.
    Div filter = div().w_full().flex_row().flex_none().items_center().pt(px(2)).pb(px(2)).pad_x(rems(0.25f))
                     .gap(rems(0.25f));
    filter.child(div().flex_1().min_w(px(0)).text_size(px(12 * s)).child(st.filter_input->render(window, "repo-filter")));
    if (!st.filter_input->text().empty() && panel.ref_rows.empty())
      filter.child(div().flex_none().text_size(px(11 * s)).text_color(theme.colors.muted_foreground).child("no match"));

    const std::size_t ref_count = panel.ref_rows.size();
    Div tree_box = div().relative().flex_1().min_h(px(0)).w_full();
    tree_box.child(uniform_list("repo-tree-rows", ref_count + 1,
                                [self, tab, s, tree_pan, tree_reserve](std::size_t begin, std::size_t end, Window&) {
                                  auto r = self.upgrade();
                                  if (!r) return std::vector<AnyElement>{};
                                  return r->get().repository_tree_items(tab, begin, end, 26 * s, tree_pan, tree_reserve);
                                })
                       .track_scroll(st.tree_scroll)
                       .size_full());
    tree_box.child(repository_pan_catcher(tab, 0, 26 * s));
    if (auto popup = type_find_popup(tab, FindTarget::RepositoryTree, 0)) tree_box.child(std::move(*popup));
    tree_box.child(scroll_chrome_with(ScrollAreaId{"repo-tree", tab.value}, st.tree_scroll, {}));
    if (auto bar = h_scroll_bar(tab, 3, tree_pan, st.tree_pan.second)) tree_box.child(std::move(*bar));
    Div tree = div().id("repo-tree").flex_col().flex_none().h_full().w(px(tree_width)).bg(background);
    tree.child(std::move(filter)).child(std::move(tree_box));

    // The history pane.
    const std::size_t shown = (panel.find.open && panel.find.narrow && panel.find.compiled)
                                  ? panel.find.hit_count()
                                  : panel.rows.size();
    Div history_box = div().relative().flex_1().min_h(px(0)).w_full();
    history_box.child(uniform_list("repo-history-rows", shown + 1,
                                   [self, tab, shown, geometry](std::size_t begin, std::size_t end, Window& w) {
                                     std::vector<AnyElement> rows;
                                     auto r = self.upgrade();
                                     for (std::size_t i = begin; i < end; ++i)
                                       rows.push_back(r && i < shown ? r->get().repository_history_row(tab, i, geometry, w)
                                                                     : into_any(div().h(px(geometry.row_height))));
                                     return rows;
                                   })
                          .track_scroll(st.history_scroll)
                          .size_full());
    history_box.child(repository_pan_catcher(tab, 1, 28 * s));
    history_box.child(scroll_chrome_with(ScrollAreaId{"repo-history", tab.value}, st.history_scroll, {}));
    // The list's width, for the history pan.
    history_box.child(repository_pan::width_probe(st.history_width_probe));
    // Drawn after both lists, this sees whether either began or ceased to
    // scroll, so that the rows' room for the bar is never a frame behind.
    history_box.child(canvas([tree_scroll = st.tree_scroll, history_scroll = st.history_scroll, tree_reserve,
                              history_reserve](const Bounds&, Window& w) {
                        const float tree_now = tree_scroll.max_offset().y > 0 ? 10.0f : 0.0f;
                        const float history_now = history_scroll.max_offset().y > 0 ? 10.0f : 0.0f;
                        if (tree_now != tree_reserve || history_now != history_reserve) w.refresh();
                      }).absolute().top(px(0)).left(px(0)).size_full());
    if (auto bar = h_scroll_bar(tab, 4, geometry.pan, st.history_pan.second))
      history_box.child(div().absolute().bottom(px(0)).left(px(g + t / 2)).w(px(visible)).h(px(8 * s)).child(std::move(*bar)));
    if (auto popup = type_find_popup(tab, FindTarget::RepositoryHistory, 0)) history_box.child(std::move(*popup));
    Div history = div().id("repo-history").flex_col().flex_1().min_w(px(0)).h_full();
    if (panel.find.open && st.find_input) history.child(repository_find_bar(tab));
    history.child(std::move(history_box));

    frame.child(div().flex_row().w_full().flex_1().min_h(px(0))
                    .child(std::move(tree))
                    .child(repository_divider(Divider::RepositoryTree))
                    .child(std::move(history)));
  }
  frame.child(repository_divider(Divider::RepositoryDetail));
  frame.child(repository_detail(tab, detail_height, files_width));
  return into_any(std::move(frame));
}

}  // namespace quibra::ui
