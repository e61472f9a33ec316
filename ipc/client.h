#pragma once
// The client's side: hand one request to the primary within a time budget.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/io_error.h"
#include "ipc/endpoint.h"
#include "ipc/protocol.h"
#include "ipc/unique_fd.h"

namespace quibra::ipc::client {

using endpoint::Endpoint;

// The connection an accepted waiting request keeps until its verdict.
class SessionWait {
 public:
  explicit SessionWait(UniqueFd fd) : fd_(std::move(fd)) {}
  // Blocks until the primary sends the verdict or closes; anything but a
  // verdict reads as no result.
  protocol::Verdict wait_for_close() &&;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

struct Accepted {
  std::uint64_t session = 0;
  std::optional<SessionWait> wait;  // only when the request had the wait flag
};
struct Rejected {
  std::uint16_t reason = 0;
  std::string message;
};
struct Failed {
  base::IoError error;
};
using HandOff = std::variant<Accepted, Rejected, Failed>;

base::IoResult<UniqueFd> connect(const Endpoint& endpoint);
// Whether the process at the other end of a connected socket runs as uid;
// a peer of another user gives permission denied.
base::IoResult<void> check_peer_user(int fd, uid_t uid);
base::IoResult<UniqueFd> connect_path(const std::filesystem::path& socket_path);

// One hand-off on the calling thread; the reply must arrive within limit. A
// primary of another user is refused before a byte is written to it.
HandOff hand_off_blocking(const Endpoint& endpoint, const protocol::RequestFrame& frame,
                          std::chrono::milliseconds limit);

// The same, bounded as a whole (connecting included) by budget.
HandOff hand_off(const Endpoint& endpoint, const protocol::RequestFrame& frame, std::chrono::milliseconds budget);

// Whether a primary accepts a ping within budget.
bool is_running(const Endpoint& endpoint, std::chrono::milliseconds budget);

// Whether a primary answered within limit; tries every 50 ms, the last try may
// take up to attempt_budget more.
bool wait_for_instance(const Endpoint& endpoint, std::chrono::milliseconds limit,
                       std::chrono::milliseconds attempt_budget = std::chrono::milliseconds(1500));

}  // namespace quibra::ipc::client
