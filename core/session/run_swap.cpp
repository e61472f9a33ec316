// Swapping the sides in place: the model and every per-side table exchange
// sides, every remembered per-side fact flips, and work whose result depends
// on the old orientation stops. Jobs, the watcher and transfers keep the
// disk's orientation; the swap count's parity maps what they report.
#include <fmt/format.h>

#include <utility>

#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

SideId other(SideId side) { return SideId(static_cast<uint8_t>(1 - side.value)); }

template <class T>
void exchange(PerSide<T>& sides) {
  std::swap(sides[0], sides[1]);
}

model::PairStatus mirrored(model::PairStatus status) {
  switch (status) {
    case model::PairStatus::LeftOnly: return model::PairStatus::RightOnly;
    case model::PairStatus::RightOnly: return model::PairStatus::LeftOnly;
    default: return status;
  }
}

}  // namespace

Applied Coordinator::apply_swap_sides() {
  if (load.failed()) return Applied::Unchanged;
  if (!load.ready()) {
    // Two swaps while scanning cancel out.
    swap_pending = !swap_pending;
    return Applied::Unchanged;
  }
  swap_sides_now();
  return Applied::Changed;
}

void Coordinator::swap_sides_now() {
  // Differences computed the old way round are of no use.
  for (auto& [pair, job] : vanguards) job.cancel.cancel();
  vanguards.clear();
  for (auto& [pair, pending] : phalanx.pairs())
    for (auto& window : pending.windows)
      if (window.running) window.running->cancel();
  phalanx.pairs().clear();
  for (rearguard::QueueEntry& entry : rearguard.queue) std::swap(entry.paths[0], entry.paths[1]);
  // A round of the old orientation is of no use; the pass starts over.
  if (outrider.running) {
    outrider.running->cancel();
    outrider.running.reset();
  }
  outrider.restarted = false;
  restart_move_detection();
  {
    outrider::ElementsMap elements;
    for (auto& [key, value] : outrider.elements) elements.emplace(std::pair(uint8_t(1 - key.first), key.second), value);
    outrider.elements = std::move(elements);
    std::set<std::pair<uint8_t, FileId>> failed;
    for (const auto& [side, file] : outrider.failed) failed.emplace(uint8_t(1 - side), file);
    outrider.failed = std::move(failed);
  }
  if (!load.ready()) return;

  model::Session& session = writable_session();
  align::swap_session_sides(session);

  exchange(hosts);
  exchange(providers);
  exchange(side_caps);
  exchange(roots);
  exchange(file_paths);
  exchange(file_ids_by_path);
  exchange(folder_paths);
  exchange(folder_ids_by_path);
  exchange(scan.listed);
  exchange(scan.filtered);
  exchange(scan.files_listed);
  exchange(prelive_folders);
  exchange(filter_tallies);
  exchange(ignores);
  exchange(side_ignores);
  exchange(unreadable);
  exchange(inflight_highlights);
  exchange(inflight_analyses);
  if (file_pair_names) std::swap(file_pair_names->first, file_pair_names->second);

  for (ExpectedEcho& echo : expected_echoes) echo.side = other(echo.side);
  for (ActiveTransfer& transfer : active_transfers) {
    for (SideId& side : transfer.sides) side = other(side);
    for (auto& [side, path] : transfer.claims) side = other(side);
    for (auto& [side, path] : transfer.discarded) side = other(side);
  }
  std::set<std::pair<SideId, Path>> echoes;
  for (const auto& [side, path] : transfer_echoes) echoes.emplace(other(side), path);
  transfer_echoes = std::move(echoes);
  for (FsEvent& event : fs_batch) event.side = other(event.side);
  for (auto& [pair, revisions] : pair_revisions) std::swap(revisions[0], revisions[1]);
  for (auto& [pair, status] : live_statuses) status = mirrored(status);

  ++swap_generation;
  expanded.clear();
  stats::CoordinatorStats::add(stats->side_swaps);

  // Statuses the loaded contents decided stand while both are still loaded.
  std::erase_if(live_statuses, [&](const auto& entry) {
    const FileAlignId pair = entry.first;
    if (pair.index() >= session.file_aligns.size()) return true;
    const model::FileAlign& fa = std::as_const(session).file_align(pair);
    return !fa.sides[0] || !fa.sides[1] || !hosts[0].is_loaded(*fa.sides[0]) || !hosts[1].is_loaded(*fa.sides[1]);
  });
  align::Settled live(live_statuses.begin(), live_statuses.end());
  auto statuses = std::make_shared<align::SessionStatuses>(align::compute_statuses_with_overrides(session, live));
  aligned::BuiltRoll built = aligned::build_aligned_roll(session, *statuses);
  session.roll = std::move(built.roll);
  rows = std::move(built.index);
  const bool listing = scan.driver && !scan.scan_done;
  const subtree::ListingState state{scan.scan_done, scan.listed};
  subtree::rebuild_pending_counts(statuses->pending, session, listing ? &state : nullptr);
  std::get<LoadProgress::Ready>(load.value).statuses = std::move(statuses);

  debug_line(debug::DebugCategory::Cmd,
             [&] { return fmt::format("sides swapped in place (generation {})", swap_generation); });
}

}  // namespace quibra::core::coordinator::run
