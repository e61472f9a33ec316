// How a window or a tab goes away: the should-close hook, the close of a
// window whose last tab closed, and the question before a tab with unsaved
// edits closes or changes its comparison.
#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/app_shell/ui_root.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;

namespace {

// A button of the unsaved-edits questions; the window redraws after it acts.
Div question_button(const Theme& theme, const char* id, const char* label, std::function<void()> act) {
  return div().id(id).flex_none().whitespace_nowrap().pad_x(px(10)).pad_y(px(6)).rounded(6).border(1)
      .border_color(theme.colors.border).bg(theme.colors.secondary_background)
      .hover([&](StyleBuilder& st) { st.bg(theme.colors.secondary_hover); })
      .on_click([act = std::move(act)](const ClickEvent&, Window& w) {
        act();
        w.refresh();
      })
      .child(label);
}

// The card of a question, over a modal backdrop.
AnyElement question_card(const Theme& theme, float scale, const char* id, Div body) {
  Div card = div().id(id).flex_col().w(px(380 * scale)).p(px(8)).gap(px(12)).rounded(8).border(1)
                 .border_color(theme.colors.border).bg(theme.colors.background).text_color(theme.colors.foreground);
  card.child(div().font_weight(600).child("Unsaved changes"));
  card.child(std::move(body));
  return into_any(div().id(std::string(id) + "-backdrop").absolute().top(px(0)).left(px(0)).size_full().flex()
                      .items_center().justify_center().bg(Rgba{0, 0, 0, 0.4f}).block_mouse().child(std::move(card)));
}

}  // namespace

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

bool UiRoot::terminal_ends_have_left(std::chrono::milliseconds budget) {
  return terminals.ends_have_left ? terminals.ends_have_left(budget) : true;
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

void UiRoot::end_terminal_sessions(bool) {
  if (terminals.end_all) terminals.end_all();
}

void UiRoot::close_if_emptied(Window& window) {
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

std::vector<std::string> UiRoot::tab_unsaved_files(TabId tab) const {
  return editing.unsaved_files ? editing.unsaved_files(tab) : std::vector<std::string>{};
}

void UiRoot::save_all_in_tab(TabId tab, bool closing) {
  if (editing.save_all_in_tab) editing.save_all_in_tab(tab, closing);
}

void UiRoot::retarget_by_user(TabId tab, const app::QuibraURI& link) {
  auto context = app::SessionResolver::resolve(link);
  if (!context) return notify_launch_failure(context.error().message());
  // The old comparison's claim ends without a result; the tab gets a new id
  // when it is next asked for one.
  compare_tabs.erase(tab);
  end_session_for_tab(tab, ipc::protocol::Verdict::NoResult);
  state.set_tab_context(tab, link, std::move(*context));
}

// Of the dialog overlays the two unsaved-edits questions are built; a
// pending close takes the close question over a pending retarget, whose
// question comes once that is answered.
void UiRoot::build_dialog_overlays() {
  AnyElement& slot = overlays[static_cast<size_t>(OverlaySlot::CloseQuestion)];
  if (close_tab_request) slot = close_confirm_dialog(*close_tab_request, false);
  if (!slot && pending_retarget) slot = close_confirm_dialog(pending_retarget->first, true);
  if (!slot && rebind_question) slot = close_confirm_dialog(*rebind_question, true);
  overlays[static_cast<size_t>(OverlaySlot::BulkCloseQuestion)] = bulk_close_dialog();
}

AnyElement UiRoot::bulk_close_dialog() {
  if (!bulk_close || bulk_close->empty()) return {};
  const Theme& theme = theme::global(window().app()).active;
  Div body = div().id("bulk-close-tabs").flex_col().gap(px(4));
  size_t live = 0;
  // Tabs closed meanwhile are left out.
  for (TabId tab : *bulk_close)
    if (auto i = state.tabs().index_of(tab)) {
      body.child(text(state.tabs().tabs()[*i].title()));
      ++live;
    }
  Div content = div().flex_col().gap(px(12));
  content.child(text(live == 1 ? std::string("1 tab has unsaved changes")
                               : fmt::format("{} tabs have unsaved changes", live)));
  content.child(std::move(body));
  Div buttons = div().id("bulk-close-buttons").flex_row().gap(px(8)).justify_end();
  buttons.child(question_button(theme, "bulk-close-cancel", "Cancel", [this] { answer_bulk_close(BulkCloseAnswer::Cancel); }));
  buttons.child(question_button(theme, "bulk-close-discard", "Discard and Close",
                                [this] { answer_bulk_close(BulkCloseAnswer::Discard); }));
  buttons.child(question_button(theme, "bulk-close-save", "Save All and Close",
                                [this] { answer_bulk_close(BulkCloseAnswer::SaveAll); }));
  content.child(std::move(buttons));
  return question_card(theme, effective_zoom(), "bulk-close-question", std::move(content));
}

void UiRoot::answer_bulk_close(BulkCloseAnswer answer) {
  std::vector<TabId> tabs = bulk_close.value_or(std::vector<TabId>{});
  bulk_close.reset();
  const bool closes_window = std::exchange(bulk_close_closes_window, false);
  const bool continues_quit = std::exchange(bulk_close_continues_quit, false);
  refresh();
  // Cancel withdraws the close or the quit that asked.
  if (answer == BulkCloseAnswer::Cancel) return;
  Application* app = app_;
  const WindowId id = window_id_;
  auto go_on = [app, id, continues_quit, closes_window] {
    if (continues_quit)
      app->platform().post([app] {
        if (auto sh = AppShell::of(app->app())) sh->get().request_quit();
      });
    else if (closes_window)
      app->platform().post([app, id] {
        if (app->window(id)) app->request_close(id);
      });
  };
  // The question held every unsaved tab of the window: the quit or the close
  // goes on once all of them are saved, not while saves still run (the window
  // would ask again). A failed save keeps the window, with its notice.
  if (answer == BulkCloseAnswer::SaveAll && (continues_quit || closes_window) && editing.auto_save_all) {
    editing.auto_save_all([go_on](bool saved) {
      if (saved) go_on();
    });
    return;
  }
  for (TabId tab : tabs) {
    if (!state.tabs().index_of(tab)) continue;
    if (answer == BulkCloseAnswer::Discard)
      state.close_tab(tab);
    else
      save_all_in_tab(tab, true);
  }
  go_on();
}

AnyElement UiRoot::close_confirm_dialog(TabId tab, bool retarget_mode) {
  if (!state.tabs().index_of(tab)) return {};
  const Theme& theme = theme::global(window().app()).active;
  auto button = [&](const char* id, const char* label, std::function<void(UiRoot&)> act) {
    return question_button(theme, id, label, [this, act = std::move(act)] { act(*this); });
  };
  const char* message = retarget_mode ? "This tab has unsaved edits. Save them before changing the comparison?"
                                      : "This tab has unsaved edits. Save them before closing?";
  Div buttons = div().id("close-buttons").flex_row().gap(px(8)).justify_end();
  // A new session waiting for the tab goes again on Cancel; on Discard the
  // tab moves to it with its edits dropped.
  const bool rebinding = retarget_mode && rebind_question == tab && !(pending_retarget && pending_retarget->first == tab);
  buttons.child(button("close-cancel", "Cancel", [tab, rebinding](UiRoot& r) {
    r.pending_retarget.reset();
    r.close_tab_request.reset();
    if (!rebinding) return;
    r.rebind_question.reset();
    if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end() && it->second.model) {
      CompareTabState& s = it->second;
      s.model->drop_new_spawn(s.handle);
      s.generation_seen = s.model->generation();
    }
  }));
  buttons.child(button("close-discard", retarget_mode ? "Discard and Change" : "Discard and Close", [tab, rebinding](UiRoot& r) {
    r.close_tab_request.reset();
    if (rebinding) {
      r.rebind_question.reset();
      if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end()) it->second.follow.rebind_discards = true;
      return;
    }
    auto retarget = std::exchange(r.pending_retarget, std::nullopt);
    if (!retarget || retarget->first != tab)
      r.state.close_tab(tab);
    else
      r.retarget_by_user(tab, retarget->second);
  }));
  buttons.child(button("close-save", retarget_mode ? "Save and Change" : "Save and Close",
                       [tab, rebinding](UiRoot& r) {
                         if (rebinding) {
                           r.rebind_question.reset();
                           if (auto it = r.compare_tabs.find(tab); it != r.compare_tabs.end())
                             it->second.follow.rebind_saving = true;
                         }
                         r.save_all_in_tab(tab, true);
                       }));

  Div content = div().flex_col().gap(px(12));
  content.child(text(message));
  content.child(std::move(buttons));
  return question_card(theme, effective_zoom(), "close-question", std::move(content));
}

}  // namespace quibra::ui
