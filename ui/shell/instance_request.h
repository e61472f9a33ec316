#pragma once
// A request from another process as the interface thread carries it out:
// the decoded frame and the connection's one-slot reply channel. Either
// answer consumes it; an answer that comes after the connection thread
// stopped waiting is dropped, with any verdict receiver in it.
#include <cstdint>
#include <optional>
#include <string>

#include "app/instance.h"
#include "base/channel.h"
#include "core/session/snapshot.h"
#include "ipc/protocol.h"
#include "ipc/server.h"

namespace quibra::ui {

struct InstanceRequest {
  ipc::protocol::RequestFrame frame;
  base::ReplySender<ipc::server::Dispatch> reply;

  void accept(app::instance::SessionId session,
              std::optional<base::Receiver<ipc::protocol::Verdict>> verdict = std::nullopt) &&;
  void reject(std::uint8_t reason, std::string message) &&;
};

inline constexpr const char* kExplorerWaitRefused = "an explorer has no session to wait for";

// How a session ended for a waiting client, from its latest snapshot: no
// result until the statuses are final, else whether any file or folder
// pair differs.
ipc::protocol::Verdict verdict_of(const core::coordinator::snapshot::SessionSnapshot& snapshot);

}  // namespace quibra::ui
