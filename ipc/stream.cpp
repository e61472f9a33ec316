/*
 * Moves bytes between sockets or memory and callers that need whole frames. read_exact repeats the
 * short reads a ByteSource may return until its buffer is full, and write_all does the same for
 * short sends. A time limit that runs out comes back as ETIMEDOUT, whether it was the deadline
 * held by SocketSource or one set on the socket itself.
 */
#include "ipc/stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quibra::ipc {

using base::IoErrorKind;

base::IoResult<std::size_t> SocketSource::read_some(std::span<std::byte> buf) {
  if (buf.empty()) return 0;
  for (;;) {
    if (deadline_) {
      // Rounds up, so 0.3 ms left still polls for 1 ms; rounding down would report a time-out
      // before the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
      if (left <= 0) return std::unexpected(base::error_from_errno(ETIMEDOUT, "read from the connection"));
      pollfd p{fd_, POLLIN, 0};
      // poll takes an int, so a far deadline is cut to 1 << 30 ms, about 12 days, and the loop
      // then waits again for the rest.
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::errno_error("wait for the connection");
      }
      if (n == 0) continue;  // the deadline check above reports it
    }
    ssize_t got = ::recv(fd_, buf.data(), buf.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A receive time limit set on the socket itself ran out.
      if (!deadline_) return std::unexpected(base::error_from_errno(ETIMEDOUT, "read from the connection"));
      continue;
    }
    return base::errno_error("read from the connection");
  }
}

base::IoResult<std::size_t> MemorySource::read_some(std::span<std::byte> buf) {
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

base::IoResult<void> read_exact(ByteSource& source, std::span<std::byte> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto got = source.read_some(buf.subspan(done));
    if (!got) return std::unexpected(std::move(got.error()));
    // The loop never asks for an empty span, so 0 here can only mean the end of the stream.
    if (*got == 0) return base::io_error(IoErrorKind::UnexpectedEof, "the connection ended inside a frame");
    done += *got;
  }
  return {};
}

base::IoResult<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps room for the terminating zero, which the copy below includes.
  if (path.native().size() >= sizeof addr.sun_path)
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("socket path is too long for a unix socket: {}", path.native()));
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

base::IoResult<void> write_all(int fd, std::span<const std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A send time limit set on the socket ran out.
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return std::unexpected(base::error_from_errno(ETIMEDOUT, "write to the connection"));
      return base::errno_error("write to the connection");
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quibra::ipc
