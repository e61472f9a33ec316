// The fetch log card of a repository: when each of the last runs started,
// how it ended and how long it took, with the output of the runs that
// failed.
#include <algorithm>
#include <utility>

#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/dialogs/dialog_utils.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

namespace fetch_log {

// Turns the kept fetch runs of one repository into a card: small functions make the texts of a
// row, and UiRoot's methods open, close and draw it. Opening stores the repository's path, not its
// tab, and drawing looks up the runs by that path each time, so new runs appear on the next frame.
// If no open tab has the path any more, the card stays and shows an empty list. The dialog's
// dismiss and cancel callbacks both end in close_fetch_log.
std::string age_text(std::chrono::system_clock::duration since_start) {
  // Every division drops the remainder, so an age is never rounded up: 119 s gives "1 min ago",
  // 3599 s "59 min ago" and 7199 s "1 h ago".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_start).count();
  if (seconds < 60) return "just now";
  if (seconds < 3600) return fmt::format("{} min ago", seconds / 60);
  return fmt::format("{} h ago", seconds / 3600);
}

std::string status_text(const core::repo::FetchOutcome& run) {
  // Tested first, so a run that ended with code 0 reads "ok" even if timed_out is set. A missing
  // code does not equal 0 and falls through.
  if (run.code == 0) return "ok";
  // Stopped at the deadline, whatever code the kill left.
  if (run.timed_out) return "timed out";
  // Without a code and without a timeout, only "killed" is left.
  if (run.code) return fmt::format("exit {}", *run.code);
  return "killed";
}

std::optional<std::string> shown_output(const core::repo::FetchOutcome& run) {
  // A run without an exit code passes this test, so the output of a killed run is shown as well.
  if (run.code == 0) return std::nullopt;
  // Done on the whole text, before it is cut into lines.
  const std::string text = terminal::untrusted::without_credentials(run.stderr);
  std::string out;
  size_t start = 0;
  // The comparison includes the size so that the last line, which has no newline after it, is
  // handled too. For "a\nb" the lines start at 0 and 2, then start becomes 4 and the loop ends. An
  // empty text makes one pass and adds nothing.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    // No separator is added while out is empty, so blank lines at the start vanish, while those
    // between other lines stay.
    if (!out.empty()) out += '\n';
    // Each line is cleaned by itself and joined again with a newline, so the line breaks survive.
    out += terminal::untrusted::one_line(std::string_view(text).substr(start, end - start), 1000);
    start = end + 1;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace fetch_log

void UiRoot::repository_open_fetch_log(app::TabId tab) {
  auto it = repository_tabs.find(tab);
  // A tab that is not a repository tab leaves everything as it was, including a card already open.
  if (it == repository_tabs.end()) return;
  fetch_log_for = it->second.path;
  dialogs.fetch_log = true;
  refresh();
}

void UiRoot::close_fetch_log() {
  dialogs.fetch_log = false;
  // Only a call that finds a path set asks for a redraw, so closing twice does no harm.
  if (std::exchange(fetch_log_for, std::nullopt)) refresh();
}

AnyElement UiRoot::fetch_log_dialog(Window& window) {
  // The stored path decides whether there is a card; dialogs.fetch_log is not consulted here.
  if (!fetch_log_for) return {};
  const Theme& theme = theme::global(window.app()).active;
  const float z = effective_zoom();
  const std::filesystem::path& path = *fetch_log_for;

  // The runs of this window's repository tab for the path, if one is open.
  const RepoFetchState* runs = nullptr;
  // Several tabs may show the same path. The first match is enough, because the fetch state
  // belongs to the repository and not to the tab.
  for (const auto& [tab, repo] : repository_tabs)
    if (repo.path == path) {
      runs = repository_fetch_state(tab);
      break;
    }

  Div body = div().flex_col().gap(px(8 * z));
  // Without a matching tab, runs is null and the default line is shown.
  const std::string note =
      runs && runs->error ? *runs->error
                         : fmt::format("git fetch --all --prune, run by the app; the last {} runs are kept.", kKeptFetchRuns);
  body.child(div().id("repo-fetch-log-note").text_size(px(12 * z)).text_color(theme.colors.muted_foreground)
                 .child(text(visible_text::for_display(note, true))));

  const ScrollAreaId area{"repo-fetch-log"};
  ScrollHandle handle = scroll_handle(area);
  // The list grows to at most 0.6 of the window's height, 480 px in a window of 800, and scrolls
  // beyond that. The same handle goes to the scroll chrome below, which ties it to this list.
  Div list = div().id("repo-fetch-log-runs").flex_col().gap(px(6 * z)).max_h(px(0.6f * window.viewport_size().height))
                 .overflow_y_scroll().track_scroll(handle);
  if (!runs || runs->log.empty()) {
    list.child(div().text_color(theme.colors.muted_foreground).child(text("No fetch has run from the app yet.")));
  } else {
    // Read once, so all rows measure their age from the same instant. It must be the wall clock,
    // because a run's start is a system clock time.
    const auto now = wall_clock();
    const std::string mono = content_monospace_face();
    size_t i = 0;
    for (const core::repo::FetchOutcome& run : runs->log) {
      // The same test as in status_text, so the colour and the word always agree: only "ok" gets
      // the success colour.
      const bool ok = run.code == 0;
      const double seconds = std::chrono::duration<double>(run.elapsed).count();
      // The index numbers rows by position, not by run: when a new run is put in front, the row
      // that was 0 becomes 1.
      Div row = div().id(ElementId("repo-fetch-run", i++)).flex_col().gap(px(2 * z));
      row.child(div().flex().items_center().text_size(px(12 * z))
                    .child(div().flex_none().w(px(96 * z)).text_color(theme.colors.muted_foreground)
                               .child(text(fetch_log::age_text(now - run.started))))
                    .child(div().flex_none().w(px(56 * z))
                               .text_color(ok ? theme.colors.success : theme.colors.danger_background)
                               .child(text(fetch_log::status_text(run))))
                    .child(text(fmt::format("{:.1f} s", seconds))));
      if (std::optional<std::string> output = fetch_log::shown_output(run))
        row.child(div().id("repo-fetch-output").text_size(px(11 * z)).font_family(mono)
                      .text_color(theme.colors.muted_foreground).child(text(std::move(*output))));
      list.child(std::move(row));
    }
  }
  // A minimum height of 0 lets this box become smaller than its content, which a flex child
  // otherwise refuses.
  Div scrolled = div().relative().flex_col().min_h(px(0));
  scrolled.child(std::move(list));
  scrolled.child(scroll_chrome_with(area, handle, {}));
  body.child(std::move(scrolled));

  const std::string name = visible_text::for_display(path.filename().string(), true);
  // The callbacks and the frame get a weak handle, so an open card does not keep the root alive,
  // and a cancel that comes after the root is gone does nothing.
  return dialog_utils::dialog_frame(theme, {.id = "repo-fetch-log",
                                            .width = 560 * z,
                                            .title = fmt::format("Fetch log · {}", name),
                                            .body = into_any(std::move(body)),
                                            .root = weak_self,
                                            .dismiss = [](UiRoot& r) { r.close_fetch_log(); },
                                            .focus = dialog_focus,
                                            .cancel = [self = weak_self](Window&) {
                                              if (auto r = self.upgrade()) r->get().close_fetch_log();
                                            }});
}

}  // namespace quibra::ui
