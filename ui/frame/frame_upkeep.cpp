// The first frame group: the window's text scale, the scroll-area sweep, the
// live editor's binding to the active tab, the end-row marks, the auto-save
// of files that lost the editor's focus, the developer-tools switch, the
// normal-size tracker and the display scale factor; and the focus upkeep
// before the tree is built: dialog focus, editor focus and the caret.
#include "ui/frame/frame_upkeep.h"

#include <algorithm>

#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui {

void SizeTracker::observe(toolkit::Size size, bool normal, Clock::time_point now) {
  if (since) {
    bool settled = now - *since >= kSettle;
    if (size == last) {
      if (!normal)
        since.reset();
      else if (settled)
        normal_size = size;
      return;
    }
    if (settled) normal_size = last;
  }
  last = size;
  if (normal)
    since = now;
  else
    since.reset();
}

void UiRoot::frame_upkeep() {
  app::settings::Settings snap = settings.snapshot();

  // 1. The text scale. Written only when it differs, so an idle window
  // notifies nobody.
  float z = snap.font.scale * adaptive_zoom.factor;
  if (base_text_size > 0 && window_->rem_size() != base_text_size * z) window_->set_rem_size(base_text_size * z);
  zoom::publish(window_id_, app_->app(), z);

  // 2. Areas the last frame did not draw are gone; this frame stamps anew.
  scroll_areas.borrow()->sweep();
  *typed_text = false;
  // The caret's row sets it again when it paints.
  input_caret_bounds->reset();

  // 3. The live editor belongs to the active tab.
  app::TabId active = state.tabs().active_tab().id;
  if (parked_editor_tab != active) {
    park_editor();
    if (auto it = compare_tabs.find(active); it != compare_tabs.end())
      editor = std::exchange(it->second.parked_editor, EditorState{});
    else
      editor = EditorState{};
    parked_editor_tab = active;
  }

  // 4. End-row marks. No content can be focused until the compare view
  // shows files, so no caret is on an end row.
  for (auto& [tab, compare] : compare_tabs) compare.end_row_mark = EndRowMark{};

  // 5. Files that lost the editor's focus wait for their auto-save.
  const std::optional<EditorFocus>& now_editing = editor.text_focus;
  if (now_editing && last_edit_focus == now_editing) {
    std::erase(auto_save_queue, *now_editing);
  } else {
    if (last_edit_focus && snap.editor.save_on_focus_loss &&
        std::find(auto_save_queue.begin(), auto_save_queue.end(), *last_edit_focus) == auto_save_queue.end())
      auto_save_queue.push_back(*last_edit_focus);
    last_edit_focus = now_editing;
    if (now_editing) std::erase(auto_save_queue, *now_editing);
  }

  // 6. The queue runs when nothing holds the window's attention.
  if (!auto_save_queue.empty() && !modal_dialog_open() && !auto_save_menu_open())
    auto_save(std::exchange(auto_save_queue, {}), false);

  // 7. Developer tools off: nothing of them stays on screen.
  if (!snap.workbench.developer_tools) {
    fps_detail = false;
    if (workbench.view == PanelView::Debug) {
      workbench.view = PanelView::Log;
      // The layout store and the sessions' debug recording come with their
      // owners; until then there is nothing else to switch off.
    }
  }

  // 8. The frame rate, read only while someone can see it.
  if (snap.workbench.developer_tools)
    fps_meter.sample(app_->platform().now(), static_cast<uint64_t>(window_->frames_drawn()));

  // 9. The normal size.
  toolkit::PlatformWindow& pw = window_->platform_window();
  size_tracker.observe(window_->viewport_size(), !pw.is_maximized() && !pw.is_fullscreen(), clock());

  // 10. The text measures snap to the display's pixels.
  scale_factor = pw.scale_factor();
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
  bool edits_active_tab = editor.text_focus && editor.text_focus->tab == state.tabs().active_tab().id;
  caret_in_active_tab = edits_active_tab;
  bool wants_keys = edits_active_tab && keyboard_owner().editor_takes_keys();
  if (wants_keys) {
    if (!editor_focus.is_focused(w) && !w.focused()) editor_focus.focus(w);
  } else {
    if (editor_focus.is_focused(w)) w.blur();
    if (std::exchange(editor.marked_text, std::nullopt)) refresh();
  }

  // 3. The caret is drawn in this frame only for the keys' owner.
  caret_shown = caret_visible && w.is_active() && keyboard_owner().editor_takes_keys();
}

void UiRoot::park_editor() {
  // A composition in progress is the input method's, which the editor loses
  // now: it is dropped, never parked to come back later.
  editor.marked_text.reset();
  if (parked_editor_tab)
    if (auto it = compare_tabs.find(*parked_editor_tab); it != compare_tabs.end())
      it->second.parked_editor = std::move(editor);
  editor = EditorState{};
  text_drag = false;
}

}  // namespace quibra::ui
