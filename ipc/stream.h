#pragma once
// Byte streams for frame readers: a connected socket with an optional deadline
// for everything read through it, and a buffer for tests and fuzzing.
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/io_error.h"

namespace quibra::ipc {

using Clock = std::chrono::steady_clock;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buf.size() bytes; 0 means the end of the stream.
  virtual base::IoResult<std::size_t> read_some(std::span<std::byte> buf) = 0;
};

// Reads from a socket. With a deadline, every read waits only until then, so
// one deadline bounds a whole frame however slowly its bytes arrive.
class SocketSource final : public ByteSource {
 public:
  explicit SocketSource(int fd, std::optional<Clock::time_point> deadline = std::nullopt)
      : fd_(fd), deadline_(deadline) {}
  void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  base::IoResult<std::size_t> read_some(std::span<std::byte> buf) override;

 private:
  int fd_;
  std::optional<Clock::time_point> deadline_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> data) : data_(data) {}
  explicit MemorySource(std::string_view data)
      : data_(reinterpret_cast<const std::byte*>(data.data()), data.size()) {}
  base::IoResult<std::size_t> read_some(std::span<std::byte> buf) override;
  std::size_t consumed() const { return pos_; }

 private:
  std::span<const std::byte> data_;
  std::size_t pos_ = 0;
};

// Fills buf completely; the end of the stream first is an unexpected-end error.
base::IoResult<void> read_exact(ByteSource& source, std::span<std::byte> buf);

// The address of a unix socket file; a path that does not fit is refused.
base::IoResult<sockaddr_un> unix_address(const std::filesystem::path& path);

// Writes all bytes to a socket without raising SIGPIPE.
base::IoResult<void> write_all(int fd, std::span<const std::byte> bytes);
inline base::IoResult<void> write_all(int fd, std::string_view bytes) {
  return write_all(fd, std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

}  // namespace quibra::ipc
