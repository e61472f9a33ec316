// The series runner: a plan's lines typed into one terminal of the work
// tree, the next only once the shell has said how the last one ended; Stop
// with Ctrl-C, a user typing there pauses it, Continue picks it up again.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/frame/ui_root.h"
#include "ui/repository/repository_compose.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace rc = view::repo_compose;
namespace rs = view::repository_series;
using app::TabId;
using namespace std::chrono_literals;

namespace {

constexpr auto kSeriesWatchEvery = 1s;

fs::path series_key(const fs::path& path) { return path.lexically_normal(); }

// FNV-1a over the line count and each line with its length, so that lines
// moving between rows change it too.
uint64_t screen_hash_of(const std::vector<std::string>& lines) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](std::string_view bytes) {
    for (const unsigned char c : bytes) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  };
  auto mix_number = [&](uint64_t n) {
    for (int i = 0; i < 8; ++i) mix(std::string_view(reinterpret_cast<const char*>(&n) + i, 1));
  };
  mix_number(lines.size());
  for (const std::string& l : lines) {
    mix_number(l.size());
    mix(l);
  }
  return h;
}

bool series_under_way(const RepoSeriesRun& run) { return !rs::ended(run.series.state); }

}  // namespace

std::expected<void, std::string> UiRoot::repository_series_start(TabId tab, std::vector<rs::PlanLine> plan) {
  auto tab_state = repository_tabs.find(tab);
  if (tab_state == repository_tabs.end() || tab_state->second.path.empty())
    return std::unexpected(std::string("the Repository tab is gone"));
  const fs::path key = series_key(tab_state->second.path);
  RepositoryCommands& rcs = repository_commands;
  if (std::optional<std::string> running = repository_still_running(key)) return std::unexpected(std::move(*running));

  const uint64_t started = ++rcs.series_started;
  rcs.series_runs.insert_or_assign(key, RepoSeriesRun{.series = rs::Series::make(std::move(plan)), .tab = tab});
  rcs.series_watches[key] = started;
  repository_series_advance(key);

  // The run card tells how long the terminal has been quiet: watch its text.
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [self = weak_self, key, started, tick_weak = std::weak_ptr(tick)] {
    auto root = self.upgrade();
    if (!root) return;
    UiRoot& r = root->get();
    auto it = r.repository_commands.series_runs.find(key);
    auto id = r.repository_commands.series_watches.find(key);
    if (it == r.repository_commands.series_runs.end() || id == r.repository_commands.series_watches.end() ||
        id->second != started)
      return;
    RepoSeriesRun& run = it->second;
    if (const std::optional<size_t> t = r.repository_series_terminal(key)) {
      const uint64_t h = screen_hash_of(r.terminal_ui.tabs[*t].session->lines_text());
      if (run.screen_hash != h) {
        run.screen_hash = h;
        run.changed_at = r.now();
      }
    }
    r.refresh();
    if (!series_under_way(run)) return;
    if (auto again = tick_weak.lock()) r.app_->executor().timer(kSeriesWatchEvery, [again] { (*again)(); }).detach();
  };
  app_->executor().timer(kSeriesWatchEvery, [tick] { (*tick)(); }).detach();
  return {};
}

void UiRoot::repository_series_advance(const fs::path& path) {
  const fs::path key = series_key(path);
  auto it = repository_commands.series_runs.find(key);
  if (it == repository_commands.series_runs.end()) return;
  const std::optional<rs::SeriesStep> step = it->second.series.start_next();
  if (!step) {
    refresh();
    return;
  }
  rc::ComposeItem item = rc::item("series", "", step->words);
  item.cwd = step->folder;
  repository_compose(it->second.tab, item, step->run);

  it = repository_commands.series_runs.find(key);
  if (it == repository_commands.series_runs.end()) return;
  RepoSeriesRun& run = it->second;
  const std::optional<size_t> terminal = repository_series_terminal(key);
  std::optional<std::string> typed;
  if (step->run) {
    // Only a line running in the series' own terminal is the one just typed.
    if (auto running = repository_commands.running_commands.find(key);
        running != repository_commands.running_commands.end() && terminal && running->second.terminal == *terminal)
      typed = running->second.line;
  } else if (terminal) {
    if (auto pending = repository_commands.pending_lines.find(*terminal);
        pending != repository_commands.pending_lines.end())
      typed = pending->second.line;
  }
  if (typed) run.series.set_typed(step->index, std::move(*typed));
  if (!(step->run && run.typed_at)) run.typed_at = now();
  run.stop_sent_at.reset();
  refresh();
}

void UiRoot::repository_series_stop(const fs::path& path) {
  const fs::path key = series_key(path);
  auto it = repository_commands.series_runs.find(key);
  if (it == repository_commands.series_runs.end() || !series_under_way(it->second)) return;
  RepoSeriesRun& run = it->second;
  run.series.stop();
  if (run.series.running()) {
    if (!repository_commands.running_commands.contains(key)) {
      // Queued for a terminal still starting: it never reaches the shell.
      run.series.line_finished("stopped before the line was typed");
      std::erase_if(repository_commands.waiting_composes, [&](const auto& entry) {
        return entry.second.item.id == "series" && entry.second.tab == run.tab;
      });
      std::erase_if(repository_commands.waiting_since,
                    [&](const auto& entry) { return !repository_commands.waiting_composes.contains(entry.first); });
    } else {
      run.stop_sent_at = now();
      if (const std::optional<size_t> t = repository_series_terminal(key)) terminal_ui.tabs[*t].session->write("\x03");
    }
  }
  refresh();
}

bool UiRoot::repository_series_can_continue(const fs::path& path) const {
  auto it = repository_commands.series_runs.find(series_key(path));
  if (it == repository_commands.series_runs.end() || !it->second.series.can_resume()) return false;
  if (!repository_tabs.contains(it->second.tab)) return false;
  const std::optional<size_t> t = repository_series_terminal(path);
  return t && terminal_ui.tabs[*t].session->is_idle() == std::optional<bool>(true);
}

void UiRoot::repository_series_continue(const fs::path& path) {
  if (!repository_series_can_continue(path)) return;
  const fs::path key = series_key(path);
  RepoSeriesRun& run = repository_commands.series_runs.at(key);
  terminal::TerminalSession& session = *terminal_ui.tabs[*repository_series_terminal(key)].session;
  // Whatever the user left at the prompt would join the next line.
  session.write(repository_typing::clear_bytes(session.shell_kind()));
  if (!run.series.resume()) return;
  run.typed_at.reset();
  run.changed_at.reset();
  repository_series_advance(key);
}

void UiRoot::repository_series_dismiss(const fs::path& path) {
  const fs::path key = series_key(path);
  auto it = repository_commands.series_runs.find(key);
  if (it == repository_commands.series_runs.end()) return;
  const rs::SeriesState state = it->second.series.state;
  if (state == rs::SeriesState::Running || state == rs::SeriesState::Stopping) return;
  repository_commands.series_runs.erase(it);
  repository_commands.series_watches.erase(key);
  refresh();
}

std::optional<size_t> UiRoot::repository_series_terminal(const fs::path& path) const {
  auto it = repository_commands.series_runs.find(series_key(path));
  if (it == repository_commands.series_runs.end() || !it->second.terminal) return std::nullopt;
  for (size_t i = 0; i < terminal_ui.tabs.size(); ++i)
    if (terminal_ui.tabs[i].id == *it->second.terminal)
      return terminal_ui.tabs[i].session ? std::optional<size_t>(i) : std::nullopt;
  return std::nullopt;
}

void UiRoot::repository_series_poll() {
  RepositoryCommands& rcs = repository_commands;
  std::vector<fs::path> orphaned;
  for (const auto& [key, run] : rcs.series_runs)
    if (run.series.state == rs::SeriesState::Running && !repository_tabs.contains(run.tab)) orphaned.push_back(key);
  for (const fs::path& key : orphaned) repository_series_stop(key);

  for (auto& [key, run] : rcs.series_runs) {
    if (!run.series.running()) continue;
    const std::optional<size_t> t = repository_series_terminal(key);
    if (run.terminal && !t) {
      rcs.running_commands.erase(key);
      run.series.abort("the terminal tab was closed");
      refresh();
    } else if (t && run.typed_mark && run.series.state == rs::SeriesState::Running &&
               terminal_ui.tabs[*t].session->input_count() != *run.typed_mark) {
      run.series.take_over();
      refresh();
    }
  }
}

void UiRoot::repository_series_forget_ended() {
  const std::optional<fs::path> owner = repository_delete_owner();
  const std::optional<fs::path> kept = owner ? std::optional(series_key(*owner)) : std::nullopt;
  for (auto it = repository_commands.series_runs.begin(); it != repository_commands.series_runs.end();) {
    if (series_under_way(it->second) || it->first == kept) {
      ++it;
      continue;
    }
    repository_commands.series_watches.erase(it->first);
    it = repository_commands.series_runs.erase(it);
    refresh();
  }
}

std::optional<bool> UiRoot::repository_series_typed(const fs::path& key, size_t terminal, bool run,
                                                    uint64_t input_count) {
  auto it = repository_commands.series_runs.find(series_key(key));
  if (it == repository_commands.series_runs.end() || terminal >= terminal_ui.tabs.size()) return std::nullopt;
  RepoSeriesRun& series = it->second;
  const bool had_terminal = series.terminal.has_value();
  series.terminal = terminal_ui.tabs[terminal].id;
  if (run) series.typed_mark = input_count;
  series.typed_at = now();
  series.screen_hash.reset();
  series.changed_at.reset();
  return had_terminal;
}

bool UiRoot::repository_series_line_ended(const fs::path& key, const RunningCommand& running,
                                          const std::optional<std::string>& error, LineResult result) {
  auto it = repository_commands.series_runs.find(series_key(key));
  if (it == repository_commands.series_runs.end()) return false;
  RepoSeriesRun& run = it->second;
  const std::optional<size_t> line = run.series.running();
  if (!line) return false;
  run.series.set_typed(*line, running.line);
  // Keys the user sent while it ran make the rest theirs to start.
  if (const std::optional<size_t> t = repository_series_terminal(key);
      t && run.typed_mark && terminal_ui.tabs[*t].session->input_count() != *run.typed_mark)
    run.series.take_over();
  if (result == LineResult::Unknown)
    run.series.line_unknown();
  else
    run.series.line_finished(error);
  run.typed_mark.reset();
  run.typed_at.reset();
  repository_series_advance(key);
  return true;
}

}  // namespace quibra::ui
