// The frame's polling steps for what sessions and explorer panels publish,
// then the toasts and the window title.
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/shell/open_workbench.h"
#include "ui/frame/session_news.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

// Turns what sessions and explorer panels report into notices and log lines, then shows the
// notices as toasts and sets the window title. Each sync step builds fresh records and passes
// them, with its own memory of what was said, to a session_news function that returns just the
// news. Notices wait in a pending list until toasts_and_title drains it, so the sync steps have to
// come first for news to show in the same frame.
void UiRoot::session_notices_and_log() {
  sync_session_failures();
  sync_session_log();
  sync_watch_log();
  sync_highlight_notes();
  sync_session_warnings();
}

std::vector<session_news::SessionRecord> UiRoot::session_records() const {
  std::vector<session_news::SessionRecord> out;
  out.reserve(compare_tabs.size());
  for (const auto& [tab, s] : compare_tabs) {
    if (!s.handle) continue;
    // Failure and warnings are read from one snapshot, so both describe the same moment.
    auto snapshot = s.handle->snapshot();
    session_news::SessionRecord r;
    r.tab = tab;
    r.generation = s.generation_seen;
    // compare_tabs can still hold a tab that the tab list has dropped, so the index may be empty.
    const auto index = state.tabs().index_of(tab);
    r.title = index ? state.tabs().tabs()[*index].title() : "Comparison";
    if (const auto* failed = snapshot->load.failed()) r.failure = failed->reason ? *failed->reason : std::string();
    r.warnings = snapshot->warnings;
    out.push_back(std::move(r));
  }
  return out;
}

void UiRoot::sync_session_failures() {
  for (Notice& n : session_news::failure_notices(said_failures, session_records())) notify_user(std::move(n));
}

void UiRoot::sync_session_warnings() {
  for (auto& news : session_news::warning_news(said_warnings, session_records())) {
    // The batch's other warnings go to the log ahead of the notice naming
    // the first.
    for (LogLine& l : news.lines) log_quietly(l.level, std::move(l.text));
    notify_user(std::move(news.notice));
  }
}

void UiRoot::sync_watch_log() {
  for (LogLine& l : session_news::watch_lines(said_watch, explorer_watch_records()))
    log_quietly(l.level, std::move(l.text));
}

// The files' highlight limits come with the Treat As menu.
std::vector<session_news::HighlightRecord> UiRoot::highlight_records() const { return {}; }

void UiRoot::sync_highlight_notes() {
  for (LogLine& l : session_news::highlight_lines(said_highlight, highlight_records()))
    log_quietly(l.level, std::move(l.text));
}

std::string UiRoot::window_subject_text() const {
  const app::Tab& tab = state.tabs().active_tab();
  if (tab.is_empty()) return app_shell::kWindowTitle;
  if (tab.context.get<app::SettingsContext>()) return "Settings";
  std::string subject = tab.title();
  // The caption is cut at its first separator: "main · 2 ahead · clean" on the tab "repo" gives
  // "repo · main". Without a separator, find returns npos and substr keeps the whole summary.
  if (tab.context.get<app::RepositoryContext>())
    if (auto summary = repository_caption_summary(tab.id))
      subject = fmt::format("{} · {}", subject, summary->substr(0, summary->find(" · ")));
  return subject;
}

std::string UiRoot::window_title_text() const {
  // An empty tab's subject is already the application's title, which would otherwise appear twice.
  if (state.tabs().active_tab().is_empty()) return window_subject_text();
  return fmt::format("{} — {}", window_subject_text(), app_shell::kWindowTitle);
}

void UiRoot::toasts_and_title() {
  // A closed workbench leaves the count alone, even with Log as its chosen view.
  if (workbench.open) {
    const bool log_shown = workbench.view == PanelView::Log ||
                           (workbench.view == PanelView::Debug && debug_ui.sub_view == debug_view::DebugSubView::Log &&
                            !debug_ui.hide_app_lane);
    if (log_shown) unseen_notices = 0;
  }

  if (!withdrawn_notices.empty() || !pending_notices.empty()) {
    // Closing comes before pushing because these toasts have one identity per kind; the other way
    // round, the close would hit the new toast.
    for (NoticeKind kind : std::exchange(withdrawn_notices, {}))
      if (kind == NoticeKind::Explorer || kind == NoticeKind::LocationBar)
        notifications.close(window(), notice_identity(kind, std::nullopt));
    for (Notice& n : std::exchange(pending_notices, {}))
      notifications.push(window(), n.into_notification(weak_self));
  }

  std::string title = window_title_text();
  // Comparing first spares the platform a call in frames where nothing changed.
  if (shown_title != title) {
    window().platform_window().set_title(title);
    shown_title = std::move(title);
  }
}

}  // namespace quibra::ui
