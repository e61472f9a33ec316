// Status changes of single pairs and the cancellations a moved revision
// calls for. Both run only while the session is ready.
#include "core/session/run.h"
#include "core/session/subtree.h"

namespace quibra::core::coordinator::run {

namespace {

// Moves file pairs from one status to another and carries the effect up through their folders and
// onto their rows. A check of one pair's regions yields a status that is remembered as live and
// applied to that pair alone, while a full recomputation derives the statuses anew with live ones
// as overrides. Neither path edits the current session or statuses: copies are changed and the
// ready state is replaced at the end. A separate step stops a pair's jobs once a file's revision
// has moved.
uint32_t& count_of(align::FolderSummary& sum, model::PairStatus status) {
  switch (status) {
    case model::PairStatus::Identical: return sum.identical;
    case model::PairStatus::Different: return sum.different;
    case model::PairStatus::LeftOnly: return sum.left_only;
    case model::PairStatus::RightOnly: return sum.right_only;
    case model::PairStatus::Moved: break;
  }
  return sum.moved;
}

}  // namespace

void Coordinator::set_file_statuses(std::span<const FileAlignId> pairs, model::PairStatus status) {
  const auto* ready = load.ready();
  if (!ready) return;
  const model::Session& current = *ready->session;
  const align::SessionStatuses& old = *ready->statuses;
  auto listed = [&](FileAlignId p) { return p.index() < old.files.size() && p.index() < current.file_aligns.size(); };
  bool any = false;
  // Compares with the status asked for, so a request that changes nothing ends before the tables
  // are copied. Pairs outside either table count as no change.
  for (FileAlignId p : pairs) any |= listed(p) && old.files[p.index()] != status;
  if (!any) return;

  auto statuses = std::make_shared<align::SessionStatuses>(old);
  std::vector<std::pair<uint64_t, model::PairStatus>> retint;
  for (FileAlignId p : pairs) {
    if (!listed(p)) continue;
    const model::FileAlign& fa = current.file_align(p);
    // A pairing across names or unpaired folders shows as moved whatever is asked.
    model::PairStatus wanted =
        fa.sides[0] && fa.sides[1] && align::file_pair_moved(current, *fa.sides[0], *fa.sides[1])
            ? model::PairStatus::Moved
            : status;
    // Read from the copy, not from the old table, so a pair given twice is counted once: the
    // second time its status already equals the wanted one.
    const model::PairStatus was = statuses->files[p.index()];
    if (was == wanted) continue;
    statuses->files.mut(p.index()) = wanted;
    if (auto row = rows.file_row(p)) retint.emplace_back(*row, wanted);
    if (fa.ghost) continue;  // ghosts are not counted in their folders
    // Each folder above takes the same shift of one: going from Identical to Different turns
    // counts of 3 and 0 into 2 and 1.
    for (std::optional<FolderAlignId> f = fa.parent; f; f = current.folder_align(*f).parent) {
      align::FolderSummary& sum = statuses->summaries.mut(f->index());
      uint32_t& from = count_of(sum, was);
      // The count is unsigned, so taking one from zero would wrap round to 4294967295.
      if (from > 0) --from;
      ++count_of(sum, wanted);
      const model::PairStatus folder = align::folder_pair_status(current, *f, sum);
      // This skips only the folder's own status and row; the walk goes on, because the folders
      // further up still need their counts shifted.
      if (folder == statuses->folders[f->index()]) continue;
      statuses->folders.mut(f->index()) = folder;
      if (auto row = rows.folder_row(*f)) retint.emplace_back(*row, folder);
    }
  }

  std::shared_ptr<const model::Session> session = ready->session;
  if (!retint.empty()) {
    auto next = std::make_shared<model::Session>(current);
    for (auto [at, st] : retint)
      if (auto roll = aligned::retint_row(next->roll, at, st)) next->roll = std::move(*roll);
    session = std::move(next);
  }
  // Comes last, because ready, current and old all refer to the state replaced here.
  load = LoadProgress{LoadProgress::Ready{std::move(session), std::move(statuses)}};
}

void Coordinator::cancel_stale_vanguard(SideId side, FileId file) {
  const auto* ready = load.ready();
  if (!ready || side.value > 1) return;
  const auto& of = ready->session->file_align_of[side.index()];
  if (file.index() >= of.size() || !of[file.index()]) return;
  const FileAlignId pair = *of[file.index()];
  if (auto it = vanguards.find(pair); it != vanguards.end()) {
    it->second.cancel.cancel();
    // The job is noted as stopping before the erase, which destroys the entry it is read from.
    stopping_vanguards.insert_or_assign(pair, it->second.job);
    vanguards.erase(it);
    debug_line(debug::DebugCategory::Job, [&] { return "vanguard cancelled (revision moved): " + pair_label(pair); });
  }
  phalanx.cancel_pair_jobs(pair);
  // Only the side whose file moved loses its highlight and analysis jobs; those of the other
  // side's file go on.
  for (auto* jobs : {&inflight_highlights[side.index()], &inflight_analyses[side.index()]}) {
    auto it = jobs->find(file);
    if (it == jobs->end()) continue;
    it->second.cancel.cancel();
    jobs->erase(it);
  }
}

// Leaves the remembered status as it is when the pair lacks a side or has no regions. Otherwise a
// single unequal region is enough for Different.
void Coordinator::refresh_live_pair_status(FileAlignId pair) {
  const auto* ready = load.ready();
  if (!ready || pair.index() >= ready->session->file_aligns.size()) return;
  const model::Session& session = *ready->session;
  const model::FileAlign& fa = session.file_align(pair);
  if (!fa.sides[0] || !fa.sides[1] || fa.regions.empty()) return;
  const FileId l = *fa.sides[0], r = *fa.sides[1];
  const auto& li = session.sides[0].file(l).identity;
  const auto& ri = session.sides[1].file(r).identity;
  // The same file on disk: regions nobody hashed are equal, unless an edit
  // made the buffers differ from it.
  const bool same_file = session.roots_identical || (li && ri && *li == *ri);
  const bool unhashed_equal = same_file && !hosts[0].is_dirty(l) && !hosts[1].is_dirty(r);
  model::PairStatus status = model::PairStatus::Identical;
  for (model::RegionAlignId id : fa.regions) {
    const model::RegionAlign& ra = session.region_aligns[id.index()];
    if (!ra.sides[0] && !ra.sides[1]) continue;
    if (!ra.sides[0] || !ra.sides[1]) {
      status = model::PairStatus::Different;
      break;
    }
    const auto& a = session.sides[0].regions[ra.sides[0]->index()].hash;
    const auto& b = session.sides[1].regions[ra.sides[1]->index()].hash;
    // Two hashes are compared, one hash alone counts as unequal, and with none the regions are
    // equal only for the same file without edits.
    const bool equal = a && b ? base::digests_equal(*a, *b) : !a && !b && unhashed_equal;
    if (!equal) {
      status = model::PairStatus::Different;
      break;
    }
  }
  // Remembered as found, even where set_file_statuses shows the pair as moved instead, so that a
  // later recomputation can take it as an override.
  live_statuses[pair] = status;
  set_file_statuses(std::span(&pair, 1), status);
}

void Coordinator::recompute_statuses_and_retint() {
  const auto* ready = load.ready();
  if (!ready) return;
  stats::CoordinatorStats::add(stats->status_recomputations);
  const model::Session& current = *ready->session;
  const align::SessionStatuses& old = *ready->statuses;
  align::Settled live;
  // A live status is passed on only while both sides are still loaded. Entries left out here stay
  // in live_statuses and are tested again next time.
  for (const auto& [pair, status] : live_statuses) {
    if (pair.index() >= current.file_aligns.size()) continue;
    const model::FileAlign& fa = current.file_align(pair);
    if (!fa.sides[0] || !fa.sides[1]) continue;
    const content_host::HostedFile* left = hosts[0].hosted(*fa.sides[0]);
    if (left && left->content && hosts[1].is_loaded(*fa.sides[1])) live.emplace(pair, status);
  }
  auto fresh = std::make_shared<align::SessionStatuses>(align::compute_statuses_with_overrides(current, live));

  std::vector<std::pair<uint64_t, model::PairStatus>> retint;
  for (size_t p = 0; p < fresh->files.size(); ++p) {
    const model::PairStatus now = fresh->files[p];
    // A pair past the end of the old table is new and goes on to the row lookup whatever its
    // status: with 10 old and 12 fresh entries, that holds for indexes 10 and 11.
    if (p < old.files.size() && old.files[p] == now) continue;
    if (auto row = rows.file_row(FileAlignId(static_cast<uint32_t>(p)))) retint.emplace_back(*row, now);
  }
  for (size_t f = 0; f < fresh->folders.size(); ++f) {
    const model::PairStatus now = fresh->folders[f];
    if (f < old.folders.size() && old.folders[f] == now) continue;
    if (auto row = rows.folder_row(FolderAlignId(static_cast<uint32_t>(f)))) retint.emplace_back(*row, now);
  }
  // Listing still running: the counts come from what is listed so far.
  const bool listing = scan.driver && !scan.scan_done;
  const subtree::ListingState state{scan.scan_done, scan.listed};
  subtree::rebuild_pending_counts(fresh->pending, current, listing ? &state : nullptr);

  std::shared_ptr<const model::Session> session = ready->session;
  if (!retint.empty()) {
    auto next = std::make_shared<model::Session>(current);
    for (auto [at, st] : retint)
      if (auto roll = aligned::retint_row(next->roll, at, st)) next->roll = std::move(*roll);
    session = std::move(next);
  }
  load = LoadProgress{LoadProgress::Ready{std::move(session), std::move(fresh)}};
}

}  // namespace quibra::core::coordinator::run
