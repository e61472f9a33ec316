/*
 * Turns requests and replies into byte frames and back, with one magic and version header for both
 * directions. Reading pulls field after field from a ByteSource through FieldReader, and the first
 * failed read or check ends it with a ProtocolError. Writing builds the whole frame in a string
 * first; encode_request refuses arguments over the limits, while encode_reply shortens a long text
 * instead. Both halves must change together, since verb numbers, field widths and the empty string
 * that stands for an absent argument appear in each.
 */
#include "ipc/protocol.h"

#include <fmt/format.h>

#include "base/utf8.h"

#include <array>
#include <cstring>

namespace quibra::ipc::protocol {

using base::IoErrorKind;

namespace {

ProtocolError io_failure(base::IoError e) { return ProtocolError{ProtocolError::Kind::Io, std::move(e)}; }

ProtocolError failure(ProtocolError::Kind kind, std::uint32_t value, std::uint32_t count = 0) {
  return ProtocolError{kind, {}, value, count};
}

// Little-endian field reader over a source.
class FieldReader {
 public:
  explicit FieldReader(ByteSource& source) : source_(source) {}

  // Builds the value byte by byte, lowest first, so the host's byte order does not matter: the
  // bytes 01 02 read as a 16-bit field give 1 + 2 * 256 = 513.
  template <class T>
  ProtocolResult<T> uint() {
    std::array<std::byte, sizeof(T)> raw;
    if (auto r = read_exact(source_, raw); !r) return std::unexpected(io_failure(std::move(r.error())));
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(std::to_integer<std::uint8_t>(raw[i])) << (8 * i);
    return v;
  }

  // Only called with a length that has passed its limit.
  ProtocolResult<std::string> bytes(std::uint32_t length) {
    std::string out(length, '\0');
    auto span = std::as_writable_bytes(std::span(out.data(), out.size()));
    if (auto r = read_exact(source_, span); !r) return std::unexpected(io_failure(std::move(r.error())));
    return out;
  }

  // Magic and version, shared by both directions.
  ProtocolResult<void> header() {
    std::array<std::byte, 4> magic;
    if (auto r = read_exact(source_, magic); !r) return std::unexpected(io_failure(std::move(r.error())));
    if (std::memcmp(magic.data(), kMagic, 4) != 0) return std::unexpected(failure(ProtocolError::Kind::BadMagic, 0));
    auto version = uint<std::uint16_t>();
    if (!version) return std::unexpected(version.error());
    // Checked before any later field is read, because another version may lay those out
    // differently. The error keeps the number for the message.
    if (*version != kVersion) return std::unexpected(failure(ProtocolError::Kind::UnsupportedVersion, *version));
    return {};
  }

 private:
  ByteSource& source_;
};

// The inverse of FieldReader::uint: 513 as a 16-bit value is appended as 01 02. T sets the width
// on the wire, so callers name it explicitly.
template <class T>
void put(std::string& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_header(std::string& out) {
  out.append(kMagic, 4);
  put<std::uint16_t>(out, kVersion);
}

// An empty argument on the wire means "not given". An optional that holds an empty string
// therefore comes back as nullopt after a round trip.
std::optional<OsString> given(OsString s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

Verb verb_of(const RequestBody& body) {
  // Indexed by the variant's position, so the order must match RequestBody. The index cannot
  // simply be cast: Explore is at index 3 but its verb is 4.
  static constexpr Verb verbs[] = {Verb::Ping, Verb::Start, Verb::Compare, Verb::Explore, Verb::Repo, Verb::Paths};
  return verbs[body.index()];
}

bool ProtocolError::is_disconnect() const {
  if (kind != Kind::Io) return false;
  // Covers a reset, a broken pipe and input that ends early. Other I/O errors, and frames that are
  // malformed, do not count as a disconnect.
  return io.kind == IoErrorKind::ConnectionReset || io.kind == IoErrorKind::BrokenPipe ||
         io.kind == IoErrorKind::UnexpectedEof;
}

std::string ProtocolError::message() const {
  switch (kind) {
    case Kind::Io: return io.message;
    case Kind::BadMagic: return "not a Quibra frame";
    case Kind::UnsupportedVersion: return fmt::format("protocol version {}, expected {}", value, kVersion);
    case Kind::BadVerb: return fmt::format("unknown verb {}", value);
    case Kind::BadReplyKind: return fmt::format("unknown reply kind {}", value);
    case Kind::BadVerdict: return fmt::format("unknown verdict {}", value);
    case Kind::BadReason: return fmt::format("unknown rejection reason {}", value);
    case Kind::TooManyArguments: return fmt::format("{} arguments, at most {}", value, kMaxArguments);
    case Kind::ArgumentTooLong: return fmt::format("argument of {} bytes, at most {}", value, kMaxArgumentLength);
    case Kind::WrongArgumentCount: return fmt::format("verb {} does not take {} arguments", value, count);
    case Kind::NulInArgument: return fmt::format("argument {} of verb {} contains a NUL byte", count, value);
    case Kind::TextTooLong: return fmt::format("rejection text of {} bytes, at most {}", value, kMaxRejectionText);
  }
  return "protocol error";
}

ProtocolResult<RequestFrame> read_request(ByteSource& source) {
  FieldReader in(source);
  if (auto h = in.header(); !h) return std::unexpected(h.error());
  auto verb = in.uint<std::uint8_t>();
  if (!verb) return std::unexpected(verb.error());
  auto flags = in.uint<std::uint8_t>();
  if (!flags) return std::unexpected(flags.error());
  auto count = in.uint<std::uint32_t>();
  if (!count) return std::unexpected(count.error());
  // Must come before the reserve below. With the length check in the loop, it bounds the argument
  // bytes of a request to 64 * 8192 = 524288.
  if (*count > kMaxArguments) return std::unexpected(failure(ProtocolError::Kind::TooManyArguments, *count));

  std::vector<OsString> args;
  args.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto length = in.uint<std::uint32_t>();
    if (!length) return std::unexpected(length.error());
    if (*length > kMaxArgumentLength) return std::unexpected(failure(ProtocolError::Kind::ArgumentTooLong, *length));
    auto bytes = in.bytes(*length);
    if (!bytes) return std::unexpected(bytes.error());
    args.push_back(os_from_bytes(*bytes));
  }

  // The verb is judged only after all arguments are read, so a frame with an unknown verb and too
  // many arguments is reported for its count. Verb 3 is not assigned and falls to the default.
  std::size_t wanted;
  switch (*verb) {
    case 0:
    case 1: wanted = 0; break;
    case 2:
    case 4:
    case 5: wanted = 2; break;
    // Takes whatever number arrived, including none, so the comparison below cannot fail for this
    // verb.
    case 6: wanted = args.size(); break;
    default: return std::unexpected(failure(ProtocolError::Kind::BadVerb, *verb));
  }
  if (args.size() != wanted)
    return std::unexpected(failure(ProtocolError::Kind::WrongArgumentCount, *verb, *count));
  // Every argument ends up as a C path somewhere; a NUL would silently cut it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != OsString::npos)
      return std::unexpected(failure(ProtocolError::Kind::NulInArgument, *verb, static_cast<std::uint32_t>(i)));
  }

  RequestFrame frame;
  // Relies on the checks above: verbs 2, 4 and 5 have exactly two arguments here, and only verb 6
  // can reach the default.
  switch (*verb) {
    case 0: frame.body = Ping{}; break;
    case 1: frame.body = Start{}; break;
    case 2: frame.body = Compare{std::move(args[0]), std::move(args[1])}; break;
    case 4: frame.body = Explore{given(std::move(args[0])), given(std::move(args[1]))}; break;
    case 5: frame.body = Repo{std::move(args[0]), given(std::move(args[1]))}; break;
    default: frame.body = Paths{std::move(args)}; break;
  }
  // Flags of 3 set both fields; higher bits are ignored.
  frame.wait = (*flags & 1) != 0;
  frame.new_window = (*flags & 2) != 0;
  return frame;
}

ProtocolResult<Reply> read_reply(ByteSource& source) {
  FieldReader in(source);
  if (auto h = in.header(); !h) return std::unexpected(h.error());
  auto kind = in.uint<std::uint8_t>();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case 0: {
      auto session = in.uint<std::uint64_t>();
      if (!session) return std::unexpected(session.error());
      return Accepted{*session};
    }
    case 1: {
      auto code = in.uint<std::uint16_t>();
      if (!code) return std::unexpected(code.error());
      // This is reason::kVersion, the highest reason code (4), not the protocol version. A new
      // reason above it is refused until this bound is raised.
      if (*code > reason::kVersion) return std::unexpected(failure(ProtocolError::Kind::BadReason, *code));
      auto length = in.uint<std::uint32_t>();
      if (!length) return std::unexpected(length.error());
      if (*length > kMaxRejectionText) return std::unexpected(failure(ProtocolError::Kind::TextTooLong, *length));
      auto text = in.bytes(*length);
      if (!text) return std::unexpected(text.error());
      // The peer's text may hold any bytes, so it is made valid UTF-8 before it is passed on.
      return Rejected{*code, base::to_valid_utf8(*text)};
    }
    case 2: {
      auto v = in.uint<std::uint8_t>();
      if (!v) return std::unexpected(v.error());
      // Checked before the cast so that a Verdict holds only its three named values.
      if (*v > 2) return std::unexpected(failure(ProtocolError::Kind::BadVerdict, *v));
      return VerdictReply{static_cast<Verdict>(*v)};
    }
    default: return std::unexpected(failure(ProtocolError::Kind::BadReplyKind, *kind));
  }
}

std::string encode_reply(const Reply& reply) {
  std::string out;
  put_header(out);
  if (auto* a = std::get_if<Accepted>(&reply)) {
    out.push_back(0);
    put<std::uint64_t>(out, a->session);
  } else if (auto* r = std::get_if<Rejected>(&reply)) {
    out.push_back(1);
    put<std::uint16_t>(out, r->reason);
    // Without the cut, a longer message would make read_reply fail with TextTooLong and the reason
    // would be lost too.
    std::string_view text = cut_on_char_boundary(r->message, kMaxRejectionText);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
  } else {
    out.push_back(2);
    out.push_back(static_cast<char>(std::get<VerdictReply>(reply).verdict));
  }
  return out;
}

base::IoResult<std::string> encode_request(const RequestFrame& frame) {
  // The views borrow from the frame, which outlives them, so nothing is copied before the final
  // append. For Ping and Start the list stays empty.
  std::vector<std::string_view> args;
  std::visit(
      [&](const auto& body) {
        using B = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<B, Compare>) {
          args = {body.left, body.right};
        } else if constexpr (std::is_same_v<B, Explore>) {
          // An absent side is still sent, as an empty string, because read_request demands exactly
          // two arguments for this verb.
          args = {body.left ? std::string_view(*body.left) : "", body.right ? std::string_view(*body.right) : ""};
        } else if constexpr (std::is_same_v<B, Repo>) {
          args = {body.path, body.select ? std::string_view(*body.select) : ""};
        } else if constexpr (std::is_same_v<B, Paths>) {
          args.assign(body.paths.begin(), body.paths.end());
        }
      },
      frame.body);
  if (args.size() > kMaxArguments)
    return base::io_error(IoErrorKind::InvalidInput, fmt::format("{} path arguments, at most {}", args.size(), kMaxArguments));
  // Fixed part: 4 magic, 2 version, 1 verb, 1 flags and 4 count bytes. Comparing "/a" with "/b"
  // adds 4 + 2 twice, which makes 24.
  std::size_t size = 12;
  for (auto a : args) {
    if (a.size() > kMaxArgumentLength) return base::io_error(IoErrorKind::InvalidInput, "path argument is too long");
    size += 4 + a.size();
  }
  std::string out;
  out.reserve(size);
  put_header(out);
  out.push_back(static_cast<char>(verb_of(frame.body)));
  out.push_back(static_cast<char>((frame.new_window ? 2 : 0) | (frame.wait ? 1 : 0)));
  put<std::uint32_t>(out, static_cast<std::uint32_t>(args.size()));
  for (auto a : args) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(a.size()));
    out.append(a);
  }
  return out;
}

base::IoResult<void> write_reply(int fd, const Reply& reply) { return write_all(fd, encode_reply(reply)); }

std::string_view cut_on_char_boundary(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // The text is longer than max here, so text[cut] is in range. Cutting the bytes 61 C3 A9 at 2
  // finds the continuation byte A9, steps back to C3 and keeps only 61.
  std::size_t cut = max;
  // Back off over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace quibra::ipc::protocol
