#pragma once
// What the interface holds of one comparison session: the sending end of the
// coordinator's command queue, the published snapshot and debug picture, and
// the hints of the views that show the session. Every operation may be
// called from any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_slot.h"
#include "base/channel.h"
#include "core/session/cmd.h"
#include "core/session/debug.h"
#include "core/session/hints.h"
#include "core/session/snapshot.h"
#include "core/transfer/report.h"

namespace quibra::core::coordinator::stats {
struct CoordinatorStats;
}

namespace quibra::core::coordinator::handle {

using cmd::SessionCmd;
using debug::DebugSnapshot;
using hints::SchedulerHints;
using hints::StageHint;
using hints::ViewHintId;
using snapshot::SessionSnapshot;

inline constexpr std::size_t kCommandQueueCapacity = 256;

// A session's command queue: sends wait while it is full.
inline std::pair<base::Sender<SessionCmd>, base::Receiver<SessionCmd>> command_queue() {
  return base::bounded<SessionCmd>(kCommandQueueCapacity);
}

// How a session's transfer job reports into it. Keeps the command queue
// connected for as long as the job holds it.
class SessionSink final : public transfer::JobSink {
 public:
  SessionSink(uint64_t id, base::Sender<SessionCmd> cmds) : id_(id), cmds_(std::move(cmds)) {}

  // Queues TransferReport, waiting while the queue is full; false once the
  // coordinator has stopped.
  bool deliver(transfer::Report report) override;

  uint64_t id() const { return id_; }
  // "SessionSink { id: 3, cmds: Sender { connected: true } }"
  std::string debug() const;

 private:
  uint64_t id_;
  base::Sender<SessionCmd> cmds_;
};

// The slots a handle shares with its coordinator.
struct SessionShared {
  std::shared_ptr<base::AtomicSlot<SessionSnapshot>> snapshot;
  std::shared_ptr<base::AtomicSlot<SchedulerHints>> hints;
  std::shared_ptr<base::AtomicSlot<DebugSnapshot>> debug_snapshot;
  std::shared_ptr<stats::CoordinatorStats> stats;

  // The initial snapshot, no stages, the inactive debug picture; no statistics.
  static SessionShared fresh();
};

// What try_send did with the command.
struct TrySent {
  enum class Outcome : uint8_t { Queued, Full, Stopped };
  Outcome outcome = Outcome::Queued;
  std::optional<SessionCmd> returned;  // the command, when the queue was full
};

class SessionHandle {
 public:
  // `thread` runs the coordinator; it is never joined.
  SessionHandle(base::Sender<SessionCmd> cmds, debug::DebugHub hub, SessionShared shared, std::thread thread);
  // For tests: a handle over a bare command queue whose other end the test
  // plays itself.
  static std::unique_ptr<SessionHandle> over_channel(base::Sender<SessionCmd> cmds, debug::DebugHub hub = {},
                                                     SessionShared shared = SessionShared::fresh());

  SessionHandle(const SessionHandle&) = delete;
  SessionHandle& operator=(const SessionHandle&) = delete;
  // Offers Shutdown without waiting; a full or closed queue drops it, and the
  // coordinator then stops once the queue is drained and no sender is left.
  ~SessionHandle();

  // Waits while 256 commands are pending; false (the command dropped) once
  // the coordinator has stopped.
  bool send(SessionCmd cmd);
  // Never waits: the interface thread keeps what did not fit for its next frame.
  TrySent try_send(SessionCmd cmd);

  std::shared_ptr<const SessionSnapshot> snapshot() const { return shared_.snapshot->load(); }
  std::shared_ptr<const DebugSnapshot> debug_snapshot() const { return shared_.debug_snapshot->load(); }
  const std::shared_ptr<stats::CoordinatorStats>& stats() const { return shared_.stats; }

  // Replaces the view's hint and puts the view first.
  void set_view_hint(ViewHintId id, StageHint hint);
  // Publishes only when the view had a hint.
  void clear_view_hint(ViewHintId id);
  bool is_pair_hinted(model::FileAlignId pair) const;

  bool debug_active() const;
  // Wakes the coordinator so it starts or stops recording at once.
  void set_debug_active(bool on);

  // For a transfer about to be submitted: queues TransferStarted with a new
  // sink id (waiting while the queue is full) and returns the sink the job
  // reports through. `sides`: the sides of the source end and destination end.
  std::shared_ptr<transfer::JobSink> transfer_sink_forfeiting(std::array<model::SideId, 2> sides,
                                                              std::vector<cmd::Claim> claims,
                                                              std::vector<std::filesystem::path> discarded);

 private:
  // With views_mutex_ held.
  void publish_views();

  base::Sender<SessionCmd> cmds_;
  debug::DebugHub hub_;
  SessionShared shared_;
  mutable std::mutex views_mutex_;
  std::vector<std::pair<ViewHintId, StageHint>> views_;  // newest first
  std::thread thread_;
};

// A new sink id, unique across the process; the first is 1.
uint64_t next_sink_id();

}  // namespace quibra::core::coordinator::handle
