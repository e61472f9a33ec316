#pragma once
// The terminal host protocol on the wire, for both of its sides. A frame is
// one kind byte, a 32-bit little-endian payload length and the payload.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "ipc/endpoint.h"

namespace quibra::terminal::host {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 30;
inline constexpr std::size_t kHeaderSize = 5;
// Payloads up to this size leave in one write together with their header.
inline constexpr std::size_t kJoinedPayload = 4096;
// The reader grows its buffer by at most this much per read, so a claimed
// length costs memory only as its bytes arrive.
inline constexpr std::size_t kReadChunk = 65536;
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kHelloSize = 30;
inline constexpr std::size_t kResizeSize = 8;
inline constexpr std::size_t kExitSize = 5;

enum class FrameKind : std::uint8_t {
  Hello = 'H',
  Replay = 'Y',
  Output = 'O',
  Exit = 'X',
  // A query from the client, the answer from the host.
  Foreground = 'G',
  Failure = 'F',
  Input = 'I',
  Resize = 'R',
  Repaint = 'P',
  Kill = 'K',
  Detach = 'D',
};

// The reading half of a connection. With `until`, a read waits no longer
// than that and then fails with TimedOut.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Up to buf.size() bytes; 0 at the end of the stream.
  virtual base::IoResult<std::size_t> read_some(std::span<std::byte> buf,
                                                std::optional<Clock::time_point> until) = 0;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual base::IoResult<void> write_all(std::span<const std::byte> bytes) = 0;
};

// A connected stream socket, not owned. Writes never raise SIGPIPE.
class SocketStream final : public FrameSource, public FrameSink {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  base::IoResult<std::size_t> read_some(std::span<std::byte> buf, std::optional<Clock::time_point> until) override;
  base::IoResult<void> write_all(std::span<const std::byte> bytes) override;

 private:
  int fd_;
};

// The error of a failed socket call. ECONNABORTED reads as a reset: either
// way the peer has gone.
base::IoError socket_error(int err, std::string_view what);

// A frame's kind byte and payload length.
std::array<std::byte, kHeaderSize> frame_header(FrameKind kind, std::uint32_t length);

// Fails with "frame too long" (InvalidInput) above 2^30 bytes, before
// writing anything.
base::IoResult<void> write_frame(FrameSink& sink, FrameKind kind, std::span<const std::byte> payload);
base::IoResult<void> write_frame(FrameSink& sink, FrameKind kind, std::string_view payload);

// The next frame's kind with its payload in `buffer` (replaced), or none
// when the peer has gone before a frame began. A length above `limit` (or
// 2^30) fails with "frame too long" (InvalidData) before the buffer is
// touched; the stream is then unusable. With a deadline, the rest of a frame
// must arrive within that time of its kind byte, else "frame not complete in
// time" (TimedOut).
base::IoResult<std::optional<FrameKind>> read_frame_up_to(FrameSource& source, std::vector<std::byte>& buffer,
                                                          std::uint64_t limit,
                                                          std::optional<Clock::duration> deadline = std::nullopt);
// The same with a limit for each kind, looked up from the kind byte before
// the payload is read.
using FrameLimits = std::uint64_t (*)(FrameKind);
base::IoResult<std::optional<FrameKind>> read_frame_within(FrameSource& source, std::vector<std::byte>& buffer,
                                                           FrameLimits limit_of,
                                                           std::optional<Clock::duration> deadline = std::nullopt);

// A terminal's secret, handed to its host on standard input.
struct HostKey {
  std::array<std::uint8_t, 16> bytes{};

  // 32 hex digits (either case) after trimming white space; anything else is
  // "not a terminal host key" (InvalidInput).
  static base::IoResult<HostKey> parse(std::string_view text);
  // 32 lower-case hex digits in byte order.
  std::string to_string() const;

  bool operator==(const HostKey&) const = default;
};

struct Hello {
  std::uint16_t version = kProtocolVersion;
  std::uint32_t host_pid = 0;
  std::uint32_t child_pid = 0;  // 0 when the host has no pseudo-terminal
  std::uint16_t columns = 0;
  std::uint16_t lines = 0;
  HostKey key;

  std::array<std::byte, kHelloSize> encode() const;
  // None for a payload under 30 bytes; later bytes are ignored.
  static std::optional<Hello> decode(std::span<const std::byte> payload);

  bool operator==(const Hello&) const = default;
};

struct Foreground {
  enum class Front : std::uint8_t { Shell, Other, Undetermined };
  Front front = Front::Undetermined;
  std::optional<std::string> name;  // only with Other

  std::vector<std::byte> encode() const;
  // None for a payload under 2 bytes. A name that is not UTF-8 is none; one
  // that is passes through untrusted::one_line(…, 64).
  static std::optional<Foreground> decode(std::span<const std::byte> payload);

  bool operator==(const Foreground&) const = default;
};

// The resize payload; bytes after the eighth are ignored.
struct SizeRecord {
  std::uint16_t columns = 0;
  std::uint16_t lines = 0;
  std::uint16_t cell_width = 0;
  std::uint16_t cell_height = 0;

  std::array<std::byte, kResizeSize> encode() const;
  static std::optional<SizeRecord> decode(std::span<const std::byte> payload);

  bool operator==(const SizeRecord&) const = default;
};

// How the child ended: an exit code, or none when a signal ended it.
struct ExitRecord {
  std::optional<std::int32_t> code;

  std::array<std::byte, kExitSize> encode() const;
  static std::optional<ExitRecord> decode(std::span<const std::byte> payload);

  bool operator==(const ExitRecord&) const = default;
};

// The text in double quotes with '"' and '\' escaped, tab, carriage return
// and line feed as \t, \r and \n, other unprintable characters as \u{hex}.
std::string quoted(std::string_view text);

// Ids are 1 to 16 ASCII letters, digits, '-' or '_'; anything else is
// "not a terminal id: <quoted id>" (InvalidInput).
base::IoResult<void> check_id(std::string_view id);

// The endpoint "term-<id>" of the host of that terminal.
base::IoResult<ipc::endpoint::Endpoint> endpoint_for(std::string_view id);

}  // namespace quibra::terminal::host
