#pragma once
// Content verification in the background: pairs whose names and sizes agree
// are read whole on both sides and hashed with BLAKE3, in batches on the
// shared pool, largest first. The state lives on the coordinator thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/compare/model.h"
#include "core/compare/path_table.h"
#include "core/vfs/vfs.h"

namespace quibra::core::rearguard {

using model::FileAlignId;
using RearguardBatchId = uint64_t;

inline constexpr size_t kBatchPairs = 64;
inline constexpr uint64_t kBatchBytes = 8u << 20;

struct QueueEntry {
  FileAlignId id;
  uint64_t size = 0;
  std::array<vfs::Path, 2> paths;
};

struct RearguardPair {
  std::array<vfs::Path, 2> paths;
  FileAlignId id;
};

struct RearguardInput {
  std::vector<RearguardPair> pairs;
  std::array<vfs::SharedVfs, 2> vfs;
  RearguardBatchId batch = 0;
  bool swapped = false;
};

struct SideDigest {
  enum class Kind : uint8_t { Hashed, Missing, Failed };
  Kind kind = Kind::Missing;
  model::Digest digest{};  // Hashed
  std::string message;     // Failed
  bool operator==(const SideDigest&) const = default;
};

struct RearguardOutcome {
  FileAlignId id;
  std::array<SideDigest, 2> sides;
};

struct RearguardBatchOutcome {
  std::vector<FileAlignId> ids;  // all of the batch, read or not
  std::vector<RearguardOutcome> outcomes;  // a prefix of the batch's pairs
  RearguardBatchId batch = 0;
  bool swapped = false;
};

struct RearguardBatch {
  std::vector<FileAlignId> ids;
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<std::atomic<bool>> cancel;
  uint64_t bytes = 0;
};

// What the jobs share with the coordinator's statistics.
struct RearguardStats {
  std::mutex mutex;
  std::vector<uint64_t> dispatched_sizes;  // under the mutex
  std::atomic<uint64_t> peak_batches_in_flight{0};
  std::atomic<uint64_t> batches_cut_short{0};
};

// Delivers a job's outcome to the coordinator; a failed delivery is dropped.
using OutcomeSender = std::function<void(RearguardBatchOutcome)>;

enum class Verdict { Confirmed, Mismatch, None };

struct Reading {
  Verdict verdict = Verdict::None;
  std::vector<std::string> warnings;  // each Failed side's message
};

// Reads an outcome under the current orientation. Confirmed only when both
// sides hashed alike; a side that could not be read (other than gone) makes
// the pair a mismatch, never a silent success; both sides gone: no verdict.
Reading read_outcome(RearguardOutcome outcome, bool outcome_swapped, bool current_swapped);

// clamp(threads / 4, 2, 8): the batches in flight while a view waits for
// work of its own on the pool, which queues behind every batch spawned.
size_t batch_cap(unsigned pool_threads);
// Two a thread while no view waits: each thread finds its next batch queued
// as it ends one, without waiting for the coordinator's turn.
size_t quiet_cap(unsigned pool_threads);

// Hashes the batch's pairs in order, left then right, until cancelled.
RearguardBatchOutcome compute_rearguard(const RearguardInput& input, const std::atomic<bool>& cancel);

// Runs compute_rearguard on the shared pool and sends its outcome.
void spawn_rearguard_job(RearguardInput input, std::shared_ptr<std::atomic<bool>> cancel, OutcomeSender sender,
                         std::shared_ptr<RearguardStats> stats);

class RearguardState {
 public:
  std::deque<QueueEntry> queue;
  std::vector<std::pair<RearguardOutcome, bool>> results;  // (outcome, swapped)
  std::unordered_map<FileAlignId, RearguardBatchId> in_flight;
  std::set<FileAlignId> superseded;
  std::map<RearguardBatchId, RearguardBatch> batches;
  RearguardBatchId next_batch = 0;
  uint32_t total = 0;
  bool built = false;
  // The pool's size, which sets the cap on batches in flight.
  unsigned pool_threads;
  // Whether a view waits for work of its own on the pool; the coordinator
  // says before each top-up. Until it does, the lower cap holds.
  bool views_waiting = true;

  RearguardState();

  // Once: every pairing with both files, no digests, distinct identities and
  // equal known sizes, largest first. `paths` per side, indexed by FileId.
  void build(const model::Session& session, const std::array<scan::PathTable, 2>& paths);
  // Forms and spawns batches up to the cap.
  void top_up(const std::array<vfs::SharedVfs, 2>& vfs, bool swapped, const OutcomeSender& sender,
              const std::shared_ptr<RearguardStats>& stats, std::vector<std::string>* debug = nullptr);
  void enqueue(FileAlignId id, uint64_t size, std::array<vfs::Path, 2> paths);
  // For a pair made after the queue was built: never queued before, since
  // pair ids are not reused, so no search of the queue.
  void enqueue_new(FileAlignId id, uint64_t size, std::array<vfs::Path, 2> paths);
  void requeue(FileAlignId id, uint64_t size, std::array<vfs::Path, 2> paths);
  void drop_pair(FileAlignId id);
  void receive(RearguardBatchOutcome outcome);
  // Returns whether a pending result was removed.
  bool supersede(FileAlignId id);
  // At shutdown: every running batch stops at its next check.
  void cancel_all();
  std::vector<std::pair<RearguardOutcome, bool>> take_results() { return std::exchange(results, {}); }

 private:
  bool queued(FileAlignId id) const;
  // Batch formation without spawning; the ids of the formed batch.
  std::optional<std::pair<RearguardBatchId, RearguardInput>> form_batch(const std::array<vfs::SharedVfs, 2>& vfs,
                                                                        bool swapped, RearguardStats* stats);
  friend struct RearguardStateTest;
};

}  // namespace quibra::core::rearguard
