// Compare tabs that follow a repository tab's selection: how a new link
// reaches every follower in every window, when it applies at once and when
// it waits for the tab to be shown, and how a tab is pointed at a new link.
// A follower with unsaved edits never follows: its link waits until the
// edits are saved or discarded.
#include <algorithm>

#include "base/invariant.h"
#include "fmt/format.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using app::QuibraURI;
using app::TabId;

namespace {

constexpr const char* kFollowBlocked = "Save or discard this tab's changes to let it follow the repository.";
constexpr const char* kNothingToCompare = "Nothing to compare yet";

QuibraURI follower_link(const std::pair<std::string, std::string>& sides) {
  return QuibraURI{QuibraURI::Compare{sides.first, sides.second}};
}

// The window's first follower of the entry that is still among its tabs.
std::optional<TabId> follower_of(const UiRoot& root, FollowerEntry entry) {
  for (const auto& [tab, followed] : root.follower_tabs)
    if (followed == entry && root.state.tabs().index_of(tab)) return tab;
  return std::nullopt;
}

bool shows(const app::AppState& state, TabId tab, const QuibraURI& link) {
  auto index = state.tabs().index_of(tab);
  return index && links_equal(state.tabs().tabs()[*index].link, link);
}

}  // namespace

void UiRoot::repository_selection_changed(TabId repository) {
  if (auto sides = repository_comparison_uris(repository)) repository_follow_uri(repository, follower_link(*sides));
}

void UiRoot::repository_follow_uri(TabId repository, const QuibraURI& link) {
  auto it = repository_tabs.find(repository);
  if (it == repository_tabs.end()) return;
  const FollowerEntry entry = it->second.follower;
  follower_apply_or_defer(entry, link);
  // A follower that moved to another window is reached there; this window
  // cannot be updated from inside its own update, so it went first.
  for (const WindowEntry& other : std::vector<WindowEntry>(shell->windows)) {
    auto root = other.root.upgrade();
    if (!root || &root->get() == this) continue;
    app_->app().update([&] { root->get().follower_apply_or_defer(entry, link); });
  }
}

void UiRoot::follower_apply_or_defer(FollowerEntry entry, QuibraURI link) {
  std::optional<TabId> tab = follower_of(*this, entry);
  if (!tab) return;
  if (*tab == state.tabs().active_tab().id && !(tab_is_dirty(*tab) && !shows(state, *tab, link))) {
    pending_retargets.erase(*tab);
    follow_blocked_told.erase(*tab);
    retarget_tab(*tab, link);
  } else {
    pending_retargets.insert_or_assign(*tab, std::move(link));
    if (*tab == state.tabs().active_tab().id) tell_follow_blocked(*tab);
  }
  refresh();
}

void UiRoot::apply_deferred_follower_link(TabId tab) {
  auto it = pending_retargets.find(tab);
  if (it == pending_retargets.end()) return;
  if (tab_is_dirty(tab) && !shows(state, tab, it->second)) return tell_follow_blocked(tab);
  QuibraURI link = std::move(it->second);
  pending_retargets.erase(it);
  follow_blocked_told.erase(tab);
  retarget_tab(tab, link);
}

void UiRoot::tell_follow_blocked(TabId tab) {
  if (!follow_blocked_told.insert(tab).second) return;
  notify_user(tab_notice(tab, kFollowBlocked, NoticeLevel::Info));
}

void UiRoot::stop_following(TabId tab) {
  follower_tabs.erase(tab);
  pending_retargets.erase(tab);
  follow_blocked_told.erase(tab);
  refresh();
}

void UiRoot::retarget_tab(TabId tab, const QuibraURI& link) {
  retarget_tab(tab, link, app::SessionContext::from_uri(link));
}

void UiRoot::retarget_tab(TabId tab, const QuibraURI& link, app::SessionContext context) {
  if (shows(state, tab, link)) return;
  if (!state.set_tab_context(tab, link, std::move(context))) return;
  if (compare_tabs.erase(tab) > 0) {
    // The editor of this tab goes with its state; another tab's editor is
    // parked in its tab and taken back by the next frame.
    park_editor();
    parked_editor_tab.reset();
    end_session_for_tab(tab, ipc::protocol::Verdict::NoResult);
  }
  pending_restores.erase(tab);
  refresh();
}

void UiRoot::repository_open_follower_on(TabId repository, std::optional<std::pair<std::string, std::string>> sides) {
  auto it = repository_tabs.find(repository);
  if (it == repository_tabs.end()) return;
  const FollowerEntry entry = it->second.follower;
  if (sides) repository_follow_uri(repository, follower_link(*sides));

  if (std::optional<TabId> here = follower_of(*this, entry)) {
    state.activate_tab(*here);
    refresh();
    return;
  }
  for (const WindowEntry& other : std::vector<WindowEntry>(shell->windows)) {
    if (other.window == window_id_) continue;
    auto root = other.root.upgrade();
    if (!root || &root->get() == this) continue;
    std::optional<TabId> there = follower_of(root->get(), entry);
    if (!there) continue;
    app_->app().update([&] {
      UiRoot& r = root->get();
      r.state.activate_tab(*there);
      QUIBRA_INVARIANT(r.state.tabs().active() < r.state.tabs().tabs().size(), "the active tab is among the tabs");
      r.refresh();
    });
    // A window closed meanwhile is passed over.
    if (toolkit::Window* w = app_->window(other.window)) w->platform_window().activate();
    return;
  }

  // No follower yet: the given sides, the selection, else HEAD against the
  // working copy.
  std::optional<QuibraURI> link;
  if (sides) {
    link = follower_link(*sides);
  } else if (auto selected = repository_comparison_uris(repository)) {
    link = follower_link(*selected);
  } else {
    const RepositoryTabState& repo = repository_tabs.at(repository);
    auto main = std::find_if(repo.worktrees.begin(), repo.worktrees.end(), [](const Worktree& w) { return w.main; });
    if (main != repo.worktrees.end() && main->head)
      link = follower_link({fmt::format("{}@HEAD", repo.path.string()), repo.path.string()});
  }
  if (!link) {
    notify_user(Notice{.primary = std::nullopt,
                       .secondary = std::nullopt,
                       .kind = NoticeKind::General,
                       .tab = std::nullopt,
                       .message = kNothingToCompare,
                       .title = std::nullopt,
                       .sticky = false,
                       .level = NoticeLevel::Info});
    return;
  }
  TabId tab = state.insert_tab_after(repository, *link, app::SessionContext::from_uri(*link));
  follower_tabs.insert_or_assign(tab, entry);
  record_history_open(*link);
  refresh();
}

}  // namespace quibra::ui
