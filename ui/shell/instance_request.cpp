/*
 * Answers a request from another process through its reply channel, and reduces a session's
 * snapshot to the verdict for a waiting client.
 */
#include "ui/shell/instance_request.h"

#include "core/compare/model.h"

namespace quibra::ui {

void InstanceRequest::accept(app::instance::SessionId session,
                             std::optional<base::Receiver<ipc::protocol::Verdict>> verdict) && {
  // A gone connection thread hands the answer back; it has nobody to go to.
  (void)std::move(reply).send(ipc::server::Accept{session, std::move(verdict)});
}

void InstanceRequest::reject(std::uint8_t reason, std::string message) && {
  (void)std::move(reply).send(ipc::server::Reject{reason, std::move(message)});
}

ipc::protocol::Verdict verdict_of(const core::coordinator::snapshot::SessionSnapshot& snapshot) {
  using ipc::protocol::Verdict;
  const auto* ready = snapshot.load.ready();
  // A load that is not ready, missing statuses and statuses that may still change all count as no
  // result, so an early NoDifferences is not reported.
  if (!ready || !ready->statuses || !snapshot.statuses_final()) return Verdict::NoResult;
  auto differs = [](const auto& table) {
    // One pair that is not Identical settles it; an empty table has no differences.
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i] != core::model::PairStatus::Identical) return true;
    return false;
  };
  return differs(ready->statuses->files) || differs(ready->statuses->folders) ? Verdict::Differences
                                                                               : Verdict::NoDifferences;
}

}  // namespace quibra::ui
