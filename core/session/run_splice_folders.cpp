// Splicing folder subtrees into the open comparison: a created, removed or
// renamed folder changes a whole subtree of items, pairings and paths and one
// contiguous block of rows. Every walk keeps its own stack and stays inside
// the subtree; every change is charged to the batch's splice budget first.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/invariant.h"
#include "core/compare/scan_listing.h"
#include "core/session/run.h"
#include "core/session/splice_util.h"
#include "core/session/subtree.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {

using splice::pairing_name;

// Walks the folders of one side, regardless of pairings. The starting folder is included and comes
// first.
std::pair<std::vector<FolderId>, std::vector<FileId>> collect_intrinsic_subtree(const model::SessionSide& side,
                                                                                FolderId folder) {
  std::pair<std::vector<FolderId>, std::vector<FileId>> out;
  auto& [folders, files] = out;
  folders.push_back(folder);
  // The list is its own queue, giving breadth-first order: A holding B and C, with D in B, yields
  // A, B, C, D. The loop goes by index because the insertion can reallocate the list and
  // invalidate iterators.
  for (size_t i = 0; i < folders.size(); ++i) {
    const auto& below = side.folder(folders[i]).folders;
    folders.insert(folders.end(), below.begin(), below.end());
  }
  for (FolderId f : folders) {
    const auto& own = side.folder(f).files;
    files.insert(files.end(), own.begin(), own.end());
  }
  return out;
}

// Appends the pairings below the given one to the caller's lists, without the pairing itself. The
// files of nested folders come before the folder's own, which is also their order in the rows.
void collect_align_subtree(const model::Session& session, FolderAlignId pairing, std::vector<FolderAlignId>& folders,
                           std::vector<FileAlignId>& files) {
  struct Frame {
    FolderAlignId pairing;
    size_t next = 0;
  };
  std::vector<Frame> stack{{pairing}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const model::FolderAlign& a = session.folder_align(top.pairing);
    if (top.next < a.folders.size()) {
      // The child is copied and the position advanced before the push, since the push may move the
      // frames and leave top dangling.
      const FolderAlignId child = a.folders[top.next++];
      folders.push_back(child);
      stack.push_back({child});
      continue;
    }
    files.insert(files.end(), a.files.begin(), a.files.end());
    stack.pop_back();
  }
}

// The folder counterpart of find_file_ghost: the ghost is sought under the pairing of the left
// folder's own parent. A root has no parent and therefore no ghost.
std::optional<FolderAlignId> find_folder_ghost(const model::Session& session, FolderId left) {
  const auto& parent = session.sides[0].folder(left).parent;
  if (!parent) return std::nullopt;
  const auto& r = session.folder_align_of[0][parent->index()];
  if (!r) return std::nullopt;
  for (FolderAlignId c : session.folder_align(*r).folders) {
    const model::FolderAlign& fa = session.folder_align(c);
    if (fa.ghost && fa.sides[0] == left) return c;
  }
  return std::nullopt;
}

// Every refusal is counted, but the warning is pushed once until structural_warned is reset.
void Coordinator::warn_structural() {
  ++structural_refusals;
  if (structural_warned) return;
  structural_warned = true;
  push_warning(std::string(kStructuralWarning));
}

// The ids are collected into a local list first, so requeueing does not run while the lists are
// being walked.
void Coordinator::requeue_subtree_rearguard(FolderAlignId pairing) {
  const auto* ready = load.ready();
  if (!ready) return;
  std::vector<FolderAlignId> folders;
  std::vector<FileAlignId> files;
  collect_align_subtree(*ready->session, pairing, folders, files);
  for (FileAlignId f : files) requeue_rearguard(f);
}

// Adds delta to the folder and each ancestor up to the root. A folder whose total is unknown is
// skipped, but the walk goes on above it.
void Coordinator::adjust_subtree_sizes(SideId side, FolderId folder, int64_t delta) {
  if (delta == 0 || !load.ready() || side.value > 1) return;
  model::SessionSide& sd = writable_session().sides[side.index()];
  for (std::optional<FolderId> up = folder; up; up = std::as_const(sd).folder(*up).parent) {
    if (!std::as_const(sd).folder(*up).total_size) continue;
    auto& total = *sd.folder(*up).total_size;
    // A total never drops below zero: 100 with a delta of -150 becomes 0. With -30 the unsigned
    // addition wraps around to 70, as intended.
    total = delta < 0 && uint64_t(-delta) > total ? 0 : total + static_cast<uint64_t>(delta);
  }
}

// Returns the index in the parent's folder list and the matching tree row. Folders stand before
// files, so with folders a and c and file x, b gets index 1 and the row of c, while d gets index 2
// and the row of x. In an empty parent the row is the one after the parent's subtree.
std::optional<std::pair<size_t, uint64_t>> Coordinator::folder_insert_point(FolderAlignId parent,
                                                                            std::string_view name) const {
  const auto* ready = load.ready();
  if (!ready) return std::nullopt;
  const model::Session& s = *ready->session;
  const model::FolderAlign& pa = s.folder_align(parent);
  const size_t index = splice::lower_bound_by_name(pa.folders, name, s);
  if (index < pa.folders.size())
    if (auto row = rows.folder_tree_row(pa.folders[index])) return std::pair{index, *row};
  if (!pa.files.empty())
    if (auto row = rows.file_tree_row(pa.files.front())) return std::pair{index, *row};
  return std::pair{index, dfs_successor_row(parent)};
}

std::optional<FolderAlignId> Coordinator::find_folder_gap(FolderAlignId parent, SideId side,
                                                          std::string_view name) const {
  const auto* ready = load.ready();
  if (!ready) return std::nullopt;
  return splice::find_gap_in<FolderId>(*ready->session, parent, side.index(), name);
}

namespace {

// The new rows of a pairing's subtree take tree position `at` in the index
// and the matching place in the roll.
void place_block(AlignedRowIndex& rows, model::Session& s, uint64_t at, std::vector<aligned::Align> block) {
  // The live position is taken before the range opens, while index and roll still agree. Rows are
  // assigned only after it opens, and the block is moved away last.
  const uint64_t live = rows.live_insert_row(at);
  rows.insert_range(at, block.size());
  subtree::assign_subtree_rows(rows, at, block);
  s.roll = aligned::insert_rows(s.roll, live, std::move(block));
}

// The rows of tree positions [from, to) leave the index and the roll.
void drop_block(AlignedRowIndex& rows, model::Session& s, uint64_t from, uint64_t to) {
  if (to <= from) return;
  // Both ends are translated while the index still holds the range. Removing it from the index
  // first would make the live rows wrong for the roll.
  const uint64_t a = rows.live_row(from), b = rows.live_row(to);
  if (auto roll = aligned::remove_rows(s.roll, a, b)) s.roll = std::move(*roll);
  rows.remove_range(from, to - from);
}

}  // namespace

// Pairs the contents of a folder pairing and returns the rows for its whole subtree, with their
// statuses stored. The pairing must already be in the table with its sides set. Neither the index
// nor the roll is touched, so the caller decides where the block goes.
std::vector<aligned::Align> Coordinator::pair_subtree_rows(FolderAlignId pairing) {
  model::Session& s = writable_session();
  uint64_t comparisons = 0;
  align::pair_folder_children_filtered(s, comparisons, pairing, scan.filtered);
  align::SessionStatuses& st = writable_statuses();
  // Pairing the children may have added pairings, so the status table is extended before the
  // statuses are written.
  splice::cover_statuses(s, st);
  std::vector<aligned::Align> block;
  subtree::push_subtree_rows(s, pairing, block);
  splice::statuses_from_rows(st, block);
  return block;
}

// Gives a folder that has no counterpart a pairing of its own and shows its subtree. The folder
// must already be in its side's tables.
bool Coordinator::insert_folder_subtree(FolderAlignId parent, SideId side, FolderId folder) {
  if (!load.ready() || side.value > 1) return false;
  const std::string name = load.ready()->session->sides[side.index()].folder(folder).name_bytes();
  // Asked for before the new pairing exists, so index and row both refer to the unchanged list.
  const auto point = folder_insert_point(parent, name);
  if (!point) return false;
  const auto [index, t] = *point;

  model::Session& s = writable_session();
  model::FolderAlign n;
  n.id = FolderAlignId(static_cast<uint32_t>(s.folder_aligns.size()));
  n.sides[side.index()] = folder;
  n.parent = parent;
  const FolderAlignId id = n.id;
  s.folder_aligns.push_back(std::move(n));
  // The reverse entry is set and the pairing listed before its contents are paired, so the pairing
  // step works on a connected tree.
  s.folder_align_of[side.index()].mut(folder.index()) = id;
  auto& list = s.folder_align(parent).folders;
  list.insert(list.begin() + static_cast<ptrdiff_t>(index), id);
  place_block(rows, s, t, pair_subtree_rows(id));
  return true;
}

// Detaches a subtree's files and folders from their pairings and ends the pairs' difference work.
// Lists, index and roll are left to the caller. Without with_self the top pairing keeps its
// reverse entries, which suits a rebuild under the same id.
void Coordinator::retire_align_subtree(FolderAlignId pairing, bool with_self) {
  if (!load.ready()) return;
  std::vector<FolderAlignId> folders;
  std::vector<FileAlignId> files;
  if (with_self) folders.push_back(pairing);
  collect_align_subtree(*load.ready()->session, pairing, folders, files);
  for (FileAlignId f : files) drop_pair_machinery(f);
  model::Session& s = writable_session();
  for (FileAlignId f : files) {
    const model::FileAlign& fa = std::as_const(s).file_align(f);
    // An item that already belongs to a newer pairing keeps that link, and a ghost does not clear
    // the link of the item it stands for.
    for (size_t side = 0; side < 2; ++side)
      if (fa.sides[side] && s.file_align_of[side][fa.sides[side]->index()] == f)
        s.file_align_of[side].mut(fa.sides[side]->index()) = std::nullopt;
  }
  for (FolderAlignId f : folders) {
    const model::FolderAlign& fa = std::as_const(s).folder_align(f);
    for (size_t side = 0; side < 2; ++side)
      if (fa.sides[side] && s.folder_align_of[side][fa.sides[side]->index()] == f)
        s.folder_align_of[side].mut(fa.sides[side]->index()) = std::nullopt;
  }
}

// Removes a folder pairing with everything below it: links, list slot and rows. A pairing without
// a row is left alone.
void Coordinator::retire_folder_subtree(FolderAlignId pairing) {
  const auto e = rows.folder_tree_row(pairing);
  if (!e || !load.ready()) return;
  // The end of the block has to be found before the pairing leaves its parent's list, because the
  // search starts from its place there.
  const uint64_t f = dfs_successor_row(pairing);
  retire_align_subtree(pairing, true);
  model::Session& s = writable_session();
  if (const auto parent = std::as_const(s).folder_align(pairing).parent) {
    auto& list = s.folder_align(*parent).folders;
    const size_t at = splice::index_of(list, pairing, pairing_name(s, pairing), s);
    if (at < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(at));
  }
  // The end is held at or above the start, so the range cannot run backwards.
  drop_block(rows, s, *e, std::max(f, *e));
}

// Pairs a folder's contents again under the given sides and swaps the row block in place. With
// unchanged sides the id stays, otherwise a new pairing takes the old list slot. Callers must go
// on with the returned id.
std::optional<FolderAlignId> Coordinator::rebuild_folder_subtree(FolderAlignId pairing,
                                                                 const PerSide<std::optional<FolderId>>& sides) {
  const auto c = rows.folder_tree_row(pairing);
  if (!c || !load.ready()) return std::nullopt;
  // Measured on the old subtree. Once the lists are emptied, the extent of the old block could no
  // longer be found.
  const uint64_t end = dfs_successor_row(pairing);
  const model::FolderAlign old = load.ready()->session->folder_align(pairing);
  const bool same = old.sides == sides;
  // If the sides change, the pairing's own links are cleared as well, so a folder absent from the
  // new sides ends up unpaired.
  retire_align_subtree(pairing, !same);

  model::Session& s = writable_session();
  FolderAlignId b = pairing;
  if (same) {
    auto& a = s.folder_align(pairing);
    // Only the child lists are emptied. Sides, parent and id stay, and the pairing step fills the
    // lists again.
    a.folders.clear();
    a.files.clear();
  } else {
    model::FolderAlign n;
    n.id = FolderAlignId(static_cast<uint32_t>(s.folder_aligns.size()));
    n.sides = sides;
    n.parent = old.parent;
    b = n.id;
    s.folder_aligns.push_back(std::move(n));
    if (old.parent) {
      auto& list = s.folder_align(*old.parent).folders;
      const size_t at = splice::index_of(list, pairing, pairing_name(s, pairing), s);
      // Taking over the old slot keeps the position among the siblings, so the new block can start
      // at the same row.
      if (at < list.size()) list[at] = b;
    }
  }
  // These links must exist before the contents are paired below.
  for (size_t side = 0; side < 2; ++side)
    if (sides[side]) s.folder_align_of[side].mut(sides[side]->index()) = b;
  std::vector<aligned::Align> block = pair_subtree_rows(b);
  // The old rows leave before the new ones enter at the same start. A block of 8 rows at 20 can
  // thus become one of 3 at 20, and later rows move up by 5.
  drop_block(rows, s, *c, std::max(end, *c));
  place_block(rows, s, *c, std::move(block));

  // The zero id merely fills the parameter when there was no left folder; the first argument tells
  // the callee not to use it.
  sync_folder_ghost(old.sides[0].has_value(), old.sides[0].value_or(FolderId(0)), b);
  return b;
}

// Moves a folder pairing to its sorted place among its siblings and keeps all pairings and ids
// below it. The given parent must be the one already holding the pairing, as the stored parent is
// not changed.
bool Coordinator::move_folder_subtree(FolderAlignId pairing, FolderAlignId parent) {
  const auto g = rows.folder_tree_row(pairing);
  if (!g || !load.ready()) return false;
  const uint64_t h = std::max(dfs_successor_row(pairing), *g);
  {
    std::vector<FolderAlignId> folders;
    std::vector<FileAlignId> files;
    collect_align_subtree(*load.ready()->session, pairing, folders, files);
    model::Session& s = writable_session();
    for (FileAlignId f : files) {
      // Expanded pairs are collapsed first. Content rows would make the block longer than its
      // number of tree rows, and place_block counts one tree row for each entry. Pairs that were
      // not expanded are skipped.
      if (!expanded.erase(f)) continue;
      if (auto row = rows.file_row(f))
        if (auto roll = aligned::collapse_pair(s.roll, *row)) s.roll = std::move(*roll);
      rows.set_content_rows(f, 0);
    }
  }
  model::Session& s = writable_session();
  const uint64_t a = rows.live_row(*g), b = rows.live_row(h);
  // The rows are copied out before they are removed, so their contents need not be computed again.
  std::vector<aligned::Align> block = aligned::rows_in(s.roll, a, b);
  if (auto roll = aligned::remove_rows(s.roll, a, b)) s.roll = std::move(*roll);
  rows.remove_range(*g, h - *g);
  auto& list = s.folder_align(parent).folders;
  const size_t at = splice::index_of(list, pairing, pairing_name(s, pairing), s);
  if (at < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(at));

  // Asked for after the pairing has left the list and the index, so neither its old slot nor its
  // old rows count towards the new position.
  const auto point = folder_insert_point(parent, pairing_name(s, pairing));
  QUIBRA_INVARIANT(point.has_value(), "a moved folder pairing has a place in a ready model");
  auto& into = s.folder_align(parent).folders;
  into.insert(into.begin() + static_cast<ptrdiff_t>(point->first), pairing);
  place_block(rows, s, point->second, std::move(block));
  return true;
}

// Gives every folder and file below the folder a new path, built downwards from the given one.
// With /r/new as the path, a folder sub and its file f become /r/new/sub and /r/new/sub/f. Names
// come from the model, but the top folder's comes from the path itself.
void Coordinator::rewrite_subtree_paths(SideId side, FolderId folder, const Path& path) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return;
  const size_t si = side.index();
  const model::SessionSide& sd = ready->session->sides[si];
  std::vector<std::pair<FolderId, Path>> stack{{folder, path}};
  while (!stack.empty()) {
    auto [f, p] = std::move(stack.back());
    stack.pop_back();
    // The old entry goes before the new one comes in, so neither direction of the lookup keeps the
    // former path.
    splice::forget_path(folder_paths[si], folder_ids_by_path[si], f);
    splice::enter_path(folder_paths[si], folder_ids_by_path[si], f, p);
    const model::FolderStat& stat = sd.folder(f);
    for (FileId file : stat.files) {
      splice::forget_path(file_paths[si], file_ids_by_path[si], file);
      splice::enter_path(file_paths[si], file_ids_by_path[si], file, p / sd.file(file).name_bytes());
    }
    for (FolderId child : stat.folders) stack.emplace_back(child, p / sd.folder(child).name_bytes());
  }
}

// Keeps the placeholder for a moved left folder in step with its pairing. One is needed when the
// pair is a move and the left folder's own parent pairing is not the one that holds the pair. A
// ghost never gets a ghost of its own.
void Coordinator::sync_folder_ghost(bool had_left, FolderId old_left, FolderAlignId pairing) {
  const auto* ready = load.ready();
  if (!ready) return;
  const model::Session& s = *ready->session;
  const model::FolderAlign& b = s.folder_align(pairing);
  if (b.ghost) return;
  std::optional<FolderAlignId> home;
  bool needs = false;
  if (b.sides[0] && b.sides[1]) {
    const model::FolderStat& l = s.sides[0].folder(*b.sides[0]);
    const model::FolderStat& r = s.sides[1].folder(*b.sides[1]);
    if (l.parent && r.parent &&
        align::pair_moved(s, model::OverrideKind::Folder, {*l.parent, l.name_bytes()}, {*r.parent, r.name_bytes()})) {
      home = s.folder_align_of[0][l.parent->index()];
      needs = home && *home != b.parent;
    }
  }
  // Copied, because retiring a ghost below may replace the session that b refers to.
  const std::optional<FolderId> left = b.sides[0];
  if (had_left) {
    const auto ghost = find_folder_ghost(s, old_left);
    // A ghost that is no longer needed is removed, one that already stands for the current left
    // folder stays, and one for a former left folder is removed before a new one is made.
    if (!needs) {
      if (ghost) retire_folder_subtree(*ghost);
      return;
    }
    if (ghost && s.folder_align(*ghost).sides[0] == left) return;
    if (ghost) retire_folder_subtree(*ghost);
  }
  if (!needs) return;
  // Read from the current session, since the steps above may have changed it. A ghost that already
  // exists for this folder is not doubled.
  if (find_folder_ghost(*load.ready()->session, *left)) return;

  const std::string name = load.ready()->session->sides[0].folder(*left).name_bytes();
  const auto point = folder_insert_point(*home, name);
  if (!point) return;
  model::Session& w = writable_session();
  model::FolderAlign g;
  g.id = FolderAlignId(static_cast<uint32_t>(w.folder_aligns.size()));
  g.sides[0] = left;
  g.parent = home;
  g.ghost = true;
  // The id is not entered in folder_align_of, so the left folder stays linked to its real pairing.
  const FolderAlignId id = g.id;
  w.folder_aligns.push_back(std::move(g));
  auto& list = w.folder_align(*home).folders;
  list.insert(list.begin() + static_cast<ptrdiff_t>(point->first), id);
  splice::cover_statuses(w, writable_statuses());
  // The block is a single row: the folder's contents are shown under the real pairing, not under
  // the ghost.
  place_block(rows, w, point->second,
              {aligned::Align::of(model::AlignId::folder(id), {1.0, 1.0, 0.0, 0.0, 1})});
}

// Scans a new folder into its side, links it to its parent and then shows it, either joined to a
// gap of the same name or on its own. Returns false if the parent has no pairing or the scan gives
// no subtree.
bool Coordinator::splice_folder_created(SideId side, FolderId parent, std::string_view name, const Path& path) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return false;
  const size_t si = side.index();
  const auto& pairing_of = ready->session->folder_align_of[si];
  if (parent.index() >= pairing_of.size() || !pairing_of[parent.index()]) {
    warn_structural();
    return false;
  }
  const FolderAlignId pa = *pairing_of[parent.index()];

  const Path rel = path.lexically_relative(roots[si]);
  // A path outside the root starts with ".." and is passed to the filter as an empty text. Under
  // root /a, the path /a/b/c becomes "b/c", while /x gives "../x" and is blanked.
  const bool under = !rel.empty() && *rel.begin() != "..";
  model::Session& s = writable_session();
  auto scanned = scan::scan_subtree_filtered(providers[si], s.sides[si], parent, std::string(name), path,
                                             splice_budget, filter, roots[si], under ? rel.generic_string() : "");
  // The result has two levels. A missing outer value ends the call quietly, while a missing inner
  // one is counted and warned about as a structural refusal.
  if (!scanned) return false;
  if (!*scanned) {
    warn_structural();
    return false;
  }
  scan::SubtreeScan& got = **scanned;
  const uint64_t entries = got.files.size() + got.folders.size();
  // The budget stops at zero instead of wrapping when a scan brings in more entries than are left.
  splice_budget = entries > splice_budget ? 0 : splice_budget - entries;
  filter_tallies[si].files += got.files_filtered;
  filter_tallies[si].folders += got.folders_filtered;
  for (std::string& text : got.errors) push_warning(std::move(text));

  model::Session& w = writable_session();
  // The scan appended to the side's tables, so the reverse tables grow to the same length, with
  // the new items unpaired. The pairing steps below index them by the new ids.
  w.file_align_of[si].resize(w.sides[si].files.size(), std::nullopt);
  w.folder_align_of[si].resize(w.sides[si].folders.size(), std::nullopt);
  const FolderId d = got.root;
  const std::string key = std::as_const(w).sides[si].folder(d).name_bytes();
  auto& list = w.sides[si].folder(parent).folders;
  list.insert(list.begin() + static_cast<ptrdiff_t>(splice::lower_bound_items(list, key, std::as_const(w).sides[si])),
              d);
  for (const auto& [file, p] : got.files) splice::enter_path(file_paths[si], file_ids_by_path[si], file, p);
  for (const auto& [folder, p] : got.folders) splice::enter_path(folder_paths[si], folder_ids_by_path[si], folder, p);
  // The scanned total is added from the parent upwards, since the new folder lies below that
  // point.
  adjust_subtree_sizes(side, parent, static_cast<int64_t>(got.total));

  // Runs before the gap search, which should see the pairings as this call leaves them.
  yield_move_to_name(side, pa, key);
  const auto gap = find_folder_gap(pa, side, key);
  if (!gap) return insert_folder_subtree(pa, side, d);
  PerSide<std::optional<FolderId>> sides{};
  sides[si] = d;
  // The gap's opposite folder stays, and the new folder fills the empty side. Rebuilding then
  // pairs the contents of both.
  sides[1 - si] = load.ready()->session->folder_align(*gap).sides[1 - si];
  yield_moves_under(side, d, *sides[1 - si]);
  const auto b = rebuild_folder_subtree(*gap, sides);
  if (!b) return false;
  // The rebuild returns a new id here, because one side was empty before, so the files are queued
  // through that id.
  requeue_subtree_rearguard(*b);
  return true;
}

// Removes a folder subtree from one side, except for files with unsaved edits and the folders
// leading to them. What remains is shown under the same pairing, under a one-sided pairing for the
// other side, or not at all.
bool Coordinator::splice_folder_removed(SideId side, FolderId folder, const Path& path) {
  (void)path;
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return false;
  const size_t si = side.index(), other = 1 - si;
  const model::Session& current = *ready->session;
  if (folder == current.sides[si].root) {
    warn_structural();
    return false;
  }
  QUIBRA_INVARIANT(folder.index() < current.folder_align_of[si].size(), "a spliced folder lies within its side");
  const auto a = current.folder_align_of[si][folder.index()];
  if (!a) return false;

  auto [folders, files] = collect_intrinsic_subtree(current.sides[si], folder);
  const uint64_t entries = folders.size() + files.size();
  // The cost is checked before anything changes, so a refusal leaves model and budget as they
  // were.
  if (entries > splice_budget) {
    warn_structural();
    return false;
  }
  splice_budget -= entries;

  // Unsaved edits win: those files stay, with every folder up to the removed one.
  std::unordered_set<uint32_t> kept_files, kept_folders;
  for (FileId f : files) {
    if (!keeps_buffer(side, f)) continue;
    kept_files.insert(f.value);
    // The climb ends at the removed folder, or earlier at one already kept, whose ancestors were
    // added then. An unsaved A/B/f keeps B and A when A is removed, and a second such file in B
    // adds no folder.
    for (std::optional<FolderId> up = current.sides[si].file(f).parent; up && !kept_folders.contains(up->value);
         up = current.sides[si].folder(*up).parent) {
      kept_folders.insert(up->value);
      if (*up == folder) break;
    }
  }
  for (FileId f : files) {
    if (!kept_files.contains(f.value)) continue;
    // Counters and warning follow only when the host reports that it noted a conflict.
    if (!hosts[si].note_conflict(f)) continue;
    stats::CoordinatorStats::add(stats->kept_buffers);
    stats::CoordinatorStats::add(stats->disk_conflicts);
    push_warning(fmt::format(fmt::runtime(kKeptBufferWarning),
                             f.index() < file_paths[si].size() ? vfs::lossy_text(file_paths[si].bytes(f.index()))
                                                               : std::string()));
  }

  model::Session& s = writable_session();
  model::SessionSide& sd = s.sides[si];
  const model::SessionSide& cs = sd;
  // Bytes that leave each folder's known total, summed on the way up to the removed folder.
  uint64_t gone_bytes = 0;
  for (FileId f : files) {
    // Kept files skip the whole block, so their buffer, jobs, path and bytes all stay.
    if (kept_files.contains(f.value)) continue;
    (void)hosts[si].forget(f);
    for (auto* jobs : {&inflight_highlights[si], &inflight_analyses[si]}) {
      if (auto it = jobs->find(f); it != jobs->end()) {
        it->second.cancel.cancel();
        jobs->erase(it);
      }
    }
    splice::forget_path(file_paths[si], file_ids_by_path[si], f);
    const model::FileStat& stat = cs.file(f);
    if (!stat.parent || !stat.size) continue;
    const uint64_t size = *stat.size;
    gone_bytes += size;
    // Within the subtree each file is subtracted level by level, up to and including the removed
    // folder. With A/B/f of 10 bytes and A/g of 5, B loses 10 and A loses 15. The folders above A
    // lose the same 15 in one step further down.
    for (std::optional<FolderId> up = stat.parent; up; up = cs.folder(*up).parent) {
      if (cs.folder(*up).total_size) {
        auto& total = *sd.folder(*up).total_size;
        // The same floor at zero as in adjust_subtree_sizes.
        total = size > total ? 0 : total - size;
      }
      if (*up == folder) break;
    }
  }
  // Each folder of the subtree keeps only what is kept; a folder that goes
  // leaves its parent's list (the removed folder's parent is outside the subtree).
  for (FolderId f : folders) {
    const bool keep = kept_folders.contains(f.value);
    if (!keep) splice::forget_path(folder_paths[si], folder_ids_by_path[si], f);
    model::FolderStat& stat = sd.folder(f);
    // The table entry of a dropped folder stays with empty lists, so that folder ids remain valid
    // positions.
    if (!keep) {
      stat.files.clear();
      stat.folders.clear();
      continue;
    }
    std::erase_if(stat.files, [&](FileId id) { return !kept_files.contains(id.value); });
    std::erase_if(stat.folders, [&](FolderId id) { return !kept_folders.contains(id.value); });
  }
  const bool keep_root = kept_folders.contains(folder.value);
  if (const auto parent = cs.folder(folder).parent) {
    // The folder leaves its parent's list only if nothing below it is kept. The bytes are
    // subtracted from the ancestors in both cases.
    if (!keep_root) splice::remove_item(sd.folder(*parent).folders, folder, cs.folder(folder).name_bytes(), cs);
    adjust_subtree_sizes(side, *parent, -static_cast<int64_t>(gone_bytes));
  }

  const PerSide<std::optional<FolderId>> was = load.ready()->session->folder_align(*a).sides;
  // Passing the same sides makes the rebuild keep the id and pair just what is left in the lists.
  if (keep_root) return rebuild_folder_subtree(*a, was).has_value();
  // The opposite folder is still there, so its subtree stays visible without a partner.
  if (was[other]) {
    PerSide<std::optional<FolderId>> rest{};
    rest[other] = was[other];
    return rebuild_folder_subtree(*a, rest).has_value();
  }
  retire_folder_subtree(*a);
  return true;
}

// Renames the folder in its side, then chooses how to show it. An unpaired folder with no gap
// under the new name is moved as it is. Otherwise it is taken out of its old pairing and either
// joins the gap or gets a pairing of its own. Refusals for the root or the budget come before the
// folder itself is changed.
bool Coordinator::splice_folder_renamed(SideId side, FolderId folder, std::string_view name, const Path& path) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return false;
  const size_t si = side.index(), other = 1 - si;
  const model::Session& current = *ready->session;
  QUIBRA_INVARIANT(folder.index() < current.folder_align_of[si].size(), "a spliced folder lies within its side");
  const auto a = current.folder_align_of[si][folder.index()];
  if (!a) return false;
  const auto pa = current.folder_align(*a).parent;
  const std::string key(name);
  if (pa)
    if (const auto there = current.folder_align(*pa).sides[other])
      yield_move_in(model::OverrideKind::Folder, SideId(static_cast<uint8_t>(other)), *there, key);
  // Read again, because the call above may have replaced the session that current refers to.
  const model::Session& now = *load.ready()->session;
  const auto parent = now.sides[si].folder(folder).parent;
  if (!parent || !pa) return false;
  {
    // Every item below gets a new path and may be paired afresh, so the whole subtree is charged,
    // not just the one folder.
    auto [folders, files] = collect_intrinsic_subtree(now.sides[si], folder);
    const uint64_t entries = folders.size() + files.size();
    if (entries > splice_budget) {
      warn_structural();
      return false;
    }
    splice_budget -= entries;
  }

  model::Session& s = writable_session();
  model::SessionSide& sd = s.sides[si];
  const std::string old_key = std::as_const(sd).folder(folder).name_bytes();
  auto& list = sd.folder(*parent).folders;
  // The list is sorted by the old name, so the folder is taken out before its name changes and put
  // back at the place of the new one.
  splice::remove_item(list, folder, old_key, std::as_const(sd));
  model::FolderStat& stat = sd.folder(folder);
  stat.name = key;
  stat.raw_name.reset();
  list.insert(list.begin() + static_cast<ptrdiff_t>(splice::lower_bound_items(list, key, std::as_const(sd))), folder);
  // Comes after the list update and before any pairing, so that the later steps find the new
  // paths.
  rewrite_subtree_paths(side, folder, path);

  if (auto gap = find_folder_gap(*pa, side, key))
    if (const auto there = load.ready()->session->folder_align(*gap).sides[other])
      yield_moves_under(side, folder, *there);

  // Looked up again instead of reusing a, since giving up moves may have put the folder under
  // another pairing.
  const auto again = load.ready()->session->folder_align_of[si][folder.index()];
  if (!again) return false;
  auto gap = find_folder_gap(*pa, side, key);
  const PerSide<std::optional<FolderId>> was = load.ready()->session->folder_align(*again).sides;
  // The former partner keeps its place on its own. If left x becomes y while the right side holds
  // x and an unpaired y, right x is rebuilt as one-sided and left y then joins right y.
  if (was[other]) {
    PerSide<std::optional<FolderId>> rest{};
    rest[other] = was[other];
    rebuild_folder_subtree(*again, rest);
    if (!gap) return insert_folder_subtree(*pa, side, folder);
  } else if (!gap) {
    // With no partner before and none now, nothing below changes its pairing, so moving the rows
    // is enough.
    return move_folder_subtree(*again, *pa);
  } else {
    // The one-sided pairing goes entirely, because the folder is about to take the empty side of
    // the gap.
    retire_folder_subtree(*again);
  }
  // The rebuild may have moved the gap to a new id: look again.
  gap = find_folder_gap(*pa, side, key);
  // If the gap is gone after the rebuild, the folder gets a pairing of its own, so it does not
  // vanish from the view.
  if (!gap) return insert_folder_subtree(*pa, side, folder);
  PerSide<std::optional<FolderId>> sides{};
  sides[si] = folder;
  sides[other] = load.ready()->session->folder_align(*gap).sides[other];
  // The joined folders now hold pairs that had no partner before, so their files are queued. The
  // new name counts as applied even if the rebuild returns nothing.
  if (auto b = rebuild_folder_subtree(*gap, sides)) requeue_subtree_rearguard(*b);
  return true;
}

}  // namespace quibra::core::coordinator::run
