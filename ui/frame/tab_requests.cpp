// The frame's tab requests and per-tab upkeep: requests of the tab controls,
// the closed-tab record, the upkeep of gone tabs with their verdicts, the
// close of an emptied window, and links queued by the operating system.
#include <algorithm>
#include <span>

#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/chrome/log_lines.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/instance_request.h"
#include "app/closed_tabs.h"
#include "core/vfs/vfs_path.h"

namespace quibra::ui {

using app::TabId;

namespace {

inline constexpr toolkit::Point kUnplacedTabMenu{24, 96};

bool has_tab(const app::AppState& state, TabId tab) { return state.tabs().index_of(tab).has_value(); }

template <class Map>
void drop_gone(Map& map, const app::AppState& state) {
  std::erase_if(map, [&](const auto& entry) { return !has_tab(state, entry.first); });
}

}  // namespace

void UiRoot::apply_tab_requests() {
  // Commands held back by a full queue go first, in their order.
  outbox->flush();
  // 1.-5. The one-shot requests, each taken before it is acted on.
  if (auto tab = std::exchange(tab_close_request, std::nullopt)) request_close_tab(*tab);
  if (auto tab = std::exchange(detach_request, std::nullopt)) detach_tab_to(*tab, std::nullopt);
  if (std::exchange(reopen_closed_requested, false)) reopen_closed_tab();
  if (std::exchange(close_all_requested, false)) {
    std::vector<TabId> unpinned;
    for (const app::Tab& t : state.tabs().tabs())
      if (!t.pinned) unpinned.push_back(t.id);
    request_close_tabs(unpinned);
  }
  if (std::exchange(tab_menu_requested, false)) {
    TabId active = state.tabs().active_tab().id;
    toolkit::Point at = kUnplacedTabMenu;
    auto find = [&](const std::vector<TabBounds>& list) {
      return std::find_if(list.begin(), list.end(), [&](const TabBounds& b) { return b.tab == active; });
    };
    if (auto it = find(tab_layout->tabs); it != tab_layout->tabs.end())
      at = {it->bounds.origin.x, it->bounds.origin.y + it->bounds.size.height};
    else if (auto pin = find(tab_layout->pins); pin != tab_layout->pins.end())
      at = {pin->bounds.origin.x, pin->bounds.origin.y + pin->bounds.size.height};
    open_tab_menu(active, at);
  }

  // 6. Tabs that left since the last frame.
  record_closed_tabs();

  // 7. The active tab's recorded folders, looked at again when it becomes
  // active and they were found missing or unreachable; a check that is
  // still out is not started over.
  TabId active = state.tabs().active_tab().id;
  if (root_checked_tab != active) {
    root_checked_tab = active;
    if (auto it = root_marks.find(active); it != root_marks.end() && !it->second.checking)
      check_recorded_tabs({active}, false);
  }

  // 8. Gone compare tabs: history, verdict, the session dropped, the claim ended.
  for (TabId tab : swept(compare_tabs)) {
    record_tab_in_history(tab);
    auto node = compare_tabs.extract(tab);
    ipc::protocol::Verdict verdict = ipc::protocol::Verdict::NoResult;
    if (const auto& handle = node.mapped().handle) verdict = verdict_of(*handle->snapshot());
    node = {};
    end_session_for_tab(tab, verdict);
  }

  // 9. The other per-tab states of gone tabs.
  drop_gone(explorer_tabs, state);
  drop_gone(repository_tabs, state);
  drop_gone(repository_restore_bits, state);
  drop_gone(settings_tabs, state);
  drop_gone(root_marks, state);
  drop_gone(follower_tabs, state);
  drop_gone(pending_retargets, state);
  std::erase_if(follow_blocked_told, [&](TabId tab) { return !has_tab(state, tab); });

  // 10. Claims of tabs that left without a compare state.
  for (TabId tab : swept(session_ids)) end_session_for_tab(tab, ipc::protocol::Verdict::NoResult);

  // 11.
  close_if_emptied(*window_);

  // 12. Links from the operating system.
  for (const app::QuibraURI& link : pending_open_uri::drain()) {
    log_quietly(NoticeLevel::Info, fmt::format("Opened by a link: {}", log_lines::uri_line(link)));
    RouteOutcome outcome = dispatch_incoming_uri(link);
    if (auto* failed = std::get_if<RouteFailure>(&outcome))
      notify_launch_failure(failed->text);
    else if (std::holds_alternative<RouteHere>(outcome))
      window_->platform_window().activate();
  }
}

void UiRoot::record_closed_tabs() {
  std::set<TabId> moved = std::exchange(moved_away_tabs, {});
  // An unchanged list closed nothing; copying it each frame is what costs.
  const uint64_t revision = state.tabs().revision();
  if (revision == previous_tabs_revision) return;
  previous_tabs_revision = revision;
  std::vector<app::Tab> old = std::exchange(previous_tabs, state.tabs().tabs());
  std::vector<ClosedTabRecord> group;
  uint64_t seen[2] = {0, 0};  // tabs before this one, unpinned and pinned
  for (const app::Tab& tab : old) {
    uint64_t index = seen[tab.pinned]++;
    if (has_tab(state, tab.id) || moved.contains(tab.id)) continue;
    if (auto record = closed_tab_record(tab)) group.push_back({tab.link, tab.pinned, index, std::move(*record)});
  }
  if (!group.empty()) shell->push_closed_group(std::move(group));
}

// --- seams of the tab strip, compare tabs and history ---

void UiRoot::request_close_tabs(const std::vector<TabId>& tabs) {
  trace_seam("close all");
  const bool saves = settings.snapshot().editor.save_on_focus_loss;
  std::vector<TabId> asked;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const TabId tab = tabs[i];
    // A session another tab keeps keeps its edits there. Tabs of this
    // request already dealt with hold it no longer, so the last holder of
    // the request is the one asked about.
    std::span<const TabId> handled(tabs.data(), i);
    if (has_tab(state, tab) && !session_kept_elsewhere(tab, handled) && !tab_unsaved_files(tab).empty()) {
      if (saves) {
        std::vector<EditorFocus> unsaved = tab_unsaved_files(tab);
        for (EditorFocus& f : unsaved) f.tab = tab;
        auto_save(std::move(unsaved), true);
      } else {
        asked.push_back(tab);
      }
      continue;
    }
    // Clean, gone, or shared: closed at once.
    request_close_tab(tab);
  }
  if (asked.empty()) {
    bulk_close.reset();
  } else {
    bulk_close = std::move(asked);
    bulk_close_closes_window = false;
    bulk_close_continues_quit = false;
  }
  refresh();
}

bool UiRoot::session_kept_elsewhere(TabId tab, std::span<const TabId> leaving) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return false;
  for (const toolkit::Entity<UiRoot>& root : shell->window_roots()) {
    const UiRoot& r = root.get();
    for (const auto& [other, s] : r.compare_tabs) {
      if (s.model != it->second.model || !r.state.tabs().index_of(other)) continue;
      if (&r == this && (other == tab || std::ranges::find(leaving, other) != leaving.end())) continue;
      return true;
    }
  }
  return false;
}

void UiRoot::reopen_closed_tab() {
  trace_seam("reopen");
  AppShell& sh = shell.get();
  std::vector<app::closed_tabs::ClosedTab> entries;
  if (sh.closed_tabs) entries = sh.closed_tabs->pop_group();
  if (entries.empty()) {
    notify_user(plain_notice("No closed tab to reopen", NoticeLevel::Info));
    return;
  }
  if (!sh.guest) (void)sh.closed_tabs->save(app::closed_tabs::closed_tabs_path(sh.settings));
  reopen_closed(std::move(entries));
}

void UiRoot::reopen_closed_tab_at(size_t index) {
  trace_seam("reopen_closed_tab_at " + std::to_string(index));
  AppShell& sh = shell.get();
  if (!sh.closed_tabs) return;
  std::optional<app::closed_tabs::ClosedTab> entry = sh.closed_tabs->take(index);
  if (!entry) return;
  if (!sh.guest) (void)sh.closed_tabs->save(app::closed_tabs::closed_tabs_path(sh.settings));
  reopen_closed({std::move(*entry)});
}

void UiRoot::reopen_closed(std::vector<app::closed_tabs::ClosedTab> entries) {
  size_t failed = 0;
  for (app::closed_tabs::ClosedTab& entry : entries) {
    app::workbench_restore::WindowRestore record;
    record.tabs.push_back(std::move(entry.tab));
    record.active = 0;
    const size_t failures = open_recorded_tabs(record, false);
    if (failures == 0 && entry.place)
      state.move_tab(state.tabs().active_tab().id, entry.place->pinned, size_t(entry.place->index));
    failed += failures;
  }
  if (failed > 0) notify_user(plain_notice("Could not reopen the tab; the log has the reason", NoticeLevel::Warning));
  refresh();
}

std::optional<app::workbench_restore::TabRestore> UiRoot::closed_tab_record(const app::Tab& tab) const {
  namespace wr = app::workbench_restore;
  // Blank and settings tabs are not worth reopening.
  if (tab.is_empty() || tab.link.is<app::QuibraURI::Settings>()) return std::nullopt;
  if (const auto* repo = tab.link.get<app::QuibraURI::Repo>()) {
    wr::TabRestore record = repository_tab_restore(tab.id);
    auto& r = std::get<wr::TabRestore::Repository>(record.tab);
    // A repository state already gone leaves the link to go by.
    if (r.path.empty()) {
      r.path = core::vfs::lossy_text(repo->path.native());
      if (!r.select) r.select = repo->select;
    }
    r.pinned = tab.pinned;
    return record;
  }
  if (const auto* explore = tab.link.get<app::QuibraURI::Explore>()) {
    wr::TabRestore record = explorer_tab_restore(tab.id, {explore->left, explore->right});
    std::get<wr::TabRestore::Explore>(record.tab).pinned = tab.pinned;
    return record;
  }
  wr::TabRestore::Compare c;
  c.uri = tab.link.to_uri_string();
  c.stage = capture_stage_restore(tab.id);
  c.pinned = tab.pinned;
  if (auto follows = follower_tabs.find(tab.id); follows != follower_tabs.end()) c.follows = follows->second;
  return wr::TabRestore{std::move(c)};
}

void UiRoot::trace_seam(std::string call) {
  if (seam_trace) seam_trace(std::move(call));
}

}  // namespace quibra::ui
