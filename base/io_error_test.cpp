/*
 * Checks the errno mapping and message form, the flag shared by copies of a cancellation token,
 * and the abort on a broken invariant.
 */
#include "base/io_error.h"

#include <gtest/gtest.h>

#include "base/cancel.h"
#include "base/invariant.h"

namespace quibra::base {
namespace {

TEST(IoError, ErrnoMapsToKindAndLowerCaseMessage) {
  struct Case {
    int err;
    IoErrorKind kind;
  };
  // EIO has no case of its own in kind_of_errno, so it covers the fallback to Other.
  for (auto c : {Case{ENOENT, IoErrorKind::NotFound}, Case{EEXIST, IoErrorKind::AlreadyExists},
                 Case{ENOTDIR, IoErrorKind::NotADirectory},
                 Case{EISDIR, IoErrorKind::IsADirectory}, Case{EINTR, IoErrorKind::Interrupted},
                 Case{EINVAL, IoErrorKind::InvalidInput},
                 Case{EACCES, IoErrorKind::PermissionDenied}, Case{ETIMEDOUT, IoErrorKind::TimedOut},
                 Case{ECONNREFUSED, IoErrorKind::ConnectionRefused},
                 Case{ECONNRESET, IoErrorKind::ConnectionReset}, Case{EPIPE, IoErrorKind::BrokenPipe},
                 Case{EADDRINUSE, IoErrorKind::AddrInUse}, Case{EIO, IoErrorKind::Other}}) {
    IoError e = error_from_errno(c.err, "cannot open /tmp/x");
    EXPECT_EQ(e.kind, c.kind) << c.err;
    EXPECT_TRUE(e.message.starts_with("cannot open /tmp/x: ")) << e.message;
    // The character right after the prefix is the first of the system text, the one errno_text
    // lowers.
    char first = e.message[std::string_view("cannot open /tmp/x: ").size()];
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(first))) << e.message;
    EXPECT_NE(e.message.back(), '.');
  }
}

TEST(Cancellation, CopiesShareTheFlagAndItNeverClears) {
  CancellationToken a;
  CancellationToken b = a;
  EXPECT_FALSE(b.is_cancelled());
  a.cancel();
  EXPECT_TRUE(b.is_cancelled());
  a.cancel();
  EXPECT_TRUE(a.is_cancelled());
  // A token made from scratch must not see the cancel of a.
  EXPECT_FALSE(CancellationToken{}.is_cancelled());
}

TEST(InvariantDeathTest, PrintsPrefixAndAborts) {
  // EXPECT_DEATH runs the statement in a child process and matches the pattern against its stderr,
  // so the abort doesn't end the test run.
  EXPECT_DEATH(QUIBRA_INVARIANT(1 + 1 == 3, "arithmetic broke"), "^invariant: arithmetic broke");
}

}  // namespace
}  // namespace quibra::base
