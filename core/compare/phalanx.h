#pragma once
// The refined difference of one coarse window: the window is cut into
// sub-windows of about a mebibyte at lines both sides share, and each
// sub-window is diffed by lines on its own. Also the coordinator's record of
// which windows of which pairs still wait for refinement.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/cancel.h"
#include "core/text/snapshot.h"
#include "core/vfs/content.h"
#include "core/compare/model.h"
#include "core/compare/rich.h"
#include "core/compare/vanguard.h"

namespace quibra::core::phalanx {

using vanguard::ByteRange;
using vanguard::LineRange;
using vanguard::PatchAlign;
using vanguard::PendingWindow;
using vanguard::RegionSpan;
using rich::EditOp;

struct PhalanxInput {
  std::array<content::ContentSnapshot, 2> contents{content::ContentSnapshot::empty(), content::ContentSnapshot::empty()};
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(2);
  std::array<rope::FileContentRevision, 2> revisions;
  std::array<ByteRange, 2> bytes;
  std::array<LineRange, 2> lines;
  // Target length of a sub-window on the longer side.
  uint64_t probe_step = vanguard::kMiB;
  // Width of the neighbourhood searched for an anchor, half on each side of a probe.
  uint64_t margin = 8192;
  model::FileAlignId pair;
  model::RegionAlignId region_align;
  bool swapped = false;
};

struct PhalanxPatch {
  std::array<std::vector<RegionSpan>, 2> regions;
  std::vector<PatchAlign> aligns;  // one per sub-window
  std::vector<rich::RegionRows> region_rows;
  std::vector<EditOp> ops;  // absolute line indices
  std::array<rope::FileContentRevision, 2> revisions;
  model::FileAlignId pair;
  model::RegionAlignId region_align;
  bool swapped = false;
  std::array<LineRange, 2> lines;  // the window's
  bool deadline_hit = false;
};

// None when cancelled (tested at the start, after each split and before each
// sub-window).
std::optional<PhalanxPatch> compute_phalanx(const PhalanxInput& input, const base::CancellationToken& cancel);

// The lines searched for an anchor around byte `probe` of one side.
LineRange margin_anchor(const content::ContentSnapshot& content, uint64_t cursor_byte, uint32_t cursor_line,
                        uint64_t probe, uint64_t margin, ByteRange window, LineRange window_lines);

// The first byte of each split line; the window's end for a line at or past its end.
std::array<uint64_t, 2> split_window(const std::array<content::ContentSnapshot, 2>& contents,
                                     const std::array<uint32_t, 2>& split_lines, const std::array<ByteRange, 2>& window,
                                     const std::array<LineRange, 2>& window_lines);

// The pair's rows with the coarse window's replace swapped for the patch's
// ops and its region row for the patch's rows; none when the coarse op or
// the region row is not there any more.
std::optional<rich::FileContentAlignRich> splice_rich(const rich::FileContentAlignRich& rich, uint32_t region_index,
                                                      const PhalanxPatch& patch, bool incomplete);

// ---- Scheduling, owned by the coordinator thread.

struct PhalanxWindow {
  PendingWindow window;
  model::RegionAlignId region_align;
  std::optional<base::CancellationToken> running;  // set while its job runs
  std::chrono::steady_clock::time_point started{};  // of the running job
};

struct PendingPhalanx {
  std::vector<PhalanxWindow> windows;
  std::array<rope::FileContentRevision, 2> revisions;
  bool first_pass_deadline_hit = false;
  bool refinement_deadline_hit = false;  // any applied patch hit its deadline
};

class PhalanxState {
 public:
  // Drops the pair's entry, cancelling its running jobs, and stores `pending` if given.
  void replace_pair(model::FileAlignId pair, std::optional<PendingPhalanx> pending);
  // Cancels the pair's running jobs; their windows count as not running.
  void cancel_pair_jobs(model::FileAlignId pair);

  std::map<model::FileAlignId, PendingPhalanx>& pairs() { return pairs_; }
  const std::map<model::FileAlignId, PendingPhalanx>& pairs() const { return pairs_; }
  // Every window ever queued; only grows.
  uint64_t queued_total() const { return queued_total_; }

 private:
  std::map<model::FileAlignId, PendingPhalanx> pairs_;
  uint64_t queued_total_ = 0;
};

// Receives a finished refinement.
using PatchSink = std::function<void(std::unique_ptr<PhalanxPatch>)>;

// Runs compute_phalanx on the shared pool; the patch goes to `sink` unless
// the token was set, in which case `dropped` grows by one instead.
void spawn_phalanx_job(PhalanxInput input, base::CancellationToken token, PatchSink sink,
                       std::shared_ptr<std::atomic<uint64_t>> dropped);

}  // namespace quibra::core::phalanx
