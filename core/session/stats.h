#pragma once
// A session's shared counters and the hints its loop last took. The loop,
// the handlers and the jobs count into it from any thread; the handle and
// the debug picture read it.
#include <atomic>
#include <cstdint>

#include "base/atomic_slot.h"
#include "core/session/hints.h"

namespace quibra::core::coordinator::stats {

using Counter = std::atomic<uint64_t>;

struct CoordinatorStats {
  Counter loop_turns{0};
  Counter publishes{0};
  // Results a job or the pioneer dropped because its flag was set.
  Counter discarded_results{0};
  Counter listing_jobs_started{0};
  // The most listing jobs in flight at once.
  Counter listing_jobs_peak{0};
  Counter contents_shared{0};
  Counter edits_applied{0};
  Counter edits_refused{0};
  Counter reloads_applied{0};
  Counter disk_conflicts{0};
  Counter listings_applied{0};
  Counter folders_read{0};
  Counter fs_events_received{0};
  Counter fs_batches_flushed{0};
  Counter rearguard_outcomes_received{0};
  Counter rearguard_mismatches{0};
  // Folders listed again once the watcher was live.
  Counter folders_reverified{0};
  Counter structure_cache_hits{0};
  Counter structure_cache_inserts{0};
  Counter open_jobs_started{0};
  Counter save_jobs_started{0};
  Counter vanguard_jobs_started{0};
  Counter vanguards_applied{0};
  // What applied vanguards reported: windows found identical.
  Counter vanguard_identical_windows{0};
  // Vanguard inputs with identity hint 0 (recorded facts) and 1 (git object ids).
  Counter vanguard_hints_facts{0};
  Counter vanguard_hints_object{0};
  Counter phalanx_jobs_started{0};
  Counter phalanx_windows_applied{0};
  Counter pairs_restored{0};
  // Rows of an edited pair made from its rows before the edit.
  Counter provisional_rows{0};
  Counter status_recomputations{0};
  Counter highlight_jobs_started{0};
  // Analyses by their chunking basis: none, the same chunking, an earlier one extended.
  Counter analyses_unchunked{0};
  Counter analyses_same_chunks{0};
  Counter analyses_extended{0};
  // Files whose unsaved edits were kept when they went on disk.
  Counter kept_buffers{0};
  // Disk changes live refresh spliced into the tree; its callers count them.
  Counter live_refresh_changes{0};
  // Disk modifications of known files whose facts were refreshed.
  Counter modifications_applied{0};
  // Disk modifications recognised as the session's own saves.
  Counter own_save_echoes{0};
  // In-place swaps of the two sides.
  Counter side_swaps{0};
  // Move detection: jobs started, pairs its rounds examined and scored,
  // moves applied, files its reads stored.
  Counter outrider_jobs_started{0};
  Counter outrider_pairs_examined{0};
  Counter outrider_pairs_scored{0};
  Counter outrider_moves_applied{0};
  Counter outrider_files_read{0};
  // Stored as 1 once the disk watcher is live; never counted.
  Counter watcher_live{0};

  // Empty until the first turn.
  base::AtomicSlot<hints::SchedulerHints> hints{nullptr};

  static void add(Counter& c, uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }
  static uint64_t read(const Counter& c) { return c.load(std::memory_order_relaxed); }
  static void raise_to(Counter& c, uint64_t n) {
    uint64_t seen = c.load(std::memory_order_relaxed);
    while (seen < n && !c.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
  }
};

}  // namespace quibra::core::coordinator::stats
