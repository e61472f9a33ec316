// Comparing the explorer tab's two folders: the comparison opens on the
// panels' folders, and a single entry selected in the focused panel is
// carried into it, to be selected on that side once the comparison lists it.
#include <string>

#include "core/vfs/vfs_path.h"
#include "ui/explorer/explorer_location.h"
#include "ui/explorer/landing.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace {

// The entry's path below the panel's folder, its names joined by "/" and
// read leniently as UTF-8 (the carry is matched by name text); none for the
// folder itself or an entry outside it.
std::optional<std::string> carried_below_folder(const view::explorer::ExplorerPanel& p,
                                                core::model::FileOrFolderId entry) {
  const std::optional<std::filesystem::path> below =
      explorer_landing::path_below(p.entry_path(entry), p.entry_path(core::model::FileOrFolderId{p.cwd}));
  if (!below || below->empty()) return std::nullopt;
  std::string out;
  for (const std::filesystem::path& part : *below) {
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += core::vfs::lossy_text(part.native());
  }
  return out;
}

}  // namespace

void UiRoot::explorer_compare_folders(app::TabId tab, bool new_tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  // With a panel hidden the user sees one folder: there is no pair to compare.
  if (s.panel_closed) return;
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
    carried = carried_below_folder(focused, selected.front());

  const app::QuibraURI link{app::QuibraURI::Compare{paths[0], paths[1]}};
  auto jumped = jump_to_comparison(tab, link, new_tab);
  if (!jumped) return set_explorer_notice(tab, std::move(jumped.error()));
  set_explorer_notice(tab, std::nullopt);
  auto links = tab_links.find(tab);
  if (links == tab_links.end() || !links->second.comparison) return;
  const app::TabId compared = *links->second.comparison;
  // A carry left from an earlier compare would select a stale entry.
  if (!carried) {
    pending_carries.erase(compared);
    return;
  }
  pending_carries.insert_or_assign(compared, PendingCarry{link, std::move(*carried), side});
}

}  // namespace quibra::ui
