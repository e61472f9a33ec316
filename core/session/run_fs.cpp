// Live refresh: disk events wait in a batch for 100 ms, then become changes
// of the tree's shape and a list of modified files, which the resolvers
// apply through the file and folder splices. Everything runs on the
// coordinator thread; provider reads here are synchronous, one or two per
// change.
#include <fmt/format.h>

#include <algorithm>

#include "base/invariant.h"
#include "core/session/run.h"
#include "core/text/case_map.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {

namespace {

constexpr auto kFsBatchDelay = std::chrono::milliseconds(100);
constexpr uint64_t kSpliceBudget = 4096;
// More shape changes than this in one batch are not applied piecemeal.
constexpr size_t kShapeChangeCap = 256;
constexpr std::string_view kDegraded = "filesystem watching degraded";
constexpr std::string_view kReStatFailed = "failed to re-stat {}: {}";

using stats::CoordinatorStats;

// Component by component: "a//b" and "a/b/" name what "a/b" names.
bool starts_with_path(const Path& path, const Path& prefix) {
  auto p = path.begin();
  const auto end = path.end();
  for (const Path& q : prefix) {
    if (q.empty()) continue;
    while (p != end && p->empty()) ++p;
    if (p == end || *p != q) return false;
    ++p;
  }
  return true;
}

bool same_path(const Path& a, const Path& b) { return starts_with_path(a, b) && starts_with_path(b, a); }

// `path` below `root`, or none when it does not lie under it.
std::optional<Path> relative_under(const Path& path, const Path& root) {
  if (!starts_with_path(path, root)) return std::nullopt;
  auto p = path.begin();
  for (const Path& q : root)
    if (!q.empty()) {
      while (p->empty()) ++p;
      ++p;
    }
  Path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

// A transfer's temporary copy, or anything inside a folder named like one.
bool in_part_file(const Path& path, const Path& root) {
  const std::optional<Path> rel = relative_under(path, root);
  for (const Path& part : rel ? *rel : path)
    if (vfs::lossy_text(part.native()).starts_with(kPartFilePrefix)) return true;
  return false;
}

std::string text_of(const Path& p) { return vfs::lossy_text(p.native()); }

// Whether a session of two files has to look at `event` from the folder it
// watches on that side: the event names its own file, the folder itself or
// one above it, or the watch.
bool about_compared_file(const FsEvent& event, const Path& root, const std::string& name) {
  if (event.kind == FsEventKind::WatchFailure || event.kind == FsEventKind::RescanNeeded) return true;
  const Path own = root / name;
  const auto ours = [&](const Path& p) { return same_path(p, own) || starts_with_path(root, p); };
  return ours(event.path) || (event.from && ours(*event.from));
}

}  // namespace

// ---- Arrival and putting back.

Applied Coordinator::apply_fs_event(FsEvent event) {
  CoordinatorStats::add(stats->fs_events_received);
  event.side = model_side_of(event.side);
  // Everything else in the folders of two compared files is no change of
  // theirs: it must not wake the batch, nor publish.
  if (file_pair_names && event.side.value < 2) {
    const size_t si = event.side.index();
    if (!about_compared_file(event, roots[si], si == 0 ? file_pair_names->first : file_pair_names->second))
      return Applied::Unchanged;
  }
  fs_batch.push_back(std::move(event));
  if (!fs_flush_at) fs_flush_at = clock->now() + kFsBatchDelay;
  return Applied::Unchanged;
}

void Coordinator::defer_fs_event(SideId side, const Path& path, FsEventKind kind) {
  QUIBRA_INVARIANT(side.value < 2, "a deferred disk event names a model side");
  if (transfer_seen) transfer_echoes.emplace(side, path);
  fs_batch.push_back(FsEvent{.kind = kind, .path = path, .side = side});
  if (!fs_flush_at) fs_flush_at = clock->now() + kFsBatchDelay;
}

bool Coordinator::fs_op_expects(SideId side, const Path& path) {
  const Instant now = clock->now();
  std::erase_if(expected_echoes, [&](const ExpectedEcho& e) { return e.deadline < now; });
  for (const ExpectedEcho& e : expected_echoes)
    if (e.side == side && same_path(e.path, path)) return true;
  for (const ActiveTransfer& t : active_transfers)
    for (const auto& [s, claimed] : t.claims)
      if (s == side && starts_with_path(path, claimed)) return true;
  return false;
}

// ---- The batch.

void Coordinator::flush_fs_batch(Applied& out) {
  fs_flush_at.reset();
  splice_budget = kSpliceBudget;
  if (fs_batch.empty()) return;
  CoordinatorStats::add(stats->fs_batches_flushed);
  // A batch that changes nothing does not undo a Stop; one that changes the tree does, below.
  restart_move_detection(false);
  debug_line(debug::DebugCategory::FsEvent, [&] {
    return fmt::format("watcher batch flushed: {} event(s) after {}ms debounce", fs_batch.size(),
                       kFsBatchDelay.count());
  });
  std::vector<FsEvent> batch = std::exchange(fs_batch, {});
  if (hooks.flushing) hooks.flushing(batch);

  std::vector<ShapeChange> changes;
  ModifiedList modified;
  // A running transfer's claim covers whatever happens below it; a finished
  // one's, only echoes: the model holds what its reports said, so a file
  // whose facts on disk still match it is the echo, and any other is a
  // change made after the transfer.
  auto claimed = [&](SideId side, const Path& path, std::optional<FileId> file) {
    bool lapsing = false;
    for (const ActiveTransfer& t : active_transfers)
      for (const auto& [s, p] : t.claims)
        if (s == side && starts_with_path(path, p)) {
          if (!t.lapse_at) return true;
          lapsing = true;
        }
    if (!lapsing) return false;
    const auto* ready = load.ready();
    if (!file || !ready) return true;
    const model::FileStat& stat = ready->session->side(side).file(*file);
    auto meta = providers[side.index()]->entry_metadata(path);
    return meta && stat.size == meta->size && meta->modified &&
           stat.modified == model::Timestamp::from(*meta->modified);
  };
  auto side_claimed = [&](SideId side) {
    for (const ActiveTransfer& t : active_transfers)
      for (const auto& claim : t.claims)
        if (claim.first == side) return true;
    return false;
  };
  // The old end of a rename waiting for its new end, per side.
  struct Held {
    Path path;
    std::optional<uint32_t> cookie;
  };
  PerSide<std::optional<Held>> held;
  std::array<bool, 2> recheck{false, false};
  auto created = [&](SideId side, Path p) { changes.push_back(ShapeChange{ShapeChange::Created{std::move(p)}, side}); };
  auto removed = [&](SideId side, Path p) { changes.push_back(ShapeChange{ShapeChange::Removed{std::move(p)}, side}); };

  for (FsEvent& e : batch) {
    if (e.side.value > 1) continue;
    const SideId side = e.side;
    const size_t si = side.index();
    switch (e.kind) {
      case FsEventKind::Modified: {
        const auto it = file_ids_by_path[si].find(e.path);
        const std::optional<FileId> file = it != file_ids_by_path[si].end() ? std::optional(it->second) : std::nullopt;
        if (claimed(side, e.path, file)) break;
        if (file) modified.add(side, *file);
        break;
      }
      case FsEventKind::Created: {
        if (auto it = transfer_echoes.find({side, e.path}); it != transfer_echoes.end()) {
          transfer_echoes.erase(it);
          created(side, std::move(e.path));
        } else if (!fs_op_expects(side, e.path)) {
          created(side, std::move(e.path));
        }
        break;
      }
      case FsEventKind::Removed:
        if (!fs_op_expects(side, e.path)) removed(side, std::move(e.path));
        break;
      case FsEventKind::Renamed: {
        if (!e.from) break;
        if (fs_op_expects(side, *e.from) || fs_op_expects(side, e.path)) break;
        changes.push_back(ShapeChange{ShapeChange::Renamed{std::move(*e.from), std::move(e.path)}, side});
        break;
      }
      case FsEventKind::RenameFrom:
        if (held[si]) removed(side, std::move(std::exchange(held[si], std::nullopt)->path));
        if (!fs_op_expects(side, e.path)) held[si] = Held{std::move(e.path), e.cookie};
        break;
      case FsEventKind::RenameTo: {
        if (fs_op_expects(side, e.path)) break;
        std::optional<Held> from = std::exchange(held[si], std::nullopt);
        if (!from) {
          created(side, std::move(e.path));
        } else if (from->cookie == e.cookie) {
          // The same rename's two ends; without cookies the order pairs them.
          changes.push_back(ShapeChange{ShapeChange::Renamed{std::move(from->path), std::move(e.path)}, side});
        } else {
          // Ends of two different renames: a move out and a move in.
          removed(side, std::move(from->path));
          created(side, std::move(e.path));
        }
        break;
      }
      case FsEventKind::RenameUnpaired:
        if (!fs_op_expects(side, e.path)) warn_structural();
        break;
      case FsEventKind::WatchFailure:
      case FsEventKind::RescanNeeded: {
        // Lost events are found again by listing the side anew.
        if (e.kind == FsEventKind::RescanNeeded) recheck[si] = true;
        if (side_claimed(side) || degraded_warned) break;
        degraded_warned = true;
        const std::string message = e.kind == FsEventKind::WatchFailure ? e.message : std::string(kOverflowMessage);
        push_warning(fmt::format(fmt::runtime(kDegradedWarning), kDegraded, message));
        break;
      }
    }
  }
  for (size_t s = 0; s < 2; ++s)
    if (held[s]) removed(SideId(static_cast<uint8_t>(s)), std::move(held[s]->path));

  // A creation below another creation of the batch (or a removal below a
  // removal) is covered by that one's subtree splice: it is applied only
  // when the covering change changed nothing, and it does not count
  // against the cap.
  std::vector<std::optional<size_t>> cover(changes.size());
  {
    // Keyed by views of the changes' paths, which outlive the sets.
    PerSide<PathIndex<size_t>> created_at, removed_at;
    for (size_t i = 0; i < changes.size(); ++i) {
      const size_t si = changes[i].side.index();
      if (const auto* c = std::get_if<ShapeChange::Created>(&changes[i].value))
        created_at[si].try_emplace(c->path.native(), i);
      if (const auto* r = std::get_if<ShapeChange::Removed>(&changes[i].value))
        removed_at[si].try_emplace(r->path.native(), i);
    }
    for (size_t i = 0; i < changes.size(); ++i) {
      const size_t si = changes[i].side.index();
      const PathIndex<size_t>* set = nullptr;
      const Path* p = nullptr;
      if (const auto* c = std::get_if<ShapeChange::Created>(&changes[i].value)) set = &created_at[si], p = &c->path;
      if (const auto* r = std::get_if<ShapeChange::Removed>(&changes[i].value)) set = &removed_at[si], p = &r->path;
      if (!set || set->size() < 2) continue;
      for (Path up = p->parent_path(); !up.empty(); up = up.parent_path()) {
        if (auto it = set->find(up); it != set->end() && it->second != i) cover[i] = it->second;  // the topmost wins
        if (up == up.parent_path()) break;
      }
    }
  }
  const size_t uncovered =
      static_cast<size_t>(std::ranges::count_if(cover, [](const std::optional<size_t>& c) { return !c; }));
  if (uncovered > kShapeChangeCap) {
    // The tree's shape is left as it was, but a known file written by
    // replacing it is still a modification: an open file must not keep
    // showing what was there before.
    for (const ShapeChange& change : changes) {
      const Path* at = nullptr;
      if (const auto* c = std::get_if<ShapeChange::Created>(&change.value)) at = &c->path;
      if (const auto* r = std::get_if<ShapeChange::Removed>(&change.value)) at = &r->path;
      if (const auto* n = std::get_if<ShapeChange::Renamed>(&change.value)) at = &n->to;
      const size_t si = change.side.index();
      if (auto it = file_ids_by_path[si].find(*at); it != file_ids_by_path[si].end())
        modified.add(change.side, it->second);
    }
    changes.clear();
    cover.clear();
    warn_structural();
  }
  std::vector<std::vector<size_t>> covered(changes.size());
  for (size_t i = 0; i < changes.size(); ++i)
    if (cover[i]) covered[*cover[i]].push_back(i);

  bool changed = false;
  auto apply_change = [&](ShapeChange& change) {
    const SideId side = change.side;
    if (auto* c = std::get_if<ShapeChange::Created>(&change.value)) return resolve_created(side, c->path, modified);
    if (auto* r = std::get_if<ShapeChange::Removed>(&change.value)) return resolve_removed(side, r->path, modified);
    auto& n = std::get<ShapeChange::Renamed>(change.value);
    return resolve_renamed(side, n.from, n.to, modified);
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    if (cover[i]) continue;
    const uint64_t refusals = structural_refusals;
    const bool did = apply_change(changes[i]);
    changed |= did;
    // A covering change that found its folder as it was (still there, or
    // known already) leaves its covered changes to be applied one by one;
    // one refused as beyond live refresh leaves them with it.
    if (!did && structural_refusals == refusals)
      for (size_t k : covered[i]) changed |= apply_change(changes[k]);
  }
  // The resolvers may add to the list while it is walked.
  for (size_t i = 0; i < modified.files.size(); ++i) {
    const auto [side, file] = modified.files[i];
    changed |= apply_fs_modified(side, file);
  }
  if (changed) recompute_statuses_and_retint();
  if (changed && outrider.stopped) restart_move_detection();
  if (recheck[0] || recheck[1]) {
    if (const auto* ready = load.ready())
      for (size_t s = 0; s < 2; ++s) {
        if (!recheck[s]) continue;
        const size_t count = ready->session->sides[s].folders.size();
        prelive_folders[s].clear();
        for (size_t f = 0; f < count; ++f) prelive_folders[s].push_back(FolderId(static_cast<uint32_t>(f)));
      }
    verify_prelive_folders();
  }
  out = Applied::Changed;
}

void Coordinator::lapse_transfer_claims(Instant now) {
  auto lapsed = [&](const ActiveTransfer& t) { return t.lapse_at && *t.lapse_at <= now; };
  if (std::ranges::none_of(active_transfers, lapsed)) return;
  // Events still waiting may be the transfer's own: keep its claims for them.
  if (fs_events.size() > 0 || !fs_batch.empty()) {
    if (!fs_flush_at) fs_flush_at = now + kFsBatchDelay;
    return;
  }
  std::erase_if(active_transfers, lapsed);
}

// ---- The resolvers.

bool Coordinator::path_filtered(SideId side, const Path& rel, std::string_view name,
                                const vfs::VfsMetadata& metadata, bool is_folder) {
  const size_t si = side.index();
  const subtree::FilterSide fs{providers[si].get(), roots[si], &side_ignores[si]};
  return subtree::path_filtered(*filter, fs, rel.generic_string(), name, metadata, is_folder);
}

bool Coordinator::filtered_on_other_side(SideId side, const Path& rel, std::string_view name, bool is_folder) {
  const size_t other = 1 - side.index();
  const subtree::FilterSide fs{providers[other].get(), roots[other], &side_ignores[other]};
  return subtree::filtered_on_other_side(*filter, fs, rel.generic_string(), name, is_folder);
}

bool Coordinator::resolve_created(SideId side, const Path& path, ModifiedList& modified) {
  QUIBRA_INVARIANT(side.value < 2, "a created entry names a model side");
  const size_t si = side.index();
  if (in_part_file(path, roots[si])) return false;
  auto meta = providers[si]->entry_metadata(path);
  if (!meta) return false;  // gone already
  const bool is_folder = meta->kind == vfs::EntryKind::Folder;
  // A file written by replacing it is a modification.
  if (auto it = file_ids_by_path[si].find(path); it != file_ids_by_path[si].end() && !is_folder) {
    modified.add(side, it->second);
    return false;
  }
  if (is_folder && folder_ids_by_path[si].contains(path)) return false;

  // The topmost new entry below the nearest known folder.
  Path top = path;
  std::optional<FolderId> parent;
  for (;;) {
    Path up = top.parent_path();
    if (up.empty() || up == top) return false;
    if (auto it = folder_ids_by_path[si].find(up); it != folder_ids_by_path[si].end()) {
      parent = it->second;
      break;
    }
    top = std::move(up);
  }
  if (top.filename().empty()) return false;
  const std::string raw = top.filename().native();
  const std::string name = vfs::lossy_text(raw);

  // New entries of an unlisted folder show when it is listed; while its
  // listing runs they wait for it.
  if (!scan.scan_done && parent->index() < scan.listed[si].size() && !scan.listed[si][parent->index()]) {
    const size_t disk = disk_side_of(side).index();
    for (const auto& [job, request] : scan.listing_requests)
      for (const ListingTask& task : request.tasks)
        if (task.folders[disk] == *parent) {
          defer_fs_event(side, path, FsEventKind::Created);
          return false;
        }
    return false;
  }
  const std::optional<Path> rel = relative_under(top, roots[si]);
  if (!rel) return false;

  if (top == path && !is_folder) {
    if (path_filtered(side, *rel, name, *meta, false)) {
      ++filter_tallies[si].files;
      return false;
    }
    if (filtered_on_other_side(side, *rel, name, false)) return false;
    const bool did = splice_file_created(side, *parent, raw, path, *meta);
    if (did) CoordinatorStats::add(stats->live_refresh_changes);
    return did;
  }

  // A folder, or a new folder holding the entry.
  if (auto folder_meta = providers[si]->metadata(top); folder_meta && path_filtered(side, *rel, name, *folder_meta, true)) {
    ++filter_tallies[si].folders;
    return false;
  }
  if (filtered_on_other_side(side, *rel, name, true)) return false;
  if (auto it = file_ids_by_path[si].find(top); it != file_ids_by_path[si].end()) {
    // A file replaced by a folder: unsaved edits keep the file and its row.
    const FileId file = it->second;
    if (hosts[si].is_dirty(file)) {
      if (hosts[si].note_conflict(file)) {
        CoordinatorStats::add(stats->kept_buffers);
        push_warning(fmt::format(fmt::runtime(kReplacedByFolderWarning), text_of(top)));
      }
      return false;
    }
    if (splice_file_removed(side, file)) CoordinatorStats::add(stats->live_refresh_changes);
  }
  const bool did = splice_folder_created(side, *parent, raw, top);
  if (did) CoordinatorStats::add(stats->live_refresh_changes);
  return did;
}

bool Coordinator::resolve_removed(SideId side, const Path& path, ModifiedList& modified) {
  QUIBRA_INVARIANT(side.value < 2, "a removed entry names a model side");
  const size_t si = side.index();
  if (auto it = file_ids_by_path[si].find(path); it != file_ids_by_path[si].end()) {
    const FileId file = it->second;
    // Still there: replaced, or the removal was a step of a save.
    if (providers[si]->metadata(path)) {
      modified.add(side, file);
      return false;
    }
    if (keeps_buffer(side, file)) {
      if (hosts[si].note_conflict(file)) {
        CoordinatorStats::add(stats->kept_buffers);
        push_warning(fmt::format(fmt::runtime(kKeptBufferWarning), text_of(path)));
      }
      return false;
    }
    const bool did = splice_file_removed(side, file);
    if (did) CoordinatorStats::add(stats->live_refresh_changes);
    return did;
  }
  if (auto it = folder_ids_by_path[si].find(path); it != folder_ids_by_path[si].end()) {
    const FolderId folder = it->second;
    if (auto m = providers[si]->metadata(path); m && m->kind == vfs::EntryKind::Folder) return false;
    const auto* ready = load.ready();
    if (!ready) return false;
    if (folder == ready->session->sides[si].root) {
      warn_structural();
      return false;
    }
    const auto& of = ready->session->folder_align_of[si];
    if (folder.index() >= of.size() || !of[folder.index()]) return false;
    const bool did = splice_folder_removed(side, folder, path);
    if (did) CoordinatorStats::add(stats->live_refresh_changes);
    return did;
  }
  return false;
}

bool Coordinator::resolve_renamed(SideId side, const Path& from, const Path& to, ModifiedList& modified) {
  QUIBRA_INVARIANT(side.value < 2, "a renamed entry names a model side");
  const size_t si = side.index();
  const vfs::Vfs& provider = *providers[si];
  const bool same_folder = same_path(from.parent_path(), to.parent_path());
  auto in_place = [&](bool want_folder) -> std::optional<vfs::VfsMetadata> {
    if (!same_folder || provider.metadata(from)) return std::nullopt;
    auto m = provider.metadata(to);
    if (!m || (m->kind == vfs::EntryKind::Folder) != want_folder) return std::nullopt;
    return *m;
  };
  if (auto it = file_ids_by_path[si].find(from); it != file_ids_by_path[si].end()) {
    const FileId file = it->second;
    if (!file_ids_by_path[si].contains(to)) {
      if (auto m = in_place(false)) {
        const std::string raw = to.filename().native();
        if (auto rel = relative_under(to, roots[si]); rel && path_filtered(side, *rel, vfs::lossy_text(raw), *m, false)) {
          ++filter_tallies[si].files;
          return resolve_removed(side, from, modified);
        }
        const bool did = splice_file_renamed(side, file, raw, to);
        if (did) CoordinatorStats::add(stats->live_refresh_changes);
        return did;
      }
    }
  } else if (auto dt = folder_ids_by_path[si].find(from); dt != folder_ids_by_path[si].end()) {
    const FolderId folder = dt->second;
    if (!folder_ids_by_path[si].contains(to) && !file_ids_by_path[si].contains(to)) {
      if (auto m = in_place(true)) {
        const std::string raw = to.filename().native();
        if (auto rel = relative_under(to, roots[si]); rel && path_filtered(side, *rel, vfs::lossy_text(raw), *m, true)) {
          ++filter_tallies[si].folders;
          return resolve_removed(side, from, modified);
        }
        const bool did = splice_folder_renamed(side, folder, raw, to);
        if (did) CoordinatorStats::add(stats->live_refresh_changes);
        return did;
      }
    }
  }
  // A move to another folder, onto a known name, or of an unknown entry.
  std::optional<MoveCounterpart> counterpart;
  if (outrider_limits.detect != filter::DetectMoves::Off && load.ready()) counterpart = move_counterpart(side, from);
  const bool removed = resolve_removed(side, from, modified);
  const bool created = resolve_created(side, to, modified);
  if (counterpart && load.ready() && watched_override(side, to, *counterpart))
    CoordinatorStats::add(stats->live_refresh_changes);
  return removed || created;
}

bool Coordinator::apply_fs_modified(SideId side, FileId file) {
  QUIBRA_INVARIANT(side.value < 2, "a modified file names a model side");
  const size_t si = side.index();
  if (file.index() >= file_paths[si].size()) return false;
  const Path path = file_paths[si][file.index()];
  // A file the batch removed or renamed away is no longer the one at its path.
  if (auto it = file_ids_by_path[si].find(path); it == file_ids_by_path[si].end() || it->second != file) return false;
  auto meta = providers[si]->entry_metadata(path);
  if (!meta) {
    // Gone meanwhile: its removal is on its way, and says it better.
    if (meta.error().kind != base::IoErrorKind::NotFound)
      push_warning(fmt::format(kReStatFailed, text_of(path), meta.error().message));
    return false;
  }
  const bool own_save = hosts[si].is_own_save_echo(file, vfs::disk_identity(*meta));
  if (!load.ready()) return false;

  model::Session& s = writable_session();
  model::FileStat& stat = s.sides[si].files.mut(file.index());
  const std::optional<uint64_t> old_size = stat.size;
  const std::optional<FolderId> parent = stat.parent;
  stat.size = meta->size;
  if (meta->modified) stat.modified = model::Timestamp::from(*meta->modified);
  stat.executable = meta->executable;
  stat.identity = meta->identity;
  stat.digest.reset();
  if (parent && old_size && *old_size != meta->size)
    adjust_subtree_sizes(side, *parent, static_cast<int64_t>(meta->size) - static_cast<int64_t>(*old_size));
  if (const auto& pair = std::as_const(s).file_align_of[si][file.index()]) {
    const model::FileAlign fa = std::as_const(s).file_align(*pair);
    model::Session& w = writable_session();
    for (size_t k = 0; k < 2; ++k)
      if (fa.sides[k]) w.sides[k].files.mut(fa.sides[k]->index()).digest.reset();
    CoordinatorStats::add(stats->modifications_applied);
    requeue_rearguard(*pair);
  } else {
    CoordinatorStats::add(stats->modifications_applied);
  }
  if (own_save) {
    CoordinatorStats::add(stats->own_save_echoes);
    return true;
  }
  hosts[si].forget_reopen_identity(file);
  run_remap(side, file, hosts[si].fs_modified(file));
  return true;
}

// ---- Case-only renames.

bool renames_only_the_case(const vfs::Vfs& provider, const Path& from, const Path& to) {
  if (!from.has_parent_path() || !to.has_parent_path() || from.filename().empty() || to.filename().empty())
    return false;
  if (!same_path(from.parent_path(), to.parent_path())) return false;
  const std::string a = from.filename().native();
  const std::string b = to.filename().native();
  if (a == b) return false;
  const std::string new_name = vfs::lossy_text(b);
  if (case_map::to_lower_full(vfs::lossy_text(a)) != case_map::to_lower_full(new_name)) return false;
  auto entries = provider.read_dir(from.parent_path());
  if (!entries) return false;
  // A folder that also lists the new spelling really holds two entries.
  for (const auto& entry : *entries)
    if (entry && entry->name == new_name) return false;
  return true;
}

}  // namespace quibra::core::coordinator::run
