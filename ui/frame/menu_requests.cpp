// The frame's menu and file requests, then the live editor's input: the
// application menu's queued command, saves, discards, undos of Replace All
// and of file operations, refresh, explorer re-listing, the side swap and
// move detection; the find text following the active tab, the keys that
// waited for a publication and the carets of an undo or redo.
#include <algorithm>
#include <array>
#include <string_view>

#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/chrome/menus.h"
#include "ui/shell/shell.h"
#include "ui/commands/registry.h"

namespace quibra::ui {

using core::coordinator::handle::SessionCmd;

namespace {

constexpr std::string_view kNothingToDiscard = "Nothing to discard: no unsaved changes in this tab";

// The editing rows of the application menu by the editor's action codes:
// cut 0, copy 1, paste 2, select all 3, undo 4, redo 5.
std::optional<uint8_t> editor_row_code(std::string_view id) {
  if (std::optional<EditorOp> op = editor_op_of(id)) return uint8_t(*op);
  return std::nullopt;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

void UiRoot::apply_menu_and_file_requests() {
  // A key the view took this frame cannot still be waiting for its menu
  // double; the mark is for the update it came in.
  skip_once_menu_command.reset();
  const app::TabId active = state.tabs().active_tab().id;

  if (std::optional<QueuedMenuCommand> queued = std::exchange(queued_menu_command, std::nullopt)) {
    if (editor_row_code(queued->id)) {
      run_editor_menu_command(queued->id);
    } else {
      // The command reports its own failures; disabled, hidden and unknown
      // ones do nothing.
      execute_command(queued->source == 1 ? ActionTriggerSource::Keyboard : ActionTriggerSource::Menu, queued->id);
    }
  }

  if (std::exchange(save_requested, false)) {
    const std::optional<EditorFocus> key = editor.text_focus;
    if (key && key->tab == active) {
      if (compare_tabs.contains(active))
        save_file(active, key->side, key->file);
      else if (explorer_tabs.contains(active))
        leaf_save(*key);
    } else {
      // Nothing edited here: the save means the tab's unsaved files.
      save_all_in_tab(active, false);
    }
  }
  if (std::exchange(save_all_requested, false)) save_all_in_tab(active, false);
  if (std::exchange(discard_all_requested, false)) {
    std::vector<EditorFocus> files = tab_unsaved_files(active);
    if (!files.empty()) {
      ask_discard(std::move(files));
    } else {
      notify_user(Notice{.primary = std::nullopt,
                         .secondary = std::nullopt,
                         .kind = NoticeKind::Save,
                         .tab = std::nullopt,
                         .message = std::string(kNothingToDiscard),
                         .title = std::nullopt,
                         .sticky = false,
                         .level = NoticeLevel::Info});
    }
  }
  if (std::exchange(undo_replace_all_requested, false)) undo_replace_all(true);
  if (std::exchange(undo_file_operation_requested, false)) undo_file_operation(false);
  if (std::exchange(refresh_requested, false)) {
    if (auto it = explorer_tabs.find(active); it != explorer_tabs.end())
      explorer_refresh(active, it->second.active_panel);
    else
      refresh_compare_tab(active);
  }
  if (std::exchange(explorer_relist_requested, false)) {
    auto it = explorer_tabs.find(active);
    const size_t panel = it != explorer_tabs.end() ? it->second.active_panel : 0;
    if (it != explorer_tabs.end() && panel < it->second.panels.size() && it->second.panels[panel] &&
        it->second.panels[panel]->place) {
      ExplorerPanel& p = *it->second.panels[panel];
      auto restore = explorer_restore_of(active, panel, true);
      if (p.root_location.empty())
        explorer_set_root(active, panel, *p.place, std::move(restore));
      else
        explorer_set_root(active, panel, p.root_location, *p.place, std::move(restore));
    }
  }
  if (std::exchange(swap_requested, false)) swap_compare_tab();
  if (const uint8_t choice = std::exchange(move_detection_request, uint8_t(255)); choice != 255)
    send_outrider_request(active, choice);
}

void UiRoot::run_editor_menu_command(std::string_view id) {
  const std::optional<uint8_t> code = editor_row_code(id);
  if (!code) return;
  toolkit::Platform& platform = app_->platform();
  // A label's selection is what the user looks at, whoever has the keys.
  if (*code == 1 && window_)
    if (std::optional<std::string> selected = window_->selected_text(); selected && !blank(*selected)) {
      platform.write_to_clipboard(toolkit::ClipboardItem{std::move(*selected), {}});
      return;
    }
  if (keyboard_owner_seen.owner == KeyboardOwner::Terminal) {
    if (*code == 2) {
      terminal_paste();
    } else if (*code == 1 && terminals.selection_text) {
      if (std::optional<std::string> text = terminals.selection_text())
        platform.write_to_clipboard(toolkit::ClipboardItem{std::move(*text), {}});
    }
    return;
  }
  if (editor.hex_focus) {
    if (*code == 1) {
      hex_copy();
    } else if (*code == 3) {
      hex_select_all();
    }
    return;
  }
  if (editor.text_focus && window_) {
    const EditorFocus key = *editor.text_focus;
    if (std::optional<core::content::ContentSnapshot> content = focused_content(key)) {
      editor_action(key, *code, *content, *window_);
      reset_caret_blink();
      refresh();
    }
  }
}

void UiRoot::swap_compare_tab() {
  auto it = compare_tabs.find(state.tabs().active_tab().id);
  if (it == compare_tabs.end()) return;
  const std::shared_ptr<SessionModel> model = it->second.model;
  const std::shared_ptr<SessionHandle> handle = it->second.handle;
  mirror_swap(model);
  for (toolkit::Entity<UiRoot>& root : shell->window_roots())
    if (&root.get() != this) app_->app().update([&] { root->mirror_swap(model); });
  // One command, whichever window asked: every view mirrors the same swap.
  if (handle) outbox->send(handle, SessionCmd{SessionCmd::SwapSides{}});
}

void UiRoot::send_outrider_request(app::TabId tab, uint8_t choice) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.handle || choice > 2) return;
  using core::model::OutriderLift;
  outbox->send(it->second.handle, choice == 0   ? SessionCmd{SessionCmd::OutriderStop{}}
                                  : choice == 1 ? SessionCmd{SessionCmd::OutriderContinue{OutriderLift::ReadBudget}}
                                                : SessionCmd{SessionCmd::OutriderContinue{OutriderLift::PairLimit}});
}

void UiRoot::apply_editor_input() {
  // The find bar offers the text of the compare tab just made active; an
  // explorer or other tab leaves the last one.
  const app::TabId active = state.tabs().active_tab().id;
  if (seen_active_tab != active) {
    seen_active_tab = active;
    if (auto it = compare_tabs.find(active); it != compare_tabs.end()) {
      find_text = it->second.find_text;
      // The bar's one input shows the text of the tab it is drawn for.
      if (find_input.text() != find_text) find_input.set_text(find_text);
    }
  }
  // Keys that waited for a publication first, then a lapsed wait cleared,
  // then an undo's carets.
  replay_queued_keys();
  if (editor.text_focus) editor_awaiting_publish(*editor.text_focus);
  settle_awaiting_history();
  // Replace presses that waited for their predecessor's publication.
  pump_replace_presses();
}

}  // namespace quibra::ui
