// Composed git lines typed into the bottom panel's terminals: only into a
// prompt that is free, cleared first when our own untouched line stands
// there, and followed to their end by the shell's marks or, without them,
// by the terminal falling idle.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "terminal/untrusted.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_compose.h"

namespace quibra::ui {

namespace fs = std::filesystem;
namespace rc = view::repo_compose;
using app::TabId;
using namespace std::chrono_literals;

namespace {

constexpr auto kIdleWait = 3s;
constexpr auto kWaitingLimit = 30s;
constexpr auto kQuietFinish = 300ms;
constexpr auto kRedrawEvery = 500ms;
constexpr size_t kReportedErrorMost = 1000;

rc::Quoting quoting_of(terminal::ShellKind kind) {
  return {.quote = [kind](std::string_view word) { return kind.quote(word); },
          .quote_double_dash = kind == terminal::ShellKind::PowerShell};
}

fs::path folder_key(const fs::path& path) { return path.lexically_normal(); }

Notice repository_notice(std::string message, NoticeLevel level) {
  Notice n = plain_notice(std::move(message), level);
  n.kind = NoticeKind::Git;
  return n;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> error_line(std::span<const std::string> lines) {
  for (const std::string& l : lines) {
    const std::string_view t = trim(l);
    if (t.starts_with("fatal:") || t.starts_with("error:")) return std::string(t);
  }
  return std::nullopt;
}

// The first error line printed after the command's own line; every line
// when the command's line has scrolled off.
std::optional<std::string> error_after(const std::vector<std::string>& screen, std::string_view line) {
  size_t from = 0;
  for (size_t i = screen.size(); i-- > 0;)
    if (screen[i].find(line) != std::string::npos) {
      from = i + 1;
      break;
    }
  if (from >= screen.size()) return std::nullopt;
  return error_line(std::span(screen).subspan(from));
}

}  // namespace

namespace repository_typing {

std::string_view clear_bytes(terminal::ShellKind kind) {
  return kind == terminal::ShellKind::PowerShell || kind == terminal::ShellKind::Cmd ? "\x1b[1;5H" : "\x15";
}

}  // namespace repository_typing

void UiRoot::repository_write_line(TabId tab, size_t terminal, const rc::ComposeItem& item, bool run,
                                   const fs::path& folder) {
  repository_type_line(tab, terminal, item, run, folder, false);
}

void UiRoot::repository_type_line(TabId tab, size_t terminal, const rc::ComposeItem& item, bool run,
                                  const fs::path& folder, bool fresh) {
  auto rs = repository_tabs.find(tab);
  if (rs == repository_tabs.end() || terminal >= terminal_ui.tabs.size()) return;
  std::optional<terminal::TerminalSession>& session = terminal_ui.tabs[terminal].session;
  if (!session) return;
  terminal::TerminalSession& s = *session;
  const terminal::ShellState shell_state = s.shell_state();
  const terminal::ShellKind kind = s.shell_kind();
  if (kind == terminal::ShellKind::Cmd) {
    // The folder is typed too, whether or not the item names it.
    rc::ComposeItem typed = item;
    typed.cwd = folder;
    if (std::optional<std::string> refused = rc::cmd_refusal(typed)) {
      notify_user(repository_notice(fmt::format("Not typed: {}", *refused), NoticeLevel::Info));
      return;
    }
  }
  // The folder is always written as the caller gave it: the shell's own
  // idea of its folder can be set by any program it runs.
  std::expected<std::string, std::string> rendered = rc::render(item.args, folder, quoting_of(kind));
  if (!rendered) {
    notify_user(repository_notice(fmt::format("Not typed: {}", rendered.error()), NoticeLevel::Info));
    return;
  }
  const std::string& line = *rendered;
  const uint64_t inputs = s.input_count();

  auto pending = repository_commands.pending_lines.find(terminal);
  const bool untouched = pending != repository_commands.pending_lines.end() &&
                         pending->second.input_count == inputs &&
                         pending->second.finished_count == shell_state.finished_count;
  if (untouched && pending->second.line == line && !run) return;
  // Never join a line to what the user half-typed: with marks the shell says
  // whether its prompt is clean; without them only a terminal opened for this
  // line, untouched since, is known to be.
  const bool free = untouched || (shell_state.integrated ? shell_state.at_prompt && !shell_state.typed_since_prompt
                                                         : fresh && inputs == 0);
  if (!free) {
    notify_user(repository_notice(fmt::format("Not typed: the terminal's prompt holds text of yours: {}", line),
                                  NoticeLevel::Info));
    return;
  }
  if (untouched) s.write(repository_typing::clear_bytes(kind));
  s.inject(line);

  if (run) {
    s.send_enter();
    log_quietly(NoticeLevel::Info, fmt::format("Ran in the terminal, in {}: {}", folder.string(), line));
    repository_commands.pending_lines.erase(terminal);
    const fs::path key = folder_key(rs->second.path);
    const RunningCommand command{.line = line,
                                 .started = now(),
                                 .terminal = terminal,
                                 .session = s.id(),
                                 .finished_count = shell_state.finished_count,
                                 .marks = shell_state.integrated};
    repository_commands.running_commands[key] = command;
    // Without marks only frames notice the terminal falling quiet: keep
    // them coming while this line runs.
    if (!command.marks) {
      auto tick = std::make_shared<std::function<void()>>();
      *tick = [self = weak_self, key, started = command.started, tick_weak = std::weak_ptr(tick)] {
        auto root = self.upgrade();
        if (!root) return;
        UiRoot& r = root->get();
        auto it = r.repository_commands.running_commands.find(key);
        if (it == r.repository_commands.running_commands.end() || it->second.started != started) return;
        r.refresh();
        if (auto again = tick_weak.lock()) r.app_->executor().timer(kRedrawEvery, [again] { (*again)(); }).detach();
      };
      app_->executor().timer(kRedrawEvery, [tick] { (*tick)(); }).detach();
    }
  } else {
    repository_commands.pending_lines[terminal] =
        PendingLine{.line = line, .input_count = inputs, .finished_count = shell_state.finished_count};
  }

  // A series shows its terminal once, when its first line is typed.
  std::optional<bool> series_had_terminal;
  if (item.id == "series")
    series_had_terminal = repository_series_typed(folder_key(rs->second.path), terminal, run, inputs);
  if (series_had_terminal != std::optional<bool>(true)) {
    // Show the terminal, leaving the keyboard where it is.
    terminal_ui.active = terminal;
    workbench.open = true;
    if (workbench.view != PanelView::Terminal) {
      workbench.view = PanelView::Terminal;
      persist_workbench();
      apply_debug_rule();
    }
    terminal_ui.focus_pending = false;
  }

  rs->second.last_result.reset();
  refresh();
}

void UiRoot::repository_poll_commands() {
  RepositoryCommands& rc = repository_commands;
  const auto at = now();

  // Composes waiting for a new terminal's shell.
  std::vector<size_t> keys;
  for (const auto& [index, _] : rc.waiting_composes) keys.push_back(index);
  for (size_t index : keys) {
    const auto since = rc.waiting_since.contains(index) ? rc.waiting_since[index] : at;
    terminal::TerminalSession* s = index < terminal_ui.tabs.size() && terminal_ui.tabs[index].session
                                       ? &*terminal_ui.tabs[index].session
                                       : nullptr;
    if (at - since > kWaitingLimit) {
      WaitingCompose dropped = std::move(rc.waiting_composes[index]);
      rc.waiting_composes.erase(index);
      rc.waiting_since.erase(index);
      fs::path folder = dropped.item.cwd.value_or(fs::path{});
      if (auto rs = repository_tabs.find(dropped.tab); !dropped.item.cwd && rs != repository_tabs.end())
        folder = rs->second.path;
      const std::string line =
          rc::render(dropped.item.args, folder, quoting_of(s ? s->shell_kind() : terminal::ShellKind(terminal::ShellKind::Posix)))
              .value_or(dropped.item.label);
      notify_user(repository_notice(fmt::format("Not typed: the new terminal did not become ready: {}", line),
                                    NoticeLevel::Info));
      continue;
    }
    if (!s) continue;
    const terminal::ShellState st = s->shell_state();
    const bool ready = st.at_prompt || (at - since >= kIdleWait && !st.integrated && s->is_idle() == true);
    if (!ready) continue;
    WaitingCompose ready_one = std::move(rc.waiting_composes[index]);
    rc.waiting_composes.erase(index);
    rc.waiting_since.erase(index);
    auto rs = repository_tabs.find(ready_one.tab);
    if (rs == repository_tabs.end()) continue;
    const fs::path folder = ready_one.item.cwd.value_or(rs->second.path);
    repository_type_line(ready_one.tab, index, ready_one.item, ready_one.run, folder, true);
  }

  // Lines without marks end when their terminal falls quiet.
  std::vector<fs::path> ended;
  for (const auto& [folder, command] : rc.running_commands) {
    const bool gone =
        command.terminal >= terminal_ui.tabs.size() || !terminal_ui.tabs[command.terminal].session;
    // A restarted shell never reports the old one's line.
    if (command.marks) {
      if (!gone && terminal_ui.tabs[command.terminal].session->id() != command.session) ended.push_back(folder);
      continue;
    }
    if (at - command.started <= kQuietFinish) continue;
    if (gone || terminal_ui.tabs[command.terminal].session->is_idle() != std::optional<bool>(false))
      ended.push_back(folder);
  }
  for (const fs::path& folder : ended) {
    const RunningCommand command = rc.running_commands[folder];
    rc.running_commands.erase(folder);
    const bool present =
        command.terminal < terminal_ui.tabs.size() && terminal_ui.tabs[command.terminal].session;
    // Another shell in the slot: what it shows is not this line's.
    if (!present || terminal_ui.tabs[command.terminal].session->id() != command.session) {
      repository_report_result(folder, command, std::nullopt, false);
      continue;
    }
    const std::optional<std::string> error =
        error_after(terminal_ui.tabs[command.terminal].session->lines_text(), command.line);
    repository_report_result(folder, command, error, error.has_value());
  }
}

void UiRoot::repository_command_finished(size_t terminal, uint64_t session, const terminal::CommandOutcome& outcome) {
  RepositoryCommands& rc = repository_commands;
  auto it = std::ranges::find_if(rc.running_commands, [&](const auto& entry) {
    return entry.second.terminal == terminal && entry.second.marks && entry.second.session == session;
  });
  if (it == rc.running_commands.end()) return;
  if (terminal < terminal_ui.tabs.size() && terminal_ui.tabs[terminal].session &&
      terminal_ui.tabs[terminal].session->shell_state().finished_count <= it->second.finished_count)
    return;
  const fs::path folder = it->first;
  const RunningCommand command = it->second;
  rc.running_commands.erase(it);
  std::optional<std::string> error;
  if (outcome.exit_status != std::optional<int32_t>(0)) {
    error = error_line(outcome.output_lines);
    if (!error)
      error = outcome.exit_status ? fmt::format("exited with {}", *outcome.exit_status) : std::string("interrupted");
  }
  repository_report_result(folder, command, error);
}

void UiRoot::repository_report_result(const fs::path& folder, const RunningCommand& running,
                                      const std::optional<std::string>& error, bool known) {
  const LineResult result = !known ? LineResult::Unknown : error ? LineResult::Failed : LineResult::Succeeded;
  const fs::path key = folder_key(folder);
  for (auto& [_, rs] : repository_tabs)
    if (folder_key(rs.path) == key) rs.last_result = std::tuple(running.line, now(), result);
  // A series keeps the panel on its own terminal.
  const bool series = repository_series_line_ended(key, running, error, result);
  if (!series && running.terminal < terminal_ui.tabs.size()) terminal_ui.active = running.terminal;
  const bool cleanup_shows = repository_commands.cleanup_running && folder_key(*repository_commands.cleanup_running) == key;
  if (error && !cleanup_shows) {
    // The line is git's output: a remote's URL in it may carry a token.
    Notice n = repository_notice(
        terminal::untrusted::one_line(terminal::untrusted::without_credentials(*error), kReportedErrorMost),
        NoticeLevel::Warning);
    n.title = running.line;
    n.primary = NoticeAction::show_terminal(running.terminal);
    notify_user(std::move(n));
  }
  refresh();
}

std::optional<RunningCommand> UiRoot::repository_running_for(TabId tab) const {
  auto rs = repository_tabs.find(tab);
  if (rs == repository_tabs.end()) return std::nullopt;
  auto it = repository_commands.running_commands.find(folder_key(rs->second.path));
  if (it == repository_commands.running_commands.end()) return std::nullopt;
  return it->second;
}

namespace {

template <class V>
void remap_keys(std::map<size_t, V>& records, const std::function<std::optional<size_t>(size_t)>& to) {
  std::map<size_t, V> out;
  for (auto& [k, v] : records)
    if (std::optional<size_t> n = to(k)) out.emplace(*n, std::move(v));
  records = std::move(out);
}

}  // namespace

void UiRoot::repository_terminal_tab_closed(size_t index) {
  auto to = [index](size_t k) -> std::optional<size_t> {
    if (k == index) return std::nullopt;
    return k > index ? k - 1 : k;
  };
  RepositoryCommands& rc = repository_commands;
  remap_keys(rc.pending_lines, to);
  remap_keys(rc.waiting_composes, to);
  remap_keys(rc.waiting_since, to);
  std::erase_if(rc.running_commands, [&](const auto& entry) { return entry.second.terminal == index; });
  for (auto& [_, command] : rc.running_commands) command.terminal = *to(command.terminal);
}

void UiRoot::repository_terminal_tab_moved(size_t from, size_t to) {
  auto move = [from, to](size_t k) -> std::optional<size_t> {
    if (k == from) return to;
    if (from < k && k <= to) return k - 1;
    if (to <= k && k < from) return k + 1;
    return k;
  };
  RepositoryCommands& rc = repository_commands;
  remap_keys(rc.pending_lines, move);
  remap_keys(rc.waiting_composes, move);
  remap_keys(rc.waiting_since, move);
  for (auto& [_, command] : rc.running_commands) command.terminal = *move(command.terminal);
}

}  // namespace quibra::ui
