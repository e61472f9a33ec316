// Fetching the repositories of Repository tabs: on request, and on the
// keep-fetching schedule a user switches on per repository. A repository
// is fetched by one run at a time in the whole program, whichever windows
// and tabs show it; every window reads the same state and log.
#include "ui/repository/repository_fetch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/layout.h"
#include "base/utf8.h"
#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "view/repo_compose.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::TabId;
using core::repo::FetchOutcome;
using namespace std::chrono_literals;

namespace {

// A due fetch can start up to about this much late, since the schedule is looked at only on a
// tick.
constexpr auto kTickEvery = 30s;
constexpr std::size_t kShownLineMost = 500;

std::string layout_key_of(const fs::path& path) { return base::to_valid_utf8(path.string()); }

bool succeeded(const FetchOutcome& outcome) { return outcome.code == 0; }

// What a finished run leaves in the state; whether it opens a failing streak.
bool record_run(RepoFetchState& state, FetchOutcome outcome) {
  const bool ok = succeeded(outcome);
  state.running = false;
  // Worked out before state.failed is overwritten. For the runs ok, fail, fail, ok, fail it is
  // true at the second and the fifth.
  const bool notice_due = !ok && !state.failed;
  state.failed = !ok;
  // The newest run is at the front, so trimming from the back drops the oldest.
  state.log.push_front(std::move(outcome));
  while (state.log.size() > kKeptFetchRuns) state.log.pop_back();
  return notice_due;
}

Notice fetch_notice(std::string message, std::string title) {
  Notice n = plain_notice(std::move(message), NoticeLevel::Warning);
  n.kind = NoticeKind::Git;
  n.title = std::move(title);
  return n;
}

}  // namespace

// --- texts ---

std::string fetch_shown_line(std::string_view text) {
  // Credentials are taken out first, so that shortening the line cannot split one before it is
  // looked for.
  return terminal::untrusted::one_line(terminal::untrusted::without_credentials(text), kShownLineMost);
}

// Gives no line only when a successful run updated nothing and the caller did not ask to hear of
// that; repository_fetch_done asks for it on manual runs. For a failure, a timeout is named ahead
// of the first error line.
std::optional<std::string> fetch_log_line(const fs::path& path, const FetchOutcome& outcome, bool nothing_new_line) {
  const std::string where = base::to_valid_utf8(path.string());
  if (!succeeded(outcome)) {
    std::string reason = "failed";
    if (outcome.timed_out) reason = "timed out";
    else if (std::optional<std::string_view> line = outcome.first_error_line()) reason = fetch_shown_line(*line);
    return fmt::format("Fetch in {}: {}", where, reason);
  }
  std::size_t updated = 0;
  std::string_view rest = outcome.stderr;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Git reports refs on stderr in lines such as "1a2b..3c4d main -> origin/main", so lines with
    // the arrow are counted. The "From" heading has none and is passed over.
    if (line.find(" -> ") != std::string_view::npos) ++updated;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (updated == 0) {
    if (!nothing_new_line) return std::nullopt;
    return fmt::format("Fetched in {}: nothing new", where);
  }
  if (updated == 1) return fmt::format("Fetched in {}: 1 ref updated", where);
  return fmt::format("Fetched in {}: {} refs updated", where, updated);
}

std::string fetch_notice_text(const FetchOutcome& outcome) {
  const std::optional<std::string_view> first = outcome.first_error_line();
  const std::string text = first ? fetch_shown_line(*first) : std::string("fetch failed");
  std::string lower = text;
  // Lower case is for the comparison alone; the notice keeps the text as git wrote it.
  // "Authentication failed" thus matches "authentication".
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const char* phrase : {"could not read", "authentication", "permission denied"})
    if (lower.find(phrase) != std::string::npos)
      return fmt::format("{} — fetch needs credentials; run it in the terminal once", text);
  return text;
}

// The age is in seconds and is rounded down: 59 is "just now", 119 is "1 min ago" and 7199 is "1 h
// ago". No age at all means no fetch is known.
std::string fetched_text(std::optional<std::uint64_t> age) {
  if (!age) return "never fetched";
  if (*age < 60) return "fetched just now";
  if (*age < 3600) return fmt::format("fetched {} min ago", *age / 60);
  if (*age < 86400) return fmt::format("fetched {} h ago", *age / 3600);
  return fmt::format("fetched {} days ago", *age / 86400);
}

// --- the state ---

std::optional<fs::path> UiRoot::repository_fetch_key(TabId tab) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return std::nullopt;
  const RepositoryTabState& s = it->second;
  // Once open, the git folder is the key, so tabs opened on different folders of one repository
  // share a run and a log. Before that there is only the tab's path.
  if (s.repository) return s.repository->info().git_dir.lexically_normal();
  return s.path.lexically_normal();
}

// Null means either that the tab has no state or that its repository has no fetch entry yet. The
// pointer leads into the shell's shared map.
const RepoFetchState* UiRoot::repository_fetch_state(TabId tab) const {
  const std::optional<fs::path> key = repository_fetch_key(tab);
  if (!key) return nullptr;
  const auto& states = shell->repository_fetches;
  auto it = states.find(*key);
  return it == states.end() ? nullptr : &it->second;
}

uint32_t UiRoot::repository_fetch_interval(const fs::path& repository) const {
  // Only a repository the user switched keep-fetching on for is fetched by
  // itself: a fetch runs programs the repository's own configuration names.
  if (!layout) return 0;
  const auto stored = layout->snapshot().repository_auto_fetch;
  auto it = stored.find(layout_key_of(repository));
  // 0 means off, whether it was stored by the toggle or nothing was stored.
  return it == stored.end() ? 0 : it->second;
}

// --- running ---

void UiRoot::repository_fetch_now(TabId tab, bool manual) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.repository) return;
  const fs::path path = it->second.path;
  const fs::path key = *repository_fetch_key(tab);
  const auto now_settings = settings.snapshot();
  const std::optional<std::string>& configured = now_settings.repository.git_path;
  const std::optional<fs::path> git =
      core::repo::fetch::find_git(configured ? std::optional<fs::path>(*configured) : std::nullopt);
  RepoFetchState& state = shell->repository_fetches[key];
  if (!git) {
    // state.started is left alone here, so a repository that has not been fetched yet stays due
    // and the schedule looks for git again on the next tick.
    state.error = configured && !configured->empty() ? fmt::format("{} is not a git binary", *configured)
                                                     : std::string("no git binary found on this machine");
    // Only a fetch the user asked for is typed; the schedule types nothing.
    if (manual)
      repository_compose(tab, view::repo_compose::item("fetch", "Fetch", {"fetch", "--all", "--prune"}), false);
    return refresh();
  }
  // This check and the mark after it keep a repository to one run. A manual request made during a
  // scheduled run does nothing, and that run still reports as a scheduled one.
  if (state.running) return;
  state.running = true;
  state.error.reset();
  // The schedule counts from this moment, so a manual fetch also puts off the next scheduled one.
  state.started = now();
  repository_fetch_with(key, path, *git, base::CancellationToken{}, manual);
  for (const toolkit::Entity<UiRoot>& root : shell->window_roots()) root.get().refresh();
}

void UiRoot::repository_fetch_with(const fs::path& key, const fs::path& path, const fs::path& git,
                                   base::CancellationToken token, bool manual) {
  app_->executor()
      .background<FetchOutcome>(
          [git, folder = path, deadline = fetch_deadline, token](const base::CancellationToken&) {
            return core::repo::fetch::fetch(git, folder, deadline, token);
          },
          [self = weak_self, owner = shell.downgrade(), key, path, manual](FetchOutcome outcome) {
            if (auto root = self.upgrade()) return root->get().repository_fetch_done(key, path, std::move(outcome), manual);
            // The window that started it is gone; the state is everyone's.
            auto sh = owner.upgrade();
            if (!sh) return;
            // The loop returns in its first pass: one open window is enough, since
            // repository_fetch_done refreshes them all.
            for (const toolkit::Entity<UiRoot>& other : sh->get().window_roots())
              return other.get().repository_fetch_done(key, path, std::move(outcome), manual);
            // With no window left the result is only recorded, which clears the running mark so
            // that a later fetch can start.
            record_run(sh->get().repository_fetches[key], std::move(outcome));
          })
      .detach();
}

void UiRoot::repository_fetch_done(const fs::path& key, const fs::path& path, FetchOutcome outcome, bool manual) {
  const bool ok = succeeded(outcome);
  // The log line and the notice text are made first, because record_run takes the outcome away.
  if (std::optional<std::string> line = fetch_log_line(path, outcome, manual))
    log_quietly(ok ? NoticeLevel::Done : NoticeLevel::Warning, std::move(*line));
  std::optional<std::string> notice;
  if (!ok) notice = fetch_notice_text(outcome);
  const bool notice_due = record_run(shell->repository_fetches[key], std::move(outcome));
  if (notice_due) {
    const std::string name = base::to_valid_utf8(path.filename().string());
    // notice has a value here, since record_run returns true only for a failed run.
    notify_user(fetch_notice(std::move(*notice), fmt::format("Fetch · {}", name)));
  }
  for (const toolkit::Entity<UiRoot>& root : shell->window_roots()) {
    UiRoot& r = root.get();
    // The tabs are gathered first, so that refreshing one cannot disturb the walk over
    // repository_tabs.
    std::vector<TabId> matching;
    for (const auto& [tab, s] : r.repository_tabs)
      if (r.repository_fetch_key(tab) == key) matching.push_back(tab);
    for (const TabId tab : matching) r.repository_refresh_refs(tab);
    r.refresh();
  }
}

// --- the schedule ---

void UiRoot::repository_toggle_auto_fetch(TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  // The schedule is stored under the panel's path, not under the git folder that keys the fetch
  // state; repository_fetch_tick reads it by the same path.
  const fs::path path = it->second.panel.path;
  const uint32_t current = repository_fetch_interval(path);
  const uint32_t next = current == 0 ? settings.snapshot().repository.keep_fetching_minutes() : 0;
  if (layout) layout->update([&](app::layout::Layout& l) { l.repository_auto_fetch[layout_key_of(path)] = next; });
  // Switching on fetches right away and counts as manual, so the log gets a line even when nothing
  // is new, and a missing git leads to the typed command.
  if (current == 0) repository_fetch_now(tab, true);
  refresh();
}

namespace {

// Each timer fires once and sets the next after its tick. The chain ends by itself when the root
// view is gone.
void fetch_tick_after(toolkit::WeakEntity<UiRoot> self, toolkit::Application& app) {
  app.executor()
      .timer(std::chrono::duration_cast<std::chrono::milliseconds>(kTickEvery),
             [self, &app] {
               auto root = self.upgrade();
               if (!root) return;
               root->get().repository_fetch_tick();
               fetch_tick_after(self, app);
             })
      .detach();
}

}  // namespace

void UiRoot::ensure_fetch_ticker() {
  // ensure_repository_tab calls this again and again; the flag lets one chain of timers start per
  // root view.
  if (std::exchange(fetch_ticker_started, true)) return;
  fetch_tick_after(weak_self, *app_);
}

void UiRoot::repository_fetch_tick() {
  const auto at = now();
  std::vector<TabId> due;
  for (const auto& [tab, s] : repository_tabs) {
    if (!s.repository) continue;
    const uint32_t interval = repository_fetch_interval(s.panel.path);
    if (interval == 0) continue;
    const RepoFetchState* state = repository_fetch_state(tab);
    // Time runs from the start of the last fetch, not its end. With an interval of 15 minutes and
    // a start at 12:00, the first tick at or after 12:15 finds it due, unless that run is still
    // going.
    if (!state || (!state->running && (!state->started || at - *state->started >= std::chrono::minutes(interval))))
      due.push_back(tab);
  }
  // A second tab of one repository finds the first one's run and does nothing.
  for (const TabId tab : due) repository_fetch_now(tab, false);
}

}  // namespace quibra::ui
