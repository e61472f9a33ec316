#pragma once
// Frames of the instance protocol. Little-endian, no padding:
//   header   "QUIB" u16 version
//   request  u8 verb, u8 flags (bit 0 wait, bit 1 new_window), u32 n, n x (u32 len, bytes)
//   reply    u8 kind: 0 accepted u64 session | 1 rejected u16 reason u32 len text | 2 verdict u8
// Every length is checked against its limit before anything is allocated for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/io_error.h"
#include "ipc/stream.h"

namespace quibra::ipc::protocol {

inline constexpr char kMagic[4] = {'Q', 'U', 'I', 'B'};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint32_t kMaxArguments = 64;
inline constexpr std::uint32_t kMaxArgumentLength = 8192;
inline constexpr std::uint32_t kMaxRejectionText = 4096;

// Raw bytes as the operating system uses them for paths.
using OsString = std::string;

inline OsString os_from_bytes(std::string_view bytes) { return OsString(bytes); }

enum class Verb : std::uint8_t { Ping = 0, Start = 1, Compare = 2, Explore = 4, Repo = 5, Paths = 6 };

struct Ping {
  bool operator==(const Ping&) const = default;
};
struct Start {
  bool operator==(const Start&) const = default;
};
struct Compare {
  OsString left;
  OsString right;
  bool operator==(const Compare&) const = default;
};
struct Explore {
  std::optional<OsString> left;
  std::optional<OsString> right;
  bool operator==(const Explore&) const = default;
};
struct Repo {
  OsString path;
  std::optional<OsString> select;
  bool operator==(const Repo&) const = default;
};
struct Paths {
  std::vector<OsString> paths;
  bool operator==(const Paths&) const = default;
};

using RequestBody = std::variant<Ping, Start, Compare, Explore, Repo, Paths>;

struct RequestFrame {
  RequestBody body;
  bool wait = false;
  bool new_window = false;
  bool operator==(const RequestFrame&) const = default;
};

Verb verb_of(const RequestBody& body);

enum class Verdict : std::uint8_t { NoResult = 0, NoDifferences = 1, Differences = 2 };

namespace reason {
inline constexpr std::uint16_t kClosing = 0;
inline constexpr std::uint16_t kNoAnswer = 1;
inline constexpr std::uint16_t kCannot = 2;
inline constexpr std::uint16_t kMalformed = 3;
inline constexpr std::uint16_t kVersion = 4;
}  // namespace reason

struct Accepted {
  std::uint64_t session = 0;
  bool operator==(const Accepted&) const = default;
};
struct Rejected {
  std::uint16_t reason = 0;
  std::string message;
  bool operator==(const Rejected&) const = default;
};
struct VerdictReply {
  Verdict verdict = Verdict::NoResult;
  bool operator==(const VerdictReply&) const = default;
};

using Reply = std::variant<Accepted, Rejected, VerdictReply>;

struct ProtocolError {
  enum class Kind {
    Io,
    BadMagic,
    UnsupportedVersion,
    BadVerb,
    BadReplyKind,
    BadVerdict,
    BadReason,
    TooManyArguments,
    ArgumentTooLong,
    WrongArgumentCount,
    NulInArgument,
    TextTooLong,
  };
  Kind kind = Kind::Io;
  base::IoError io;          // for Io
  std::uint32_t value = 0;   // the offending version, verb, kind, count or length
  std::uint32_t count = 0;   // WrongArgumentCount: the count; NulInArgument: the argument's index

  // The peer went away; nothing is written back then.
  bool is_disconnect() const;
  std::string message() const;
};

template <class T>
using ProtocolResult = std::expected<T, ProtocolError>;

ProtocolResult<RequestFrame> read_request(ByteSource& source);
ProtocolResult<Reply> read_reply(ByteSource& source);

// The encoded frames, as one buffer each.
std::string encode_reply(const Reply& reply);
// Fails (invalid input, "path argument is too long") when an argument exceeds the limit.
base::IoResult<std::string> encode_request(const RequestFrame& frame);

// Encodes and writes the reply in one write-all call.
base::IoResult<void> write_reply(int fd, const Reply& reply);

// The longest prefix of at most max bytes that ends on a UTF-8 character boundary.
std::string_view cut_on_char_boundary(std::string_view text, std::size_t max);

}  // namespace quibra::ipc::protocol
