// The explorer panels' scrolling, as their bars ask for it. The explorer view
// owns the panels' positions; until it keeps them, each request is only
// recorded for the seam trace.
#include <fmt/format.h>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::explorer_set_scroll(app::TabId tab, uint8_t panel, double px) {
  trace_seam(fmt::format("explorer_set_scroll {} {} {:.1f}", tab.value, panel, px));
}

void UiRoot::explorer_set_scroll_x_px(app::TabId tab, uint8_t panel, float px) {
  trace_seam(fmt::format("explorer_set_scroll_x_px {} {} {:.1f}", tab.value, panel, px));
}

void UiRoot::explorer_scrolled(app::TabId tab, uint8_t panel, const toolkit::ScrollWheelEvent&, float delta_px) {
  trace_seam(fmt::format("explorer_scrolled {} {} {:.1f}", tab.value, panel, delta_px));
}

}  // namespace quibra::ui
