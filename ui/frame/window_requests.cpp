// The window requests of commands, menus and the settings view, applied
// once each in this order. A dialog whose code has not come yet leaves a
// trace of the opening it would have made.
#include <utility>

#include "ui/frame/ui_root.h"

namespace quibra::ui {

void UiRoot::apply_window_requests() {
  if (std::exchange(theme_picker_requested, false)) open_theme_picker();
  settle_palette_line_seek(true);
  open_palette_request();
  apply_settings_request();
  if (std::exchange(feedback_requested, false)) open_feedback_dialog();
  if (about_requested) open_about_dialog();
  if (std::exchange(update_check_requested, false)) trace_seam("start_update_check asked_for");
  apply_cli_tools_requests();
  apply_file_manager_requests();
  apply_panel_requests();
}

}  // namespace quibra::ui
