// The frame's step for the Repository tab's toolbar requests and for the
// requests that move between views of the same folders. Each request is
// taken once: a second one of a kind in the same frame replaced the first.
#include <utility>

#include "ui/explorer/roots.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using request_codes::RepositoryRequest;
using request_codes::SessionJumpKind;

void UiRoot::apply_repository_requests() {
  if (const uint8_t code = std::exchange(repository_request, uint8_t{255}); code != 255) {
    const app::TabId tab = state.tabs().active_tab().id;
    auto it = repository_tabs.find(tab);
    // Only an opened repository takes it; a tab still reading drops it.
    if (it != repository_tabs.end() && it->second.repository) {
      const view::repo::HistoryFilter filter = it->second.panel.filter;
      switch (RepositoryRequest(code)) {
        case RepositoryRequest::Refresh: repository_refresh(tab); break;
        case RepositoryRequest::Fetch: repository_fetch_now(tab, true); break;
        case RepositoryRequest::ShowFollower: repository_open_follower_on(tab, std::nullopt); break;
        case RepositoryRequest::ToggleFirstParent: {
          view::repo::HistoryFilter next = filter;
          next.first_parent = !next.first_parent;
          repository_set_filter(tab, next);
          break;
        }
        case RepositoryRequest::ClearFilter:
          repository_set_filter(tab, {.first_parent = filter.first_parent});
          break;
        case RepositoryRequest::ToggleFocus: {
          if (filter.tip) {
            repository_set_filter(tab, {.first_parent = filter.first_parent});
            break;
          }
          const RepositoryTabState& s = it->second;
          // The refs tree's row counts only while the tree holds the keys.
          const std::optional<view::repo::RefKey> key = s.history_focused ? std::nullopt : s.tree_selected;
          if (auto target = s.panel.focus_target(key, s.panel.selection))
            repository_set_filter(tab, {std::move(target->first), target->second, filter.first_parent});
          break;
        }
        case RepositoryRequest::ToggleKeepFetching: repository_toggle_auto_fetch(tab); break;
        case RepositoryRequest::WriteCommitGraph:
          repository_compose_commit_graph(tab, settings.snapshot().repository.click_runs);
          break;
        case RepositoryRequest::CleanUp:
          repository_delete_request = RepoDeleteRequest{tab, {}};
          refresh();
          break;
      }
    }
  }
  apply_location_request();
}

void UiRoot::apply_location_request() {
  const std::optional<request_codes::SessionJump> request = std::exchange(session_jump_request, std::nullopt);
  if (!request) return;
  const app::Tab& active = state.tabs().active_tab();
  const app::TabId tab = active.id;
  const auto* compare = active.context.get<app::CompareSessionContext>();
  switch (request->kind) {
    case SessionJumpKind::ShowInRepository:
      if (compare || active.context.get<app::ExplorerContext>()) show_in_repository(tab);
      return;
    case SessionJumpKind::Explore:
      if (const auto* repository = active.context.get<app::RepositoryContext>()) {
        const auto it = repository_tabs.find(tab);
        // The work tree the tab opened, else the folder its link names.
        std::filesystem::path root = it != repository_tabs.end() && !it->second.path.empty() ? it->second.path
                                                                                               : repository->path;
        location_explore(tab, std::move(root), std::nullopt, request->new_tab);
      } else if (compare) {
        location_explore(tab, explorer_view::dropped_root(compare->left), explorer_view::dropped_root(compare->right),
                         request->new_tab);
      }
      return;
    case SessionJumpKind::CompareFolders:
      if (active.context.get<app::ExplorerContext>()) explorer_compare_folders(tab, request->new_tab);
      return;
  }
}

}  // namespace quibra::ui
