/*
 * Implements the interface's end of a session and the sink a transfer job reports through.
 * Commands and reports travel to the coordinator over one bounded queue, whose sender the handle
 * and its sinks each hold, so a sink can outlive the handle. State comes back the other way
 * through shared slots that are replaced whole. View hints are the handle's own list, guarded by a
 * mutex and republished in full after a change.
 */
#include "core/session/handle.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

namespace quibra::core::coordinator::handle {

uint64_t next_sink_id() {
  static std::atomic<uint64_t> next{1};
  // Relaxed is enough: the atomic increment alone makes ids distinct, and no other data is ordered
  // by them.
  return next.fetch_add(1, std::memory_order_relaxed);
}

bool SessionSink::deliver(transfer::Report report) {
  return cmds_.send(SessionCmd::TransferReport{std::move(report), id_}).has_value();
}

std::string SessionSink::debug() const {
  return fmt::format("SessionSink {{ id: {}, cmds: Sender {{ connected: {} }} }}", id_, cmds_.is_connected());
}

SessionShared SessionShared::fresh() {
  return SessionShared{
      std::make_shared<base::AtomicSlot<SessionSnapshot>>(
          std::make_shared<const SessionSnapshot>(SessionSnapshot::initial())),
      std::make_shared<base::AtomicSlot<SchedulerHints>>(),
      std::make_shared<base::AtomicSlot<DebugSnapshot>>(
          std::make_shared<const DebugSnapshot>(DebugSnapshot::inactive())),
      nullptr,
  };
}

SessionHandle::SessionHandle(base::Sender<SessionCmd> cmds, debug::DebugHub hub, SessionShared shared,
                             std::thread thread)
    : cmds_(std::move(cmds)), hub_(std::move(hub)), shared_(std::move(shared)), thread_(std::move(thread)) {}

std::unique_ptr<SessionHandle> SessionHandle::over_channel(base::Sender<SessionCmd> cmds, debug::DebugHub hub,
                                                           SessionShared shared) {
  return std::make_unique<SessionHandle>(std::move(cmds), std::move(hub), std::move(shared), std::thread());
}

SessionHandle::~SessionHandle() {
  (void)cmds_.try_send(SessionCmd::Shutdown{});
  // Destroying a std::thread that is still joinable terminates the process, so it is detached
  // first. A handle from over_channel has no thread and skips this.
  if (thread_.joinable()) thread_.detach();
}

bool SessionHandle::send(SessionCmd cmd) { return cmds_.send(std::move(cmd)).has_value(); }

TrySent SessionHandle::try_send(SessionCmd cmd) {
  auto sent = cmds_.try_send(std::move(cmd));
  if (sent) return {};
  // Only a full queue returns the command for a retry; after a stop there is nothing to retry.
  if (!sent.error().full) return {TrySent::Outcome::Stopped, std::nullopt};
  return {TrySent::Outcome::Full, std::move(sent.error().value)};
}

void SessionHandle::set_view_hint(ViewHintId id, StageHint hint) {
  std::lock_guard lock(views_mutex_);
  // Erasing before inserting keeps one entry per view: with 9 then 7 in the list, setting 7 gives
  // 7 then 9.
  std::erase_if(views_, [&](const auto& entry) { return entry.first == id; });
  views_.insert(views_.begin(), {id, std::move(hint)});
  publish_views();
}

void SessionHandle::clear_view_hint(ViewHintId id) {
  std::lock_guard lock(views_mutex_);
  if (std::erase_if(views_, [&](const auto& entry) { return entry.first == id; }) > 0) publish_views();
}

bool SessionHandle::is_pair_hinted(model::FileAlignId pair) const {
  std::lock_guard lock(views_mutex_);
  return std::ranges::any_of(views_, [&](const auto& entry) {
    return std::ranges::find(entry.second.pairs, pair) != entry.second.pairs.end();
  });
}

void SessionHandle::publish_views() {
  SchedulerHints next;
  next.stages.reserve(views_.size());
  for (const auto& [id, hint] : views_) next.stages.push_back(hint);
  // Storing under the caller's lock keeps publications in the order of the changes, so an older
  // list can't overwrite a newer one.
  shared_.hints->store(std::move(next));
}

bool SessionHandle::debug_active() const { return hub_.active->load(std::memory_order_relaxed); }

void SessionHandle::set_debug_active(bool on) {
  hub_.active->store(on, std::memory_order_relaxed);
  // A stopped coordinator has nobody to wake.
  if (hub_.wake_tx) (void)hub_.wake_tx->send(debug::Wake{});
}

std::shared_ptr<transfer::JobSink> SessionHandle::transfer_sink_forfeiting(
    std::array<model::SideId, 2> sides, std::vector<cmd::Claim> claims, std::vector<std::filesystem::path> discarded) {
  uint64_t id = next_sink_id();
  // Queued before the sink exists, so the claims precede its first report.
  (void)cmds_.send(SessionCmd::TransferStarted{std::move(claims), std::move(discarded), id, sides});
  return std::make_shared<SessionSink>(id, cmds_);
}

}  // namespace quibra::core::coordinator::handle
