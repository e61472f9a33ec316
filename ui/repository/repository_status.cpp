// The Repository tab's status-bar group: how closely the repository is
// watched, how fresh its remote branches are, what the history holds, the
// fetch and composed-line outcomes, and the commit-graph advice.
#include "ui/repository/repository_status.h"

#include <chrono>

#include "fmt/format.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_fetch.h"
#include "ui/repository/repository_tree_watch.h"

namespace quibra::ui {

using namespace toolkit;

namespace repository_status {

std::vector<Item> items(const Inputs& in) {
  std::vector<Item> out;
  const bool watched = in.watch && !in.watch_error;
  out.push_back({Item::Kind::Dot, "repo-status-watch-dot", "", watched ? Ink::Success : Ink::Warning, {}});
  std::string watch;
  if (!in.opened) watch = "opening";
  else if (in.watch_error) watch = fmt::format("watch lost: {}", *in.watch_error);
  else if (!in.watch) watch = "installing the watch";
  else watch = watch_text(in.trees);
  out.push_back({Item::Kind::Text, "repo-status-watch", std::move(watch), Ink::Muted, {}});
  out.push_back({Item::Kind::Text, "repo-status-separator", "·", Ink::Muted, {}});

  // A FETCH_HEAD dated ahead of the clock tells nothing of freshness.
  std::optional<std::uint64_t> age;
  if (in.fetch_age && *in.fetch_age >= 0) age = std::uint64_t(*in.fetch_age);
  const bool fresh = age && *age <= 60 * std::uint64_t{in.fetch_stale_minutes};
  std::string fetch;
  if (in.fetching) fetch = in.interval ? fmt::format("fetching… · every {} min", in.interval) : "fetching…";
  else fetch = in.interval ? fmt::format("{} · every {} min", fetched_text(age), in.interval) : fetched_text(age);
  out.push_back({Item::Kind::Text, "repo-status-fetch", std::move(fetch), fresh ? Ink::Muted : Ink::Warning, {}});
  out.push_back({Item::Kind::Text, "repo-status-separator", "·", Ink::Muted, {}});
  out.push_back({Item::Kind::Text, "repo-status-footer", in.footer, Ink::Muted, {}});

  if (in.fetch_error)
    out.push_back({Item::Kind::Text, "repo-status-fetch-note",
                   fmt::format("{}: Fetch types into the terminal", *in.fetch_error), Ink::Warning, {}});
  if (in.newest_run && in.newest_run->code != 0 && !in.fetching) {
    const std::optional<std::string_view> line = in.newest_run->first_error_line();
    out.push_back({Item::Kind::Text, "repo-status-fetch-failed",
                   fmt::format("fetch failed: {}", line ? fetch_shown_line(*line) : std::string("failed")),
                   Ink::Danger, {}});
  }
  if (in.newest_run) out.push_back({Item::Kind::Link, "repo-status-log", "log", Ink::Primary, {}});

  if (in.running_line) {
    out.push_back({Item::Kind::Line, "repo-status-line", fmt::format("running: {}", *in.running_line), Ink::Warning,
                   "icons/terminal.svg"});
  } else if (in.last_result && in.last_result->seconds < kResultShownSeconds) {
    // A line whose end the shell did not tell is neither a success nor a failure.
    const LineResult r = in.last_result->result;
    const Ink ink = r == LineResult::Succeeded ? Ink::Success : r == LineResult::Failed ? Ink::Danger : Ink::Muted;
    const char* icon = r == LineResult::Succeeded ? "icons/check.svg" : r == LineResult::Failed ? "icons/x.svg"
                                                                                                  : "icons/terminal.svg";
    out.push_back({Item::Kind::Line, "repo-status-line", in.last_result->text, ink, icon});
  }
  if (in.history_error)
    out.push_back({Item::Kind::Text, "repo-status-history-failed", fmt::format("history failed: {}", *in.history_error),
                   Ink::Danger, {}});
  if (!in.has_commit_graph && in.slow_without_graph && !in.running_line) {
    out.push_back({Item::Kind::CommitGraph, "repo-status-commit-graph", "write commit-graph", Ink::Primary, {}});
    out.push_back({Item::Kind::Text, "repo-status-commit-graph-note", "no commit-graph: a long history reads slowly",
                   Ink::Warning, {}});
  }
  return out;
}

}  // namespace repository_status

std::vector<AnyElement> UiRoot::repository_status_items(app::TabId tab) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return {};
  const RepositoryTabState& s = it->second;
  namespace rs = repository_status;
  const auto now_settings = settings.snapshot();

  rs::Inputs in;
  in.opened = s.repository != nullptr;
  in.watch = s.watch != nullptr;
  in.watch_error = s.watch_error;
  in.trees = TreeWatchState::of(s.tree_watches);
  if (s.last_fetch) {
    const auto written = std::chrono::file_clock::to_sys(*s.last_fetch);
    in.fetch_age = std::chrono::floor<std::chrono::seconds>(wall_clock() - written).count();
  }
  in.fetch_stale_minutes = now_settings.repository.fetch_stale_minutes;
  in.interval = repository_fetch_interval(s.panel.path);
  if (const RepoFetchState* f = repository_fetch_state(tab)) {
    in.fetching = f->running;
    in.fetch_error = f->error;
    if (!f->log.empty()) in.newest_run = f->log.front();
  }
  in.footer = s.panel.footer();
  if (std::optional<RunningCommand> running = repository_running_for(tab)) in.running_line = running->line;
  if (s.last_result) {
    const auto& [text, at, result] = *s.last_result;
    in.last_result = rs::Inputs::Result{text, std::chrono::duration<double>(now() - at).count(), result};
  }
  in.history_error = s.panel.walk_error;
  in.has_commit_graph = s.has_commit_graph;
  in.slow_without_graph = s.slow_without_graph;

  const Theme& theme = theme::global(window_->app()).active;
  const ThemeColors& c = theme.colors;
  const float z = effective_zoom();
  auto ink_of = [&](rs::Ink ink) {
    switch (ink) {
      case rs::Ink::Success: return c.success;
      case rs::Ink::Warning: return c.warning;
      case rs::Ink::Danger: return c.danger_background;
      case rs::Ink::Primary: return c.primary_background;
      case rs::Ink::Muted: break;
    }
    return c.muted_foreground;
  };

  Div group = div().id("repo-status").flex_row().items_center().gap(rems(0.75f)).flex_none().whitespace_nowrap()
                  .text_color(c.muted_foreground);
  for (rs::Item& item : rs::items(in)) {
    const Rgba ink = ink_of(item.ink);
    std::string shown = visible_text::for_display(item.text, true);
    switch (item.kind) {
      case rs::Item::Kind::Dot:
        group.child(div().id(std::move(item.id)).flex_none().w(px(7 * z)).h(px(7 * z)).rounded(3.5f * z).bg(ink));
        break;
      case rs::Item::Kind::Text:
        group.child(div().id(std::move(item.id)).flex_none().text_color(ink).child(text(std::move(shown))));
        break;
      case rs::Item::Kind::Link:
        group.child(div().id(std::move(item.id)).flex_none().text_color(ink).cursor_pointer()
                        .on_mouse_down(MouseButton::Left,
                                       [self = weak_self, tab](const MouseDownEvent&, Window& w) {
                                         w.stop_propagation();
                                         if (auto r = self.upgrade()) r->get().repository_open_fetch_log(tab);
                                       })
                        .child(text(std::move(shown))));
        break;
      case rs::Item::Kind::Line:
        group.child(div().id(std::move(item.id)).flex_none().flex_row().items_center().gap(rems(0.25f)).text_color(ink)
                        .child(svg_asset(*item.icon).w(px(11 * z)).h(px(11 * z)).color(ink))
                        .child(text(std::move(shown))));
        break;
      case rs::Item::Kind::CommitGraph:
        group.child(div().id(std::move(item.id)).flex_none().flex_row().items_center().text_color(ink).cursor_pointer()
                        .on_mouse_down(MouseButton::Left,
                                       [self = weak_self, tab, click_runs = now_settings.repository.click_runs](
                                           const MouseDownEvent& e, Window& w) {
                                         w.stop_propagation();
                                         const bool held = e.modifiers.control || e.modifiers.platform;
                                         if (auto r = self.upgrade())
                                           r->get().repository_compose_commit_graph(tab, click_runs != held);
                                       })
                        .child(div().flex_none().w(px(14 * z)).child(text("★")))
                        .child(text(std::move(shown))));
        break;
    }
  }
  std::vector<AnyElement> out;
  out.push_back(into_any(std::move(group)));
  return out;
}

}  // namespace quibra::ui
