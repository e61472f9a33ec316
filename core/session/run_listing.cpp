// Folder comparison by listing: a listing job's result is imported into both
// sides of the session, the new children are paired, the statuses and rows
// grow below the listed folder pair, and new unlisted folder pairs join the
// frontier. The scan ends when nothing is left to list.
#include <fmt/format.h>

#include <algorithm>

#include "base/invariant.h"
#include "core/compare/scan.h"
#include "core/session/run.h"
#include "core/session/subtree.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {

namespace {

// The delay runs from the first unpublished listing, so results that arrive close together share
// one publication.
constexpr auto kListingPublishDelay = std::chrono::milliseconds(100);
constexpr std::string_view kFolderListingFailed = "failed to list a folder: {}";

subtree::ListingState listing_state(const ScanState& scan) { return {scan.scan_done, scan.listed}; }

// An absent side counts as listed, since there is nothing to read. A folder beyond the end of the
// table counts as not listed yet.
bool side_listed(const ScanState& scan, size_t side, std::optional<FolderId> folder) {
  return !folder || (folder->index() < scan.listed[side].size() && scan.listed[side][folder->index()]);
}

// Whether a folder pair still has a present side to list.
bool unlisted(const ScanState& scan, const model::FolderAlign& pair) {
  return !side_listed(scan, 0, pair.sides[0]) || !side_listed(scan, 1, pair.sides[1]);
}

}  // namespace

// Makes a listing of a folder with no children. It stands in for a side that reported nothing and
// for a folder that could not be read; marking it listed keeps the pair from being queued again.
scan::ListedFolder empty_listed_root(const Path& path) {
  scan::ListedFolder f;
  f.name = vfs::lossy_text(path.filename().native());
  f.path = path;
  f.listed = true;
  return f;
}

// Adds one side's listing to the session. Entry 0 is the listed folder itself: with `existing` it
// is already in the session and only gains children, otherwise it is added as a new root. Ids are
// table indexes, so the tables for paths, pairs and listing state must grow together. Names and
// filter lists are moved out of `listed`, which should not be read for them afterwards.
Imported Coordinator::import_side(model::Session& session, size_t s, scan::ListedSide& listed,
                                  std::optional<FolderId> existing) {
  model::SessionSide& side = session.sides[s];
  Imported out;
  std::vector<FolderId> ids;
  ids.reserve(listed.folders.size());
  // Only widens a table; entries already there keep their values.
  auto grow = [](auto& table, size_t index, auto value) {
    if (table.size() <= index) table.resize(index + 1, value);
  };
  for (size_t i = 0; i < listed.folders.size(); ++i) {
    scan::ListedFolder& lf = listed.folders[i];
    FolderId id;
    if (i == 0 && existing) {
      id = *existing;
      // The known folder keeps its id, name and path and only receives the total that its listing
      // found.
      model::FolderStat& f = side.folders.mut(id.index());
      f.total_size = lf.total;
    } else {
      std::optional<FolderId> parent;
      if (i > 0) {
        // Parents must come before their children in the listing, because `ids` holds only the
        // entries handled so far.
        QUIBRA_INVARIANT(lf.parent && *lf.parent < ids.size(), "non-root folders have parents");
        parent = ids[*lf.parent];
      }
      id = FolderId(static_cast<uint32_t>(side.folders.size()));
      model::FolderStat f = scan::folder_stat(id, parent, lf.name, lf.metadata);
      // A folder that was seen but not listed starts at 0. Its real total is set when its own
      // listing comes back with the folder as `existing`.
      f.total_size = lf.listed || i == 0 ? lf.total : 0;
      side.folders.push_back(std::move(f));
      if (parent) side.folders.mut(parent->index()).folders.push_back(id);
      if (session.folder_align_of[s].size() < side.folders.size()) session.folder_align_of[s].push_back(std::nullopt);
      folder_paths[s].set(id.index(), lf.path);
      // The map must agree with the path table, so its key is taken from the stored path. A path
      // seen before now leads to the new id.
      folder_ids_by_path[s].insert_or_assign(folder_paths[s].bytes(id.index()), id);
    }
    ids.push_back(id);
    // The first entry counts as listed whatever its flag says, so the pair that was asked for does
    // not stay open.
    const bool listed_here = i == 0 || lf.listed;
    grow(scan.listed[s], id.index(), false);
    scan.listed[s][id.index()] = listed_here;
    if (listed_here) out.listed.push_back(id);
    grow(scan.filtered[s], id.index(), scan::FilteredChildren{});
    // Kept by folder id, because pairing the children needs to know what the filter hid on either
    // side.
    scan.filtered[s][id.index()] = scan::FilteredChildren{std::move(lf.filtered_files), std::move(lf.filtered_folders)};

    for (vfs::VfsEntry& entry : lf.files) {
      const FileId file(static_cast<uint32_t>(side.files.size()));
      side.files.push_back(scan::file_stat(file, id, std::move(entry.name), entry.metadata));
      side.folders.mut(id.index()).files.push_back(file);
      session.file_align_of[s].push_back(std::nullopt);
      file_paths[s].set(file.index(), entry.path);
      file_ids_by_path[s].insert_or_assign(file_paths[s].bytes(file.index()), file);
      ++out.files;
    }
  }
  // With no folders, `first` and `direct_bytes` keep their defaults, since there is no front entry
  // to read.
  if (!listed.folders.empty()) {
    out.first = ids.front();
    out.direct_bytes = listed.folders.front().total;
  }
  return out;
}

// Errors within a listing become notes for the warnings and do not stop the listing from being
// applied.
void Coordinator::count_imported_side(size_t s, const scan::ListedSide& listed, std::vector<std::string>& notes) {
  notes.insert(notes.end(), listed.errors.begin(), listed.errors.end());
  filter_tallies[s].files += static_cast<uint32_t>(listed.files_filtered);
  filter_tallies[s].folders += static_cast<uint32_t>(listed.folders_filtered);
  stats::CoordinatorStats::add(stats->listings_applied);
  stats::CoordinatorStats::add(stats->folders_read, listed.folders_listed);
}

Applied Coordinator::apply_listing(std::unique_ptr<ListingResult> result) {
  // Removed before anything else, because finish_scan_if_done() refuses to end the scan while a
  // request is still open.
  scan.listing_requests.erase(result->request.job);
  if (result->request.root) {
    apply_root_listing(*result);
    finish_scan_if_done();
    return Applied::Changed;
  }
  std::vector<std::string> notes;
  if (load.ready()) {
    // One copy of the model for the whole job, none when nothing else holds it.
    Owned owned = own_ready();
    // New file pairs are appended, so those from this index on are the ones this result adds, and
    // only they are fed onwards below.
    const FileAlignId first(static_cast<uint32_t>(owned.session->file_aligns.size()));
    // Tasks and results are matched by position, and the shorter of the two sets the limit.
    const size_t n = std::min(result->request.tasks.size(), result->results.size());
    for (size_t i = 0; i < n; ++i)
      apply_subtree_listing(result->request.tasks[i], std::move(result->results[i]), result->request.watcher, notes,
                            *owned.session, *owned.statuses);
    load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
    feed_rearguard_from(first);
  }
  extend_warnings(std::move(notes));
  // Changed is reported only when the scan ends. Until then, apply_subtree_listing() sets a time
  // at which the new rows are to be published.
  return finish_scan_if_done() ? Applied::Changed : Applied::Unchanged;
}

// Starts the session afresh from the listing of the two roots: takes over the mounts, imports both
// sides, pairs them, and builds statuses, frontier and rows before the session becomes ready.
void Coordinator::apply_root_listing(ListingResult& result) {
  base::IoResult<scan::ListingBatch> first =
      result.results.empty() ? base::io_error(base::IoErrorKind::Other, "root listing reported nothing")
                             : std::move(result.results.front());
  // A failed load also forgets a waiting swap, as there are no sides to swap.
  auto fail = [&](std::string text) {
    swap_pending = false;
    load = LoadProgress{LoadProgress::Failed{std::make_shared<const std::string>(std::move(text))}};
  };
  if (!first) {
    fail(first.error().message);
    scan.frontier.clear();
    return;
  }
  if (!result.providers || !result.roots) return fail("root listing reported no mounts");

  providers = *result.providers;
  sync_host_providers();
  refresh_side_caps();
  roots = *result.roots;

  // Both sides start empty and take the listed roots.
  model::Session scratch;
  std::vector<std::string> notes;
  PerSide<Imported> imported;
  // Ids start again at 0 in the new session, so entries left from an earlier one would point at
  // the wrong folders and files.
  for (size_t s = 0; s < 2; ++s) {
    scan.listed[s].clear();
    scan.filtered[s].clear();
    folder_paths[s].clear();
    folder_ids_by_path[s].clear();
    file_paths[s].clear();
    file_ids_by_path[s].clear();
    scan::ListedSide side;
    if (first->sides[s]) {
      side = std::move(*first->sides[s]);
      count_imported_side(s, side, notes);
    }
    // The root pair below is built from folder 0 on both sides, so a side that reported nothing
    // still needs a root.
    if (side.folders.empty()) side.folders.push_back(empty_listed_root(roots[s]));
    imported[s] = import_side(scratch, s, side, std::nullopt);
  }
  if (file_pair_names) {
    const std::string* names[2] = {&file_pair_names->first, &file_pair_names->second};
    for (size_t s = 0; s < 2; ++s) {
      model::SessionSide& side = scratch.sides[s];
      // When two single files are compared, the root keeps only the named one. Just the root's
      // list is trimmed; the records stay in side.files, because ids are positions in that table.
      std::erase_if(side.folders.mut(0).files,
                    [&](FileId f) { return side.files[f.index()].name_bytes() != *names[s]; });
      if (auto missing = missing_compared_file(*providers[s], side, roots[s], *names[s])) {
        scan.frontier.clear();
        return fail(missing->message);
      }
    }
  }
  // The two names are passed on because they may differ, and pairing by equal names alone would
  // then not join the files.
  std::optional<align::RootFilePair> root_files;
  if (file_pair_names) root_files = align::RootFilePair{file_pair_names->first, file_pair_names->second};
  model::FolderAlign root;
  root.id = FolderAlignId(0);
  root.sides = {FolderId(0), FolderId(0)};
  auto [session, comparisons] =
      align::pair_sides_filtered(std::move(scratch.sides), std::move(root), scan.filtered, root_files);
  session.roots_identical = roots_identical();
  align::SessionStatuses statuses = align::compute_statuses_with_overrides(session, {});

  for (size_t s = 0; s < 2; ++s) {
    scan.files_listed[s] += imported[s].files;
    if (!result.request.watcher)
      prelive_folders[s].insert(prelive_folders[s].end(), imported[s].listed.begin(), imported[s].listed.end());
  }
  scan.frontier.clear();
  // The listing may reach below the root, so pairs already read on each present side are counted
  // at once and the others wait in the frontier.
  for (size_t i = 0; i < session.folder_aligns.size(); ++i) {
    const model::FolderAlign& pair = session.folder_aligns[i];
    if (!unlisted(scan, pair)) {
      ++scan.folders_listed;
    } else if (i > 0 && !scan.scan_done) {
      scan.frontier.push_back(pair.id);
    }
  }
  // Needs the listing tables filled by import_side(), and must come before the rows, which are
  // built from these statuses.
  statuses.pending = subtree::pending_counts(session, listing_state(scan));
  aligned::BuiltRoll built = aligned::build_aligned_roll(session, statuses);
  session.roll = std::move(built.roll);
  rows = std::move(built.index);
  expanded.clear();

  load = LoadProgress{LoadProgress::Ready{std::make_shared<const model::Session>(std::move(session)),
                                          std::make_shared<const align::SessionStatuses>(std::move(statuses))}};
  extend_warnings(std::move(notes));
  // A swap asked for during loading is done now that there is a session to swap. The flag is
  // cleared first, so it happens once.
  if (std::exchange(swap_pending, false)) swap_sides_now();
}

Coordinator::Owned Coordinator::own_ready() {
  const auto* ready = load.ready();
  QUIBRA_INVARIANT(ready != nullptr, "the model is owned only while the session is ready");
  // Held by nothing but `load`: no published snapshot can reach it, so it is
  // changed in place.
  Owned out;
  // The session and the statuses are judged separately, so one may be copied while the other is
  // changed in place. Once this returns, `load` and the result can share the same object; a second
  // call before `load` is replaced would see a count of 2 and copy, so callers pass the references
  // on.
  out.session = ready->session.use_count() == 1 ? std::const_pointer_cast<model::Session>(ready->session)
                                                 : std::make_shared<model::Session>(*ready->session);
  out.statuses = ready->statuses.use_count() == 1
                     ? std::const_pointer_cast<align::SessionStatuses>(ready->statuses)
                     : std::make_shared<align::SessionStatuses>(*ready->statuses);
  return out;
}

// Imports one listed pair and brings pairs, statuses, pending counts, rows and frontier up to date
// in that order, each step using the one before. It works on the model the caller owns and leaves
// putting it back in `load` to apply_listing().
void Coordinator::apply_subtree_listing(ListingTask task, base::IoResult<scan::ListingBatch> batch, bool watcher,
                                        std::vector<std::string>& notes, model::Session& session_ref,
                                        align::SessionStatuses& statuses_ref) {
  // Tasks keep the unswapped order of the sides. After one swap or three the generation is odd and
  // folders, targets and results cross over; after two they already fit.
  if (swap_generation % 2 == 1) {
    std::swap(task.folders[0], task.folders[1]);
    std::swap(task.targets[0], task.targets[1]);
    if (batch) std::swap(batch->sides[0], batch->sides[1]);
  }
  const model::Session& current = session_ref;
  const FolderAlignId pair = task.pair;
  if (pair.index() >= current.folder_aligns.size()) return;
  const model::FolderAlign& fa = current.folder_align(pair);
  // The model may have changed while the job ran. A result whose pair now has other folders, or
  // whose folders belong to another pair, is dropped without a warning.
  if (fa.sides != task.folders) return;
  for (size_t s = 0; s < 2; ++s) {
    if (!fa.sides[s]) continue;
    const auto& of = current.folder_align_of[s];
    const size_t f = fa.sides[s]->index();
    if (f >= of.size() || of[f] != pair) return;
  }

  if (!batch) {
    // A folder that moved meanwhile is listed again under its new path.
    for (size_t s = 0; s < 2; ++s) {
      if (!task.folders[s] || !task.targets[s]) continue;
      const size_t f = task.folders[s]->index();
      if (f >= folder_paths[s].size() || folder_paths[s][f] != task.targets[s]->path) {
        // The pair goes to the front of the frontier and its pending count stays as it is, since
        // it is still to be listed.
        scan.frontier.push_front(pair);
        return;
      }
    }
    push_warning(fmt::format(fmt::runtime(kFolderListingFailed), batch.error().message));
    // An empty listing takes the place of the failed one, so the pair counts as listed and the
    // scan can still finish.
    scan::ListingBatch empty;
    for (size_t s = 0; s < 2; ++s) {
      if (!task.folders[s] || !task.targets[s]) continue;
      scan::ListedSide side;
      side.folders.push_back(empty_listed_root(task.targets[s]->path));
      empty.sides[s] = std::move(side);
    }
    batch = std::move(empty);
  }

  model::Session* session = &session_ref;
  align::SessionStatuses* statuses = &statuses_ref;
  for (size_t s = 0; s < 2; ++s) {
    if (!batch->sides[s] || !task.folders[s]) continue;
    scan::ListedSide& side = *batch->sides[s];
    count_imported_side(s, side, notes);
    Imported imported = import_side(*session, s, side, task.folders[s]);
    scan.files_listed[s] += imported.files;
    if (!watcher) prelive_folders[s].insert(prelive_folders[s].end(), imported.listed.begin(), imported.listed.end());
    model::SessionSide& sd = session->sides[s];
    // Starts at the parent, as the folder itself got its total during the import. A folder with
    // 300 bytes of its own adds 300 to each ancestor that has a total.
    for (std::optional<FolderId> up = sd.folders[task.folders[s]->index()].parent; up; up = sd.folders[up->index()].parent)
      if (auto& total = sd.folders.mut(up->index()).total_size) *total += imported.direct_bytes;
  }

  // Pairing only appends, so the pairs from these indexes on are the new ones.
  const size_t old_files = session->file_aligns.size(), old_folders = session->folder_aligns.size();
  uint64_t comparisons = 0;
  align::pair_folder_children_filtered(*session, comparisons, pair, scan.filtered);
  const size_t new_folders = session->folder_aligns.size();

  for (size_t i = old_files; i < session->file_aligns.size(); ++i)
    statuses->files.push_back(align::file_pair_disk_status(*session, session->file_aligns[i].sides));
  // Placeholders that keep the tables as long as the pair list; the loop below fills in the real
  // values.
  statuses->folders.resize(new_folders, model::PairStatus::Identical);
  statuses->summaries.resize(new_folders, align::FolderSummary{});
  statuses->pending.resize(new_folders, 0);
  auto children_pending = [&](FolderAlignId id) {
    uint32_t sum = 0;
    for (FolderAlignId c : session->folder_align(id).folders) sum += statuses->pending[c.index()];
    return sum;
  };
  // Goes from the highest id down, so that child pairs are finished before their parents add them
  // up. With 5 old pairs and 8 in all, it visits 7, 6 and 5.
  for (size_t i = new_folders; i-- > old_folders;) {
    const FolderAlignId id(static_cast<uint32_t>(i));
    statuses->summaries.mut(i) = align::summarize_folder(*session, statuses->files, statuses->summaries, id);
    statuses->folders.mut(i) = align::folder_pair_status(*session, id, statuses->summaries[i]);
    const bool open = !scan.scan_done && unlisted(scan, session->folder_align(id));
    statuses->pending.mut(i) = (open ? 1 : 0) + children_pending(id);
  }

  // The listed pair and its ancestors take the new summary and pending change.
  const align::FolderSummary summary = align::summarize_folder(*session, statuses->files, statuses->summaries, pair);
  const bool still_open = !scan.scan_done && unlisted(scan, session->folder_align(pair));
  // Signed, because the count can fall. A pair that was pending as 1 and turns out to hold three
  // unlisted subfolders gives 0 + 3 - 1 = 2; one without subfolders gives -1.
  const int64_t pending_change = int64_t(still_open ? 1 : 0) + children_pending(pair) -
                                 int64_t(statuses->pending[pair.index()]);
  std::vector<std::pair<uint64_t, model::PairStatus>> retint;
  // The pair's summary is replaced, while its ancestors add it whole. That is right only as long
  // as the pair had contributed nothing to them before.
  for (std::optional<FolderAlignId> up = pair; up; up = session->folder_align(*up).parent) {
    const size_t i = up->index();
    if (*up == pair)
      statuses->summaries.mut(i) = summary;
    else
      statuses->summaries.mut(i).add(summary);
    // Held at 0, so a negative sum cannot turn into a huge unsigned count.
    statuses->pending.mut(i) = static_cast<uint32_t>(std::max<int64_t>(0, int64_t(statuses->pending[i]) + pending_change));
    const model::PairStatus st = align::folder_pair_status(*session, *up, statuses->summaries[i]);
    // Skips only the recolouring; the walk goes on, since the summaries and counts further up
    // still have to change.
    if (st == statuses->folders[i]) continue;
    statuses->folders.mut(i) = st;
    if (auto row = rows.folder_row(*up)) retint.emplace_back(*row, st);
  }
  for (auto [at, st] : retint)
    if (auto roll = aligned::retint_row(session->roll, at, st)) session->roll = std::move(*roll);

  if (auto own = rows.folder_tree_row(pair)) {
    std::vector<aligned::Align> block;
    subtree::push_subtree_rows(*session, pair, block);
    // The block begins with the pair's own row, which is already shown.
    block.erase(block.begin());
    if (!block.empty()) {
      const uint64_t at = *own + 1;
      // The index takes positions in the full tree and the roll takes live ones. The live position
      // is read before insert_range() shifts the index.
      const uint64_t live = rows.live_insert_row(at);
      rows.insert_range(at, block.size());
      subtree::assign_subtree_rows(rows, at, block);
      session->roll = aligned::insert_rows(session->roll, live, std::move(block));
    }
  }

  // Starts at 1 for the listed pair itself. If two of its four new subfolder pairs came back
  // listed as well, the count is 3 and the other two join the frontier.
  uint32_t counted = 1;
  for (size_t i = old_folders; i < new_folders; ++i) {
    const model::FolderAlign& child = session->folder_aligns[i];
    if (unlisted(scan, child)) {
      if (!scan.scan_done) scan.frontier.push_back(child.id);
    } else {
      ++counted;
    }
  }
  scan.folders_listed += counted;

  // New file pairs join content verification once it is built.
  scan.listing_dirty = true;
  // Set only when no time is waiting. Listings that arrive 10 and 60 ms later leave it alone, so
  // steady results cannot put off publication.
  if (!scan.listing_publish_at) scan.listing_publish_at = clock->now() + kListingPublishDelay;
}

// Ends the scan once, when the session is ready and both the frontier and the open requests are
// empty. The callers ask after each applied result, as any of them may have been the last.
bool Coordinator::finish_scan_if_done() {
  if (scan.scan_done || !scan.driver || !load.ready() || !scan.frontier.empty() || !scan.listing_requests.empty())
    return false;
  scan.scan_done = true;
  restart_move_detection();
  // The tables are released, and from here on unlisted() reports folders missing from them as
  // open. Code that asks it must therefore check scan_done too, as the queueing above does.
  for (size_t s = 0; s < 2; ++s) {
    scan.listed[s] = {};
    scan.filtered[s] = {};
  }
  // Every folder is listed: no count is left.
  const auto* ready = load.ready();
  // Works on a copy, since a published snapshot may share the current statuses; `load` is replaced
  // only if the rebuild reports a change.
  auto statuses = std::make_shared<align::SessionStatuses>(*ready->statuses);
  if (subtree::rebuild_pending_counts(statuses->pending, *ready->session, nullptr))
    load = LoadProgress{LoadProgress::Ready{ready->session, std::move(statuses)}};
  scan.listing_dirty = true;
  debug_line(debug::DebugCategory::Job, [&] {
    return fmt::format("scan complete: {} folder(s) listed, {} file(s)", scan.folders_listed,
                       uint64_t(scan.files_listed[0]) + scan.files_listed[1]);
  });
  apply_seeds_if_ready();
  return true;
}

}  // namespace quibra::core::coordinator::run
