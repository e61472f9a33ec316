// Landing of explorer copies and moves: when the jobs start, the panels
// that show the receiving folder open their way down to it; when they end,
// the new entries are selected, unless the user chose something else in the
// meantime.
#include "ui/explorer/landing.h"

#include <algorithm>

#include "base/invariant.h"

#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/terminal_view/terminal_view.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace explorer_landing {

namespace {

// Matches the destinations of copy jobs against the folders shown by a tab's two explorer panels.
// explorer_landing_open runs first: it takes the parent of the first destination as the receiving
// folder, has landing_sides pick the sides, opens the way to the landed paths and returns one
// Landing per side, with the selection of that moment. Those Landings go to
// explorer_landing_select once the jobs have ended, which asks for the new entries to be selected
// only if the selection has gained nothing of the user's since.
bool empty_component(const Path& part) { return part.native().empty(); }

// The root directory counts as a component: /a/b gives 3, and so does /a/b/, whose trailing empty
// part is left out.
size_t depth_of(const Path& path) {
  return size_t(std::ranges::count_if(path, [](const Path& part) { return !empty_component(part); }));
}

}  // namespace

// Walks both paths in step and compares text only, so neither ".." nor a symlink is resolved: both
// paths must come in the same form.
std::optional<Path> path_below(const Path& path, const Path& root) {
  auto at = path.begin();
  const auto skip = [&] {
    while (at != path.end() && empty_component(*at)) ++at;
  };
  for (const Path& part : root) {
    if (empty_component(part)) continue;
    skip();
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  // Stays empty when the path is the root itself, which callers must tell apart from the nullopt
  // of a path outside it.
  Path rest;
  for (; at != path.end(); ++at)
    if (!empty_component(*at)) rest /= *at;
  return rest;
}

std::vector<Path> landed_paths(std::span<const core::transfer::JobSpec> jobs) {
  std::vector<Path> out;
  for (const core::transfer::JobSpec& job : jobs) {
    const auto* copy = std::get_if<core::transfer::CopySpec>(&job);
    // A mirror's destination is a folder that was there before.
    if (!copy || copy->mirror) continue;
    for (const auto& [source, destination] : copy->items) out.push_back(destination);
  }
  return out;
}

std::vector<uint8_t> landing_sides(const std::array<std::optional<SideRoots>, 2>& roots, const Path& destination,
                                   std::optional<uint8_t> preferred) {
  QUIBRA_INVARIANT(!preferred || *preferred < 2, "an explorer side is 0 or 1");
  // A side without a folder, or whose folder does not hold the destination, keeps no depth and so
  // cannot be chosen below.
  std::array<std::optional<size_t>, 2> depth;
  for (uint8_t side = 0; side < 2; ++side)
    if (roots[side] && path_below(destination, roots[side]->first)) depth[side] = depth_of(roots[side]->first);
  if (preferred && depth[*preferred]) return {*preferred};
  if (!depth[0] && !depth[1]) return {};
  // Two folders that both hold one destination lie on the same line of ancestors, so equal depth
  // means the same folder. With /a (2) and /a/b (3) for /a/b/c the depths differ, and side 1 is
  // returned further down.
  if (depth[0] && depth[1] && *depth[0] == *depth[1]) return {0, 1};
  if (!depth[1] || (depth[0] && *depth[0] > *depth[1])) return {0};
  return {1};
}

}  // namespace explorer_landing

namespace {

// The landed paths below the landing's host folder, as its panel names them.
std::vector<std::filesystem::path> landed_in_panel(const Landing& landing, const std::vector<std::filesystem::path>& landed) {
  std::vector<std::filesystem::path> out;
  for (const std::filesystem::path& path : landed) {
    const std::optional<std::filesystem::path> below = explorer_landing::path_below(path, landing.host_root_path);
    // An empty rest is the panel's own root, which is no entry below it to open or select.
    if (below && !below->empty()) out.push_back(landing.panel_root_path / *below);
  }
  return out;
}

// Keeps paths instead of ids, because a merged listing can rekey entries. The set's order is also
// what std::ranges::includes requires later.
std::set<std::filesystem::path> landing_selection(const view::explorer::ExplorerPanel& p) {
  std::set<std::filesystem::path> out;
  for (const core::model::FileOrFolderId& e : p.selected()) out.insert(p.entry_path(e));
  return out;
}

}  // namespace

std::vector<Landing> UiRoot::explorer_landing_open(app::TabId tab, std::span<const core::transfer::JobSpec> jobs,
                                                   std::optional<uint8_t> preferred) {
  const std::vector<std::filesystem::path> landed = explorer_landing::landed_paths(jobs);
  // The first item alone decides the receiving folder; the others are still matched to each panel
  // one by one.
  if (landed.empty() || !landed.front().has_parent_path()) return {};
  const std::filesystem::path destination = landed.front().parent_path();
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return {};

  // Only panels whose rows carry host paths can meet the engine's paths.
  std::array<std::optional<explorer_landing::SideRoots>, 2> roots;
  for (size_t side = 0; side < 2; ++side) {
    const ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
    if (!p || !p->host_root) continue;
    const std::filesystem::path& folder = p->panel->entry_path(core::model::FileOrFolderId{p->panel->cwd});
    roots[side] = explorer_landing::SideRoots{terminal_view::absolute_host_path(folder), folder};
  }

  std::vector<Landing> out;
  for (const uint8_t side : explorer_landing::landing_sides(roots, destination, preferred)) {
    ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
    if (!p) continue;
    const view::explorer::ExplorerPanel& panel = *p->panel;
    // The selection is recorded before the way is opened, so it is the state from which the user's
    // later choices are told.
    Landing landing{tab,
                    side,
                    roots[side]->first,
                    roots[side]->second,
                    landing_selection(panel),
                    panel.focus_first_when_listed && !panel.focus && !panel.content_focus};
    for (const std::filesystem::path& path : landed_in_panel(landing, landed)) p->panel->open_way_to(path);
    out.push_back(std::move(landing));
  }
  refresh();
  return out;
}

void UiRoot::explorer_landing_select(const std::vector<Landing>& landings, const std::vector<std::filesystem::path>& landed) {
  for (const Landing& landing : landings) {
    const std::vector<std::filesystem::path> paths = landed_in_panel(landing, landed);
    if (!explorer_tabs.contains(landing.tab)) continue;
    ExplorerPanel* p = explorer_panel_mut(*this, landing.tab, landing.side);
    if (!p) continue;
    // Anything selected now that was not at the start is the user's choice,
    // except the first row the panel focused by itself meanwhile.
    std::set<std::filesystem::path> now = landing_selection(*p->panel);
    const std::optional<std::filesystem::path>& own = p->panel->self_focused_path;
    // Only a selection of exactly that one row is discounted; a further row beside it still counts
    // as the user's.
    if (landing.first_focus_owed && own && now == std::set<std::filesystem::path>{*own}) now.clear();
    // True when nothing was added: from {one, two}, both {one} and an empty selection pass, while
    // {three} keeps the user's choice.
    if (!std::ranges::includes(landing.selected_before, now)) continue;
    if (!paths.empty()) p->panel->select_all_when_listed(paths);
  }
  refresh();
}

}  // namespace quibra::ui
