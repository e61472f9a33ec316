// The frame's workbench, profile, jump and find requests: item details, a
// fresh explorer tab, the repository folder picker, the offered restore, a
// new window, sorting, the filters panel, the profile requests, difference
// jumps, selection actions, explorer operations and the find requests.
#include <utility>

#include "fmt/format.h"
#include "toolkit/native/native_services.h"
#include "toolkit/window.h"
#include "ui/shell/open_workbench.h"
#include "ui/frame/request_codes.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {

using core::model::FileAlignId;
using request_codes::ItemDetails;
using request_codes::SortKind;

// A jump with nowhere to go: a second one replaces the first's toast.
Notice navigation_notice(std::string message) {
  Notice n = plain_notice(std::move(message), NoticeLevel::Info);
  n.kind = NoticeKind::Navigation;
  return n;
}

// One sort request on a sort configuration; false for a kind it ignores or
// a value out of range.
bool change_sort(view::sort::SortConfig& sort, uint8_t kind, uint8_t value) {
  switch (SortKind(kind)) {
    case SortKind::Grouping:
      if (value > 2) return false;
      sort.grouping = view::sort::SortGrouping(value);
      return true;
    case SortKind::Key:
      if (value > 3) return false;
      sort.key = view::sort::SortKey(value);
      return true;
    case SortKind::Descending:
      sort.ascending = !sort.ascending;
      return true;
    case SortKind::NaturalNumbers:
      sort.natural_numbers = !sort.natural_numbers;
      return true;
    case SortKind::IgnoreCase:
      sort.case_insensitive = !sort.case_insensitive;
      return true;
    case SortKind::Menu:
      break;
  }
  return false;
}

}  // namespace

void UiRoot::apply_workbench_requests() {
  using request_codes::kNone;
  // 1.
  if (const uint8_t r = std::exchange(item_details_request, kNone); r != kNone) apply_item_details_request(r);
  // 2.
  if (std::exchange(new_explorer_tab_requested, false)) {
    (void)state.open_fresh_explorer_tab();
    refresh();
  }
  // 3.
  if (std::exchange(open_repository_requested, false)) open_repository_dialog();
  // 4.
  if (std::exchange(restore_requested, false)) restore_offered_workbench();
  // 5. The window opens after this update, never inside a frame.
  if (std::exchange(new_window_requested, false) && window_) {
    toolkit::Application* app = app_;
    toolkit::Entity<AppShell> shell_handle = shell;
    window_->defer([app, shell_handle] {
      // The window lives on in the shell's list; its handle is not kept.
      (void)app_shell::open_workbench(*app, shell_handle, WindowLaunch{});
    });
  }
  // The window's own close, posted past this update and out of the window:
  // its should-close hook asks about unsaved edits and running transfers as
  // a close button's would.
  if (std::exchange(close_window_requested, false)) {
    toolkit::Application* app = app_;
    const toolkit::WindowId id = window_id_;
    app->platform().post([app, id] {
      if (app->window(id)) (void)app->request_close(id);
    });
  }
  // 6.
  if (const auto sort = std::exchange(sort_request, std::nullopt)) apply_sort_request(sort->first, sort->second);
  // 7.
  if (std::exchange(filter_menu_requested, false)) {
    if (panels.filters)
      filters_close();
    else
      filters_open();
  }
  // 8.
  if (std::exchange(profile_save_requested, false)) apply_profile_save_request();
  if (std::exchange(profile_reset_requested, false)) apply_profile_reset_request();
  if (std::exchange(profile_menu_requested, false)) {
    profile_popover_changed(!profile_popover_open);
    refresh();
  }
  // 9.
  if (const uint8_t j = std::exchange(difference_jump, request_codes::kNoJump); j <= 1) apply_difference_jump(j == 1);
  // 10.
  if (const std::optional<uint8_t> code = std::exchange(pending_selection_request, std::nullopt))
    apply_selection_action_request(*code);
  // 11.
  if (const uint8_t op = std::exchange(explorer_op_request, kNone); op != kNone) explorer_op(op);
  // 12. The find request is taken once, for the active tab.
  if (const uint8_t f = std::exchange(find_request, kNone); f != kNone) apply_find_request(f);
}

void UiRoot::apply_sort_request(uint8_t kind, uint8_t value) {
  const app::TabId tab = state.tabs().active_tab().id;
  if (kind == uint8_t(SortKind::Menu)) {
    if (sort_menu) {
      sort_menu.reset();
    } else {
      sort_menu = SortMenu{tab, sort_button_anchor};
      if (panels.filters) filters_close();
    }
    refresh();
    return;
  }
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    if (!change_sort(it->second.stage.sort, kind, value)) return;
    it->second.view_value_marks[CompareTabState::Sort] = CompareTabState::kSetHere;
  } else if (auto e = explorer_tabs.find(tab); e != explorer_tabs.end()) {
    ExplorerTabState& x = e->second;
    if (x.active_panel >= x.panels.size() || !x.panels[x.active_panel]) return;
    if (!change_sort(x.panels[x.active_panel]->sort, kind, value)) return;
  } else {
    return;
  }
  refresh();
}

void UiRoot::apply_difference_jump(bool forward) {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  CompareTabState& s = it->second;
  view::stage::AlignedStage& stage = s.stage.aligned;

  // In the edited file: the caret goes to the next difference's first line.
  if (editor.text_focus && editor.text_focus->tab == tab) {
    const std::optional<ReadyCompare> ready = ready_compare(tab);
    const auto at = ready ? focus_pair(tab, *ready) : std::nullopt;
    const view::pair_view::PairView* view = at ? stage.pair_view(at->first) : nullptr;
    if (!view) return;
    const uint8_t side = at->second;
    const view::text_cursor::Point caret = editor.cursor();
    const uint32_t from = view->buffer_to_display(side, caret.row, caret.column, false).row;
    // A difference that is only filler on this side puts the caret on the
    // first line below it.
    std::optional<uint32_t> line;
    if (const std::optional<uint32_t> row = view->next_difference_row(from, forward))
      for (uint32_t r = *row; r < view->row_count() && !line; ++r) line = view->row_line(side, r);
    if (!line) {
      notify_user(navigation_notice(forward ? "No more differences in this file" : "No earlier differences in this file"));
      refresh();
      return;
    }
    editor.set_caret(*line, 0);
    reveal_caret(*editor.text_focus, editor.cursor());
    reset_caret_blink();
    refresh();
    return;
  }

  const std::optional<ReadyCompare> ready = ready_compare(tab);
  if (!ready) return;
  const core::model::Session& session = *ready->session;
  const auto openable = [&](FileAlignId pair) {
    return pair.index() < session.file_aligns.size() && !session.file_align(pair).ghost;
  };
  // 1. A closed differing pair under the focus is opened first.
  if (forward && stage.row_selection.focus && !stage.content_selection.focus) {
    if (const auto* pair = std::get_if<FileAlignId>(&stage.row_selection.focus->align.value);
        pair && !stage.is_expanded(*pair) && openable(*pair) && pair->index() < ready->statuses->files.size() &&
        ready->statuses->files[pair->index()] != core::model::PairStatus::Identical &&
        !(s.pending_difference_jump && s.pending_difference_jump->pair == *pair)) {
      s.pending_difference_jump = PendingJump{true, *pair};
      aligned_toggle_pair(tab, *pair);
      reveal_focused_row(tab);
      refresh();
      return;
    }
  }
  // 2. The next differing pair or row.
  const view::stage::FocusTarget target = stage.next_difference(forward, *ready->statuses);
  if (target.none()) {
    notify_user(navigation_notice(forward ? "No more differences" : "No earlier differences"));
    refresh();
    return;
  }
  if (const view::selection::SelectionItem* row = target.row())
    if (const auto* pair = std::get_if<FileAlignId>(&row->align.value); pair && openable(*pair)) {
      s.pending_difference_jump = PendingJump{forward, *pair};
      if (!stage.is_expanded(*pair)) aligned_toggle_pair(tab, *pair);
    }
  reveal_focused_row(tab);
  refresh();
}

}  // namespace quibra::ui
