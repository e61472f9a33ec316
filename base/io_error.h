#pragma once
// Engine failures are values: a kind plus one lower-case sentence without a
// final period that names the file and the place.
#include <cerrno>
#include <expected>
#include <string>
#include <string_view>

namespace quibra::base {

enum class IoErrorKind {
  Unsupported,
  InvalidInput,
  InvalidData,
  NotFound,
  AlreadyExists,
  NotADirectory,
  IsADirectory,
  Interrupted,
  PermissionDenied,
  TimedOut,
  WouldBlock,
  AddrInUse,
  ConnectionRefused,
  ConnectionReset,
  BrokenPipe,
  UnexpectedEof,
  Other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string message;

  bool operator==(const IoError&) const = default;
};

template <class T>
using IoResult = std::expected<T, IoError>;

inline std::unexpected<IoError> io_error(IoErrorKind kind, std::string message) {
  return std::unexpected(IoError{kind, std::move(message)});
}

// The kind that matches an errno value.
IoErrorKind kind_of_errno(int err);

// The system's message for an errno value, in lower case.
std::string errno_text(int err);

// "<what>: <system message in lower case>", with the kind from errno.
IoError error_from_errno(int err, std::string_view what);
inline std::unexpected<IoError> errno_error(std::string_view what) {
  return std::unexpected(error_from_errno(errno, what));
}

std::string_view kind_name(IoErrorKind kind);

}  // namespace quibra::base
