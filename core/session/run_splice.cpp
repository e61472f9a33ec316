// Splicing single files into the open comparison: a created, removed or
// renamed file changes its folder's lists, its own entries, the byte totals
// above it, one pairing and at most one row. Nothing here walks a whole table.
#include <algorithm>
#include <utility>

#include "base/invariant.h"
#include "core/compare/scan.h"
#include "core/session/run.h"
#include "core/session/splice_util.h"

namespace quibra::core::coordinator::run {

using splice::pairing_name;

// Copy on write. If anything else holds the session, it is cloned and the clone takes its place,
// so the other holder keeps an unchanged snapshot. References taken from the session before this
// call may therefore show the old copy and have to be read again.
model::Session& Coordinator::writable_session() {
  auto* ready = std::get_if<LoadProgress::Ready>(&load.value);
  QUIBRA_INVARIANT(ready != nullptr, "the model is changed only while the session is ready");
  if (ready->session.use_count() != 1) ready->session = std::make_shared<model::Session>(*ready->session);
  return const_cast<model::Session&>(*ready->session);
}

// The statuses have a use count of their own, so cloning the session does not by itself clone
// them.
align::SessionStatuses& Coordinator::writable_statuses() {
  auto* ready = std::get_if<LoadProgress::Ready>(&load.value);
  QUIBRA_INVARIANT(ready != nullptr, "the statuses are changed only while the session is ready");
  if (ready->statuses.use_count() != 1) ready->statuses = std::make_shared<align::SessionStatuses>(*ready->statuses);
  return const_cast<align::SessionStatuses&>(*ready->statuses);
}

// Finds the tree row just after a pairing's whole subtree, which is also the exclusive end of its
// block of rows. Within a folder, child folders come before files. With folders B and C and file f
// under A, the successor of B is C, that of C is f, and that of A is sought one level higher. Past
// the root it is the total number of rows.
uint64_t Coordinator::dfs_successor_row(FolderAlignId pairing) const {
  const auto* ready = load.ready();
  if (!ready) return rows.rows();
  const model::Session& s = *ready->session;
  for (FolderAlignId p = pairing;;) {
    const model::FolderAlign& fa = s.folder_align(p);
    if (!fa.parent) return rows.rows();
    const model::FolderAlign& parent = s.folder_align(*fa.parent);
    // The lookup goes through the parent's list, so the pairing must still be in that list when
    // this runs.
    const size_t at = splice::index_of(parent.folders, p, pairing_name(s, p), s);
    if (at + 1 < parent.folders.size())
      if (auto row = rows.folder_tree_row(parent.folders[at + 1])) return *row;
    if (!parent.files.empty())
      if (auto row = rows.file_tree_row(parent.files.front())) return *row;
    p = *fa.parent;
  }
}

// Searches the files under the pairing of the left file's own folder. The scan is needed because a
// ghost is not recorded in file_align_of, which names the file's real pairing instead.
std::optional<FileAlignId> find_file_ghost(const model::Session& session, FileId left) {
  const auto& parent = session.sides[0].file(left).parent;
  if (!parent) return std::nullopt;
  const auto& r = session.folder_align_of[0][parent->index()];
  if (!r) return std::nullopt;
  for (FileAlignId c : session.folder_align(*r).files) {
    const model::FileAlign& fa = session.file_align(c);
    if (fa.ghost && fa.sides[0] == left) return c;
  }
  return std::nullopt;
}

std::optional<FileAlignId> Coordinator::find_gap(FolderAlignId parent, SideId side, std::string_view name) const {
  const auto* ready = load.ready();
  if (!ready) return std::nullopt;
  const model::Session& s = *ready->session;
  auto found = splice::find_gap_in<FileId>(s, parent, side.index(), name);
  if (!found) return std::nullopt;
  return FileAlignId(*found);
}

// Completes a one-sided pairing with a file that now matches it. The session must be ready.
void Coordinator::join_gap(FileAlignId gap, SideId side, FileId file) {
  drop_pair_machinery(gap);
  // Taken by value, because replace_align may clone the session and edits the pairing tables.
  PerSide<std::optional<FileId>> sides = load.ready()->session->file_align(gap).sides;
  sides[side.index()] = file;
  // The gap gets a new id through replace_align, so the new pairing is queued rather than the old
  // one.
  if (auto pair = replace_align(gap, sides)) requeue_rearguard(*pair);
}

// Adds a pairing with one side filled, together with its list slot, status and row. A ghost takes
// the same route but stays out of the file's reverse entry.
void Coordinator::insert_single_align(FolderAlignId parent, SideId side, FileId file, std::string_view name,
                                      bool ghost) {
  if (!load.ready()) return;
  model::Session& s = writable_session();
  const model::FolderAlign& p = std::as_const(s).folder_align(parent);
  // Index and row are both worked out before the list changes. With files a and c, a new b gets
  // index 1 and takes the tree row of c, which moves down.
  const size_t i = splice::lower_bound_by_name(p.files, name, s);
  std::optional<uint64_t> below = i < p.files.size() ? rows.file_tree_row(p.files[i]) : std::nullopt;
  // With no later file in the folder, the row goes right behind the folder's subtree, as files are
  // the last rows in it.
  const uint64_t t = below ? *below : dfs_successor_row(parent);

  model::FileAlign n;
  // Ids are table positions, and retired pairings stay in the table, so an id is never handed out
  // twice.
  n.id = FileAlignId(static_cast<uint32_t>(s.file_aligns.size()));
  n.sides[side.index()] = file;
  n.parent = parent;
  n.ghost = ghost;
  const FileAlignId id = n.id;
  // A ghost must not take over this entry, or the left file would lose the link to its real
  // pairing.
  if (!ghost) s.file_align_of[side.index()].mut(file.index()) = id;
  auto& list = s.folder_align(parent).files;
  list.insert(list.begin() + static_cast<ptrdiff_t>(i), id);
  s.file_aligns.push_back(std::move(n));
  const model::PairStatus status =
      ghost ? model::PairStatus::Moved : (side.value == 0 ? model::PairStatus::LeftOnly : model::PairStatus::RightOnly);
  align::SessionStatuses& st = writable_statuses();
  // The status table has to reach the new id before the next line indexes it.
  splice::cover_statuses(s, st);
  st.files.mut(id.index()) = status;

  // The roll is addressed by live rows and the index by tree rows. The live position is read
  // before the index gains the new row, so it still describes the roll as it stands.
  const uint64_t live = rows.live_insert_row(t);
  rows.insert_file_row(id, t);
  s.roll = aligned::insert_row(s.roll, live, aligned::file_row_of(id, status));
}

// Takes a file pairing out of the reverse entries, its folder's list, the index and the roll. The
// table entry itself stays, so other ids do not shift.
void Coordinator::retire_single_align(FileAlignId pair) {
  drop_pair_machinery(pair);
  if (!load.ready()) return;
  model::Session& s = writable_session();
  const model::FileAlign g = std::as_const(s).file_align(pair);
  // An entry is cleared only if it names this pairing. Retiring a ghost thus leaves the file
  // attached to its real pairing.
  for (size_t side = 0; side < 2; ++side)
    if (g.sides[side] && s.file_align_of[side][g.sides[side]->index()] == pair)
      s.file_align_of[side].mut(g.sides[side]->index()) = std::nullopt;
  if (g.parent) {
    auto& list = s.folder_align(*g.parent).files;
    const size_t at = splice::index_of(list, pair, pairing_name(s, pair), s);
    if (at < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(at));
  }
  splice::remove_file_row(rows, s, pair);
}

// Puts a new pairing with the given sides into the old one's list slot and row, and returns its
// id. Callers must use that id from then on.
std::optional<FileAlignId> Coordinator::replace_align(FileAlignId pair, const PerSide<std::optional<FileId>>& sides) {
  if (!load.ready()) return std::nullopt;
  // The new pairing starts its difference work afresh.
  drop_pair_machinery(pair);
  model::Session& s = writable_session();
  const model::FileAlign old = s.file_align(pair);
  const model::PairStatus status = align::file_pair_disk_status(s, sides);

  model::FileAlign n;
  n.id = FileAlignId(static_cast<uint32_t>(s.file_aligns.size()));
  n.sides = sides;
  n.parent = old.parent;
  const FileAlignId id = n.id;
  s.file_aligns.push_back(std::move(n));
  if (old.parent) {
    auto& list = s.folder_align(*old.parent).files;
    // The old id is still in the list, and its table entry still yields the name to search by.
    const size_t at = splice::index_of(list, pair, pairing_name(s, pair), s);
    if (at < list.size()) list[at] = id;
  }
  for (size_t side = 0; side < 2; ++side) {
    // An item the old pairing held and the new one does not is left unpaired.
    if (old.sides[side] && old.sides[side] != sides[side] &&
        s.file_align_of[side][old.sides[side]->index()] == pair)
      s.file_align_of[side].mut(old.sides[side]->index()) = std::nullopt;
    if (sides[side]) s.file_align_of[side].mut(sides[side]->index()) = id;
  }
  align::SessionStatuses& st = writable_statuses();
  splice::cover_statuses(s, st);
  st.files.mut(id.index()) = status;
  // The roll is touched only if the index really handed the row over, and the row is then looked
  // up under the new id.
  if (rows.move_file_row(pair, id))
    if (auto row = rows.file_row(id))
      if (auto roll = aligned::replace_row(s.roll, *row, aligned::file_row_of(id, status))) s.roll = std::move(*roll);

  // The ghost of the left file follows whether the pair is a move across folders.
  std::optional<FolderAlignId> home;
  bool across = false;
  // A ghost is needed when the left file's own folder pairing differs from the one holding the
  // pair. A home of 3 with a pair under 7 needs a ghost in 3, while a move within 3 needs none.
  if (sides[0] && sides[1] && align::file_pair_moved(s, *sides[0], *sides[1])) {
    if (const auto& parent = s.sides[0].file(*sides[0]).parent) home = s.folder_align_of[0][parent->index()];
    across = home && *home != old.parent;
  }
  // The old ghost goes if the pair no longer spans two folders, or if the left file it stood for
  // has changed. Otherwise it is kept.
  if (old.sides[0])
    if (auto ghost = find_file_ghost(s, *old.sides[0]); ghost && (!across || old.sides[0] != sides[0]))
      retire_single_align(*ghost);
  // The session is read afresh, since retiring the ghost may have replaced it. The check also
  // prevents a second ghost for the same file.
  if (across && !find_file_ghost(*load.ready()->session, *sides[0])) {
    // An owned copy, because the insertion that takes the name edits the session.
    const std::string name = load.ready()->session->sides[0].file(*sides[0]).name_bytes();
    insert_single_align(*home, SideId(0), *sides[0], name, true);
  }
  return id;
}

namespace {

// Stops and forgets a file's running highlight and analysis jobs.
void cancel_file_jobs(Coordinator& c, SideId side, FileId file) {
  for (auto* jobs : {&c.inflight_highlights[side.index()], &c.inflight_analyses[side.index()]}) {
    auto it = jobs->find(file);
    if (it == jobs->end()) continue;
    it->second.cancel.cancel();
    jobs->erase(it);
  }
}

}  // namespace

// Adds the file to the model first and pairs it last, so the pairing helpers find its name, parent
// and path in place. Returns false, with nothing changed, if the session is not ready or the
// parent folder has no pairing.
bool Coordinator::splice_file_created(SideId side, FolderId parent, std::string_view name, const Path& path,
                                      const vfs::VfsMetadata& metadata) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return false;
  const size_t si = side.index(), other = 1 - si;
  const auto& pairing_of = ready->session->folder_align_of[si];
  if (parent.index() >= pairing_of.size() || !pairing_of[parent.index()]) return false;
  const FolderAlignId pa = *pairing_of[parent.index()];

  model::Session& s = writable_session();
  model::SessionSide& sd = s.sides[si];
  const FileId file(static_cast<uint32_t>(sd.files.size()));
  model::FileStat stat = scan::file_stat(file, parent, std::string(name), metadata);
  // Size and name are taken out here because stat is moved into the table below.
  const std::optional<uint64_t> size = stat.size;
  const std::string key = stat.name_bytes();
  sd.files.push_back(std::move(stat));
  auto& list = sd.folder(parent).files;
  // Inserting at the lower bound keeps the folder's list sorted by name, which later searches by
  // name depend on.
  list.insert(list.begin() + static_cast<ptrdiff_t>(splice::lower_bound_items(list, key, sd)), file);
  // The reverse table grows in step with the file table, so the new id can be used as an index
  // into both.
  s.file_align_of[si].push_back(std::nullopt);

  splice::enter_path(file_paths[si], file_ids_by_path[si], file, path);
  // A file of unknown size leaves the totals alone.
  if (size) adjust_subtree_sizes(side, parent, static_cast<int64_t>(*size));

  // This comes before the gap search, so that the search sees the pairings as the call leaves
  // them.
  if (const auto& there = load.ready()->session->folder_align(pa).sides[other])
    yield_move_in(model::OverrideKind::File, SideId(static_cast<uint8_t>(other)), *there, key);
  if (auto gap = find_gap(pa, side, key))
    join_gap(*gap, side, file);
  else
    insert_single_align(pa, side, file, key, false);
  return true;
}

// Drops the file from its side and turns its pairing into a one-sided one, or removes the pairing
// if nothing stands opposite. The buffer and the jobs go first, even when the file turns out to
// have no pairing and the result is false.
bool Coordinator::splice_file_removed(SideId side, FileId file) {
  if (side.value > 1) return false;
  const size_t si = side.index(), other = 1 - si;
  (void)hosts[si].forget(file);
  cancel_file_jobs(*this, side, file);
  const auto* ready = load.ready();
  if (!ready) return false;
  const auto& of = ready->session->file_align_of[si];
  QUIBRA_INVARIANT(file.index() < of.size(), "a spliced file lies within its side's table");
  if (!of[file.index()]) return false;
  const FileAlignId g = *of[file.index()];

  drop_pair_machinery(g);
  model::Session& s = writable_session();
  const model::FileStat& stat = std::as_const(s).sides[si].file(file);
  // These values are copied before the edits below, which also change the tables they come from.
  const std::optional<uint64_t> size = stat.size;
  const std::optional<FolderId> parent = stat.parent;
  const std::string key = stat.name_bytes();
  const model::FileAlign pairing = std::as_const(s).file_align(g);
  s.file_align_of[si].mut(file.index()) = std::nullopt;
  if (parent) splice::remove_item(s.sides[si].folder(*parent).files, file, key, std::as_const(s).sides[si]);
  // With no file opposite, the pairing leaves its folder's list. Its name can still be read, as
  // the file's table entry remains.
  if (!pairing.sides[other] && pairing.parent) {
    auto& list = s.folder_align(*pairing.parent).files;
    const size_t at = splice::index_of(list, g, pairing_name(s, g), s);
    if (at < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(at));
  }
  splice::forget_path(file_paths[si], file_ids_by_path[si], file);
  if (parent && size) adjust_subtree_sizes(side, *parent, -static_cast<int64_t>(*size));

  // The surviving file keeps the row under a new one-sided pairing. Without a survivor the row
  // goes too.
  if (pairing.sides[other]) {
    PerSide<std::optional<FileId>> rest{};
    rest[other] = pairing.sides[other];
    replace_align(g, rest);
  } else {
    splice::remove_file_row(rows, writable_session(), g);
  }
  return true;
}

// Handles a rename as leaving the old pairing and pairing again under the new name. If the left a
// becomes b while the right side holds a and an unpaired b, the right a ends up alone and the left
// b joins the right one. All refusals come before the first change.
bool Coordinator::splice_file_renamed(SideId side, FileId file, std::string_view name, const Path& path) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return false;
  const size_t si = side.index(), other = 1 - si;
  const model::Session& current = *ready->session;
  const auto& of = current.file_align_of[si];
  QUIBRA_INVARIANT(file.index() < of.size(), "a spliced file lies within its side's table");
  if (!of[file.index()]) return false;
  const FileAlignId g = *of[file.index()];
  const std::optional<FolderId> parent = current.sides[si].file(file).parent;
  if (!parent || !current.file_align(g).parent) return false;
  // The file's own folder's pairing: a moved file's pairing stands under the
  // other side's folder, and a new name ends the move.
  const std::optional<FolderAlignId> pa = current.folder_align_of[si][parent->index()];
  if (!pa) return false;

  drop_pair_machinery(g);
  model::Session& s = writable_session();
  // The file is detached first, so the steps below treat the old pairing as belonging to the other
  // side alone.
  s.file_align_of[si].mut(file.index()) = std::nullopt;
  const model::FileAlign pairing = s.file_align(g);
  if (pairing.sides[other]) {
    PerSide<std::optional<FileId>> rest{};
    rest[other] = pairing.sides[other];
    replace_align(g, rest);
  } else if (pairing.parent) {
    auto& list = s.folder_align(*pairing.parent).files;
    const size_t at = splice::index_of(list, g, pairing_name(s, g), s);
    if (at < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(at));
    splice::remove_file_row(rows, s, g);
  }

  // Fetched again, because replacing the old pairing may have put another session in place.
  model::Session& w = writable_session();
  model::SessionSide& sd = w.sides[si];
  // The list is still sorted and searched by the old name, so the item is removed before the name
  // changes.
  const std::string old_key = std::as_const(sd).file(file).name_bytes();
  auto& files = sd.folder(*parent).files;
  splice::remove_item(files, file, old_key, std::as_const(sd));
  model::FileStat& stat = sd.file(file);
  stat.name = std::string(name);
  // Clearing the raw name keeps bytes of the old name from surviving beside the new one.
  stat.raw_name.reset();
  const std::string key = stat.name_bytes();
  // The new name may sort elsewhere, so the file is inserted at its new position.
  files.insert(files.begin() + static_cast<ptrdiff_t>(splice::lower_bound_items(files, key, sd)), file);

  // The old path is forgotten before the new one is entered, so that the file is not left
  // registered under both.
  splice::forget_path(file_paths[si], file_ids_by_path[si], file);
  splice::enter_path(file_paths[si], file_ids_by_path[si], file, path);

  cancel_file_jobs(*this, side, file);
  hosts[si].renamed(file, path);
  // The new name may choose another syntax.
  if (auto revision = hosts[si].revision(file)) w.highlights.remove(highlight_key(side, file, *revision));

  // The search uses the folder's own pairing, which for a moved file can differ from the one that
  // held the old pairing.
  if (auto gap = find_gap(*pa, side, key))
    join_gap(*gap, side, file);
  else
    insert_single_align(*pa, side, file, key, false);
  return true;
}

}  // namespace quibra::core::coordinator::run
