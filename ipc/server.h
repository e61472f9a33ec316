#pragma once
// The primary's side: the lock and listening socket, an accept thread and one
// thread per connection (at most 64 at a time), each answering one request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "base/channel.h"
#include "base/io_error.h"
#include "ipc/endpoint.h"
#include "ipc/lock.h"
#include "ipc/protocol.h"
#include "ipc/unique_fd.h"

namespace quibra::ipc::server {

using endpoint::Endpoint;
using lock::LockGuard;

// A listening local stream socket; closing it removes its socket file.
class Listener {
 public:
  Listener(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Listener(Listener&&) noexcept = default;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  void close();
  UniqueFd fd_;
  std::filesystem::path path_;
};

struct InstanceListener {
  Endpoint endpoint;
  Listener listener;
  LockGuard lock;
};

// Takes the lock and listens; nothing when another process holds the lock. A
// socket file left by an ended primary is removed first.
base::IoResult<std::optional<InstanceListener>> bind(const Endpoint& endpoint);

// Listens on path with the socket file made 0600.
base::IoResult<Listener> create_listener(const std::filesystem::path& path);

// Set once, never cleared.
class Shutdown {
 public:
  bool is_set() const { return flag_->load(std::memory_order_seq_cst); }
  void set() const { flag_->store(true, std::memory_order_seq_cst); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

struct Accept {
  std::uint64_t session = 0;
  // Where the session's verdict will arrive, for a client that waits.
  std::optional<base::Receiver<protocol::Verdict>> verdict;
};
struct Reject {
  std::uint16_t reason = protocol::reason::kCannot;
  std::string message;
};
using Dispatch = std::variant<Accept, Reject>;

// Called on a connection thread. Returns whether it took the request; taking
// means it answers through the sender or drops it unanswered.
using Handler = std::function<bool(protocol::RequestFrame, base::ReplySender<Dispatch>)>;

struct Limits {
  std::chrono::milliseconds read{10'000};    // for a whole request frame
  std::chrono::milliseconds answer{5'000};   // for the handler's answer
  std::size_t max_connections = 64;
};

using ConnectionHandler = std::function<void(UniqueFd, const Shutdown&)>;
using BusyAction = std::function<void(UniqueFd)>;

class ServerHandle {
 public:
  ServerHandle(Endpoint endpoint, Shutdown shutdown, std::jthread accept_thread, UniqueFd wake);
  ServerHandle(ServerHandle&&) noexcept = default;
  ServerHandle& operator=(ServerHandle&&) noexcept = default;
  ~ServerHandle();

  // Stops accepting and waits for the accept thread; its socket file is gone then.
  void shutdown() &&;
  const Endpoint& endpoint() const { return endpoint_; }

 private:
  void stop();
  Endpoint endpoint_;
  Shutdown shutdown_;
  std::jthread accept_thread_;
  UniqueFd wake_;
};

// The general accept loop. Peers of another user are closed before a byte is
// read; the busy action gets the connections beyond the limit.
ServerHandle serve_streams(Endpoint endpoint, Listener listener, std::optional<LockGuard> lock,
                           ConnectionHandler on_connection, BusyAction busy, std::size_t max_connections = 64);

// The instance server: serve_connection for each connection, a reason 2
// "too many pending requests" rejection for those beyond the limit.
ServerHandle serve(InstanceListener listener, Handler handler, Limits limits = {});

// Answers one instance connection.
void serve_connection(UniqueFd stream, const Handler& handler, const Shutdown& shutdown, const Limits& limits);

}  // namespace quibra::ipc::server
