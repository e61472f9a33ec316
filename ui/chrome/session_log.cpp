// The quiet lines of the application log: what other parts write without a
// toast, and the comparisons each announced once however many windows
// show them.
#include <algorithm>

#include "fmt/format.h"
#include "ui/chrome/log_lines.h"
#include "ui/chrome/status_bar.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

void UiRoot::log_quietly(NoticeLevel level, std::string&& text) { shell->log.record(level, std::move(text)); }

void UiRoot::log_quietly(NoticeLevel level, std::string_view text) { shell->log.record(level, text); }

void UiRoot::sync_session_log() {
  AppShell& sh = shell.get();
  std::vector<LoggedSession>& logged = sh.logged_sessions;
  // A comparison whose model went is forgotten: opened again, it is new.
  std::erase_if(logged, [](const LoggedSession& l) { return l.model.expired(); });
  std::vector<LogLine> lines;
  for (const auto& [tab, s] : compare_tabs) {
    if (!s.handle || !s.model) continue;
    const auto index = state.tabs().index_of(tab);
    if (!index) continue;
    const app::Tab& shown = state.tabs().tabs()[*index];
    auto it = std::ranges::find_if(logged, [&](const LoggedSession& l) { return l.model.lock() == s.model; });
    if (it == logged.end()) {
      lines.push_back({NoticeLevel::Info, fmt::format("Comparison opened: {}", log_lines::uri_line(shown.link))});
      logged.push_back({s.model, std::nullopt});
      it = std::prev(logged.end());
    }
    const uint64_t generation = s.model->generation();
    // A tab that has not caught up with a rescan still reads the old session.
    if (it->scan_logged == generation || s.generation_seen != generation) continue;
    const auto snapshot = s.handle->snapshot();
    // Settled: scanned, loaded, nothing left to verify and no move check.
    if (!snapshot->statuses_final()) continue;
    it->scan_logged = generation;
    const std::string title = shown.title();
    lines.push_back({NoticeLevel::Info,
                     fmt::format("Scan finished, {}: {}, in {}", title,
                                 status_bar::summary_label_of(*snapshot).value_or(""),
                                 log_lines::took(std::chrono::steady_clock::now() - s.model->bound_at()))});
    for (const status_bar::OutriderDowngrade& d : status_bar::outrider_downgrades(snapshot->work))
      lines.push_back({NoticeLevel::Warning, fmt::format("{}: {}", title, d.label)});
  }
  for (LogLine& l : lines) sh.log.record(l.level, std::move(l.text));
}

}  // namespace quibra::ui
