// The compare body's slots whose builders come with their own work: the
// rows and the sticky overlay, the scroll map, the overview map's canvas,
// the horizontal bar, the type-to-find popup, the find bar, the menus'
// placing and the drag selection. Each gives nothing until then.
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

std::vector<toolkit::AnyElement> UiRoot::aligned_rows(app::TabId, const aligned_view::AlignedFrame&,
                                                      const ReadyCompare&, toolkit::Window&) {
  return {};
}

std::vector<toolkit::AnyElement> UiRoot::aligned_scroll_map(app::TabId, const aligned_view::AlignedFrame&,
                                                            toolkit::Window&) {
  return {};
}

std::vector<toolkit::AnyElement> UiRoot::aligned_overview_map(
    app::TabId, const std::shared_ptr<const view::absolute_map::AbsoluteMapView>&, const std::array<toolkit::Rgba, 3>&,
    toolkit::Window&) {
  return {};
}

toolkit::AnyElement UiRoot::aligned_h_bar(app::TabId, toolkit::Window&, float, float) { return nullptr; }

toolkit::AnyElement UiRoot::aligned_type_find(app::TabId, toolkit::Window&) { return nullptr; }

toolkit::AnyElement UiRoot::aligned_find_bar(app::TabId, toolkit::Window&) { return nullptr; }

toolkit::AnyElement UiRoot::aligned_menu(app::TabId, const ReadyCompare&, toolkit::Window&) { return nullptr; }

void UiRoot::aligned_drag_to(app::TabId, toolkit::Point) {}

}  // namespace quibra::ui
