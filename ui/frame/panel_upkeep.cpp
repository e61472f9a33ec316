// The bottom panel's upkeep after the polling: the maximized panel's
// context, the terminal's keyboard focus, folder following and the
// published terminal status.
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::bottom_panel_upkeep() {
  // Developer tools switched off: the Debug view goes. The rule holds for
  // state changed anywhere else too, and tells only handles that differ.
  if (!settings.snapshot().workbench.developer_tools && workbench.view == PanelView::Debug)
    workbench.view = PanelView::Log;
  apply_debug_rule();
  maximize_watch_upkeep();
  terminal_focus_upkeep();
  follow_terminal_folder();
  publish_terminal_status(window_ ? window_->focused() : std::nullopt);
}

void UiRoot::terminal_focus_upkeep() {
  if (!window_) return;
  toolkit::Window& w = *window_;
  if (!panel_shows_terminals()) {
    // Keys must not go on reaching a terminal nobody sees.
    if (terminal_ui.focus.is_focused(w)) w.blur();
    return;
  }
  if (std::exchange(terminal_ui.focus_pending, false)) terminal_ui.focus.focus(w);
}

}  // namespace quibra::ui
