// The Repository tab's side of the name-column pans: its catchers, the pan
// update, the faces rows are measured in and the two width caches.
#include <cmath>
#include <limits>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_pan.h"

namespace quibra::ui {

using app::TabId;
namespace rp = repository_pan;

toolkit::AnyElement UiRoot::repository_pan_catcher(TabId tab, std::uint8_t column, float line_height) {
  toolkit::Scroller scroller{rp::kNameColumnScroller, tab.value, column,
                             column == 0 ? "repository-tree" : "repository-history"};
  return rp::side_swipe_catcher(std::move(scroller), scroll_latch, line_height,
                                [self = weak_self, tab, column](float amount, toolkit::Window&) {
                                  if (auto r = self.upgrade()) r->get().repository_scrolled_x(tab, column, amount);
                                });
}

void UiRoot::repository_scrolled_x(TabId tab, std::uint8_t column, float amount) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  std::pair<float, float>& pan = column == 0 ? it->second.tree_pan : it->second.history_pan;
  const float next = std::clamp(pan.first - amount, 0.0f, std::max(pan.second, 0.0f));
  if (std::abs(next - pan.first) <= std::numeric_limits<float>::epsilon()) return;
  pan.first = next;
  refresh();
}

namespace {

rp::Face face_of(const std::shared_ptr<const std::string>& family, toolkit::Window& window, float size) {
  return rp::Face{family, &window.text_system(), size};
}

}  // namespace

rp::TreeRowMetrics UiRoot::repository_tree_metrics(toolkit::Window& window) {
  const float s = effective_zoom();
  auto plain = std::make_shared<const std::string>(toolkit::theme::global(window.app()).active.font_family);
  auto mono = std::make_shared<const std::string>(content_monospace_face());
  return rp::TreeRowMetrics{.plain = face_of(plain, window, 12.5f * s),
                            .small = face_of(plain, window, 11 * s),
                            .label = face_of(plain, window, 10.5f * s),
                            .name = face_of(mono, window, 12.5f * s),
                            .head = face_of(mono, window, 10.5f * s),
                            .gap = 0.25f * base_text_size * s,
                            .scale = s};
}

rp::HistoryRowMetrics UiRoot::repository_history_metrics(toolkit::Window& window) {
  const float s = effective_zoom();
  auto plain = std::make_shared<const std::string>(toolkit::theme::global(window.app()).active.font_family);
  auto mono = std::make_shared<const std::string>(content_monospace_face());
  return rp::HistoryRowMetrics{.subject = face_of(plain, window, 12.5f * s), .chip = face_of(mono, window, 10.5f * s),
                               .scale = s};
}

std::uint64_t UiRoot::repository_inputs_hash(toolkit::Window& window) {
  return rp::inputs_hash(effective_zoom(), toolkit::theme::global(window.app()).active.font_family,
                         content_monospace_face());
}

std::pair<float, float> UiRoot::repository_widths(TabId tab, toolkit::Window& window) {
  RepositoryTabState& st = repository_tabs.at(tab);
  const std::uint64_t key = repository_inputs_hash(window);
  // The faces are made only when some row has to be measured.
  std::optional<rp::TreeRowMetrics> tree;
  const float tree_widest = st.tree_width_cache.update(st.panel, key, [&](const view::repo::RefRow& row) {
    if (!tree) tree = repository_tree_metrics(window);
    ++repository_rows_measured[0];
    return rp::TreeRowMetrics::row_width(*tree, row);
  });
  std::optional<rp::HistoryRowMetrics> history;
  const float history_widest = st.history_width_cache.update(st.panel, key, [&](const view::repo::HistoryRow& row) {
    if (!history) history = repository_history_metrics(window);
    ++repository_rows_measured[1];
    return rp::HistoryRowMetrics::column_width(*history, row);
  });
  return {tree_widest, history_widest};
}

}  // namespace quibra::ui
