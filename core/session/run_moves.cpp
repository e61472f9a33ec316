// Moves by rename: an item renamed on disk into another folder stays paired
// with what it was paired with, through a move pairing that reserves both
// places; a move pairing gives way when a same-named item claims one of
// them, so that pairing by name wins again.
#include <algorithm>

#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

using model::OverrideKind;
using model::OverrideOrigin;

// Valid for 0 and 1 alone; a larger value would wrap around, so callers check the side first.
SideId other_side(SideId side) { return SideId(static_cast<uint8_t>(1 - side.value)); }

// The first of a folder's files (or subfolders) with that name, in list order.
std::optional<FileId> file_named(const model::SessionSide& sd, FolderId folder, std::string_view name) {
  // Names are compared as bytes, so case and encoding must match exactly.
  for (FileId f : sd.folder(folder).files)
    if (sd.file(f).name_bytes() == name) return f;
  return std::nullopt;
}
std::optional<FolderId> folder_named(const model::SessionSide& sd, FolderId folder, std::string_view name) {
  for (FolderId f : sd.folder(folder).folders)
    if (sd.folder(f).name_bytes() == name) return f;
  return std::nullopt;
}

// Relies on the order of the tags: those from `Renamed` onwards count as moves. A tag added to the
// enum has to be placed with that in mind.
bool is_move(const model::AlignOverride& o) { return o.origin.tag >= OverrideOrigin::Tag::Renamed; }

}  // namespace

// Parts the move pairing that reserves the place (folder, name) on this side, if there is one.
// Without a ready session, a known folder, a move or a paired item at that place it changes
// nothing, so callers may ask on suspicion.
void Coordinator::yield_move_in(model::OverrideKind kind, SideId side, FolderId folder, std::string_view name) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return;
  const model::Session& s = *ready->session;
  if (folder.index() >= s.sides[side.index()].folders.size()) return;
  const auto held = s.overrides.holding(kind, side, folder, name);
  // The compared files of a file comparison and the user's own pairings stay.
  if (!held || !is_move(*held->second)) return;
  // Copied, because `held` refers into the session's override list and parting the pair can alter
  // that list.
  const model::AlignOverride move = *held->second;

  const model::SessionSide& sd = s.sides[side.index()];
  // The pairing is looked up from the item that now has this name. When no such item exists, or it
  // has no pairing, there is nothing to part.
  std::optional<model::AlignId> pairing;
  if (kind == OverrideKind::Folder) {
    if (auto f = folder_named(sd, folder, name); f && f->index() < s.folder_align_of[side.index()].size())
      if (const auto& a = s.folder_align_of[side.index()][f->index()]) pairing = model::AlignId::folder(*a);
  } else {
    if (auto f = file_named(sd, folder, name); f && f->index() < s.file_align_of[side.index()].size())
      if (const auto& a = s.file_align_of[side.index()][f->index()]) pairing = model::AlignId::file(*a);
  }
  if (!pairing) return;
  // The home is the pairing of the folder in the move's left place, whichever side the caller
  // asked about.
  const FolderId left_folder = move.places[0].folder;
  if (left_folder.index() >= s.folder_align_of[0].size()) return;
  const auto home = s.folder_align_of[0][left_folder.index()];
  if (!home) return;
  part_pair(*pairing, move, *home);
}

// For a folder name turning up on `side` under `parent`: the place that could hold it back is the
// same name in the folder across, so that one is released. If `parent` has no folder on the other
// side, nothing is reserved there.
void Coordinator::yield_move_to_name(SideId side, FolderAlignId parent, std::string_view name) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return;
  const SideId other = other_side(side);
  if (const auto& there = ready->session->folder_align(parent).sides[other.index()])
    yield_move_in(model::OverrideKind::Folder, other, *there, name);
}

// Walks two folders in step, `folder` on `side` and `other` across from it, and releases the moves
// that hold names present in both, so that those names can pair again.
void Coordinator::yield_moves_under(SideId side, FolderId folder, FolderId other) {
  if (!load.ready() || side.value > 1) return;
  const SideId there = other_side(side);
  // Open folder pairs, with the folder on `side` first. An explicit stack lets the session be
  // fetched again between visits.
  std::vector<std::pair<FolderId, FolderId>> visit{{folder, other}};
  while (!visit.empty()) {
    const auto [d, e] = visit.back();
    visit.pop_back();
    // Releasing changes the model: names are read afresh each time.
    const auto* ready = load.ready();
    if (!ready) return;
    // Owned strings and not views, since the session they are read from may change as soon as the
    // first move is released.
    std::vector<std::string> files, folders;
    {
      const model::Session& s = *ready->session;
      const model::SessionSide& ds = s.sides[side.index()];
      const model::SessionSide& es = s.sides[there.index()];
      std::set<std::string_view> across;
      for (FileId f : es.folder(e).files) across.insert(es.file(f).name_bytes());
      for (FileId f : ds.folder(d).files)
        if (across.contains(ds.file(f).name_bytes())) files.push_back(ds.file(f).name_bytes());
      // All subfolder names are collected here; whether one exists across is checked in the loop
      // below, against the session as it is by then.
      for (FolderId f : ds.folder(d).folders) folders.push_back(ds.folder(f).name_bytes());
    }
    for (const std::string& name : files) {
      // Either end may be held by a different move, so both places are released.
      yield_move_in(OverrideKind::File, there, e, name);
      yield_move_in(OverrideKind::File, side, d, name);
    }
    for (const std::string& name : folders) {
      const auto* now = load.ready();
      if (!now) return;
      const model::SessionSide& ds = now->session->sides[side.index()];
      const model::SessionSide& es = now->session->sides[there.index()];
      const auto sub = folder_named(ds, d, name);
      // A subfolder missing on one side has no name to match, so its whole subtree is skipped.
      if (!sub || !folder_named(es, e, name)) continue;
      yield_move_in(OverrideKind::Folder, there, e, name);
      yield_move_in(OverrideKind::Folder, side, d, name);
      // Fetched again after the two releases, which may have replaced what `es` refers to.
      const model::SessionSide& es_after = load.ready()->session->sides[there.index()];
      for (FolderId f : es_after.folder(e).folders)
        if (es_after.folder(f).name_bytes() == name) visit.emplace_back(*sub, f);
    }
  }
}

// Tells where the partner of the item at `from` lives, as its folder and name. It searches by the
// old path, so it must run while the path maps and the pairing still know the item; the result can
// then be handed to `watched_override` once the item has its new path.
std::optional<MoveCounterpart> Coordinator::move_counterpart(SideId side, const Path& from) const {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return std::nullopt;
  const model::Session& s = *ready->session;
  const size_t si = side.index(), oi = 1 - si;
  // A path known as a file is settled here: if it has no partner the answer is empty, and the
  // folder map is not tried.
  if (auto it = file_ids_by_path[si].find(from); it != file_ids_by_path[si].end()) {
    const auto& of = s.file_align_of[si];
    if (it->second.index() >= of.size() || !of[it->second.index()]) return std::nullopt;
    const auto& there = s.file_align(*of[it->second.index()]).sides[oi];
    if (!there) return std::nullopt;
    const model::FileStat& stat = s.sides[oi].file(*there);
    if (!stat.parent) return std::nullopt;
    return MoveCounterpart{OverrideKind::File, *stat.parent, stat.name_bytes()};
  }
  if (auto it = folder_ids_by_path[si].find(from); it != folder_ids_by_path[si].end()) {
    const auto& of = s.folder_align_of[si];
    if (it->second.index() >= of.size() || !of[it->second.index()]) return std::nullopt;
    const auto& there = s.folder_align(*of[it->second.index()]).sides[oi];
    if (!there) return std::nullopt;
    const model::FolderStat& stat = s.sides[oi].folder(*there);
    // A root has no parent folder and so no place that a move could name.
    if (!stat.parent) return std::nullopt;
    return MoveCounterpart{OverrideKind::Folder, *stat.parent, stat.name_bytes()};
  }
  return std::nullopt;
}

// Pairs the item now at `to` with the counterpart remembered from before the rename. It returns
// false, with the session untouched, when either item is missing or already paired, when this
// pairing was parted before, or when a pairing that is not a move holds one of the places.
bool Coordinator::watched_override(SideId side, const Path& to, const MoveCounterpart& counterpart) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return false;
  const model::Session& s = *ready->session;
  const size_t si = side.index(), oi = 1 - si;
  const bool folders = counterpart.kind == OverrideKind::Folder;

  // Each item must be there and unpaired: a pairing without a counterpart
  // (a ghost folder pairing counts as paired).
  std::optional<uint32_t> moved, kept;
  std::optional<FolderId> moved_parent;
  std::string moved_name;
  if (folders) {
    auto it = folder_ids_by_path[si].find(to);
    if (it == folder_ids_by_path[si].end()) return false;
    const model::FolderStat& stat = s.sides[si].folder(it->second);
    if (!stat.parent) return false;
    moved_parent = stat.parent;
    moved_name = stat.name_bytes();
    // Found again by name, since the counterpart itself may have gone or changed since it was
    // remembered.
    auto there = folder_named(s.sides[oi], counterpart.parent, counterpart.name);
    if (!there) return false;
    auto unpaired = [&](size_t side_index, FolderId f) {
      const auto& a = s.folder_align_of[side_index][f.index()];
      return a && !s.folder_align(*a).ghost && !s.folder_align(*a).sides[1 - side_index];
    };
    if (!unpaired(si, it->second) || !unpaired(oi, *there)) return false;
    moved = it->second.value, kept = there->value;
  } else {
    auto it = file_ids_by_path[si].find(to);
    if (it == file_ids_by_path[si].end()) return false;
    const model::FileStat& stat = s.sides[si].file(it->second);
    if (!stat.parent) return false;
    moved_parent = stat.parent;
    moved_name = stat.name_bytes();
    auto there = file_named(s.sides[oi], counterpart.parent, counterpart.name);
    if (!there) return false;
    auto unpaired = [&](size_t side_index, FileId f) {
      const auto& a = s.file_align_of[side_index][f.index()];
      return a && !s.file_align(*a).ghost && !s.file_align(*a).sides[1 - side_index];
    };
    if (!unpaired(si, it->second) || !unpaired(oi, *there)) return false;
    moved = it->second.value, kept = there->value;
  }

  model::AlignOverride o;
  o.kind = counterpart.kind;
  o.origin = OverrideOrigin{OverrideOrigin::Tag::Renamed, 0};
  // Places are indexed by side, so index 0 is the left one whichever side moved. For a rename on
  // the right, `places[1]` is the new location and `places[0]` the counterpart.
  o.places[si] = model::OverridePlace{*moved_parent, moved_name};
  o.places[oi] = model::OverridePlace{counterpart.parent, counterpart.name};
  // A pair that was parted stays parted: another rename must not bring it back.
  if (parted.contains(o.key())) return false;

  // A move pairing that still names one of these places paired an item
  // that has moved on since (a second move): this one takes its place. A
  // pairing the user made is not overruled.
  for (size_t k = 0; k < 2; ++k)
    if (auto held = s.overrides.holding(o.kind, SideId(static_cast<uint8_t>(k)), o.places[k].folder, o.places[k].name);
        held && !is_move(*held->second))
      return false;
  {
    // Writing starts here, after the checks above have passed. The code below uses the copied
    // names and ids and no longer reads `s`.
    model::Session& w = writable_session();
    auto& list = w.overrides.mutable_list();
    // One shared place is enough to drop an old move. If an item paired with K moved to B and then
    // to C, the old entry names B and K and the new one C and K; they share K, so the old one
    // goes.
    const size_t erased = std::erase_if(list, [&](const model::AlignOverride& old) {
      return old.kind == o.kind && is_move(old) && (old.places[0] == o.places[0] || old.places[1] == o.places[1]);
    });
    // The list was edited directly, so its index has to be rebuilt before places are looked up
    // again.
    if (erased > 0) w.overrides.reindex();
  }
  // `moved` belongs to the side of the rename, while the calls below take left before right, so
  // the two ids swap when the rename was on the right.
  const uint32_t left = si == 0 ? *moved : *kept, right = si == 0 ? *kept : *moved;
  return folders ? apply_folder_override(std::move(o), FolderId(left), FolderId(right))
                 : apply_file_override(std::move(o), FileId(left), FileId(right));
}

}  // namespace quibra::core::coordinator::run
