// The frame's tab requests and per-tab upkeep: requests of the tab controls,
// the closed-tab record, the upkeep of gone tabs with their verdicts, the
// close of an emptied window, and links queued by the operating system.
#include <algorithm>

#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/chrome/log_lines.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"
#include "ui/shell/instance_request.h"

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
    if (auto record = closed_tab_record(tab.id, old)) group.push_back({*record, tab.pinned, index});
  }
  if (!group.empty()) shell->push_closed_group(std::move(group));
}

// --- seams of the tab strip, compare tabs and history ---

void UiRoot::request_close_tabs(const std::vector<TabId>& tabs) {
  trace_seam("close all");
  const bool saves = settings.snapshot().editor.save_on_focus_loss;
  std::vector<TabId> asked;
  for (TabId tab : tabs) {
    if (!saves && !tab_unsaved_files(tab).empty()) {
      asked.push_back(tab);
      continue;
    }
    request_close_tab(tab);
  }
  // The tabs with unsaved edits are asked about together.
  if (asked.empty()) return;
  bulk_close = std::move(asked);
  bulk_close_closes_window = false;
  bulk_close_continues_quit = false;
  refresh();
}

void UiRoot::reopen_closed_tab() { trace_seam("reopen"); }

void UiRoot::open_tab_menu(TabId tab, toolkit::Point at) {
  trace_seam(fmt::format("tab menu {} at {},{}", tab.value, at.x, at.y));
}

std::optional<app::QuibraURI> UiRoot::closed_tab_record(TabId tab, const std::vector<app::Tab>& tabs) const {
  // The blank tab is not worth reopening.
  for (const app::Tab& t : tabs)
    if (t.id == tab) return t.is_empty() ? std::nullopt : std::optional(t.link);
  return std::nullopt;
}

void UiRoot::trace_seam(std::string call) {
  if (seam_trace) seam_trace(std::move(call));
}

}  // namespace quibra::ui
