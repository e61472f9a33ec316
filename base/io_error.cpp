/*
 * Turns errno values into error values: a kind for code to branch on and a message for people.
 * error_from_errno joins the two, and errno_text lowers the first letter of the system message so
 * that it reads on after the caller's prefix.
 */
#include "base/io_error.h"

#include <cctype>
#include <cstring>

namespace quibra::base {

// Several errno values share a kind, so the number can't be recovered from it: ENOSYS, EOPNOTSUPP
// and EXDEV all give Unsupported, and unlisted ones such as EIO give Other.
IoErrorKind kind_of_errno(int err) {
  switch (err) {
    case ENOENT: return IoErrorKind::NotFound;
    case EEXIST:
    case ENOTEMPTY: return IoErrorKind::AlreadyExists;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case EINTR: return IoErrorKind::Interrupted;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EINVAL:
    case ENAMETOOLONG: return IoErrorKind::InvalidInput;
    case ENOSYS:
    case EOPNOTSUPP:
    case EXDEV: return IoErrorKind::Unsupported;
    default: return IoErrorKind::Other;
  }
}

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message, which may not be buf.
  std::string text = strerror_r(err, buf, sizeof buf);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

IoError error_from_errno(int err, std::string_view what) {
  std::string text = errno_text(err);
  std::string message;
  message.reserve(what.size() + 2 + text.size());
  message.append(what).append(": ").append(text);
  return IoError{kind_of_errno(err), std::move(message)};
}

std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::Unsupported: return "unsupported";
    case IoErrorKind::InvalidInput: return "invalid input";
    case IoErrorKind::InvalidData: return "invalid data";
    case IoErrorKind::NotFound: return "not found";
    case IoErrorKind::AlreadyExists: return "already exists";
    case IoErrorKind::NotADirectory: return "not a directory";
    case IoErrorKind::IsADirectory: return "is a directory";
    case IoErrorKind::Interrupted: return "interrupted";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::TimedOut: return "timed out";
    case IoErrorKind::WouldBlock: return "would block";
    case IoErrorKind::AddrInUse: return "address in use";
    case IoErrorKind::ConnectionRefused: return "connection refused";
    case IoErrorKind::ConnectionReset: return "connection reset";
    case IoErrorKind::BrokenPipe: return "broken pipe";
    case IoErrorKind::UnexpectedEof: return "unexpected end of file";
    case IoErrorKind::Other: return "other";
  }
  // Reached only when kind holds a value outside the enumeration. The switch has no default, so a
  // compiler can warn when a new kind lacks a name.
  return "other";
}

}  // namespace quibra::base
