// Comparing the explorer tab's two folders: the comparison opens on the
// panels' folders, and a single entry selected in the focused panel is
// carried into it, to be selected on that side once the comparison lists it.
#include <string>

#include "ui/explorer/explorer_location.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace {

// The entry's path below the panel's folder, names joined by "/"; none for
// the folder itself or an entry outside it.
std::optional<std::string> carried_path(const view::explorer::ExplorerPanel& p, core::model::FileOrFolderId entry) {
  const core::model::FileOrFolderId folder{p.cwd};
  if (entry == folder) return std::nullopt;
  const std::string below = p.rel_path(entry);
  const std::string base = p.rel_path(folder);
  if (base.empty()) return below.empty() ? std::nullopt : std::optional(below);
  if (below.size() <= base.size() + 1 || !below.starts_with(base) || below[base.size()] != '/') return std::nullopt;
  return below.substr(base.size() + 1);
}

}  // namespace

void UiRoot::explorer_compare_folders(app::TabId tab, bool new_tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  if (!s.panels[0] || !s.panels[0]->panel || !s.panels[1] || !s.panels[1]->panel) return;
  std::array<std::filesystem::path, 2> paths;
  for (size_t side = 0; side < 2; ++side) {
    const ExplorerPanel& panel = *s.panels[side];
    paths[side] = explorer_location::explorer_compare_path(panel, core::model::FileOrFolderId{panel.panel->cwd});
    if (paths[side].empty()) return;
  }
  const uint8_t side = s.active_panel == 1 ? 1 : 0;
  const view::explorer::ExplorerPanel& focused = *s.panels[side]->panel;
  std::optional<std::string> carried;
  if (const std::vector<core::model::FileOrFolderId> selected = focused.selected(); selected.size() == 1)
    carried = carried_path(focused, selected.front());

  const app::QuibraURI link{app::QuibraURI::Compare{paths[0], paths[1]}};
  auto jumped = jump_to_comparison(tab, link, new_tab);
  if (!jumped) return set_explorer_notice(tab, std::move(jumped.error()));
  set_explorer_notice(tab, std::nullopt);
  if (!carried) return;
  if (auto links = tab_links.find(tab); links != tab_links.end() && links->second.comparison)
    pending_carries.insert_or_assign(*links->second.comparison, PendingCarry{link, std::move(*carried), side});
}

}  // namespace quibra::ui
