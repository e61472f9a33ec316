// How a window or a tab goes away: the should-close hook and the close of
// a window whose last tab closed. The questions asked first are elsewhere.
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/instance_request.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;

void UiRoot::install_window_close_observer() {
  observers.push_back(window_->on_should_close([this](Window& w) { return window_should_close(w); }));
}

bool UiRoot::window_should_close(Window&) {
  // Unsaved edits first: they are saved or asked about, never dropped.
  std::vector<TabId> unsaved = unsaved_tabs();
  if (!unsaved.empty()) {
    if (settings.snapshot().editor.save_on_focus_loss && editing.auto_save_all) {
      // Closes once every save succeeded; a failed save has its notice and
      // the window stays.
      Application* app = app_;
      WindowId id = window_id_;
      editing.auto_save_all([app, id](bool saved) {
        if (saved) app->platform().post([app, id] { app->request_close(id); });
      });
    } else {
      bulk_close = std::move(unsaved);
      bulk_close_closes_window = true;
      bulk_close_continues_quit = false;
      refresh();
    }
    return false;
  }
  if (shell->closing_strands_jobs()) {
    transfer_quit_asked = true;
    refresh();
    return false;
  }
  end_terminal_sessions(shell->windows.size() > 1);
  (void)terminal_ends_have_left(kTerminalEndBudget);
  shell->record_workbench("window_close", window_id_);
  end_sessions_of_window();
  return true;
}

std::vector<TabId> UiRoot::unsaved_tabs() const {
  std::vector<TabId> out;
  for (const app::Tab& tab : state.tabs().tabs())
    if (!tab_unsaved_files(tab.id).empty()) out.push_back(tab.id);
  return out;
}

void UiRoot::end_sessions_of_window() {
  // No part sends a verdict for tabs that leave with their window, so the
  // closing window ends their claims itself.
  std::vector<TabId> claimed;
  for (const auto& [tab, _] : session_ids) claimed.push_back(tab);
  for (TabId tab : claimed) {
    ipc::protocol::Verdict verdict = ipc::protocol::Verdict::NoResult;
    if (auto it = compare_tabs.find(tab); it != compare_tabs.end() && it->second.handle)
      verdict = verdict_of(*it->second.handle->snapshot());
    end_session_for_tab(tab, verdict);
  }
}

void UiRoot::close_if_emptied(Window& window) {
  // A tab on its way out may yet come back when its new window fails.
  if (tabs_leaving > 0) return;
  if (!state.take_emptied()) return;
  if (shell->closing_strands_jobs()) {
    transfer_quit_asked = true;
    refresh();
    return;
  }
  end_terminal_sessions(shell->windows.size() > 1);
  Application* app = app_;
  WindowId id = window_id_;
  window.defer([app, id] {
    Window* w = app->window(id);
    if (!w) return;
    if (auto shell = AppShell::of(app->app())) {
      shell->get().record_workbench("window_close", id);
      if (auto root = shell->get().root_of(id)) root->get().end_sessions_of_window();
    }
    // Out of the frame that asked: the platform removes the window later.
    app->platform().post([app, id] {
      if (app->window(id)) app->close_window(id);
    });
  });
}

void UiRoot::retarget_by_user(TabId tab, const app::QuibraURI& link) {
  // A commit resolved its link off the interface thread already.
  if (pending_retarget_resolved && pending_retarget_resolved->first == link) {
    app::SessionContext context = std::exchange(pending_retarget_resolved, std::nullopt)->second;
    return retarget_by_user(tab, link, context);
  }
  auto context = app::SessionResolver::resolve(link);
  if (!context) return notify_launch_failure(context.error().message());
  retarget_by_user(tab, link, *context);
}

void UiRoot::retarget_by_user(TabId tab, const app::QuibraURI& link, const app::SessionContext& resolved) {
  // Roots the user chose end following a repository tab.
  follower_tabs.erase(tab);
  pending_retargets.erase(tab);
  follow_blocked_told.erase(tab);
  // The old comparison's claim ends without a result; the tab gets a new id
  // when it is next asked for one.
  retarget_tab(tab, link, resolved);
  record_history_open(link);
  refresh();
}

}  // namespace quibra::ui
