// Hosts started the way the desktop program starts them, from a staged copy
// through launch, outliving the process that started them.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <sstream>

#include "base/process.h"
#include "terminal/host/copy.h"
#include "terminal/host/launch.h"
#include "terminal_host/host_testing.h"
#include "quibra_test_paths.h"

namespace quibra::terminal::host {
namespace {

using namespace testing;

// Sent with each launch through launch_host and checked in attach, so a host with another key is
// not taken for this test's own.
const HostKey kOutliveKey{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};

// A file that can't be opened reads as an empty string, which the tests check for before they use
// the text.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when the process ends within the time given. Works for any process
// of ours, child or not.
bool ends_within(pid_t pid, std::chrono::milliseconds within) {
  // A pidfd turns readable when its process ends, even before anyone has reaped it. ESRCH means
  // that the process is already gone, which counts as ended; a poll that times out or fails gives
  // false.
  base::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd) return errno == ESRCH;
  pollfd p{fd.get(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(within.count())) == 1;
}

class OutliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id and the counter keep apart both test programs that run side by side and the
    // tests within one program.
    work_ = fs::path(::testing::TempDir()) / fmt::format("quibra-outlive-{}-{}", ::getpid(), counter++);
    fs::create_directories(work_);
    std::ifstream in(QUIBC_TERMINAL, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto staged = copy::stage_bytes(std::as_bytes(std::span(bytes)), work_ / "copies");
    ASSERT_TRUE(staged) << staged.error().message;
    program_ = *staged;
    auto ep = endpoint_for(id_);
    ASSERT_TRUE(ep);
    endpoint_ = *ep;
  }
  void TearDown() override {
    // Through descriptors taken while the hosts ran, so a pid the system has
    // since given to another process is never signalled.
    for (auto& fd : host_fds_) ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
    // With an error code a failed removal is ignored and does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  // Launches a host of /bin/sh for id_, as the desktop program would.
  base::IoResult<void> launch_host(std::chrono::seconds grace = 30s, std::vector<std::string> args = {}) {
    const std::string shell = "/bin/sh";
    // The launch holds pointers to work_ and to the local shell string, so both must live until
    // launch returns.
    launch::HostLaunch h{.host_program = program_,
                         .id = id_,
                         .key = kOutliveKey,
                         .columns = 80,
                         .lines = 24,
                         .ring_bytes = 1 << 20,
                         .grace = grace,
                         .cwd = &work_,
                         .program = &shell,
                         .args = args};
    return launch::launch(h);
  }
  // A failed assertion here leaves only this helper, and the test body runs on.
  void start(std::chrono::seconds grace = 30s, std::vector<std::string> args = {}) {
    auto r = launch_host(grace, std::move(args));
    ASSERT_TRUE(r) << r.error().message;
  }
  // Attaches and takes the hello; the host's pid is remembered for the end.
  std::optional<TestClient> attach(Hello* hello = nullptr) {
    // The hello is consumed here, so the caller's next frame is the one after it. A missing
    // connection, a different first frame, an undecodable hello or a wrong key all give nullopt.
    auto fd = connect_to(id_);
    if (!fd) return std::nullopt;
    TestClient c(std::move(*fd));
    auto f = c.next();
    if (!f || f->kind != FrameKind::Hello) return std::nullopt;
    auto h = Hello::decode(f->payload);
    if (!h || h->key != kOutliveKey) return std::nullopt;
    remember(static_cast<pid_t>(h->host_pid));
    if (hello) *hello = *h;
    return c;
  }
  // A stand-in desktop program in a process of its own: it launches a host
  // when asked, attaches, types `type`, waits for its echo and then for its
  // end. Returns its pid.
  pid_t stand_in(std::string_view type, std::string_view echo, bool launches = false) {
    // The pipe carries the host's pid back, because whatever the child stores in hosts_ changes
    // only its own copy of the fixture. The parent closes its write end, so that its read returns
    // when the child exits early and does not hang.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      // The exit codes tell the failures apart: 4 for the launch, 2 for attaching, 3 for the echo.
      if (launches && !launch_host()) ::_exit(4);
      auto c = attach();
      if (!c) ::_exit(2);
      if (!type.empty()) {
        c->send(FrameKind::Input, type);
        if (!c->output_until(echo)) ::_exit(3);
      }
      // attach has just appended this pid.
      std::uint32_t host = static_cast<std::uint32_t>(hosts_.back());
      (void)!::write(ready[1], &host, sizeof host);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    std::uint32_t host = 0;
    EXPECT_EQ(::read(ready[0], &host, sizeof host), ssize_t(sizeof host)) << "the stand-in never attached";
    ::close(ready[0]);
    if (host) remember(static_cast<pid_t>(host));
    return pid;
  }
  static void kill_stand_in(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Signal 0 delivers nothing and only tests whether the process exists. A process that has ended
  // but isn't reaped still counts as alive.
  bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }
  // The two lists grow together, and the last entry is the host reached most recently. A host
  // reached twice is listed twice, which only means a second signal at the end.
  void remember(pid_t host) {
    hosts_.push_back(host);
    host_fds_.emplace_back(static_cast<int>(::syscall(SYS_pidfd_open, host, 0)));
  }

  // Tests side by side get scope units of their own where systemd makes them.
  const std::string id_ = fmt::format("o{}-{}", ::getpid(), counter_++);
  // Each fixture object takes the next number, so in process 4711 the ids run o4711-0, o4711-1 and
  // so on.
  static inline int counter_ = 0;
  RuntimeFolder runtime_;
  fs::path work_, program_;
  ipc::endpoint::Endpoint endpoint_;
  std::vector<pid_t> hosts_;
  std::vector<base::UniqueFd> host_fds_;
};

TEST_F(OutliveTest, TheShellOutlivesAKilledDesktopProgram) {
  const fs::path pidfile = work_ / "pidfile";
  pid_t one = stand_in("echo $$ > pidfile; (sleep 1; echo after-kill) &\r", "after-kill) &", true);
  kill_stand_in(one);
  ASSERT_FALSE(hosts_.empty());
  EXPECT_TRUE(alive(hosts_.back()));

  auto two = attach();
  ASSERT_TRUE(two);
  std::string seen;
  // The line end matters: the echoed command goes on with ") &" after the same word, so only the
  // job's output matches.
  ASSERT_TRUE(two->output_until("after-kill\r\n", &seen)) << seen;
  // The replay held what stand-in 1 saw.
  EXPECT_NE(seen.find("echo $$ > pidfile"), std::string::npos) << seen;
  std::string pid = read_all(pidfile);
  ASSERT_FALSE(pid.empty());
  pid.pop_back();
  two->send(FrameKind::Input, "echo $$\r");
  EXPECT_TRUE(two->output_until(pid + "\r\n"));
  two->send(FrameKind::Kill);
  EXPECT_TRUE(ends_within(hosts_.back(), 20s));
}

TEST_F(OutliveTest, AKilledHostLeavesItsSocketForTheNextHost) {
  start();
  Hello hello;
  auto c = attach(&hello);
  ASSERT_TRUE(c);
  ASSERT_EQ(::kill(static_cast<pid_t>(hello.host_pid), SIGKILL), 0);
  // A host ended by SIGKILL can't send an exit frame, so the connection has to end without one.
  bool exit_frame = false;
  while (auto f = c->next()) exit_frame = exit_frame || f->kind == FrameKind::Exit;
  EXPECT_FALSE(exit_frame);
  // Its shell lost its terminal.
  EXPECT_TRUE(ends_within(static_cast<pid_t>(hello.child_pid), 1000ms));
  EXPECT_TRUE(fs::exists(endpoint_.socket_path));
  // The file is still there but nothing listens behind it, so connecting fails.
  auto refused = ipc::client::connect(endpoint_);
  EXPECT_FALSE(refused);

  // The new host has to replace the socket file that was left behind.
  start();
  auto next = attach();
  ASSERT_TRUE(next);
  next->send(FrameKind::Input, "echo again-$((1+1))\r");
  EXPECT_TRUE(next->output_until("again-2"));
  next->send(FrameKind::Kill);
}

TEST_F(OutliveTest, AStaleSocketIsTakenAndALiveHostIsNot) {
  {
    // Binding creates the socket file, and closing the descriptor at the end of the block leaves
    // it there with no listener, as a dead host would.
    base::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, endpoint_.socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ASSERT_TRUE(fs::exists(endpoint_.socket_path));
  start();
  auto first = attach();
  ASSERT_TRUE(first);

  // Started directly and not through launch, so that its exit status and standard error can be
  // read.
  Child second(program_.string(), {"--id", id_, "--columns", "80", "--lines", "24", "--ring-bytes",
                                   "0", "--grace-secs", "30", "--", "/bin/sh"});
  second.write(kOutliveKey.to_string() + "\n");
  second.close_input();
  auto [status, err] = second.wait();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "quibc-terminal: another terminal host holds this endpoint\n");

  first->send(FrameKind::Input, "echo still-$((3+4))\r");
  EXPECT_TRUE(first->output_until("still-7"));
  first->send(FrameKind::Kill);
}

TEST_F(OutliveTest, WithNoClientTheGraceEndsTheHostAndItsShell) {
  const fs::path hupfile = work_ / "hup";
  // The sleep runs in the background because a shell waits for a foreground command before it runs
  // a trap, whereas wait is interrupted at once. The trap then kills the sleep and leaves the file
  // as proof of the hangup.
  start(2s, {"-c", fmt::format("trap 'echo hup > {}; kill $!; exit 0' HUP; sleep 60 & wait", hupfile.string())});
  pid_t one = stand_in("", "");
  ASSERT_FALSE(hosts_.empty());
  pid_t host = hosts_.back();
  // Taken before the kill, so the measured time includes the whole grace and can't fall short of 2
  // s by rounding.
  auto killed = std::chrono::steady_clock::now();
  kill_stand_in(one);
  ASSERT_TRUE(ends_within(host, 20s));
  EXPECT_GE(std::chrono::steady_clock::now() - killed, 2s);
  EXPECT_EQ(read_all(hupfile), "hup\n");
  // Unlike a killed host, one that ends by its grace removes both its socket and its lock file.
  EXPECT_FALSE(fs::exists(endpoint_.socket_path));
  EXPECT_FALSE(fs::exists(endpoint_.lock_path));
}

TEST_F(OutliveTest, APeerOfAnotherUserHearsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto python = base::run_process({.program = "/usr/bin/python3", .args = {"-c", "pass"}});
  auto setpriv = base::run_process({.program = "/usr/bin/setpriv", .args = {"--help"}});
  if (!python || !python->succeeded() || !setpriv || !setpriv->succeeded())
    GTEST_SKIP() << "needs python3 and setpriv";
  start();
  auto mine = attach();
  ASSERT_TRUE(mine);
  // Open the way for the other user, as a careless system might.
  fs::permissions(runtime_.path(), fs::perms(0711));
  fs::permissions(endpoint_.socket_path.parent_path(), fs::perms(0711));
  fs::permissions(endpoint_.socket_path, fs::perms(0666));
  // The folders can now be passed through and the socket written by anyone, so file modes no
  // longer keep the other user out. Silence has to come from the host.
  auto other = other_user_reads(endpoint_.socket_path);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->out, "0\n") << other->err;
  // The host goes on serving its own user.
  mine->send(FrameKind::Input, "echo mine-$((5+5))\r");
  EXPECT_TRUE(mine->output_until("mine-10"));
  mine->send(FrameKind::Kill);
}

}  // namespace
}  // namespace quibra::terminal::host
