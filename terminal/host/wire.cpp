/*
 * Turns the terminal host's messages into frames and back: a kind byte, a 32-bit length with its
 * low byte first, then the payload. Writers go through write_frame to a sink; readers share one
 * loop that waits for a kind byte, checks the claimed length and gathers the payload into the
 * caller's buffer. The records encode and decode those payloads at fixed offsets, so both halves
 * of a pair must change together. SocketStream is the source and sink over a socket. The rest
 * handles text from outside: keys, ids and quoting for error messages.
 */
#include "terminal/host/wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/char_classes.h"
#include "base/utf8.h"
#include "terminal/chars.h"
#include "terminal/untrusted.h"

namespace quibra::terminal::host {

using base::IoErrorKind;

namespace {

// Applied when a name is decoded; encode sends its name uncut.
constexpr std::size_t kForegroundNameLimit = 64;

void put16(std::byte* at, std::uint16_t v) {
  at[0] = std::byte(v & 0xFF);
  at[1] = std::byte(v >> 8);
}
// Shifts rather than a memcpy keep the wire order independent of the machine: 0x00200000 goes out
// as 00 00 20 00.
void put32(std::byte* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = std::byte((v >> (8 * i)) & 0xFF);
}
std::uint16_t get16(const std::byte* at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(at[0]) | (std::to_integer<unsigned>(at[1]) << 8));
}
std::uint32_t get32(const std::byte* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

// These count as a normal end only while waiting for a kind byte; later in a frame they are
// returned as errors.
bool peer_gone(IoErrorKind kind) {
  return kind == IoErrorKind::ConnectionReset || kind == IoErrorKind::BrokenPipe;
}

std::unexpected<base::IoError> ended_inside() {
  return base::io_error(IoErrorKind::UnexpectedEof, "the connection ended inside a frame");
}

// One read of a frame's body: interrupted reads retried, a deadline's
// timeout told in the protocol's words.
base::IoResult<std::size_t> read_body(FrameSource& source, std::span<std::byte> buf,
                                      std::optional<Clock::time_point> until) {
  for (;;) {
    auto got = source.read_some(buf, until);
    if (got) return got;
    if (got.error().kind == IoErrorKind::Interrupted) continue;
    // Without a deadline here, a timeout is the source's own and passes through unchanged.
    if (until && got.error().kind == IoErrorKind::TimedOut)
      return base::io_error(IoErrorKind::TimedOut, "frame not complete in time");
    return got;
  }
}

// Fills the whole of buf or fails. The deadline is a fixed moment shared by all the reads, so a
// peer sending one byte at a time gains no extra time.
base::IoResult<void> read_exact(FrameSource& source, std::span<std::byte> buf,
                                std::optional<Clock::time_point> until) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto got = read_body(source, buf.subspan(done), until);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return ended_inside();
    done += *got;
  }
  return {};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters read as an unsigned hex number, which (as number parsers
// allow) may be a plus sign and one digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
  int lo = hex_digit(b);
  if (lo < 0) return std::nullopt;
  // Only the first place may hold the plus: "+7" gives 7, while "7+" has already failed on its low
  // digit.
  if (a == '+') return static_cast<std::uint8_t>(lo);
  int hi = hex_digit(a);
  if (hi < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

// Trims both ends in one forward pass and returns a view into the argument. For "  ab c " first is
// 2 and last_end is 6, which leaves "ab c" with its inner space.
std::string_view trim_white_space(std::string_view text) {
  if (!base::is_valid_utf8(text)) return text;  // left whole, and so refused
  std::size_t first = std::string_view::npos, last_end = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    if (!chars::is_white_space(chars::next(text, at))) {
      if (first == std::string_view::npos) first = start;
      last_end = at;
    }
  }
  if (first == std::string_view::npos) return {};
  return text.substr(first, last_end - first);
}

// Characters that print nothing visible or move the text around.
bool is_unprintable(char32_t c) {
  // In order: the Arabic letter mark, the soft hyphen, zero-width characters and direction marks,
  // line and paragraph separators with the direction overrides, invisible format characters, the
  // byte order mark, and annotation marks.
  return base::is_control_char(c) || c == 0x061C || c == 0x00AD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

base::IoError socket_error(int err, std::string_view what) {
  base::IoError e = base::error_from_errno(err, what);
  // Makes an aborted connection look like a reset one, so that peer_gone recognises it too.
  if (err == ECONNABORTED) e.kind = IoErrorKind::ConnectionReset;
  return e;
}

base::IoResult<std::size_t> SocketStream::read_some(std::span<std::byte> buf,
                                                     std::optional<Clock::time_point> until) {
  // A zero from a non-empty buffer means that the peer closed, so callers must not pass an empty
  // one to test for the end.
  if (buf.empty()) return 0;
  for (;;) {
    if (until) {
      // Rounded up, since 0.4 ms cut to 0 would report a timeout early. It is worked out again on
      // each pass, so interruptions do not lengthen the wait.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return std::unexpected(socket_error(ETIMEDOUT, "read from the connection"));
      pollfd p{fd_, POLLIN, 0};
      // The cap keeps the value within poll's int; it is about 12 days, and a longer wait just
      // goes round the loop again.
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(socket_error(errno, "wait for the connection"));
      }
      if (n == 0) continue;  // the check above reports it
    }
    // With no deadline there was no poll, so on a blocking socket the wait happens here.
    ssize_t got = ::recv(fd_, buf.data(), buf.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return std::unexpected(socket_error(errno, "read from the connection"));
  }
}

// After an error part of the bytes may already have gone, and the count is not told, so the stream
// may be cut inside a frame.
base::IoResult<void> SocketStream::write_all(std::span<const std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which ends the process by default;
    // this way it is an EPIPE error.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A send time limit set on the socket ran out.
      int err = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
      return std::unexpected(socket_error(err, "write to the connection"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::array<std::byte, kHeaderSize> frame_header(FrameKind kind, std::uint32_t length) {
  std::array<std::byte, kHeaderSize> header;
  header[0] = std::byte(static_cast<std::uint8_t>(kind));
  put32(header.data() + 1, length);
  return header;
}

// The size check comes before the cast to 32 bits. Nothing here locks the sink, so two threads
// writing to it at once could mix their frames.
base::IoResult<void> write_frame(FrameSink& sink, FrameKind kind, std::span<const std::byte> payload) {
  if (payload.size() > kMaxPayload) return base::io_error(IoErrorKind::InvalidInput, "frame too long");
  const std::array<std::byte, kHeaderSize> header = frame_header(kind, static_cast<std::uint32_t>(payload.size()));
  // A small payload is copied behind its header so that both go to the sink in one write.
  if (payload.size() <= kJoinedPayload) {
    std::array<std::byte, kHeaderSize + kJoinedPayload> joined;
    std::memcpy(joined.data(), header.data(), kHeaderSize);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!payload.empty()) std::memcpy(joined.data() + kHeaderSize, payload.data(), payload.size());
    return sink.write_all(std::span(joined.data(), kHeaderSize + payload.size()));
  }
  if (auto done = sink.write_all(header); !done) return done;
  return sink.write_all(payload);
}

base::IoResult<void> write_frame(FrameSink& sink, FrameKind kind, std::string_view payload) {
  return write_frame(sink, kind, std::span(reinterpret_cast<const std::byte*>(payload.data()), payload.size()));
}

namespace {

// Gives the kind with its payload in buffer, none when the stream ended before a frame began, or
// an error. The buffer is left alone until the length has been accepted; after a later failure it
// holds the part that arrived.
template <class LimitOf>
base::IoResult<std::optional<FrameKind>> read_frame_limited(FrameSource& source, std::vector<std::byte>& buffer,
                                                            LimitOf limit_of,
                                                            std::optional<Clock::duration> deadline) {
  std::byte kind;
  for (;;) {
    // The kind is read alone and without a deadline, so a peer may stay quiet between frames for
    // as long as it likes.
    auto got = source.read_some(std::span(&kind, 1), std::nullopt);
    if (got) {
      if (*got == 0) return std::nullopt;
      break;
    }
    if (got.error().kind == IoErrorKind::Interrupted) continue;
    if (peer_gone(got.error().kind)) return std::nullopt;
    return std::unexpected(std::move(got.error()));
  }
  std::optional<Clock::time_point> until;
  // The clock starts once the kind byte is here and covers the length and the payload together.
  if (deadline) until = Clock::now() + *deadline;

  std::array<std::byte, 4> length_bytes;
  if (auto done = read_exact(source, length_bytes, until); !done) return std::unexpected(std::move(done.error()));
  const std::uint64_t length = get32(length_bytes.data());
  const auto kind_read = static_cast<FrameKind>(std::to_integer<std::uint8_t>(kind));
  // Checked before memory is taken for the payload. limit_of is asked about whatever byte came,
  // even one that names no kind, so it must answer for those too. The refused payload stays
  // unread, so the stream cannot be used for another frame.
  if (length > std::min<std::uint64_t>(limit_of(kind_read), kMaxPayload))
    return base::io_error(IoErrorKind::InvalidData, "frame too long");

  buffer.clear();
  while (buffer.size() < length) {
    std::size_t have = buffer.size();
    // Growing by one chunk at a time ties memory to the bytes that really arrive: a claimed 1 GiB
    // within the limit still costs one chunk at first.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, length - have));
    buffer.resize(have + want);
    auto got = read_body(source, std::span(buffer.data() + have, want), until);
    if (!got) {
      buffer.resize(have);
      return std::unexpected(std::move(got.error()));
    }
    // Cuts the buffer back to what arrived, so that its size is the count of real bytes when the
    // loop tests it again.
    buffer.resize(have + *got);
    if (*got == 0) return ended_inside();
  }
  return kind_read;
}

}  // namespace

base::IoResult<std::optional<FrameKind>> read_frame_up_to(FrameSource& source, std::vector<std::byte>& buffer,
                                                          std::uint64_t limit,
                                                          std::optional<Clock::duration> deadline) {
  return read_frame_limited(source, buffer, [limit](FrameKind) { return limit; }, deadline);
}

base::IoResult<std::optional<FrameKind>> read_frame_within(FrameSource& source, std::vector<std::byte>& buffer,
                                                           FrameLimits limit_of,
                                                           std::optional<Clock::duration> deadline) {
  return read_frame_limited(source, buffer, limit_of, deadline);
}

base::IoResult<HostKey> HostKey::parse(std::string_view text) {
  std::string_view digits = trim_white_space(text);
  // Counts bytes, not characters; hex_pair then refuses the bytes of any non-ASCII character.
  if (digits.size() != 32) return base::io_error(IoErrorKind::InvalidInput, "not a terminal host key");
  HostKey key;
  for (std::size_t i = 0; i < key.bytes.size(); ++i) {
    // Byte i comes from characters 2i and 2i + 1, high digit first, in either letter case.
    auto byte = hex_pair(digits[2 * i], digits[2 * i + 1]);
    if (!byte) return base::io_error(IoErrorKind::InvalidInput, "not a terminal host key");
    key.bytes[i] = *byte;
  }
  return key;
}

std::string HostKey::to_string() const {
  std::string out;
  out.reserve(32);
  // The padding to two digits keeps the text at 32 characters, as parse demands: 10 becomes "0a".
  for (std::uint8_t b : bytes) fmt::format_to(std::back_inserter(out), "{:02x}", b);
  return out;
}

// A size of 120 by 40 puts 78 00 28 00 at bytes 10 to 13; the key follows from byte 14.
std::array<std::byte, kHelloSize> Hello::encode() const {
  std::array<std::byte, kHelloSize> out{};
  put16(out.data(), version);
  put32(out.data() + 2, host_pid);
  put32(out.data() + 6, child_pid);
  put16(out.data() + 10, columns);
  put16(out.data() + 12, lines);
  std::memcpy(out.data() + 14, key.bytes.data(), key.bytes.size());
  return out;
}

std::optional<Hello> Hello::decode(std::span<const std::byte> payload) {
  // A longer payload is accepted and its extra bytes ignored. The version is handed on unchecked,
  // for the caller to judge.
  if (payload.size() < kHelloSize) return std::nullopt;
  Hello hello;
  hello.version = get16(payload.data());
  hello.host_pid = get32(payload.data() + 2);
  hello.child_pid = get32(payload.data() + 6);
  hello.columns = get16(payload.data() + 10);
  hello.lines = get16(payload.data() + 12);
  std::memcpy(hello.key.bytes.data(), payload.data() + 14, hello.key.bytes.size());
  return hello;
}

// The first byte tells whether the front is known, the second whether it is the shell: 0 0 is
// undetermined, 1 1 the shell, and 1 0 another program, with its name after them.
std::vector<std::byte> Foreground::encode() const {
  std::vector<std::byte> out;
  out.push_back(std::byte(front == Front::Undetermined ? 0 : 1));
  out.push_back(std::byte(front == Front::Shell ? 1 : 0));
  if (front == Front::Other && name)
    for (char c : *name) out.push_back(std::byte(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Foreground> Foreground::decode(std::span<const std::byte> payload) {
  if (payload.size() < 2) return std::nullopt;
  Foreground fg;
  if (payload[0] == std::byte{0})
    fg.front = Front::Undetermined;
  else
    fg.front = payload[1] != std::byte{0} ? Front::Shell : Front::Other;
  std::string_view raw(reinterpret_cast<const char*>(payload.data()) + 2, payload.size() - 2);
  // The name is the other side's text, so it is checked and reduced to one line. A bad or emptied
  // name is dropped, but the frame still counts.
  if (!raw.empty() && base::is_valid_utf8(raw)) {
    std::string name = untrusted::one_line(raw, kForegroundNameLimit);
    if (!name.empty()) fg.name = std::move(name);
  }
  return fg;
}

std::array<std::byte, kResizeSize> SizeRecord::encode() const {
  std::array<std::byte, kResizeSize> out{};
  put16(out.data(), columns);
  put16(out.data() + 2, lines);
  put16(out.data() + 4, cell_width);
  put16(out.data() + 6, cell_height);
  return out;
}

std::optional<SizeRecord> SizeRecord::decode(std::span<const std::byte> payload) {
  // Seven bytes give none, while ten are read with the last two ignored. Zero sizes pass, so a
  // caller that cannot use them must check.
  if (payload.size() < kResizeSize) return std::nullopt;
  return SizeRecord{get16(payload.data()), get16(payload.data() + 2), get16(payload.data() + 4),
                    get16(payload.data() + 6)};
}

std::array<std::byte, kExitSize> ExitRecord::encode() const {
  std::array<std::byte, kExitSize> out{};
  // No code means that a signal ended the child, sent as five zero bytes; the flag tells that from
  // an exit with code 0. Code 3 becomes 01 03 00 00 00.
  out[0] = std::byte(code ? 1 : 0);
  put32(out.data() + 1, static_cast<std::uint32_t>(code.value_or(0)));
  return out;
}

std::optional<ExitRecord> ExitRecord::decode(std::span<const std::byte> payload) {
  if (payload.size() < kExitSize) return std::nullopt;
  if (payload[0] == std::byte{0}) return ExitRecord{};
  // The cast back to signed restores negative codes: -1 travels as ff ff ff ff.
  return ExitRecord{static_cast<std::int32_t>(get32(payload.data() + 1))};
}

std::string quoted(std::string_view text) {
  // Invalid bytes are replaced first, so the loop below walks whole characters.
  std::string valid = base::to_valid_utf8(text);
  std::string out = "\"";
  for (std::size_t at = 0; at < valid.size();) {
    std::size_t start = at;
    char32_t c = chars::next(valid, at);
    switch (c) {
      // Here continue moves the for loop on, past the general case below; the default's break only
      // leaves the switch.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (is_unprintable(c))
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
      out.append(valid, start, at - start);
  }
  out += '"';
  return out;
}

base::IoResult<void> check_id(std::string_view id) {
  // The empty id needs its own test, since all_of holds for an empty range.
  bool ok = !id.empty() && id.size() <= 16 && std::ranges::all_of(id, is_id_char);
  if (!ok) return base::io_error(IoErrorKind::InvalidInput, fmt::format("not a terminal id: {}", quoted(id)));
  return {};
}

base::IoResult<ipc::endpoint::Endpoint> endpoint_for(std::string_view id) {
  // Checked before the id becomes part of the scope's name, so no slash or dot gets into it; "t1"
  // gives "term-t1".
  if (auto ok = check_id(id); !ok) return std::unexpected(std::move(ok.error()));
  return ipc::endpoint::Endpoint::for_scope(fmt::format("term-{}", id));
}

}  // namespace quibra::terminal::host
