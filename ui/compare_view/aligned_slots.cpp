// The compare body's slots whose builders come with their own work: the
// rows of opened text, hex and image pairs and the sticky scope lines, the
// scroll map, the horizontal bar and the type-to-find popup. Each gives
// nothing until then.
#include <fmt/format.h>

#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/scroll_map.h"
#include "ui/compare_view/aligned_rows.h"
#include "ui/compare_view/h_scroll_bar.h"

namespace quibra::ui {

// Picks the row builder by the plan's kind and hands its arguments on unchanged, so the three
// builders must keep the same parameter list. Just one of them runs per region.
std::vector<toolkit::AnyElement> UiRoot::aligned_region_rows(app::TabId tab, const aligned_view::RegionPlan& plan,
                                                             const aligned_view::PairRenderContext& context,
                                                             const aligned_view::RowsContext& cx,
                                                             toolkit::Window& window) {
  switch (plan.kind) {
    case aligned_view::RegionPlan::Kind::Text: return aligned_text_region_rows(tab, plan, context, cx, window);
    case aligned_view::RegionPlan::Kind::Hex: return aligned_hex_rows(tab, plan, context, cx, window);
    case aligned_view::RegionPlan::Kind::Image: return aligned_image_rows(tab, plan, context, cx, window);
    // A plan of another kind gets an empty list rather than an error, so a kind added later draws
    // no rows until it has a case here.
    default: return {};
  }
}

std::vector<toolkit::AnyElement> UiRoot::aligned_sticky_scope_line(app::TabId tab,
                                                                   const view::sticky::StickyScopeLine& line, float y,
                                                                   const aligned_view::AlignedFrame& frame,
                                                                   const aligned_view::RowsContext& cx,
                                                                   toolkit::Window& window) {
  return aligned_sticky_scope_text(tab, line, y, frame, cx, window);
}

std::vector<toolkit::AnyElement> UiRoot::aligned_scroll_map(app::TabId tab, const aligned_view::AlignedFrame& frame,
                                                            toolkit::Window& window) {
  const std::optional<ReadyCompare> ready = ready_compare(tab);
  // Without a ready comparison there is no model to draw from, and the empty list leaves the map
  // out. Past this point the list holds exactly one element.
  if (!ready) return {};
  std::vector<toolkit::AnyElement> out;
  // The model borrows from the local `ready` by reference, so `ready` has to stay alive until this
  // call is done.
  out.push_back(scroll_map(scroll_map_model(tab, frame, *ready), scroll_map_palette(window), effective_zoom()));
  return out;
}

toolkit::AnyElement UiRoot::aligned_h_bar(app::TabId tab, toolkit::Window&, float scroll_x, float max_scroll_x) {
  std::optional<toolkit::AnyElement> bar = h_scroll_bar(tab, kCompareView, scroll_x, max_scroll_x);
  // A null element stands for no bar. The optional is a named local so that its element can be
  // moved out rather than copied.
  return bar ? std::move(*bar) : nullptr;
}

toolkit::AnyElement UiRoot::aligned_type_find(app::TabId tab, toolkit::Window&) {
  std::optional<toolkit::AnyElement> popup = type_find_popup(tab, FindTarget::Compare, 0);
  // As with the bar, a null element means that no popup is shown.
  return popup ? std::move(*popup) : nullptr;
}

}  // namespace quibra::ui
