/*
 * Binds an instance's socket under its lock and answers one request on each connection. The accept
 * thread started by serve_streams owns the listener and the lock and gives each admitted
 * connection a detached thread. In the instance server that thread runs serve_connection, which
 * reads the request, gets the handler's answer through a reply channel and, for a waiting client,
 * sends a verdict later. The shutdown flag and the count of running connections are held by shared
 * pointers, because connection threads may outlive the ServerHandle.
 */
#include "ipc/server.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/thread_name.h"
#include "ipc/stream.h"

namespace quibra::ipc::server {

using base::IoErrorKind;
using protocol::Rejected;

Listener& Listener::operator=(Listener&& other) noexcept {
  // Without this check a self-assignment would close the descriptor and delete the socket file it
  // means to keep.
  if (this != &other) {
    close();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
  }
  return *this;
}

Listener::~Listener() { close(); }

void Listener::close() {
  // The descriptor stands for ownership of the file. A moved-from Listener must test empty here,
  // or its destructor would unlink a file that its new owner still serves.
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

// Binds with umask 0177, so the socket file is born 0600: the mask is the only
// mode bind takes. It is set on a short-lived thread with a file-system context
// of its own, so no other thread creates files under that mask meanwhile.
// Returns 0 or the errno of bind.
int bind_private(int fd, const sockaddr_un& addr) {
  // With a context of its own the mask ends with the thread; if unshare failed, it is the whole
  // process's mask and is put back right after bind. errno belongs to the thread that ran bind, so
  // its value is carried out in err.
  auto bind_masked = [&](bool own_context) {
    mode_t old = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = rc == 0 ? 0 : errno;
    if (!own_context) ::umask(old);
    return err;
  };
  int err = 0;
  try {
    std::thread([&] { err = bind_masked(::unshare(CLONE_FS) == 0); }).join();
  } catch (const std::system_error&) {
    // No thread could be started, so this one binds and must restore the mask.
    err = bind_masked(false);
  }
  return err;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, not the peer. A failed or short result counts as
  // another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::getuid();
}

void reject(int fd, std::uint16_t reason, std::string message) {
  (void)protocol::write_reply(fd, Rejected{reason, std::move(message)});
}

// Whether the client has hung up. It has nothing more to send, so stray
// bytes are discarded.
bool client_gone(int fd) {
  // Runs until no byte is queued or a hang-up shows. POLLRDHUP also comes when the peer shuts down
  // only its sending half, so a waiting client must keep both halves open.
  for (;;) {
    pollfd p{fd, POLLRDHUP | POLLIN, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;
    // Tested before POLLIN, since a client that left may have bytes queued as well.
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
    if (!(p.revents & POLLIN)) return false;
    char scratch[512];
    ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
  }
}

// How soon a waiting connection notices that its client left.
constexpr auto kHangUpCheck = std::chrono::milliseconds(100);

// Waits for the verdict (no result when its channel closes empty), or nothing
// once the client hangs up: a client that is gone no longer holds a slot.
std::optional<protocol::Verdict> wait_for_verdict(int fd, base::Receiver<protocol::Verdict>& verdict) {
  for (;;) {
    // The channel cannot report a hang-up on the socket, hence short waits with a look at the
    // client in between. There is no overall limit.
    auto v = verdict.recv_until(base::SteadyClock::now() + kHangUpCheck);
    if (v) return *v;
    if (v.error() == base::RecvError::Disconnected) return protocol::Verdict::NoResult;
    if (client_gone(fd)) return std::nullopt;
  }
}

// wake_fd is borrowed from the ServerHandle, which closes it only after joining the accept thread.
// pending is shared because detached connection threads count down after this state may be gone.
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

void accept_loop(std::shared_ptr<LoopState> state) {
  for (;;) {
    pollfd p[2] = {{state->listener.fd(), POLLIN, 0}, {state->wake_fd, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (state->shutdown.is_set()) break;
    if (n <= 0) continue;
    // The listener is non-blocking, so a client that left between poll and accept gives EAGAIN
    // instead of holding the loop, and with it a shutdown.
    UniqueFd conn(::accept4(state->listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) {
      if (state->shutdown.is_set()) break;
      // Out of descriptors and the like: the listener stays readable, so
      // pause instead of spinning.
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (state->shutdown.is_set()) break;
    // Nothing is read from a process of another user.
    if (!same_user(conn.get())) continue;

    auto pending = state->pending;
    // fetch_add returns the count before this connection. With a limit of 2 the first two see 0
    // and 1 and pass; the third sees 2 and is taken off again. The busy action runs on this
    // thread, so a slow one delays every later client.
    if (pending->fetch_add(1, std::memory_order_acq_rel) >= state->max_connections) {
      pending->fetch_sub(1, std::memory_order_acq_rel);
      state->busy(std::move(conn));
      continue;
    }
    auto stream = std::make_shared<UniqueFd>(std::move(conn));
    auto thread = base::start_thread("quibc-ipc-conn", [stream, pending, handler = state->on_connection,
                                                        shutdown = state->shutdown] {
      // The slot stays taken until the handler returns, which includes any wait for a verdict.
      handler(std::move(*stream), shutdown);
      pending->fetch_sub(1, std::memory_order_acq_rel);
    });
    if (thread) {
      // Nothing joins these threads, so whatever the handler refers to must outlive the last
      // connection, not just the ServerHandle.
      thread->detach();
    } else {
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
  // No Listener exists yet, so a failed bind leaves a file already at the path alone. Once it does
  // exist, a failed listen removes the file just made.
  if (int err = bind_private(fd.get(), *addr); err != 0)
    return std::unexpected(base::error_from_errno(err, fmt::format("bind {}", path.native())));
  Listener listener(std::move(fd), path);
  if (::listen(listener.fd(), 128) != 0) return base::errno_error(fmt::format("listen on {}", path.native()));
  return listener;
}

base::IoResult<std::optional<InstanceListener>> bind(const Endpoint& endpoint) {
  auto guard = LockGuard::acquire(endpoint.lock_path);
  if (!guard) return std::unexpected(std::move(guard.error()));
  // Without the lock the socket may belong to a running primary, so it is not touched.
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

ServerHandle::ServerHandle(Endpoint endpoint, Shutdown shutdown, std::jthread accept_thread, UniqueFd wake)
    : endpoint_(std::move(endpoint)),
      shutdown_(std::move(shutdown)),
      accept_thread_(std::move(accept_thread)),
      wake_(std::move(wake)) {}

ServerHandle::~ServerHandle() { stop(); }

void ServerHandle::shutdown() && { stop(); }

void ServerHandle::stop() {
  // Makes a second call harmless, such as the destructor's after shutdown() or on a moved-from
  // handle.
  if (!accept_thread_.joinable()) return;
  // The flag goes first: the loop looks at it as soon as the write wakes its poll.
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
  auto accept_thread =
      base::start_thread("quibc-ipc-accept", [state = std::shared_ptr<LoopState>(std::move(state))]() mutable {
        // Moving the state in lets the listener and lock go when the loop returns, before the join
        // in stop() ends.
        accept_loop(std::move(state));
      });
  if (!accept_thread) die("spawn the IPC accept thread");
  return ServerHandle(std::move(endpoint), shutdown, std::move(*accept_thread), std::move(wake));
}

ServerHandle serve(InstanceListener listener, Handler handler, Limits limits) {
  // One handler serves all connection threads, so it must allow calls at the same time.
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
  // The deadline is fixed once for the whole frame; bytes that trickle in do not extend it.
  SocketSource source(fd, Clock::now() + limits.read);
  auto frame = protocol::read_request(source);
  if (!frame) {
    const auto& e = frame.error();
    // A timeout is no disconnect and is answered as malformed below.
    if (e.is_disconnect()) return;
    bool version = e.kind == protocol::ProtocolError::Kind::UnsupportedVersion;
    reject(fd, version ? protocol::reason::kVersion : protocol::reason::kMalformed, e.message());
    return;
  }
  if (shutdown.is_set()) {
    reject(fd, protocol::reason::kClosing, "the instance is shutting down");
    return;
  }
  // Saved now, because the frame is moved into the handler.
  bool wait = frame->wait;
  std::optional<Dispatch> answer;
  {
    auto [tx, rx] = base::reply_channel<Dispatch>();
    if (!handler(std::move(*frame), std::move(tx))) {
      reject(fd, protocol::reason::kClosing, "the window is closing");
      return;
    }
    // The limit starts once the handler has returned. A sender dropped unanswered ends the wait as
    // well and gets the same rejection as a timeout.
    auto got = rx.recv_until(base::SteadyClock::now() + limits.answer);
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
  // For a client that does not wait, the verdict's receiver is dropped on return, and the
  // connection closes after the first reply.
  if (wait && accept.verdict) {
    if (auto v = wait_for_verdict(fd, *accept.verdict)) (void)protocol::write_reply(fd, protocol::VerdictReply{*v});
  }
}

}  // namespace quibra::ipc::server
