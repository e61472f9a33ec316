// Around the history list: the commit hover card with its message read in
// the background, the find marks of a text, the clock that keeps relative
// dates current, the history cursor's two moves and a location typed into a
// Repository tab's bar.
#include <algorithm>
#include <chrono>

#include "core/repo/refs.h"
#include "fmt/format.h"
#include "terminal/untrusted.h"
#include "toolkit/text.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_view.h"
#include "view/repo_texts.h"

namespace quibra::ui {

// The hover card, the find marks, the age clock and the history cursor each run on their own,
// joined only by the root view's state. A hover draws the message cached for that commit or else
// its summary, and a background read fills the one-slot cache and asks for a redraw. The clock is
// a chain of one-shot timers that stops once the root view is gone. A click and a move by position
// both turn a row into a RowId first, so cursor and selection name the row's content and not its
// index.
std::string repository_full_hex(const core::repo::ObjectId& id);

using namespace toolkit;
using app::TabId;
using view::repo::RowId;

namespace repository_view {

std::string parents_text(const core::repo::CommitInfo& commit) {
  if (commit.parents.empty()) return "no parent (root)";
  std::string ids;
  for (const core::repo::ObjectId& p : commit.parents) ids += (ids.empty() ? "" : " ") + core::repo::short_hash(p);
  return fmt::format("parent{} {}", commit.parents.size() >= 2 ? "s" : "", ids);
}

// The result can hold most + 1 entries, since the ellipsis comes on top of the kept lines: with
// most 2, "a\nb\nc" gives a, b and "…". A message of nothing but whitespace gives no entries.
std::vector<std::string> message_lines(std::string_view message, std::size_t most) {
  // Trimming comes first so that trailing newlines neither add blank lines nor bring out the
  // ellipsis.
  std::size_t end = message.size();
  while (end > 0 && (message[end - 1] == ' ' || message[end - 1] == '\t' || message[end - 1] == '\n' ||
                     message[end - 1] == '\r'))
    --end;
  message = message.substr(0, end);
  std::vector<std::string> out;
  if (message.empty()) return out;
  std::size_t at = 0;
  while (at <= message.size()) {
    if (out.size() == most) {
      out.push_back("…");
      break;
    }
    const std::size_t next = message.find('\n', at);
    std::string_view line = message.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    // Messages with CRLF endings split at the LF, which leaves the CR on the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(terminal::untrusted::one_line(line, 4096));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return out;
}

AnyElement commit_hover(const core::repo::CommitInfo& commit, const std::optional<std::string>& message,
                        const std::string& monospace_family, Window& window) {
  const Theme& theme = theme::global(window.app()).active;
  const Rgba dim = theme.colors.muted_foreground;
  Div card = div().id("repo-commit-hover").flex_col().max_w(px(560)).gap(px(4)).text_size(px(12)).pad_x(px(8))
                 .pad_y(px(5)).rounded(theme.radius).bg(theme.colors.tooltip_background)
                 .text_color(theme.colors.tooltip_foreground).border(1).border_color(theme.colors.border);
  card.child(div().flex_row().gap(rems(0.5f)).font_family(monospace_family).text_color(dim)
                 .child(repository_full_hex(commit.id))
                 .child(parents_text(commit)));
  card.child(div().text_color(dim).child(fmt::format("{} <{}> · {}", repository_shown_text(commit.author),
                                                     repository_shown_text(commit.email),
                                                     view::repo::date_time_of(commit.time))));
  std::size_t i = 0;
  // A message that was read but is empty still counts as a value, so it shows no lines and does
  // not fall back to the summary.
  for (std::string& line : message_lines(message.value_or(commit.summary))) {
    if (line.empty()) card.child(div().id(ElementId("repo-hover-gap", i)).h(px(6)));
    else card.child(div().id(ElementId("repo-hover-line", i)).child(std::move(line)));
    ++i;
  }
  return into_any(std::move(card));
}

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx, so an offset pointing at one lies inside a
// character: in "é" (C3 A9), offset 1 is refused. Both ends of the text are accepted before any
// byte is read.
bool on_boundary(std::string_view text, std::uint32_t at) {
  if (at == 0 || at == text.size()) return true;
  if (at > text.size()) return false;
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

// Ranges are half-open byte offsets in ascending order, and the pieces joined together give the
// text back. For "abcdef" with {1,3}, {2,4}, {4,5} the pieces are a, bc (lit), d, e (lit), f;
// {2,4} is skipped because it starts before 3.
std::vector<std::pair<std::string, bool>> span_pieces(
    std::string_view text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  std::vector<std::pair<std::string, bool>> out;
  std::uint32_t p = 0;
  for (const auto& [start, end] : ranges) {
    // A skipped range leaves p alone, so its text comes out unlit with the next plain piece.
    if (start < p || end < start || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end))
      continue;
    if (p < start) out.emplace_back(std::string(text.substr(p, start - p)), false);
    out.emplace_back(std::string(text.substr(start, end - start)), true);
    p = end;
  }
  if (p < text.size()) out.emplace_back(std::string(text.substr(p)), false);
  return out;
}

AnyElement match_spans(std::string_view text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                       bool current, Window& window) {
  if (ranges.empty()) return into_any(div().whitespace_nowrap().child(std::string(text)));
  const Rgba find = theme::global(window.app()).active.colors.warning;
  // The factor scales the theme colour's own alpha: at 0.8 the current match gets 0.44 and the
  // others 0.2.
  const Rgba mark = find.with_alpha(find.a * (current ? 0.55f : 0.25f));
  Div row = div().flex_row().items_center().flex_none().whitespace_nowrap();
  for (auto& [piece, lit] : span_pieces(text, ranges)) {
    Div box = div().flex_none().child(std::move(piece));
    if (lit) box.bg(mark).rounded(2);
    row.child(std::move(box));
  }
  return into_any(std::move(row));
}

}  // namespace repository_view

AnyElement UiRoot::repository_commit_hover(const core::repo::CommitInfo& commit,
                                           std::shared_ptr<const core::repo::Repository> repository, Window& window) {
  std::optional<std::string> message;
  if (repository_hover_message && repository_hover_message->first == commit.id) {
    message = repository_hover_message->second;
  } else if (repository && repository_hover_reading != commit.id) {
    // The message may be large or the disk slow: the card shows the summary
    // until the read comes back, and a read for a commit no longer hovered
    // is dropped.
    repository_hover_reading = commit.id;
    app_->executor()
        .background<std::string>(
            [repository, id = commit.id, summary = commit.summary,
             hook = repository_read_hook](const base::CancellationToken&) {
              if (hook) hook("message");
              auto read = repository->message(id);
              // A failed read yields the summary, which is then cached like a message, so the card
              // keeps its text.
              return read ? std::move(*read) : summary;
            },
            [self = weak_self, id = commit.id](std::string text) {
              auto root = self.upgrade();
              if (!root) return;
              UiRoot& r = root->get();
              if (r.repository_hover_reading != id) return;
              r.repository_hover_message = std::make_pair(id, std::move(text));
              r.refresh();
            })
        .detach();
  }
  return repository_view::commit_hover(commit, message, content_monospace_face(), window);
}

// --- the age clock ---

namespace {

std::chrono::milliseconds until_next_minute(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(now.time_since_epoch());
  // A time before 1970 counts as 0; a negative remainder would stretch the wait beyond a minute.
  const nanoseconds ns = since.count() < 0 ? nanoseconds(0) : since;
  // At 45 s past the minute the wait is 15,050 ms; exactly on the minute it is 60,050 ms. The
  // extra 50 ms puts the tick just after the change.
  const nanoseconds wait = minutes(1) - ns % minutes(1) + milliseconds(50);
  return ceil<milliseconds>(wait);
}

void age_tick(WeakEntity<UiRoot> self, std::chrono::milliseconds wait, Application& app) {
  app.executor()
      .timer(wait,
             [self, &app] {
               auto root = self.upgrade();
               if (!root) return;
               UiRoot& r = root->get();
               if (r.state.tabs().active_tab().context.get<app::RepositoryContext>() || r.fetch_log_for) {
                 ++r.age_ticks;
                 r.refresh();
               }
               // Rearmed outside the condition, so the clock goes on while other tabs are active.
               // The wait is worked out afresh, so a late tick does not delay the following ones.
               age_tick(self, until_next_minute(r.wall_clock()), app);
             })
      .detach();
}

}  // namespace

void UiRoot::ensure_age_ticker(Window&) {
  // The flag is set on the first call and later calls return here, which keeps a root view to one
  // timer chain.
  if (std::exchange(age_ticker_started, true)) return;
  age_tick(weak_self, until_next_minute(wall_clock()), *app_);
}

// --- the history cursor ---

namespace {

// The row must hold a commit or a working copy; std::get throws for anything else.
RowId row_id_of(const view::repo::HistoryRow& row) {
  if (const auto* c = std::get_if<core::repo::CommitInfo>(&row.kind.value)) return RowId{RowId::Commit{c->id}};
  const auto& w = std::get<view::repo::RowKind::WorkingCopy>(row.kind.value);
  return w.unstaged ? RowId{RowId::Unstaged{w.worktree}} : RowId{RowId::Staged{w.worktree}};
}

}  // namespace

void UiRoot::repository_history_clicked(TabId tab, std::size_t index, Modifiers modifiers) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& s = it->second;
  s.keyboard_nav = false;
  s.history_focused = true;
  // A click past the rows has already taken the focus and ended keyboard navigation, but leaves
  // cursor and selection as they were.
  if (index >= s.panel.rows.size()) return;
  const RowId id = row_id_of(s.panel.rows[index]);
  s.history_cursor = id;
  s.panel.select(id, modifiers.control);
  repository_selection_moved(tab);
  refresh();
}

// Position counts visible rows, while the click handler takes an index into panel.rows. False
// means there is no such row and nothing was changed.
bool UiRoot::repository_history_go(TabId tab, std::size_t position, bool extend) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return false;
  RepositoryTabState& s = it->second;
  view::repo::RepositoryPanel& panel = s.panel;
  const std::optional<std::size_t> index = panel.visible_row(position);
  if (!index || *index >= panel.rows.size()) return false;
  const RowId id = row_id_of(panel.rows[*index]);
  // Extending back onto the selected row drops the second one: with row 3 selected and row 4
  // second, extending to 3 leaves row 3 alone.
  if (extend && panel.selection == id) panel.second.reset();
  else panel.select(id, extend);
  s.history_cursor = id;
  s.history_focused = true;
  repository_history_centre(tab, position);
  repository_selection_moved(tab);
  repository_request_more_if_needed(tab);
  refresh();
  return true;
}

// --- a typed location ---

void UiRoot::repository_location_commit(size_t side, const std::filesystem::path& path,
                                        const LocationProbeOutcome& outcome) {
  // This tests whether the check itself failed; the next test reads its answer, which exists only
  // when it did not.
  if (!outcome.is_dir) return location_refuse(side, outcome.is_dir.error());
  if (!*outcome.is_dir)
    return location_refuse(side, fmt::format("{} is a file: choose a folder in a git work tree", path.string()));
  // The probe looked for the work tree off the interface thread.
  if (!outcome.resolved) return location_refuse(side, fmt::format("{} is not inside a git work tree", path.string()));
  // The edit ends only after all three refusals are ruled out.
  location_end_edit(true);
  open_repository_at(path, std::nullopt);
}

}  // namespace quibra::ui
