// Open in tab: a folder or file pair of a comparison as a compare tab of its
// own on the same session, rooted at the pair. Carried selections: an item
// the explorer had selected, found in the comparison once it is listed.
#include "ui/compare_tabs/open_in_tab.h"

#include <vector>

#include "base/invariant.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_tabs/spawn.h"
#include "ui/compare_tabs/session_model.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::Session;
using core::model::SideId;
namespace fs = std::filesystem;

namespace open_in_tab {

// Walks from the folder up to the side's root collecting names, then appends them to the root path
// in reverse. For a/b the names are gathered as b, a and joined as root/a/b; the root folder
// itself gives the plain root path.
fs::path folder_path(const Session& session, const std::array<fs::path, 2>& roots, uint8_t side, FolderId folder) {
  QUIBRA_INVARIANT(side < 2, "a side is 0 or 1");
  const core::model::SessionSide& s = session.side(SideId{side});
  std::vector<const std::string*> names;
  // The size test ends the walk even if parent links form a loop, since no valid chain is longer
  // than the folder list.
  for (std::optional<FolderId> at = folder; at && *at != s.root && names.size() <= s.folders.size();
       at = s.folder(*at).parent)
    names.push_back(&s.folder(*at).name_bytes());
  fs::path out = roots[side];
  for (auto name = names.rbegin(); name != names.rend(); ++name) out /= **name;
  return out;
}

fs::path file_path(const Session& session, const std::array<fs::path, 2>& roots, uint8_t side, FileId file) {
  QUIBRA_INVARIANT(side < 2, "a side is 0 or 1");
  const core::model::FileStat& f = session.side(SideId{side}).file(file);
  // A file without a parent lies directly under the side's root.
  fs::path folder = f.parent ? folder_path(session, roots, side, *f.parent) : roots[side];
  return folder / f.name_bytes();
}

}  // namespace open_in_tab

namespace compare_carry {

namespace {

template <class Align, class Item>
bool named(const Session& session, const Align& align, std::string_view name) {
  for (uint32_t side = 0; side < 2; ++side) {
    if (!align.sides[side]) continue;
    const core::model::SessionSide& s = session.side(SideId{side});
    if constexpr (std::is_same_v<Item, FolderId>) {
      if (s.folder(*align.sides[side]).name_bytes() == name) return true;
    } else {
      if (s.file(*align.sides[side]).name_bytes() == name) return true;
    }
  }
  return false;
}

// The first child whose left item has the name, else the first whose right
// item has it.
template <class Id, class Align, class Item, class Lookup>
std::optional<Id> child_named(const Session& session, const std::vector<Id>& children, std::string_view name,
                              Lookup lookup, bool skip_ghosts) {
  // Side is the outer loop, so a left name wins over a right name on an earlier child. With the
  // pairs (x, a) and (a, y), asking for "a" returns the second.
  for (uint32_t side = 0; side < 2; ++side)
    for (Id id : children) {
      const Align& a = lookup(id);
      if (skip_ghosts && a.ghost) continue;
      if (!a.sides[side]) continue;
      const core::model::SessionSide& s = session.side(SideId{side});
      std::string_view have;
      if constexpr (std::is_same_v<Item, FolderId>) {
        have = s.folder(*a.sides[side]).name_bytes();
      } else {
        have = s.file(*a.sides[side]).name_bytes();
      }
      if (have == name) return id;
    }
  return std::nullopt;
}

}  // namespace

// Resolves a slash-separated path, relative to the comparison's root, one name at a time through
// the aligned folders. Empty parts are dropped, so "/src//a.txt" reads as src, a.txt. An empty
// path or "/" finds nothing, never the root pair.
std::optional<AlignId> align_at(const Session& session, std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t at = 0; at <= path.size();) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  FolderAlignId current = session.root_align().id;
  for (size_t i = 0; i < parts.size(); ++i) {
    const core::model::FolderAlign& here = session.folder_align(current);
    // Ghost folders are passed over here, while the file lookup below accepts ghosts.
    const auto folder = child_named<FolderAlignId, core::model::FolderAlign, FolderId>(
        session, here.folders, parts[i], [&](FolderAlignId id) -> const core::model::FolderAlign& {
          return session.folder_align(id);
        }, true);
    // Before the last part only a folder will do, as the walk has to go on inside it.
    if (i + 1 < parts.size()) {
      if (!folder) return std::nullopt;
      current = *folder;
      continue;
    }
    // For the last part a folder wins over a file of the same name.
    if (folder) return AlignId::folder(*folder);
    const auto file = child_named<FileAlignId, core::model::FileAlign, FileId>(
        session, here.files, parts[i],
        [&](FileAlignId id) -> const core::model::FileAlign& { return session.file_align(id); }, false);
    if (file) return AlignId::file(*file);
  }
  return std::nullopt;
}

}  // namespace compare_carry

std::optional<std::array<fs::path, 2>> UiRoot::compare_tab_roots(TabId tab) const {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return std::nullopt;
  SpawnPaths paths = it->second.model->spawn_paths();
  std::array<fs::path, 2> roots{paths[0], paths[1]};
  if (it->second.handle) {
    auto snapshot = it->second.handle->snapshot();
    const auto* ready = snapshot->load.ready();
    // The model's paths keep their own order, so a swapped session needs them exchanged: roots[0]
    // must belong to the session's side 0, because folder_path and file_path index roots by
    // session side. Until the load is ready the model's order stands.
    if (ready && ready->session && ready->session->swapped) std::swap(roots[0], roots[1]);
  }
  for (fs::path& root : roots) root = compare_tab::folder_root(root);
  return roots;
}

void UiRoot::aligned_open_pair_in_tab(TabId tab, AlignId pairing) {
  // A handler set in row_actions replaces all of the steps below.
  if (row_actions.open_pair_in_tab) return row_actions.open_pair_in_tab(tab, pairing);
  // Tag 0 is a folder pair and 1 a file pair; with another kind the std::get below would throw.
  if (pairing.tag() > 1) return;
  auto ready = ready_compare(tab);
  auto roots = compare_tab_roots(tab);
  if (!ready || !roots) return;
  const Session& session = *ready->session;
  std::array<fs::path, 2> paths;
  std::optional<FolderAlignId> root;
  std::optional<AlignId> lone;
  CompareTabState::AutoExpand expand = CompareTabState::AutoExpand::None;
  if (const auto* file = std::get_if<FileAlignId>(&pairing.value)) {
    const core::model::FileAlign& align = session.file_align(*file);
    // The link needs a path for each side, so an item present on one side alone opens nothing.
    if (!align.sides[0] || !align.sides[1]) return;
    for (uint8_t side = 0; side < 2; ++side) paths[side] = open_in_tab::file_path(session, *roots, side, *align.sides[side]);
    // A file pair is shown under its parent folder's pair, with lone naming the file itself; a
    // folder pair becomes the root and leaves lone empty.
    root = align.parent;
    lone = pairing;
    expand = CompareTabState::AutoExpand::WhenReady;
  } else {
    const FolderAlignId folder = std::get<FolderAlignId>(pairing.value);
    const core::model::FolderAlign& align = session.folder_align(folder);
    if (!align.sides[0] || !align.sides[1]) return;
    for (uint8_t side = 0; side < 2; ++side)
      paths[side] = open_in_tab::folder_path(session, *roots, side, *align.sides[side]);
    root = folder;
    expand = CompareTabState::AutoExpand::WhenScanned;
  }

  const app::QuibraURI link{app::QuibraURI::Compare{paths[0], paths[1]}};
  const RouteOutcome routed = open_uri_in_tab_from(link, false);
  const auto* here = std::get_if<RouteHere>(&routed);
  // Only RouteHere names a tab to fill. RouteElsewhere still redraws this window, and other
  // outcomes leave it as it is.
  if (!here) {
    if (std::holds_alternative<RouteElsewhere>(routed)) refresh();
    return;
  }
  const TabId opened = here->tab;
  // The routed tab may already hold a comparison; its state is kept, not overwritten.
  if (compare_tabs.contains(opened)) {
    refresh();
    return;
  }
  // The new tab takes the source tab's model, so it works on the session already loaded, and its
  // stage is derived from the source's before being rooted at the pair.
  const CompareTabState& source = compare_tabs.at(tab);
  Stage stage = inherited_stage(source.stage);
  stage.aligned.set_root(root, lone);
  const ViewColumns columns = seeded_columns();
  CompareTabState state = CompareTabState::create(source.model, std::move(stage), link.to_uri_string(), std::nullopt,
                                                  columns.size, columns.modified);
  state.view_value_marks.fill(CompareTabState::kTakenOver);
  state.auto_expand = expand;
  // Starting from the current generation counts swaps made before this tab opened as already seen.
  state.swap_seen = ready->snapshot ? ready->snapshot->swap_generation : 0;
  state.outbox = outbox;
  // The session id has to match the source tab's, as both tabs use one model.
  session_ids[opened] = session_id_for_tab(tab);
  compare_tabs.insert_or_assign(opened, std::move(state));
  refresh();
}

// Meant to be called repeatedly: a carry waits here until its item is listed, and is dropped when
// its tab is gone or the finished scan lacks the item.
void UiRoot::sync_pending_carries() {
  // The loop runs over a copy because it erases from pending_carries, which would invalidate the
  // iterator in use.
  const std::map<TabId, PendingCarry> carries = pending_carries;
  for (const auto& [tab, carry] : carries) {
    auto index = state.tabs().index_of(tab);
    if (!index) {
      pending_carries.erase(tab);
      continue;
    }
    const app::Tab& shown = state.tabs().tabs()[*index];
    // The tab now shows another link. The carry is dropped if the tab has no comparison state and
    // otherwise waits, in case the link matches again.
    if (!(shown.link == carry.link)) {
      if (!compare_tabs.contains(tab)) pending_carries.erase(tab);
      continue;
    }
    auto ready = ready_compare(tab);
    if (!ready) continue;
    const std::optional<AlignId> found = compare_carry::align_at(*ready->session, carry.path);
    if (!found) {
      // While the scan runs a missing item may still turn up, so only a finished scan makes its
      // absence final.
      if (ready->snapshot->scan_done) pending_carries.erase(tab);
      continue;
    }
    // Erased before the jump, so a failed jump is not tried again on the next call.
    pending_carries.erase(tab);
    const Session& session = *ready->session;
    // The stored side is not limited to 0 and 1: a 5 is taken as 1.
    uint32_t side = carry.side > 1 ? 1 : carry.side;
    const bool holds = found->tag() == 0 ? session.folder_align(std::get<FolderAlignId>(found->value)).sides[side].has_value()
                                         : session.file_align(std::get<FileAlignId>(found->value)).sides[side].has_value();
    // align_at matched the name on at least one side, so if the wanted side is empty the other one
    // holds the item.
    if (!holds) side = 1 - side;
    // The row is selected only after a successful jump; the redraw follows either way.
    if (aligned_jump_to(tab, *found)) compare_tabs.at(tab).stage.aligned.select_row({*found, SideId{side}});
    refresh();
  }
}

}  // namespace quibra::ui
