// Short git runs made by the application itself, without a terminal: one
// per repository folder at a time, never while a line typed for that
// repository still runs, the outcome as a notice or a log line.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/repo/fetch.h"
#include "terminal/untrusted.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kInAppDeadline = 60s;
constexpr size_t kShownErrorMost = 1000;

Notice stage_notice(std::string message, NoticeLevel level, bool sticky) {
  Notice n = plain_notice(std::move(message), level);
  n.kind = NoticeKind::Git;
  n.sticky = sticky;
  return n;
}

// Component by component: "/a/b" holds "/a/b/c" but not "/a/bc".
bool stage_path_holds(const fs::path& outer, const fs::path& inner) {
  const fs::path a = outer.lexically_normal(), b = inner.lexically_normal();
  auto i = a.begin(), j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j) {
    if (i->empty()) break;  // a trailing separator
    if (*i != *j) return false;
  }
  return i == a.end() || i->empty();
}

}  // namespace

void UiRoot::run_git_in_app(const fs::path& path, const std::vector<std::string>& args) {
  for (const auto& [folder, command] : repository_commands.running_commands)
    if (stage_path_holds(folder, path) || stage_path_holds(path, folder)) {
      notify_user(stage_notice(fmt::format("Still running: {}", command.line), NoticeLevel::Info, false));
      return;
    }
  const fs::path key = path.lexically_normal();
  if (!git_runs.insert(key).second) return;
  const std::optional<std::string> configured = settings.snapshot().repository.git_path;
  const std::optional<fs::path> git =
      core::repo::fetch::find_git(configured ? std::optional<fs::path>(*configured) : std::nullopt);
  if (!git) {
    git_runs.erase(key);
    notify_user(stage_notice(configured ? fmt::format("{} is not a git binary", *configured)
                                        : std::string("No git binary found on this machine"),
                             NoticeLevel::Error, true));
    return;
  }
  app_->executor()
      .background<core::repo::FetchOutcome>(
          [git = *git, path, args](const base::CancellationToken&) {
            // Nothing outside cancels an in-app run; the deadline ends it.
            return core::repo::fetch::run(git, path, args, kInAppDeadline, base::CancellationToken{});
          },
          [self = weak_self, key, path, args](core::repo::FetchOutcome outcome) {
            auto root = self.upgrade();
            if (!root) return;
            UiRoot& r = root->get();
            r.git_runs.erase(key);
            if (outcome.code != std::optional<int32_t>(0)) {
              const std::optional<std::string_view> why = outcome.first_error_line();
              // git's words may carry a remote's URL with its token, and
              // anything a hook printed.
              std::string shown = why ? terminal::untrusted::one_line(
                                            terminal::untrusted::without_credentials(*why), kShownErrorMost)
                                      : std::string();
              if (shown.empty()) shown = "git failed";
              r.notify_user(stage_notice(std::move(shown), NoticeLevel::Error, true));
            } else {
              r.log_quietly(NoticeLevel::Done, fmt::format("git {} in {}", fmt::join(args, " "),
                                                           base::to_valid_utf8(path.string())));
            }
            r.refresh_repositories_holding(path);
            r.refresh();
          })
      .detach();
}

void UiRoot::refresh_repositories_holding(const fs::path& path) {
  const fs::path key = path.lexically_normal();
  std::vector<app::TabId> tabs;
  for (const auto& [tab, rs] : repository_tabs)
    for (const core::repo::Worktree& w : rs.panel.worktrees)
      if (w.path.lexically_normal() == key) {
        tabs.push_back(tab);
        break;
      }
  for (app::TabId tab : tabs) repository_refresh_refs(tab);
}

}  // namespace quibra::ui
