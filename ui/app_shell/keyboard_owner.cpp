// Which part of the window receives typed keys, and whether a dialog that
// takes the whole window is up.
#include "ui/app_shell/keyboard_owner.h"

#include "toolkit/window.h"
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

KeyboardOwnerRecord UiRoot::keyboard_owner() const {
  const toolkit::Window& w = *window_;
  auto holds = [&](const toolkit::FocusHandle& h) { return h.is_focused(w); };
  // The panel comes first: its fields keep their keys even under a dialog.
  if (panels.filters) return {KeyboardOwner::Filters};
  if (modal_dialog_open()) return {KeyboardOwner::Dialog};
  if (panels.theme_picker && (holds(theme_picker_focus) || theme_picker_focus.contains_focused(w)))
    return {KeyboardOwner::ThemePicker};
  if (workbench.open && workbench.view == PanelView::Terminal && holds(terminal_focus))
    return {KeyboardOwner::Terminal};
  if (panels.find_bar)
    return {KeyboardOwner::FindBar, holds(find_input.focus_handle()) || holds(replace_input.focus_handle())};
  // The repository tab's find and filter inputs come with its state.
  if (panels.repository_find) return {KeyboardOwner::RepositoryFind, false};
  if (location_edit && location_edit->side < location_inputs.size() &&
      holds(location_inputs[location_edit->side].focus_handle()))
    return {KeyboardOwner::LocationBar};
  return {KeyboardOwner::View};
}

bool UiRoot::modal_dialog_open() const {
  const OpenDialogs& d = dialogs;
  return d.command_palette || d.close_confirmation || d.location_change_confirmation || d.bulk_close_question ||
         d.replace_all_question || d.replace_job || d.transfer_confirmation || d.inline_rename || d.name_dialog ||
         d.unsaved_edits_question || d.unsaved_drag_question || d.profile_save_as || d.repository_name_dialog ||
         d.terminal_rename || (d.repository_cleanup && !d.repository_cleanup_started) || d.fetch_log ||
         d.feedback || d.about || d.open_source_notices;
}

bool UiRoot::auto_save_menu_open() const {
  const OpenPanels& p = panels;
  return p.file_operations_menu || p.explorer_menu || p.shared_line_menu || p.status_bar_menu ||
         p.compare_content_menu;
}

// Focus where the visible state says it must be, before the tree is built.
void UiRoot::frame_focus_upkeep() {
  toolkit::Window& w = *window_;
  // 1. A dialog that is shown takes the focus unless the palette is up or
  // one of its own fields has it.
  bool feedback_field_focused = false;
  for (const auto& input : feedback_inputs) feedback_field_focused |= input.focus_handle().is_focused(w);
  bool dialog_needs_focus = dialogs.open_source_notices || dialogs.about ||
                            (dialogs.feedback && !feedback_field_focused) || dialogs.fetch_log ||
                            dialogs.cli_tool_dialog || dialogs.file_manager_dialog;
  if (dialog_needs_focus && !dialogs.command_palette && !dialog_focus.is_focused(w) &&
      !dialog_focus.contains_focused(w))
    dialog_focus.focus(w);

  // 2. The editor takes the focus only when nothing else holds it.
  bool edits_active_tab = editor.editing && editor.editing->tab == state.tabs().active_tab().id;
  bool wants_keys = edits_active_tab && keyboard_owner().editor_takes_keys();
  if (wants_keys) {
    if (!editor_focus.is_focused(w) && !w.focused()) editor_focus.focus(w);
  } else {
    if (editor_focus.is_focused(w)) w.blur();
    if (std::exchange(editor.composition, std::nullopt)) refresh();
  }

  // 3. The caret is drawn in this frame only for the keys' owner.
  caret_shown = caret_blink_on && w.is_active() && keyboard_owner().editor_takes_keys();
}

}  // namespace quibra::ui
