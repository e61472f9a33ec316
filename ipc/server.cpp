#include "ipc/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ipc/stream.h"
#include "ipc/thread_name.h"

namespace quibra::ipc::server {

using base::IoErrorKind;
using protocol::Rejected;

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
  }
  return *this;
}

Listener::~Listener() { close(); }

void Listener::close() {
  if (fd_) {
    fd_.reset();
    ::unlink(path_.c_str());
  }
}

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

base::IoResult<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path)
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("socket path is too long for a unix socket: {}", path.native()));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::getuid();
}

void reject(int fd, std::uint16_t reason, std::string message) {
  (void)protocol::write_reply(fd, Rejected{reason, std::move(message)});
}

// Waits for the verdict, or until the client hangs up: a client that is gone
// no longer holds one of the connection slots.
std::optional<protocol::Verdict> wait_for_verdict(int fd, OneshotReceiver<protocol::Verdict>& verdict) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake) {
    auto v = verdict.wait();
    return v ? std::optional(*v) : std::optional(protocol::Verdict::NoResult);
  }
  verdict.set_wake_fd(wake.get());
  std::optional<protocol::Verdict> result;
  for (;;) {
    pollfd p[2] = {{fd, POLLRDHUP | POLLIN, 0}, {wake.get(), POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // cannot watch the client; give up on it
    }
    if (p[1].revents & POLLIN) {
      auto v = verdict.try_take();
      result = v ? *v : protocol::Verdict::NoResult;
      break;
    }
    if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) break;
    if (p[0].revents & POLLIN) {
      // A client has nothing more to send; discard stray bytes.
      char scratch[512];
      ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  verdict.set_wake_fd(-1);
  return result;
}

struct LoopState {
  Listener listener;
  std::optional<LockGuard> lock;
  ConnectionHandler on_connection;
  BusyAction busy;
  std::size_t max_connections;
  Shutdown shutdown;
  int wake_fd;
  std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
};

void accept_loop(std::unique_ptr<LoopState> state) {
  name_this_thread("quibc-ipc-accept");
  for (;;) {
    pollfd p[2] = {{state->listener.fd(), POLLIN, 0}, {state->wake_fd, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (state->shutdown.is_set()) break;
    if (n <= 0) continue;
    UniqueFd conn(::accept4(state->listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      if (state->shutdown.is_set()) break;
      continue;
    }
    if (state->shutdown.is_set()) break;
    // Nothing is read from a process of another user.
    if (!same_user(conn.get())) continue;

    auto pending = state->pending;
    if (pending->fetch_add(1, std::memory_order_acq_rel) >= state->max_connections) {
      pending->fetch_sub(1, std::memory_order_acq_rel);
      state->busy(std::move(conn));
      continue;
    }
    try {
      int raw = conn.release();
      std::thread([raw, pending, handler = state->on_connection, shutdown = state->shutdown] {
        name_this_thread("quibc-ipc-conn");
        handler(UniqueFd(raw), shutdown);
        pending->fetch_sub(1, std::memory_order_acq_rel);
      }).detach();
    } catch (const std::system_error&) {
      pending->fetch_sub(1, std::memory_order_acq_rel);
    }
  }
  // The listener (and its socket file) and the lock go with the state.
}

}  // namespace

base::IoResult<Listener> create_listener(const std::filesystem::path& path) {
  auto addr = unix_address(path);
  if (!addr) return std::unexpected(std::move(addr.error()));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return base::errno_error("create a unix socket");
  // The socket file is born 0600; the umask is the only way bind takes a mode.
  mode_t old = ::umask(0177);
  int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  int err = errno;
  ::umask(old);
  if (rc != 0) return std::unexpected(base::error_from_errno(err, fmt::format("bind {}", path.native())));
  Listener listener(std::move(fd), path);
  if (::listen(listener.fd(), 128) != 0) return base::errno_error(fmt::format("listen on {}", path.native()));
  return listener;
}

base::IoResult<std::optional<InstanceListener>> bind(const Endpoint& endpoint) {
  auto guard = LockGuard::acquire(endpoint.lock_path);
  if (!guard) return std::unexpected(std::move(guard.error()));
  if (!*guard) return std::nullopt;
  auto listener = create_listener(endpoint.socket_path);
  if (!listener && listener.error().kind == IoErrorKind::AddrInUse) {
    // The lock proves no primary runs: the file is left from an ended one.
    if (::unlink(endpoint.socket_path.c_str()) != 0 && errno != ENOENT)
      return base::errno_error(fmt::format("remove {}", endpoint.socket_path.native()));
    listener = create_listener(endpoint.socket_path);
  }
  if (!listener) return std::unexpected(std::move(listener.error()));
  return InstanceListener{endpoint, std::move(*listener), std::move(**guard)};
}

ServerHandle::ServerHandle(Endpoint endpoint, Shutdown shutdown, std::thread accept_thread, UniqueFd wake)
    : endpoint_(std::move(endpoint)),
      shutdown_(std::move(shutdown)),
      accept_thread_(std::move(accept_thread)),
      wake_(std::move(wake)) {}

ServerHandle::~ServerHandle() { stop(); }

void ServerHandle::shutdown() && { stop(); }

void ServerHandle::stop() {
  if (!accept_thread_.joinable()) return;
  shutdown_.set();
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  accept_thread_.join();
  wake_.reset();
}

ServerHandle serve_streams(Endpoint endpoint, Listener listener, std::optional<LockGuard> lock,
                           ConnectionHandler on_connection, BusyAction busy, std::size_t max_connections) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  if (!wake) die("spawn the IPC accept thread");
  Shutdown shutdown;
  auto state = std::make_unique<LoopState>(LoopState{std::move(listener), std::move(lock), std::move(on_connection),
                                                     std::move(busy), max_connections, shutdown, wake.get()});
  std::thread accept_thread;
  try {
    accept_thread = std::thread(accept_loop, std::move(state));
  } catch (const std::system_error&) {
    die("spawn the IPC accept thread");
  }
  return ServerHandle(std::move(endpoint), shutdown, std::move(accept_thread), std::move(wake));
}

ServerHandle serve(InstanceListener listener, Handler handler, Limits limits) {
  auto shared = std::make_shared<Handler>(std::move(handler));
  Endpoint endpoint = listener.endpoint;
  return serve_streams(
      std::move(endpoint), std::move(listener.listener), std::move(listener.lock),
      [shared, limits](UniqueFd stream, const Shutdown& shutdown) {
        serve_connection(std::move(stream), *shared, shutdown, limits);
      },
      [](UniqueFd stream) { reject(stream.get(), protocol::reason::kCannot, "too many pending requests"); },
      limits.max_connections);
}

void serve_connection(UniqueFd stream, const Handler& handler, const Shutdown& shutdown, const Limits& limits) {
  int fd = stream.get();
  SocketSource source(fd, Clock::now() + limits.read);
  auto frame = protocol::read_request(source);
  if (!frame) {
    const auto& e = frame.error();
    if (e.is_disconnect()) return;
    bool version = e.kind == protocol::ProtocolError::Kind::UnsupportedVersion;
    reject(fd, version ? protocol::reason::kVersion : protocol::reason::kMalformed, e.message());
    return;
  }
  if (shutdown.is_set()) {
    reject(fd, protocol::reason::kClosing, "the instance is shutting down");
    return;
  }
  bool wait = frame->wait;
  std::optional<Dispatch> answer;
  {
    auto [tx, rx] = oneshot<Dispatch>();
    if (!handler(std::move(*frame), std::move(tx))) {
      reject(fd, protocol::reason::kClosing, "the window is closing");
      return;
    }
    auto got = rx.wait_for(limits.answer);
    if (got) answer = std::move(*got);
    // rx goes here: an answer given later is dropped.
  }
  if (!answer) {
    reject(fd, protocol::reason::kNoAnswer, "the application did not answer in time");
    return;
  }
  if (auto* r = std::get_if<Reject>(&*answer)) {
    reject(fd, r->reason, std::move(r->message));
    return;
  }
  auto& accept = std::get<Accept>(*answer);
  if (!protocol::write_reply(fd, protocol::Accepted{accept.session})) return;
  if (wait && accept.verdict) {
    if (auto v = wait_for_verdict(fd, *accept.verdict)) (void)protocol::write_reply(fd, protocol::VerdictReply{*v});
  }
}

}  // namespace quibra::ipc::server
