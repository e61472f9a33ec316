// What the window toolbar asks of the active Repository tab: whether its
// repository is open and a fetch of it runs, and what the history's focus
// would take from the current selection.
#include "ui/frame/ui_root.h"

namespace quibra::ui {

RepositoryToolbarState UiRoot::repository_toolbar_state(app::TabId tab) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return {};
  RepositoryToolbarState out = it->second.toolbar;
  const RepoFetchState* fetch = repository_fetch_state(tab);
  out.fetching = fetch && fetch->running;
  return out;
}

std::optional<std::string> UiRoot::repository_focus_target(app::TabId tab) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return std::nullopt;
  const RepositoryTabState& s = it->second;
  // The refs tree's row counts only while the tree holds the keys.
  const std::optional<view::repo::RefKey> key = s.history_focused ? std::nullopt : s.tree_selected;
  auto target = s.panel.focus_target(key, s.panel.selection);
  if (!target) return std::nullopt;
  return std::move(target->first);
}

std::optional<std::string> UiRoot::repository_focus_name(app::TabId tab) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return std::nullopt;
  return it->second.panel.filter.tip;
}

bool UiRoot::repository_first_parent_only(app::TabId tab) const {
  auto it = repository_tabs.find(tab);
  return it != repository_tabs.end() && it->second.panel.filter.first_parent;
}

}  // namespace quibra::ui
