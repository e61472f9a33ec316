// The explorer's location bar and its moves: the place texts, going to a
// typed location (in place under the root, else a new root), one level up,
// and the texts entries are copied and compared under.
#include "ui/explorer/explorer_location.h"

#include <fmt/format.h>

#include "core/vfs/vfs_path.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using core::model::FileOrFolderId;
using location_row::LocationButton;

namespace explorer_location {

// Two results mean different things: an empty string says `text` is the root itself, nullopt says
// it lies elsewhere. With root "/home/u/src", "/home/u/src/app" gives "app", while "/home/u/srcx"
// leaves "x", which starts with no separator, and gives nullopt.
std::optional<std::string> place_under(std::string_view root, std::string_view text) {
  if (!text.starts_with(root)) return std::nullopt;
  std::string_view rest = text.substr(root.size());
  // A root ending in "/" has already consumed the separator, so the next character belongs to a
  // name: "/" against "/etc/hosts" leaves "etc/hosts" and passes without this check.
  if (!rest.empty() && !(root.ends_with('/'))) {
    if (rest.front() != '/' && rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
  }
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

std::string explorer_place_text(const ExplorerPanel& panel) {
  const view::explorer::ExplorerPanel& p = *panel.panel;
  return panel.root_location.join(fs::path(p.rel_path(FileOrFolderId{p.cwd}))).to_string();
}

std::string explorer_entry_text(const ExplorerPanel& panel, FileOrFolderId entry) {
  const view::explorer::ExplorerPanel& p = *panel.panel;
  if (panel.host_root) return terminal_view::absolute_host_path(p.entry_path(entry)).string();
  return panel.root_location.join(fs::path(p.rel_path(entry))).to_string();
}

// On a host panel the entry's path is passed as the tree holds it, without the absolute form
// explorer_entry_text makes. Elsewhere the path only carries the joined location text, such as one
// inside an archive, and names no host file.
fs::path explorer_compare_path(const ExplorerPanel& panel, FileOrFolderId entry) {
  const view::explorer::ExplorerPanel& p = *panel.panel;
  if (panel.host_root) return p.entry_path(entry);
  return fs::path(panel.root_location.join(fs::path(p.rel_path(entry))).to_string());
}

std::optional<std::string_view> compare_blocked(bool left_folder, bool right_folder) {
  if (left_folder == right_folder) return std::nullopt;
  if (left_folder) return "Left is a folder, right is a file: select a file on the left, or a folder on the right";
  return "Left is a file, right is a folder: select a file on the right, or a folder on the left";
}

}  // namespace explorer_location

namespace {

// The side's panel with its folder tree, if mounted.
ExplorerPanel* mounted(std::map<app::TabId, ExplorerTabState>& tabs, app::TabId tab, size_t side) {
  // `side` is tested before it indexes the two-slot array. The pointer leads into the tab's own
  // state, so it must not be used after a call that replaces the panel.
  auto it = tabs.find(tab);
  if (side > 1 || it == tabs.end() || !it->second.panels[side] || !it->second.panels[side]->panel) return nullptr;
  return &*it->second.panels[side];
}

// The easing stops where the panel now is.
void settle_scroll(ExplorerPanel& p) { p.smooth = {p.panel->scroll_y, p.panel->scroll_y, false}; }

}  // namespace

ExplorerLocationBar UiRoot::explorer_location_bar(app::TabId tab) const {
  ExplorerLocationBar bar;
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return bar;
  const ExplorerTabState& s = it->second;
  bar.middle = location_row::explorer_middle(s);
  std::array<std::optional<std::string>, 2> places;
  for (size_t side = 0; side < 2; ++side) {
    const std::optional<ExplorerPanel>& p = s.panels[side];
    // While a new root is probed the bar shows it as given.
    if (s.pending_roots[side])
      places[side] = core::vfs::lossy_text(s.pending_roots[side]->native());
    else if (p && p->panel)
      places[side] = explorer_location::explorer_place_text(*p);
  }
  // Runs are made as a pair only when both sides are open and have a text. The loop above fills
  // the place of a closed side too, so panel_closed has to be tested here as well.
  const bool paired = !s.panel_closed && places[0] && places[1];
  std::pair<PathRuns, PathRuns> runs =
      paired ? PathRuns::of_pair(*places[0], *places[1])
             : std::pair{PathRuns::plain(places[0].value_or(std::string())), PathRuns::plain(places[1].value_or(std::string()))};
  for (size_t side = 0; side < 2; ++side) {
    if (s.panel_closed && s.closed_side == side) continue;
    ExplorerSideBar b;
    b.place = places[side];
    b.runs = side == 0 ? std::move(runs.first) : std::move(runs.second);
    const bool has_panel = s.panels[side] && s.panels[side]->panel;
    // Going up needs a mounted tree, while the root button below needs just a place, so during the
    // probe of a first root the latter is enabled and this one is not.
    b.buttons.push_back(LocationButton{"location-up", "icons/corner-left-up.svg", "Up one level (Backspace)", has_panel});
    b.buttons.push_back(LocationButton{"location-home", "icons/house.svg",
                                       "Choose a root: volumes, recent folders and comparisons",
                                       b.place.has_value()});
    if (!s.panel_closed)
      b.buttons.push_back(LocationButton{"location-close", "icons/x.svg",
                                         side == 0 ? "Close the left panel" : "Close the right panel", true});
    bar.sides[side] = std::move(b);
  }
  return bar;
}

void UiRoot::explorer_location_commit(app::TabId tab, size_t side, const fs::path& typed,
                                      const LocationProbeOutcome& outcome) {
  // The error is handled first because the next line dereferences the result, which holds a value
  // only when the probe succeeded.
  if (!outcome.is_dir) return location_refuse(side, outcome.is_dir.error());
  if (!*outcome.is_dir) return location_refuse(side, fmt::format("{} is a file: choose a folder", typed.string()));
  location_end_edit(true);
  explorer_go_to(tab, side, typed);
}

// Stays in the mounted tree when the text lies under its root, which keeps the same panel object.
// A side without a tree, or a text outside the root, falls through to a new root.
void UiRoot::explorer_go_to(app::TabId tab, size_t side, const fs::path& text) {
  auto it = explorer_tabs.find(tab);
  if (side > 1 || it == explorer_tabs.end()) return;
  if (ExplorerPanel* p = mounted(explorer_tabs, tab, side)) {
    const std::string root = p->root_location.to_string();
    if (const std::optional<std::string> rest = explorer_location::place_under(root, core::vfs::lossy_text(text.native()))) {
      view::explorer::ExplorerPanel& tree = *p->panel;
      // An empty rest is kept apart because appending an empty path would add a trailing separator
      // to root_path.
      const fs::path path = rest->empty() ? tree.root_path : tree.root_path / fs::path(*rest);
      if (const std::optional<core::model::FolderId> folder = tree.folder_at_path(path)) {
        // Going to the folder already open leaves its scroll position, focus and selection as they
        // are.
        if (*folder != tree.cwd) {
          tree.cwd = *folder;
          tree.scroll_anchor.reset();
          tree.set_scroll(0);
          tree.focus_first_once_listed();
          tree.clear_selection();
        }
      } else {
        // Opened step by step as the listings on the way land.
        tree.restore_place(view::explorer::ExplorerPlace{.cwd = *rest});
      }
      settle_scroll(*p);
      return refresh();
    }
  }
  explorer_reroot_side(tab, side, text);
}

void UiRoot::explorer_reroot_side(app::TabId tab, size_t side, const fs::path& text) {
  if (side > 1 || !explorer_tabs.contains(tab)) return;
  // The restore state is gathered from the side before the new root is set. The two flags below
  // are set only once explorer_set_root has accepted the root.
  if (!explorer_set_root(tab, side, text, explorer_restore_of(tab, side, false))) return;
  ExplorerTabState& s = explorer_tabs.at(tab);
  s.record_on_mount[side] = true;
  s.rerooted[side] = true;
}

// Tries three steps in turn: the parent folder in the tree, then the location above the root, then
// the root picker. With root /a/b and /a/b/c open, successive calls reach /a/b, /a, / and finally
// the picker. False means only that the side has no mounted tree.
bool UiRoot::explorer_up(app::TabId tab, size_t side) {
  ExplorerPanel* p = mounted(explorer_tabs, tab, side);
  if (!p) return false;
  if (p->panel->go_up()) {
    settle_scroll(*p);
    refresh();
    return true;
  }
  // Both values are taken before the calls below, which may replace the panel `p` points to.
  const auto above = p->root_location.above();
  const fs::path root_text = p->place.value_or(fs::path(p->root_location.to_string()));
  if (!above) {
    explorer_to_picker(tab, side, root_text);
    return true;
  }
  std::string text = above->first.to_string();
  if (explorer_set_root(tab, side, above->first, fs::path(text), explorer_restore_of(tab, side, false))) {
    ExplorerTabState& s = explorer_tabs.at(tab);
    s.record_on_mount[side] = true;
    s.rerooted[side] = true;
  }
  return true;
}

// None covers two cases, no compare on offer and an offer whose kinds agree, so it does not by
// itself mean that a compare is possible.
std::optional<std::string_view> UiRoot::explorer_compare_blocked(app::TabId tab) const {
  const auto offer = explorer_compare_offer(tab);
  if (!offer) return std::nullopt;
  return explorer_location::compare_blocked(offer->left().is_folder(), offer->right().is_folder());
}

}  // namespace quibra::ui
