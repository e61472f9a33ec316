// Capturing a panel's place and bringing a saved one back. The folders a
// place names are only known once listed, so what a restore cannot apply
// yet waits in `pending_place` and is resolved listing by listing.
#include <algorithm>

#include "view/explorer.h"

namespace quibra::view::explorer {

namespace {

using core::model::FolderStat;
using Kind = ListState::Kind;

// A saved place names at most this many expanded folders.
constexpr size_t kSavedExpanded = 512;

FileOrFolderId of(FileId id) { return FileOrFolderId{id}; }
FileOrFolderId of(FolderId id) { return FileOrFolderId{id}; }

// The text before the last "/", or "" without one.
std::string_view parent_part(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash);
}

}  // namespace

// Goes level by level so that, when there are too many expanded folders, those nearest the root
// are the ones saved.
ExplorerPlace ExplorerPanel::capture_place() const {
  ExplorerPlace place;
  // Breadth first, stopping once enough expanded folders are found; only
  // those taken get their relative path made.
  std::vector<FolderId> queue{root};
  // The queue grows while it is walked, so it is read by index and the id is copied out before the
  // insert. Children of collapsed folders are queued too, which saves an expanded folder inside a
  // collapsed one.
  for (size_t i = 0; i < queue.size() && place.expanded.size() < kSavedExpanded; ++i) {
    const FolderId at = queue[i];
    if (at != root && !collapsed.contains(at)) place.expanded.push_back(rel_path(of(at)));
    const auto& children = side.folder(at).folders;
    queue.insert(queue.end(), children.begin(), children.end());
  }
  if (focus && is_live_entry(*focus)) place.selection = rel_path(*focus);
  // An anchor that is set but no longer live leaves the place without one; the computed anchor is
  // used only when none is set.
  if (scroll_anchor) {
    if (is_live_entry(scroll_anchor->first)) place.anchor = PlaceAnchor{rel_path(scroll_anchor->first), scroll_anchor->second};
  } else if (const auto at = anchor_at_scroll(); at && is_live_entry(at->first)) {
    place.anchor = PlaceAnchor{rel_path(at->first), at->second};
  }
  place.cwd = rel_path(of(cwd));
  place.scroll_x = scroll_x;
  return place;
}

void ExplorerPanel::restore_place(ExplorerPlace place) {
  const std::vector<FolderId> live = live_folders();
  // Everything starts collapsed, and the generation advances only for folders that were expanded.
  for (const FolderId f : live)
    if (f != root && collapsed.insert(f).second) ++tree_generation;
  focus.reset();
  anchor.reset();
  reset_selection();
  keep_revealing = false;
  scroll_x = place.scroll_x;
  PendingPlace pending;
  pending.cwd = std::move(place.cwd);
  pending.selection = std::move(place.selection);
  pending.anchor = std::move(place.anchor);
  for (std::string& e : place.expanded) pending.expanded.insert(std::move(e));
  pending_place = std::move(pending);
  // Folders listed earlier may get no further listing, so they are resolved now.
  for (const FolderId f : live)
    if (list_states[f.index()].kind == Kind::Listed) resolve_place_under(f);
  // Needed when no folder is listed yet and the loop above did nothing.
  if (pending_place) resolve_place_cwd();
}

// Needs a pending place. The row is revealed only without a saved anchor, which would otherwise
// set the scroll itself.
void ExplorerPanel::focus_restored(FileOrFolderId entry) {
  content_focus.reset();  // a row focus and a line focus never stand together
  focus = anchor = entry;
  reset_selection();
  keep_revealing = false;
  pending_place->selection.reset();
  if (!pending_place->anchor) reveal_owed = true;
}

void ExplorerPanel::drop_done_place() {
  if (pending_place && pending_place->done()) pending_place.reset();
}

void ExplorerPanel::resolve_place_under(FolderId folder) {
  if (!pending_place) return;
  const std::string base = rel_path(of(folder));
  const FolderStat& s = side.folder(folder);
  std::string key;
  for (const FolderId c : s.folders) {
    // The root's path is empty, so its children are named "a" and not "/a".
    key = base.empty() ? side.folder(c).name : base + "/" + side.folder(c).name;
    // The name is used up even if the folder is already expanded; only a real expansion advances
    // the generation.
    if (pending_place->expanded.erase(key) > 0 && collapsed.erase(c) > 0) ++tree_generation;
    if (pending_place->selection == key) focus_restored(of(c));
  }
  if (pending_place->selection && parent_part(*pending_place->selection) == base) {
    // These views point into the saved selection, which focus_restored clears, so they must not be
    // read after it. With base "a", "a/b.txt" loses 2 characters and leaves "b.txt".
    const std::string_view sel = *pending_place->selection;
    const std::string_view name = sel.substr(base.empty() ? 0 : base.size() + 1);
    const auto it =
        std::find_if(s.files.begin(), s.files.end(), [&](FileId f) { return side.file(f).name == name; });
    if (it != s.files.end()) focus_restored(of(*it));
  }
  // Before the listing is complete a missing name may still turn up, so nothing is given up.
  // Deeper names wait for the listing of their own folder.
  if (list_states[folder.index()].kind == Kind::Listed) {
    // What the place names directly here and was not found does not exist.
    std::erase_if(pending_place->expanded, [&](const std::string& e) { return parent_part(e) == base; });
    if (pending_place->selection && parent_part(*pending_place->selection) == base) pending_place->selection.reset();
    if (pending_place->anchor && parent_part(pending_place->anchor->path) == base &&
        !entry_at_rel_path(pending_place->anchor->path))
      pending_place->anchor.reset();
  }
  drop_done_place();
  resolve_place_cwd();
}

void ExplorerPanel::resolve_place_cwd() {
  if (!pending_place || !pending_place->cwd) return;
  const std::string_view saved = *pending_place->cwd;
  FolderId at = root;
  bool finished = true;
  // An empty path runs once with an empty segment and ends at the root.
  for (size_t from = 0; from <= saved.size();) {
    size_t to = saved.find('/', from);
    if (to == std::string_view::npos) to = saved.size();
    const std::string_view segment = saved.substr(from, to - from);
    from = to + 1;
    if (segment.empty()) continue;
    const auto& children = side.folder(at).folders;
    const auto it =
        std::find_if(children.begin(), children.end(), [&](FolderId c) { return side.folder(c).name == segment; });
    if (it == children.end()) {
      // Known to lack the segment only once listed or failed.
      const Kind k = list_states[at.index()].kind;
      // Otherwise the panel stands in the deepest folder known so far and the path is kept. For
      // "a/b" with only the root listed, it moves to "a" now and to "b" once "a" is listed.
      finished = k == Kind::Listed || k == Kind::Failed;
      break;
    }
    at = *it;
  }
  // The scroll is reset only on a real move, as this runs again after later listings.
  if (at != cwd) {
    cwd = at;
    scroll_anchor.reset();
    scroll_y = 0;
    focus_first_once_listed();
  }
  if (finished) {
    pending_place->cwd.reset();
    drop_done_place();
  }
}

bool ExplorerPanel::place_waits() const {
  return pending_place && (pending_place->cwd || pending_place->selection);
}

// Waits for the saved folder to be settled, because moving there sets the scroll to 0 and clears
// the anchor.
void ExplorerPanel::apply_pending_anchor() {
  if (!pending_place || pending_place->cwd || !pending_place->anchor || !rows) return;
  const std::optional<FileOrFolderId> entry = entry_at_rel_path(pending_place->anchor->path);
  if (!entry) return;  // names nothing yet
  const std::pair<FileOrFolderId, double> saved{*entry, pending_place->anchor->offset};
  if (const std::optional<double> y = roll::restore_anchor(*rows, saved)) {
    scroll_y = *y;
    scroll_anchor = saved;
  }
  // Dropped even if no position was found: once the entry exists, there is a single attempt.
  pending_place->anchor.reset();
  drop_done_place();
}

}  // namespace quibra::view::explorer
