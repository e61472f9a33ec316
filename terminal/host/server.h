#pragma once
// The terminal host's service: one pseudo-terminal, one current client (the
// latest connection), the output ring, and the event loop that joins them.
// Only the loop's thread writes to the client and to the pseudo-terminal.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/io_error.h"
#include "base/unique_fd.h"
#include "ipc/endpoint.h"
#include "terminal/host/wire.h"

namespace quibra::terminal::host {

struct HostOptions {
  ipc::endpoint::Endpoint endpoint;
  std::optional<std::string> program;  // none: the default shell
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::chrono::seconds grace{0};
  HostKey key;
  std::uint64_t ring_bytes = 0;
  std::uint16_t columns = 80;
  std::uint16_t lines = 24;
};

// Client frames are small; a kind byte starts a frame that must end soon.
inline constexpr std::uint64_t kClientFrameLimit = std::uint64_t{1} << 20;
inline constexpr std::chrono::seconds kClientFrameDeadline{10};
// A client that takes no byte for this long while bytes wait is dropped, and
// so is one whose queue grows this far past its replay.
inline constexpr std::chrono::seconds kClientStall{5};
inline constexpr std::size_t kClientBacklog = 8u << 20;
// A client this far behind holds the pseudo-terminal's reading until it is
// back under the second mark: a flood waits for a slow client the way a
// program waits on a terminal, instead of leaving it behind.
inline constexpr std::size_t kPauseBacklog = 1u << 20;
inline constexpr std::size_t kResumeBacklog = 256u << 10;
inline constexpr std::chrono::seconds kAfterExit{5};

using ClientId = std::uint64_t;

// One accepted connection, shared by its reading thread and the loop.
struct Connection {
  base::UniqueFd fd;
};

namespace request {
struct Attach {
  std::shared_ptr<Connection> connection;
  ClientId id = 0;
};
struct Gone {
  ClientId id = 0;
};
struct Input {
  std::vector<std::byte> bytes;
  ClientId id = 0;
};
struct Resize {
  SizeRecord size;
  ClientId id = 0;
};
struct Repaint {
  ClientId id = 0;
};
struct ForegroundQuery {
  ClientId id = 0;
};
struct Kill {};
}  // namespace request

using Request = std::variant<request::Attach, request::Gone, request::Input, request::Resize, request::Repaint,
                             request::ForegroundQuery, request::Kill>;

// The request queue's sending end with the loop's wake-up.
class Post {
 public:
  Post(base::Sender<Request> sender, std::shared_ptr<base::UniqueFd> wake)
      : sender_(std::move(sender)), wake_(std::move(wake)) {}
  // False once the loop has ended. Wakes the loop either way.
  bool post(Request request);

 private:
  base::Sender<Request> sender_;
  std::shared_ptr<base::UniqueFd> wake_;
};

// The body of one connection thread: posts Attach, then a request per frame,
// and Gone when the stream ends, fails or detaches.
void serve_client(std::shared_ptr<Connection> connection, ClientId id, Post post);

// Runs the host to its end: success when a kill, a signal or a timer ended it.
base::IoResult<void> run_host(const HostOptions& options);

}  // namespace quibra::terminal::host
