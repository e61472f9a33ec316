// Which part of the window receives typed keys, and whether a dialog that
// takes the whole window is up.
#include "ui/shell/keyboard_owner.h"

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

KeyboardOwnerRecord UiRoot::keyboard_owner() const {
  const toolkit::Window& w = *window_;
  auto holds = [&](const toolkit::FocusHandle& h) { return h.is_focused(w); };
  auto input_holds = [&](const std::optional<toolkit::TextInput>& input) {
    return input && holds(input->focus_handle());
  };
  // The panel comes first: its fields keep their keys even under a dialog.
  if (panels.filters) return {KeyboardOwner::Filters};
  if (modal_dialog_open()) return {KeyboardOwner::Dialog};
  // A focus the last frame did not draw yet still counts when it is the
  // picker's own handle.
  if (panels.theme_picker && (holds(theme_picker_focus) || theme_picker_focus.contains_focused(w)))
    return {KeyboardOwner::ThemePicker};
  if (workbench.open && workbench.view == PanelView::Terminal && holds(terminal_ui.focus))
    return {KeyboardOwner::Terminal};
  if (find_bar_open())
    return {KeyboardOwner::FindBar, holds(find_input.focus_handle()) || holds(replace_input.focus_handle())};
  auto repository = repository_tabs.find(state.tabs().active_tab().id);
  const RepositoryTabState* repo = repository == repository_tabs.end() ? nullptr : &repository->second;
  if (repository_find_open()) return {KeyboardOwner::RepositoryFind, input_holds(repo->find_input)};
  if (repo && input_holds(repo->filter_input)) return {KeyboardOwner::RepositoryFilter};
  if (location_edit && location_edit->side < location_inputs.size() &&
      holds(location_inputs[location_edit->side].focus_handle()))
    return {KeyboardOwner::LocationBar};
  return {KeyboardOwner::View};
}

bool UiRoot::modal_dialog_open() const {
  const OpenDialogs& d = dialogs;
  // The questions before edits are lost: a tab's close, a tab's change of
  // comparison, a close of several tabs, a discard, a drag of unsaved files.
  bool close_question = close_tab_request || pending_retarget || bulk_close || pending_discard || pending_conflict ||
                        pending_unsaved_drag;
  return d.command_palette || close_question || d.replace_all_question || d.replace_job ||
         d.transfer_confirmation || d.inline_rename || d.name_dialog || d.unsaved_edits_question ||
         d.unsaved_drag_question || d.profile_save_as || d.repository_name_dialog || d.terminal_rename ||
         (d.repository_cleanup && !d.repository_cleanup_started) || d.fetch_log || d.feedback || d.about ||
         d.open_source_notices;
}

bool UiRoot::find_bar_open() const {
  app::TabId active = state.tabs().active_tab().id;
  if (auto it = compare_tabs.find(active); it != compare_tabs.end()) return it->second.find_bar_open;
  if (auto it = explorer_tabs.find(active); it != explorer_tabs.end()) return it->second.find_bar_open;
  return false;
}

bool UiRoot::repository_find_open() const {
  auto it = repository_tabs.find(state.tabs().active_tab().id);
  return it != repository_tabs.end() && it->second.find_open;
}

bool UiRoot::auto_save_menu_open() const {
  const OpenPanels& p = panels;
  return p.file_operations_menu || p.explorer_menu || p.shared_line_menu || p.status_bar_menu ||
         p.compare_content_menu;
}

}  // namespace quibra::ui
