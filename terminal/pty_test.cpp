/*
 * Runs real programs on pseudo-terminals and checks what they print, how they end and what state
 * they inherit. Output comes through read_all, which polls the master until the child's side
 * closes; the end comes through wait_end, which polls the pidfd and then reaps with try_wait. A
 * test that needs both drains the output first and waits afterwards. The tests rely on Linux:
 * /proc/self, the raw rt_sigaction call and pidfds.
 */
#include "terminal/pty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace quibra::terminal::pty {
namespace {

using base::IoErrorKind;

// Everything the child writes until it closes its side; the master gives
// EIO then. A deadline keeps a hung child from hanging the test.
std::string read_all(Pty& pty, std::chrono::seconds deadline = std::chrono::seconds(20)) {
  std::string out;
  // One fixed end for the whole loop, so a child that keeps writing cannot push the deadline back.
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    pollfd p{pty.master(), POLLIN, 0};
    // Worked out afresh on each turn. The check below keeps a negative value from reaching poll,
    // which would take it as no timeout at all.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(pty.master(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // The master is non-blocking, so an empty read is no end of output. EIO and a zero-length read
    // fall through to the break.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;
  }
  return out;
}

// A timeout, a failed try_wait and a child still running all give none, so a comparison with an
// expected ChildEnd fails in each case.
std::optional<ChildEnd> wait_end(Pty& pty) {
  pollfd p{pty.exit_fd(), POLLIN, 0};
  if (::poll(&p, 1, 20000) != 1) return std::nullopt;
  auto end = pty.try_wait();
  return end ? *end : std::nullopt;
}

Spawn sh(std::string script, WindowSize size = {}) {
  return Spawn{.program = "/bin/sh", .args = {"-c", std::move(script)}, .size = size};
}

TEST(PtyTest, RunsTheChildOnTheTerminalWithItsSize) {
  auto pty = Pty::spawn(sh("stty size; echo \"$QUIBRA_X\"; pwd; exit 7", {.rows = 40, .columns = 120}));
  ASSERT_TRUE(pty) << pty.error().message;
  std::string out = read_all(*pty);
  EXPECT_NE(out.find("40 120"), std::string::npos) << out;
  EXPECT_EQ(wait_end(*pty), (ChildEnd{7, 0}));

  // The bare name takes the PATH lookup, where the script helper above passes a full path.
  auto env = Pty::spawn(Spawn{.program = "sh",
                              .args = {"-c", "echo \"[$QUIBRA_X]\"; pwd"},
                              .cwd = "/",
                              .env = {{"QUIBRA_X", "set"}}});
  ASSERT_TRUE(env);
  out = read_all(*env);
  EXPECT_NE(out.find("[set]"), std::string::npos) << out;
  // The terminal turns each newline into "\r\n", so this finds a line that holds "/" and nothing
  // else.
  EXPECT_NE(out.find("\r\n/\r\n"), std::string::npos) << out;
}

TEST(PtyTest, TheChildStartsClean) {
  // What a host does to itself must not reach the shell.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  // Exec resets caught signals to their default but keeps ignored ones ignored, so an ignored
  // signal is the case that shows whether the spawn resets them.
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  // Signal 33 is the C library's own, set only through the kernel's call; a
  // parent may leave it ignored all the same.
  struct {
    void (*handler)(int);
    unsigned long flags, restorer, mask;
  } ignore{SIG_IGN, 0, 0, 0}, old_33{};
  ASSERT_EQ(::syscall(SYS_rt_sigaction, 33, &ignore, &old_33, sizeof ignore.mask), 0);
  auto masks = Pty::spawn(Spawn{.program = "grep", .args = {"-E", "SigBlk|SigIgn", "/proc/self/status"}});
  auto fds = Pty::spawn(Spawn{.program = "ls", .args = {"/proc/self/fd"}});
  ::syscall(SYS_rt_sigaction, 33, &old_33, nullptr, sizeof old_33.mask);
  ::signal(SIGPIPE, old_pipe);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Checked only once the host's signal state is back: a failed assert returns at once and would
  // leave it changed for later tests.
  ASSERT_TRUE(masks);
  ASSERT_TRUE(fds);

  std::string status = read_all(*masks);
  // One bit per signal, signal n at bit n - 1: SIGHUP and SIGTERM left blocked would show as 4001,
  // and in the next line an ignored signal 33 as 100000000.
  EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
  EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << status;
  // 0, 1, 2 and the folder ls itself opened.
  std::string listed = read_all(*fds);
  EXPECT_EQ(listed, "0  1  2  3\r\n") << listed;
}

TEST(PtyTest, AProgramThatCannotStartFailsWithItsKind) {
  struct Case {
    std::string program;
    IoErrorKind kind;
  };
  // A full path, a name for the PATH lookup, and a file that exists but has no execute bit.
  const Case cases[] = {
      {"/nonexistent", IoErrorKind::NotFound},
      {"no-such-program-anywhere", IoErrorKind::NotFound},
      {"/etc/passwd", IoErrorKind::PermissionDenied},
  };
  for (const auto& c : cases) {
    auto pty = Pty::spawn(Spawn{.program = c.program});
    ASSERT_FALSE(pty) << c.program;
    EXPECT_EQ(pty.error().kind, c.kind) << c.program << ": " << pty.error().message;
  }
}

TEST(PtyTest, ResizeReachesTheProgram) {
  // The read holds the script until the test writes a line, so stty runs after the resize and
  // cannot report the old size.
  auto pty = Pty::spawn(sh("read line; stty size", {.rows = 10, .columns = 20}));
  ASSERT_TRUE(pty);
  ASSERT_TRUE(pty->resize({.rows = 39, .columns = 120}));
  ASSERT_EQ(::write(pty->master(), "go\n", 3), 3);
  EXPECT_NE(read_all(*pty).find("39 120"), std::string::npos);
}

TEST(PtyTest, ForegroundGroupAndHangUp) {
  auto pty = Pty::spawn(Spawn{.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(pty);
  // The child leads its own session, so it is the terminal's foreground group.
  auto group = pty->foreground_group();
  ASSERT_TRUE(group);
  EXPECT_EQ(*group, pty->child());
  auto running = pty->try_wait();
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, std::nullopt);

  ::kill(pty->child(), SIGTERM);
  EXPECT_EQ(wait_end(*pty), (ChildEnd{std::nullopt, SIGTERM}));

  // Release hangs up on the child and reaps it.
  auto other = Pty::spawn(Spawn{.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(other);
  pid_t pid = other->child();
  other->release();
  // Signal 0 only probes. An ended child that nobody has waited for still accepts it, so ESRCH
  // shows that release reaped this one.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

#ifndef NDEBUG
TEST(PtyTest, TheSeamFailsTheNextOpens) {
  testing::fail_next_opens(EIO, 2);
  for (int i = 0; i < 2; ++i) {
    auto pty = Pty::spawn(sh("true"));
    ASSERT_FALSE(pty);
    EXPECT_EQ(pty.error().kind, IoErrorKind::Other);
  }
  EXPECT_TRUE(Pty::spawn(sh("true")));
}
#endif

TEST(PtyTest, DefaultShell) {
  const char* old = std::getenv("SHELL");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("SHELL", "/bin/dash", 1);
  EXPECT_EQ(default_shell(), "/bin/dash");
  ::unsetenv("SHELL");
  EXPECT_FALSE(default_shell().empty());
  if (saved) ::setenv("SHELL", saved->c_str(), 1);
}

}  // namespace
}  // namespace quibra::terminal::pty
