// The frame: the requests applied in their fixed order, then the window
// composed. A group whose work is not built yet is an empty step.
#include <string>
#include <utility>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

toolkit::AnyElement UiRoot::render(toolkit::Window& window) {
  // Upkeep and tab requests.
  frame_upkeep();
  apply_tab_requests();
  sweep_links();
  // Requests of commands and menus.
  apply_menu_and_file_requests();
  apply_view_option_requests();
  apply_workbench_requests();
  apply_editor_input();
  rebind_compare_tabs();
  apply_pending_reveals();
  matching_collapse_and_parity();
  apply_window_requests();
  apply_terminal_requests();
  apply_repository_requests();
  // Polling of background work.
  poll_terminals();
  poll_explorer_listings();
  explorer_drop_edge_replay(window);
  poll_repository_commands();
  poll_repository_cleanup();
  bottom_panel_upkeep();
  session_notices_and_log();
  toasts_and_title();
  // Overlays, into their slots.
  build_dialog_overlays();
  build_replace_overlays();
  build_toolbar_menu_overlays();
  build_menu_and_prompt_overlays();
  build_installer_dialog_overlays();
  build_desktop_info_overlays();
  // Composition.
  frame_focus_upkeep();
  // The input anchor sets it again when it paints. Keys replayed above still
  // saw the last frame's, as they did when they were queued.
  *text_input_active = false;
  return compose(window);
}

void UiRoot::poll_repository_commands() {
  repository_poll_commands();
  repository_series_poll();
}

}  // namespace quibra::ui
