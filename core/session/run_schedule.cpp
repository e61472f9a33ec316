// The work scheduler: what the views show orders the work, and reconcile
// starts what is due. Every decision comes from the coordinator's own
// bookkeeping, so a call with nothing new starts nothing.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/pool.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

// One listing request holds at most this many folder pairs, so a frontier of 150 valid pairs is
// cut into requests of 64, 64 and 22 when enough job slots are free.
constexpr size_t kListingTasksPerJob = 64;

}  // namespace

// The result stays within 2 to 16: a pool of 1 gives 2, a pool of 8 gives 8 and a pool of 64 gives
// 16.
uint32_t listing_limit_for(unsigned pool_threads) { return std::clamp<uint32_t>(pool_threads, 2, 16); }

// The new hinted set replaces the old one completely. Null hints count as an empty set: every
// vanguard is cancelled, every running refinement stops and hinted_pairs ends up empty.
void Coordinator::apply_hints(const std::shared_ptr<const hints::SchedulerHints>& hints) {
  if (debug) debug_note_hint_sample(hints);
  // Keeps the pairs in the order the stages name them, while seen drops repeats. Stages naming 4,
  // 7 and 7, 2 give 4, 7, 2.
  std::vector<FileAlignId> hinted;
  std::unordered_set<FileAlignId> seen;
  if (hints)
    for (const hints::StageHint& stage : hints->stages)
      for (FileAlignId pair : stage.pairs)
        if (seen.insert(pair).second) hinted.push_back(pair);

  std::vector<FileAlignId> cancelled;
  for (auto it = vanguards.begin(); it != vanguards.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    // Cancelling has to come before the erase, because the entry owns the cancel handle.
    it->second.cancel.cancel();
    cancelled.push_back(it->first);
    it = vanguards.erase(it);
  }
  for (FileAlignId pair : cancelled)
    debug_line(debug::DebugCategory::Job,
               [&] { return "vanguard cancelled (left the hinted set): " + pair_label(pair); });
  // Refinements of pairs no view shows stop; their windows stay pending.
  for (auto& [pair, pending] : phalanx.pairs()) {
    if (seen.contains(pair)) continue;
    for (phalanx::PhalanxWindow& window : pending.windows) {
      if (!window.running) continue;
      window.running->cancel();
      window.running.reset();
    }
  }
  hinted_pairs = std::move(hinted);
}

// Moves the folder pairs near a stage's anchor to the front of the frontier, which
// start_listing_jobs consumes from the front. No pair is added or lost. The hints are compared by
// pointer, so the same object does not cause a second sort.
void Coordinator::prioritize_frontier(const std::shared_ptr<const hints::SchedulerHints>& hints) {
  if (scan.scan_done || scan.frontier.empty() || scan.frontier_hints == hints) return;
  scan.frontier_hints = hints;
  const auto* ready = load.ready();
  if (!ready || !hints) return;
  const model::Session& session = *ready->session;

  struct Window {
    // Both ends are inclusive, and centre is the anchor's own row, from which distances are
    // measured.
    uint64_t first, last, centre;
  };
  std::vector<Window> windows;
  for (const hints::StageHint& stage : hints->stages) {
    std::optional<uint64_t> row;
    const hints::HintAnchor& a = stage.anchor;
    if (a.kind == hints::HintAnchor::kFolderPair) {
      row = rows.folder_row(FolderAlignId(a.id));
    } else if (a.kind == hints::HintAnchor::kFilePair) {
      row = rows.file_row(FileAlignId(a.id));
    } else if (a.id < session.region_aligns.size()) {
      row = rows.file_row(session.region_aligns[a.id].file);
    }
    if (!row) continue;
    // The window reaches one stage height above the anchor and two below. With 30 rows, an anchor
    // at row 100 gives 70 to 160, and one at row 10 gives 0 to 70, since the lower end is held at
    // zero. A stage of zero rows counts as one.
    const uint64_t r = std::max<uint32_t>(stage.rows, 1);
    windows.push_back(Window{*row >= r ? *row - r : 0, *row + 2 * r, *row});
  }
  if (windows.empty()) return;

  std::vector<std::pair<uint64_t, FolderAlignId>> near;
  std::deque<FolderAlignId> far;
  for (FolderAlignId pair : scan.frontier) {
    std::optional<uint64_t> distance;
    // A pair inside several windows keeps its smallest distance. A pair without a row, or outside
    // all windows, goes to far.
    if (auto row = rows.folder_row(pair))
      for (const Window& w : windows)
        if (*row >= w.first && *row <= w.last) {
          // The rows are unsigned, so the smaller is taken from the larger to keep the difference
          // from wrapping.
          const uint64_t d = *row > w.centre ? *row - w.centre : w.centre - *row;
          distance = distance ? std::min(*distance, d) : d;
        }
    if (distance)
      near.emplace_back(*distance, pair);
    else
      far.push_back(pair);
  }
  if (near.empty()) return;
  // The stable sort leaves pairs at equal distance in their earlier frontier order, and far keeps
  // its order too.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  scan.frontier.clear();
  for (const auto& [distance, pair] : near) scan.frontier.push_back(pair);
  scan.frontier.insert(scan.frontier.end(), far.begin(), far.end());
}

// Returns whether something visible changed. When the listing step reports true, the call ends
// there and the remaining work waits for a later call.
bool Coordinator::reconcile() {
  // The end of the scan is published at once.
  if (start_listing_jobs()) return true;
  const auto* ready = load.ready();
  if (!ready) return false;
  rearguard.build(*ready->session, file_paths);  // once
  // Everything is collected first, so each decision sees the state before
  // any job of this call started.
  ContentWork work;
  PairWork pairs;
  collect_reads(work);
  collect_analyses(work);
  collect_pair_work(pairs);
  collect_highlights(work);
  // A share shows the content at once, like a row change.
  bool changed = start_reads_and_analyses(work);
  start_pair_jobs(pairs);
  start_highlights(work);
  top_up_rearguard();
  spawn_outrider();
  // The compound assignment still makes the call when changed is already true, whereas a
  // short-circuiting "or" would skip the restores and collapses.
  changed |= apply_restores_and_collapses(pairs);
  return changed;
}

// Fills the free job slots with batches from the frontier. The result is that of
// finish_scan_if_done, not whether a job was started.
bool Coordinator::start_listing_jobs() {
  if (!scan.driver || scan.scan_done) return false;
  const auto* ready = load.ready();
  while (scan.listing_requests.size() < listing_limit && !scan.frontier.empty()) {
    ListingRequest request;
    while (request.tasks.size() < kListingTasksPerJob && !scan.frontier.empty()) {
      const FolderAlignId pair = scan.frontier.front();
      scan.frontier.pop_front();
      if (!ready || pair.index() >= ready->session->folder_aligns.size()) continue;
      const model::Session& session = *ready->session;
      const model::FolderAlign& fa = session.folder_align(pair);
      ListingTask task{pair, fa.sides, {}};
      bool valid = true;
      for (size_t s = 0; s < 2 && valid; ++s) {
        if (!fa.sides[s]) continue;
        const size_t f = fa.sides[s]->index();
        const auto& of = session.folder_align_of[s];
        // A pair can wait in the frontier while a splice replaces it. Each folder it names must
        // still point back to this pair and have a path, otherwise the pair is dropped.
        valid = f < of.size() && of[f] == pair && f < folder_paths[s].size();
        if (!valid) break;
        task.targets[s] = scan::ListingTarget{
            folder_paths[s][f],
            session.folder_display_path(SideId(static_cast<uint32_t>(s)), *fa.sides[s])};
      }
      if (!valid) continue;
      // After an odd number of swap generations the two sides are exchanged. Folders and targets
      // swap together, so that each slot still describes one folder.
      if (swap_generation % 2 == 1) {
        std::swap(task.folders[0], task.folders[1]);
        std::swap(task.targets[0], task.targets[1]);
      }
      request.tasks.push_back(std::move(task));
    }
    // Reached when the popped pairs were all dropped as stale. No job is spawned for an empty
    // request.
    if (request.tasks.empty()) break;
    request.job = scan.next_listing_job++;
    request.watcher = watcher_live;
    stats::CoordinatorStats::add(stats->listing_jobs_started);
    spawn_listing_job(request, *scan.driver, filter, results_tx, cancel, stats);
    debug_line(debug::DebugCategory::Job, [&] {
      return fmt::format("listing job #{} spawned: {} folder(s)", request.job, request.tasks.size());
    });
    // The number is copied out first because the next statement moves the request into the map
    // that it keys.
    const uint64_t job = request.job;
    scan.listing_requests.emplace(job, std::move(request));
    stats::CoordinatorStats::raise_to(stats->listing_jobs_peak, scan.listing_requests.size());
  }
  // Also runs when no job was started, so an already drained frontier can still complete the scan.
  return finish_scan_if_done();
}

// Offers content to the file's host and returns whether the host adopted it. A file beyond the
// path table is offered with an empty path, and the counter rises only on adoption.
bool Coordinator::share_content(SideId side, FileId file, content::FileContentReadonly content) {
  const auto& paths = file_paths[side.index()];
  const Path path = file.index() < paths.size() ? paths[file.index()] : Path();
  if (!hosts[side.index()].adopt(file, path, std::move(content))) return false;
  stats::CoordinatorStats::add(stats->contents_shared);
  return true;
}

}  // namespace quibra::core::coordinator::run
