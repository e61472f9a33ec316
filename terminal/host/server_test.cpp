#include "terminal/host/server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "base/process.h"
#include "ipc/client.h"
#include "terminal/host/test_client.h"
#include "terminal/pty.h"

namespace quibra::terminal::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Frame;
using testing::TestClient;
using testing::text_of;

std::span<const std::byte> bytes_of(std::string_view s) {
  return std::span(reinterpret_cast<const std::byte*>(s.data()), s.size());
}

const HostKey kKey{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// A private runtime folder per test, so hosts of parallel tests never meet.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = fs::path(::testing::TempDir()) / fmt::format("quibra-host-{}-{}", ::getpid(), counter_++);
    fs::create_directories(runtime_);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (host_ > 0) {
      ::kill(host_, SIGKILL);
      ::waitpid(host_, nullptr, 0);
    }
    if (saved_)
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime_);
  }

  HostOptions options(std::optional<std::string> program, std::vector<std::string> args = {}) {
    auto ep = endpoint_for("t1");
    EXPECT_TRUE(ep);
    HostOptions o;
    o.endpoint = *ep;
    o.program = std::move(program);
    o.args = std::move(args);
    o.grace = 30s;
    o.key = kKey;
    o.ring_bytes = 1 << 20;
    o.columns = 120;
    o.lines = 40;
    return o;
  }

  // run_host in a child process, so that signals and its exit are real.
  // `before` runs in that child first.
  void start(const HostOptions& o, std::function<void()> before = {}) {
    host_ = ::fork();
    ASSERT_GE(host_, 0);
    if (host_ == 0) {
      if (before) before();
      auto r = run_host(o);
      if (!r) std::fprintf(stderr, "run_host: %s\n", r.error().message.c_str());
      ::_exit(r ? 0 : 1);
    }
    endpoint_ = o.endpoint;
  }

  // The host's exit status: 0 success, 1 failure; -1 when it was still
  // running after the time given.
  int wait_host(std::chrono::seconds within = 20s) {
    base::UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, host_, 0)));
    pollfd p{ended.get(), POLLIN, 0};
    if (!ended || ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(within).count())) != 1) return -1;
    int status = 0;
    if (::waitpid(host_, &status, 0) != host_) return -1;
    host_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

  // Connects once the host listens.
  base::UniqueFd connect() {
    for (int i = 0; i < 2000; ++i) {
      auto fd = ipc::client::connect(endpoint_);
      if (fd) return std::move(*fd);
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the host never listened";
    return {};
  }

  fs::path runtime_;
  std::optional<std::string> saved_;
  pid_t host_ = -1;
  ipc::endpoint::Endpoint endpoint_;
  static inline int counter_ = 0;
};

TEST_F(HostTest, HelloReplayInputAndOutput) {
  start(options("/bin/sh"));
  TestClient c(connect());
  auto hello = c.next();
  ASSERT_TRUE(hello);
  ASSERT_EQ(hello->kind, FrameKind::Hello);
  auto h = Hello::decode(hello->payload);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->version, 1);
  EXPECT_EQ(h->host_pid, static_cast<std::uint32_t>(host_));
  EXPECT_NE(h->child_pid, 0u);
  EXPECT_EQ(std::vector<std::byte>(hello->payload.begin() + 10, hello->payload.begin() + 14),
            (std::vector<std::byte>{std::byte{0x78}, std::byte{0}, std::byte{0x28}, std::byte{0}}));
  EXPECT_EQ(h->key, kKey);
  auto replay = c.next();
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->kind, FrameKind::Replay);

  c.send(FrameKind::Input, "");
  c.send(FrameKind::Input, "echo h''i\r");
  EXPECT_TRUE(c.output_until("hi\r\n"));

  // The foreground: the shell at its prompt, then another program.
  c.send(FrameKind::Foreground);
  auto fg = c.until(FrameKind::Foreground);
  ASSERT_TRUE(fg);
  EXPECT_EQ(Foreground::decode(fg->payload), (Foreground{Foreground::Front::Shell, std::nullopt}));
  // An interactive shell runs a command as a job of its own, in front.
  c.send(FrameKind::Input, "sleep 30\r");
  std::optional<Foreground> seen;
  for (int i = 0; i < 500 && !(seen && seen->front == Foreground::Front::Other); ++i) {
    if (i) std::this_thread::sleep_for(10ms);  // the job may not have started yet
    c.send(FrameKind::Foreground);
    auto answer = c.until(FrameKind::Foreground);
    ASSERT_TRUE(answer);
    seen = Foreground::decode(answer->payload);
  }
  EXPECT_EQ(seen, (Foreground{Foreground::Front::Other, "sleep"}));

  c.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
  EXPECT_FALSE(fs::exists(endpoint_.socket_path));
  EXPECT_FALSE(fs::exists(endpoint_.lock_path));
}

TEST_F(HostTest, ResizeAndRepaintReachTheProgram) {
  // Prints its size on every SIGWINCH.
  start(options("/bin/bash", {"--norc", "--noprofile", "-c",
                              "trap 'echo size $(stty size)' WINCH; echo ready; while :; do sleep 1 & wait $!; done"}));
  TestClient c(connect());
  ASSERT_TRUE(c.output_until("ready"));
  c.send(FrameKind::Resize, std::string("\x78\x00\x28\x00\x08\x00\x10\x00\xff\xff", 10));
  ASSERT_TRUE(c.output_until("size 40 120"));
  c.send(FrameKind::Resize, std::string("\x50\x00\x19\x00\x08\x00\x10", 7));  // too short: ignored
  // Two size changes in a row may reach the program as one signal; either
  // way it is told again and ends at the full size.
  c.send(FrameKind::Repaint);
  std::string out;
  ASSERT_TRUE(c.output_until("size 40 120", &out));
  EXPECT_EQ(out.find("size 25 80"), std::string::npos) << out;
  c.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
}

TEST_F(HostTest, TheLatestConnectionIsTheClient) {
  start(options("/bin/sh"));
  TestClient first(connect());
  ASSERT_TRUE(first.until(FrameKind::Replay));
  TestClient second(connect());
  ASSERT_EQ(second.next()->kind, FrameKind::Hello);
  ASSERT_EQ(second.next()->kind, FrameKind::Replay);

  // The first one's requests are ignored, and it hears nothing more.
  first.send(FrameKind::Input, "echo from-first\r");
  first.send(FrameKind::Detach);
  second.send(FrameKind::Input, "echo from-second\r");
  std::string out;
  ASSERT_TRUE(second.output_until("from-second\r\n", &out));
  EXPECT_EQ(out.find("from-first"), std::string::npos);
  // Output from before the second attached may still wait in the first's
  // socket; nothing after it does.
  std::string first_out;
  while (auto f = first.next(300ms)) first_out += text_of(f->payload);
  EXPECT_EQ(first_out.find("from-second"), std::string::npos) << first_out;

  // Yet a kill from it still ends the host.
  TestClient third(connect());
  ASSERT_TRUE(third.until(FrameKind::Replay));
  second.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
}

TEST_F(HostTest, TheShellsExitReachesTheClient) {
  start(options("/bin/sh"));
  TestClient c(connect());
  ASSERT_TRUE(c.until(FrameKind::Replay));
  c.send(FrameKind::Input, "echo bye; exit 3\r");
  std::string out;
  auto exit = c.until(FrameKind::Exit, &out);
  ASSERT_TRUE(exit);
  EXPECT_NE(out.find("bye"), std::string::npos);
  EXPECT_EQ(ExitRecord::decode(exit->payload), ExitRecord{3});
  c.send(FrameKind::Foreground);
  auto fg = c.until(FrameKind::Foreground);
  ASSERT_TRUE(fg);
  EXPECT_EQ(Foreground::decode(fg->payload)->front, Foreground::Front::Undetermined);
  // Leaving ends the host at once rather than 5 seconds later.
  c.send(FrameKind::Detach);
  EXPECT_EQ(wait_host(3s), 0);
}

TEST_F(HostTest, AChildEndedByASignalIsReportedAsSuch) {
  // Whether it ends before or after the client attaches, its output and its
  // exit reach the client.
  start(options("/bin/sh", {"-c", "echo early; kill -9 $$"}));
  TestClient c(connect());
  ASSERT_EQ(c.next()->kind, FrameKind::Hello);
  auto replay = c.next();
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->kind, FrameKind::Replay);
  std::string out = text_of(replay->payload);
  auto exit = c.until(FrameKind::Exit, &out);
  ASSERT_TRUE(exit);
  EXPECT_NE(out.find("early"), std::string::npos);
  EXPECT_EQ(text_of(exit->payload), std::string(5, '\0'));  // a signal: byte 0 and code 0
}

// The program the host starts inherits no blocked or ignored signal and
// none of the host's descriptors.
TEST_F(HostTest, TheProgramStartsWithCleanSignalsAndOnlyTheStandardDescriptors) {
  struct Case {
    const char* command;
    const char* want;
  };
  const Case cases[] = {
      {"grep -E 'SigBlk|SigIgn' /proc/self/status", "SigBlk:\t0000000000000000\r\nSigIgn:\t0000000000000000\r\n"},
      // The lister's own descriptor of the folder is the fourth.
      {"ls /proc/self/fd", "0\r\n1\r\n2\r\n3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    start(options("/bin/sh", {"-c", fmt::format("LC_ALL=C {} | cat", c.command)}));
    TestClient client(connect());
    ASSERT_EQ(client.next()->kind, FrameKind::Hello);
    auto replay = client.next();
    ASSERT_TRUE(replay);
    std::string out = text_of(replay->payload);
    ASSERT_TRUE(client.until(FrameKind::Exit, &out));
    EXPECT_EQ(out, c.want);
    client.send(FrameKind::Detach);
    EXPECT_EQ(wait_host(5s), 0);
  }
}

TEST_F(HostTest, SignalsEndTheHostLikeAKill) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const fs::path mark = runtime_ / fmt::format("hup-{}", sig);
    start(options("/bin/sh", {"-c", fmt::format("trap 'echo x > {}; exit 0' HUP; echo up; while :; do sleep 1; done",
                                                mark.string())}));
    TestClient c(connect());
    ASSERT_TRUE(c.output_until("up"));
    ::kill(host_, sig);
    EXPECT_EQ(wait_host(), 0) << sig;
    EXPECT_FALSE(fs::exists(endpoint_.socket_path)) << sig;
    EXPECT_FALSE(fs::exists(endpoint_.lock_path)) << sig;
    // The shell received SIGHUP: its trap wrote the mark (the close thread is
    // given 2 seconds, so the mark may lag the host's exit a little).
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(mark)) << sig;
  }
}

TEST_F(HostTest, WithoutAClientTheGraceEndsTheHost) {
  auto o = options("/bin/sh");
  o.grace = 0s;
  start(o);
  EXPECT_EQ(wait_host(), 0);
  EXPECT_FALSE(fs::exists(o.endpoint.socket_path));
  EXPECT_FALSE(fs::exists(o.endpoint.lock_path));
}

TEST_F(HostTest, AProgramThatDoesNotExistIsToldToTheClient) {
  start(options("/nonexistent"));
  TestClient c(connect());
  auto hello = c.next();
  ASSERT_TRUE(hello);
  ASSERT_EQ(hello->kind, FrameKind::Hello);
  EXPECT_EQ(Hello::decode(hello->payload)->child_pid, 0u);
  auto failure = c.next();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FrameKind::Failure);
  EXPECT_NE(text_of(failure->payload).find("/nonexistent"), std::string::npos) << text_of(failure->payload);
  EXPECT_EQ(wait_host(), 1);
}

#ifndef NDEBUG
TEST_F(HostTest, APersistentPtyFailureIsRetriedFiveTimes) {
  const fs::path log = runtime_ / "stderr";
  start(options("/bin/sh"), [&] {
    pty::testing::fail_next_opens(EIO, 6);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
  });
  TestClient c(connect());
  ASSERT_EQ(c.next()->kind, FrameKind::Hello);
  auto failure = c.next();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FrameKind::Failure);
  EXPECT_EQ(wait_host(), 1);
  std::string line = "quibc-terminal: no pty (" + text_of(failure->payload) + "); trying again\n";
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += line;
  std::ifstream in(log);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, expected + "run_host: " + text_of(failure->payload) + "\n");
}
#endif

TEST_F(HostTest, AnotherHostOnTheSameEndpointIsRefused) {
  start(options("/bin/sh"));
  TestClient c(connect());
  ASSERT_TRUE(c.until(FrameKind::Replay));
  auto second = run_host(options("/bin/sh"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            (base::IoError{base::IoErrorKind::AddrInUse, "another terminal host holds this endpoint"}));
  c.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
}

TEST_F(HostTest, AnOverlongClientFrameEndsOnlyThatConnection) {
  start(options("/bin/sh"));
  TestClient bad(connect());
  ASSERT_TRUE(bad.until(FrameKind::Replay));
  // A claimed 2 MiB input: refused before anything is read for it.
  ASSERT_EQ(::send(bad.fd.get(), "I\x00\x00\x20\x00", 5, MSG_NOSIGNAL), 5);
  while (bad.next(5000ms)) {
  }
  char byte;
  EXPECT_EQ(::recv(bad.fd.get(), &byte, 1, MSG_DONTWAIT), 0) << "the host closed that connection";
  // A claimed 1 GiB input costs the host no memory for it.
  const auto resident_kib = [&] {
    std::ifstream status(fmt::format("/proc/{}/status", host_));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1L;
  };
  const long before = resident_kib();
  ASSERT_GT(before, 0);
  TestClient greedy(connect());
  ASSERT_TRUE(greedy.until(FrameKind::Replay));
  ASSERT_EQ(::send(greedy.fd.get(), "I\x00\x00\x00\x40", 5, MSG_NOSIGNAL), 5);
  while (greedy.next(5000ms)) {
  }
  EXPECT_LT(resident_kib() - before, 2048) << "KiB more resident";
  TestClient good(connect());
  ASSERT_TRUE(good.until(FrameKind::Replay));
  good.send(FrameKind::Input, "echo still\r");
  EXPECT_TRUE(good.output_until("still\r\n"));
  good.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
}

TEST_F(HostTest, AClientThatStopsReadingIsDroppedAndTheShellGoesOn) {
  struct Case {
    const char* name;
    const char* bytes;  // what the shell prints while the client reads nothing
    std::chrono::seconds at_least;
  };
  // Behind by more than the host queues: the shell waits on the client, and
  // the stall still lets it go.
  const Case cases[] = {
      {"far behind", "20000000", kClientStall},
      {"a little behind", "3000000", kClientStall},
  };
  for (const auto& c : cases) {
    if (host_ > 0) {  // left by a failed case
      ::kill(host_, SIGKILL);
      ::waitpid(host_, nullptr, 0);
      host_ = -1;
    }
    auto o = options("/bin/sh");
    o.ring_bytes = 64 << 10;
    start(o);
    TestClient slow(connect());
    ASSERT_TRUE(slow.until(FrameKind::Replay));
    slow.send(FrameKind::Input, fmt::format("head -c {} /dev/zero | tr '\\0' x; echo; echo do''ne\r", c.bytes));
    auto sent = std::chrono::steady_clock::now();
    // Shut by the host: the end shows even past the bytes still unread.
    pollfd p{slow.fd.get(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - sent, c.at_least) << c.name;
    // The shell was not held: a new client finds its end in the ring.
    TestClient next(connect());
    EXPECT_TRUE(next.output_until("done\r\n")) << c.name;
    next.send(FrameKind::Kill);
    EXPECT_EQ(wait_host(), 0) << c.name;
  }
}

// A client behind a flood by far more than the host queues is waited for,
// not dropped: it reads the whole output, and the shell carries on after.
TEST_F(HostTest, AClientFarBehindAFloodMissesNothing) {
  start(options("/bin/sh"));
  TestClient behind(connect());
  ASSERT_TRUE(behind.until(FrameKind::Replay));
  constexpr std::size_t kFlood = 20'000'000;
  behind.send(FrameKind::Input, fmt::format("head -c {} /dev/zero | tr '\\0' '\\121'; echo; echo do''ne\r", kFlood));
  // Reading nothing for a while, shorter than the stall: the host's queue
  // would have passed its backlog limit many times over.
  std::this_thread::sleep_for(1s);
  std::string all;
  ASSERT_TRUE(behind.output_until("done\r\n", &all));
  EXPECT_EQ(size_t(std::count(all.begin(), all.end(), 'Q')), kFlood);
  behind.send(FrameKind::Input, "echo af''ter\r");
  EXPECT_TRUE(behind.output_until("after\r\n"));
  behind.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
}

TEST_F(HostTest, TheGraceCountsFromTheLastClient) {
  auto o = options("/bin/sh");
  o.grace = 1s;
  start(o);
  TestClient c(connect());
  ASSERT_TRUE(c.until(FrameKind::Replay));
  auto left = std::chrono::steady_clock::now();
  c.send(FrameKind::Detach);
  EXPECT_EQ(wait_host(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - left, 1s);
  EXPECT_FALSE(fs::exists(o.endpoint.socket_path));
  EXPECT_FALSE(fs::exists(o.endpoint.lock_path));
}

TEST_F(HostTest, APeerOfAnotherUserHearsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto python = base::run_process({.program = "/usr/bin/python3", .args = {"-c", "pass"}});
  auto setpriv = base::run_process({.program = "/usr/bin/setpriv", .args = {"--help"}});
  if (!python || !python->succeeded() || !setpriv || !setpriv->succeeded())
    GTEST_SKIP() << "needs python3 and setpriv";
  start(options("/bin/sh"));
  TestClient mine(connect());
  ASSERT_TRUE(mine.until(FrameKind::Replay));
  // Open the way for the other user, as a careless system might.
  fs::permissions(runtime_, fs::perms(0711));
  fs::permissions(endpoint_.socket_path.parent_path(), fs::perms(0711));
  fs::permissions(endpoint_.socket_path, fs::perms(0666));
  auto other = testing::other_user_reads(endpoint_.socket_path);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->out, "0\n") << other->err;
  mine.send(FrameKind::Kill);
  EXPECT_EQ(wait_host(), 0);
}

}  // namespace
}  // namespace quibra::terminal::host
