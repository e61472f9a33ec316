/*
 * Hands one request to the running primary over a unix socket and turns the reply into Accepted,
 * Rejected or Failed. hand_off runs hand_off_blocking on a detached thread and waits on a channel,
 * so a stuck connect cannot hold the caller past its budget. The blocking path connects, checks
 * the peer's user, writes the frame and reads one reply. For a waiting request the connection
 * moves on into SessionWait, which later reads the verdict from it.
 */
#include "ipc/client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/channel.h"
#include "ipc/stream.h"

namespace quibra::ipc::client {

using base::IoErrorKind;
namespace pr = protocol;

namespace {

void set_time_limits(int fd, std::chrono::milliseconds limit) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  // 1500 ms becomes 1 s and 500000 us, since tv_usec must stay below one million.
  timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean no limit
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Failed failed(IoErrorKind kind, std::string message) { return Failed{base::IoError{kind, std::move(message)}}; }

}  // namespace

base::IoResult<UniqueFd> connect_path(const std::filesystem::path& socket_path) {
  auto addr = unix_address(socket_path);
  if (!addr) return std::unexpected(std::move(addr.error()));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::errno_error("create a unix socket");
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    if (errno == EINTR) continue;
    return base::errno_error(fmt::format("connect to {}", socket_path.native()));
  }
  return fd;
}

base::IoResult<UniqueFd> connect(const Endpoint& endpoint) { return connect_path(endpoint.socket_path); }

base::IoResult<void> check_peer_user(int fd, uid_t uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return base::errno_error("read the peer's credentials");
  // A short credentials record is refused like a wrong uid, as its fields cannot be relied on.
  if (len != sizeof cred || cred.uid != uid)
    return base::io_error(IoErrorKind::PermissionDenied, "the running instance belongs to another user");
  return {};
}

HandOff hand_off_blocking(const Endpoint& endpoint, const pr::RequestFrame& frame, std::chrono::milliseconds limit) {
  auto encoded = pr::encode_request(frame);
  auto conn = connect(endpoint);
  if (!conn) return Failed{std::move(conn.error())};
  // A socket in our private folder can still lead elsewhere (a link placed
  // there), so the requests, with their paths, go only to our own user.
  if (auto same = check_peer_user(conn->get(), ::getuid()); !same) return Failed{std::move(same.error())};
  // An encoding error is reported only here, so with no primary the caller sees the connect error
  // instead. Nothing has been written yet.
  if (!encoded) return Failed{std::move(encoded.error())};
  // These limits bound each blocking call on the socket; the deadline given to the source below
  // starts only after the write.
  set_time_limits(conn->get(), limit);
  auto written = write_all(conn->get(), *encoded);
  if (!written && written.error().kind != IoErrorKind::BrokenPipe &&
      written.error().kind != IoErrorKind::ConnectionReset)
    return Failed{std::move(written.error())};

  // A busy primary answers and closes before reading the request, so the
  // write can break with the rejection already waiting to be read.
  SocketSource source(conn->get(), Clock::now() + limit);
  auto reply = pr::read_reply(source);
  // After a broken write only a rejection counts; any other reply, or none, gives back the write
  // error.
  if (!written && (!reply || !std::holds_alternative<pr::Rejected>(*reply)))
    return Failed{std::move(written.error())};
  if (!reply) return failed(IoErrorKind::Other, reply.error().message());
  if (auto* a = std::get_if<pr::Accepted>(&*reply)) {
    Accepted out{a->session, std::nullopt};
    // Without the wait flag the connection stays in conn and ends with this function.
    if (frame.wait) out.wait.emplace(std::move(*conn));
    return out;
  }
  if (auto* r = std::get_if<pr::Rejected>(&*reply)) return Rejected{r->reason, std::move(r->message)};
  // A verdict as the first reply lands here, because no session was accepted before it.
  return failed(IoErrorKind::InvalidData, "the running instance replied out of order");
}

HandOff hand_off(const Endpoint& endpoint, const pr::RequestFrame& frame, std::chrono::milliseconds budget) {
  auto [tx, rx] = base::reply_channel<HandOff>();
  // Taken before the thread starts, so starting it counts against the budget. The thread holds its
  // own copies of endpoint and frame because it may outlive this call.
  auto deadline = base::SteadyClock::now() + budget;
  try {
    // Unnamed and detached: when the budget runs out first, it finishes alone
    // and its outcome (with any kept connection) is dropped.
    std::thread([endpoint, frame, budget, tx = std::move(tx)]() mutable {
      (void)std::move(tx).send(hand_off_blocking(endpoint, frame, budget));
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "spawn the instance hand-off thread\n");
    std::abort();
  }
  auto got = rx.recv_until(deadline);
  if (got) return std::move(*got);
  return failed(IoErrorKind::TimedOut, "the running instance did not answer within the budget");
}

pr::Verdict SessionWait::wait_for_close() && {
  UniqueFd fd = std::move(fd_);
  // Lifts the receive limit left by hand_off_blocking; otherwise a comparison longer than that
  // limit would read as NoResult.
  timeval none{0, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  SocketSource source(fd.get());
  auto reply = pr::read_reply(source);
  if (reply) {
    if (auto* v = std::get_if<pr::VerdictReply>(&*reply)) return v->verdict;
  }
  return pr::Verdict::NoResult;
}

bool is_running(const Endpoint& endpoint, std::chrono::milliseconds budget) {
  // A rejected ping gives false, just as a failed one does.
  return std::holds_alternative<Accepted>(hand_off(endpoint, pr::RequestFrame{pr::Ping{}}, budget));
}

bool wait_for_instance(const Endpoint& endpoint, std::chrono::milliseconds limit,
                       std::chrono::milliseconds attempt_budget) {
  auto deadline = Clock::now() + limit;
  if (is_running(endpoint, attempt_budget)) return true;
  for (;;) {
    // Checked after an attempt and before the sleep: a limit of 0 still gets one attempt, and with
    // instant failures a limit of 100 ms gives attempts at about 0, 50 and 100 ms.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (is_running(endpoint, attempt_budget)) return true;
  }
}

}  // namespace quibra::ipc::client
