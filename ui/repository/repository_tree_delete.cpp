// The refs tree's clean-up menu: on a group row of worktrees, branches or
// remotes, and on a folder of local branches, the one line that opens the
// clean-up focused there.
#include <fmt/format.h>

#include "toolkit/components/look.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {

namespace rd = view::repository_delete;
using view::repo::Group;
using view::repo::RefRow;
using namespace toolkit;

// One menu's worth: the title line, the label of the line that acts, and where the clean-up opens.
// Group rows leave the entry at its default; a folder names itself in it.
struct TreeDeleteMenu {
  std::string first;
  std::string action;
  rd::DeleteEntry entry;
};

// Nullopt means the row has no clean-up menu: headers of other groups, folders outside the local
// branches, and the remaining kinds of row.
std::optional<TreeDeleteMenu> tree_delete_menu_for(const RefRow& row) {
  if (const auto* h = std::get_if<RefRow::Header>(&row.value)) {
    switch (h->group) {
      case Group::Worktrees: return TreeDeleteMenu{"Worktrees", "Clean up…", {}};
      case Group::Branches: return TreeDeleteMenu{"Branches", "Clean up…", {}};
      case Group::Remotes: return TreeDeleteMenu{"Remotes", "Clean up…", {}};
      default: return std::nullopt;
    }
  }
  if (const auto* f = std::get_if<RefRow::Folder>(&row.value); f && f->group == Group::Branches) {
    // The title keeps the key as it is while the entry gets it without trailing slashes. A folder
    // feature/ with 3 branches is titled "feature/ · 3 branches" and opens the clean-up on
    // feature.
    std::string path = f->key;
    while (!path.empty() && path.back() == '/') path.pop_back();
    return TreeDeleteMenu{fmt::format("{} · {} {}", f->key, f->count, f->count == 1 ? "branch" : "branches"),
                          "Delete branches…", rd::DeleteEntry{rd::DeleteEntry::Folder{std::move(path)}}};
  }
  return std::nullopt;
}

}  // namespace

// Does nothing when the window, the tab or the row is gone, or the row has no menu, so a right
// press can call it for any row.
void UiRoot::repository_tree_delete_menu(app::TabId tab, std::size_t index, Point at) {
  trace_seam(fmt::format("repository delete menu {}", index));
  auto it = repository_tabs.find(tab);
  if (!window_ || it == repository_tabs.end() || index >= it->second.panel.ref_rows.size()) return;
  std::optional<TreeDeleteMenu> menu = tree_delete_menu_for(it->second.panel.ref_rows[index]);
  if (!menu) return;
  const float s = effective_zoom();
  const std::string mono = content_monospace_face();
  const Rgba colour = theme_of(window()).colors.foreground;

  std::vector<MenuItem> rows;
  MenuItem first = custom_menu_row("repo-tree-delete-title", [text_ = menu->first, mono, colour, s](Window&, bool) {
    return into_any(div().pl(px(22 * s)).font_family(mono).text_size(px(11 * s)).text_color(colour).child(text_));
  });
  first.label = menu->first;
  // The title is there to be read, not chosen.
  first.disabled = true;
  rows.push_back(std::move(first));
  // The action holds the tab and the entry, not the row index, so rows that shift while the menu
  // is open cannot change what it opens.
  MenuItem action = custom_menu_row(
      "repo-tree-delete-action", [label = menu->action, s](Window&, bool) { return into_any(div().pl(px(22 * s)).child(label)); },
      [self = weak_self, tab, entry = std::move(menu->entry)] {
        auto root = self.upgrade();
        if (!root) return;
        // A request still pending gives way to this one.
        root->get().repository_delete_request = RepoDeleteRequest{tab, entry};
        root->get().refresh();
      });
  action.label = menu->action;
  rows.push_back(std::move(action));

  PopupMenu popup("repo-tree-delete-menu", std::move(rows), at, PopupMenuLook{.min_width = 180, .max_height = {}, .scale = s});
  // Focus is given before the popup is moved into its slot, while it is still at hand here.
  popup.focus(window());
  // The git-actions menu shares the slot: opening one drops the other.
  show_popup_menu(PopupMenuSlot::RepositoryTreeDelete, std::move(popup));
}

}  // namespace quibra::ui
