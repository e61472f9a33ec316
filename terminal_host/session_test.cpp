// Hosted sessions on the built host program, started from a staged copy the
// way the desktop program starts them, surviving the process that started
// them.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "terminal/host/copy.h"
#include "terminal/session.h"
#include "terminal/session_testing.h"
#include "terminal_host/host_testing.h"
#include "quibra_test_paths.h"

namespace quibra::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace session_testing;
using host::testing::RuntimeFolder;

// Used both to start a host and to attach to it later, as a restarted program would use the key it
// had kept.
const host::HostKey kRestartKey{{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3}};

// A missing file gives an empty string. Reading to the end and not by size also suits /proc, where
// files report a size of 0.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A line that is the text, or ends with it after a prompt: output of a
// background job lands behind the prompt.
bool has_line(const TerminalSession& s, std::string_view text) {
  // For "hi" both "hi" and "$ hi" count, but the typed command "$ echo hi" does not, so an echo is
  // not taken for output.
  for (const auto& line : s.lines_text())
    if (line == text || line.ends_with(fmt::format("$ {}", text)) || line.ends_with(fmt::format("# {}", text)))
      return true;
  return false;
}

std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
  const std::string stat = file_text(fmt::format("/proc/{}/stat", pid));
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // The name in parentheses may itself hold spaces and parentheses, so the fields are counted from
  // the last ")". From "4242 (my sh) S 4200 1" the rest is "S 4200 1", which gives the state S and
  // the parent 4200.
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  std::uint32_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// Spawning and attaching meet through id_, which names the endpoint, and kRestartKey. Both hand
// the session a wake from wakes_, and until pumps the session with it and gathers events into
// events_ for the whole test. A test must call remember_host for each host it starts, or TearDown
// won't end it.
class HostedShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    id_ = fmt::format("s{}-{}", ::getpid(), counter++);
    work_ = runtime_.path() / "work";
    home_ = work_ / "home";
    fs::create_directories(home_ / "folder");
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::replace);
    // Empty start files keep the shells on plain defaults, and their presence keeps zsh from
    // opening its first-run setup.
    for (const char* rc : {".bashrc", ".zshrc", ".zshenv"}) std::ofstream(home_ / rc) << "";
    integration_ = integration::directory_for(work_, "integration");
    const std::string bytes = file_text(QUIBC_TERMINAL);
    auto staged = host::copy::stage_bytes(std::as_bytes(std::span(bytes)), work_ / "copies");
    ASSERT_TRUE(staged) << staged.error().message;
    program_ = *staged;
  }
  void TearDown() override {
    // Through descriptors taken while the hosts ran, so that no pid the
    // system has given to another process since is signalled.
    for (auto& fd : hosts_) ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
  }

  // The home folder, prompt and history file are the test's own, so the user's settings stay out.
  // The "$ " prompt is also what has_line looks for. Without integrated, no integration folder is
  // passed.
  SpawnOptions spawn_options(ShellChoice shell, bool integrated = true) {
    SpawnOptions o;
    o.env = {{"HOME", home_.string()}, {"PS1", "$ "}, {"HISTFILE", (home_ / ".history").string()}};
    o.shell = std::move(shell);
    o.cwd = home_;
    if (integrated) o.integration_dir = integration_;
    o.wake = wakes_.wake();
    return o;
  }
  // An empty path means the staged host; silent_host gives the other choice.
  HostSpawn host_spawn(fs::path program = {}) {
    return HostSpawn{.host_program = program.empty() ? program_ : program,
                     .id = id_,
                     .grace = 30s,
                     .key = kRestartKey,
                     .ring_bytes = 1 << 20};
  }
  base::IoResult<TerminalSession> attach(std::optional<AttachedShell> shell) {
    auto ep = host::endpoint_for(id_);
    if (!ep) return std::unexpected(ep.error());
    return TerminalSession::attach(AttachOptions{.endpoint = *ep,
                                                 .shell = std::move(shell),
                                                 .wake = wakes_.wake(),
                                                 .key = kRestartKey,
                                                 .scrollback = 1000,
                                                 .size = GridSize{80, 24, 8, 16}});
  }
  // The descriptor must be taken while the host runs, since it then stays tied to that process
  // even if the pid is used again.
  void remember_host(std::uint32_t pid) { hosts_.emplace_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }
  bool until(TerminalSession& s, const std::function<bool()>& done) { return pump(s, wakes_, events_, done); }
  // A program in place of the host that never listens.
  fs::path silent_host() {
    const fs::path dir = work_ / "copies" / "0-silent";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path p = dir / "quibc-terminal";
    // The script swallows its input and stays until that input ends. The temporary stream is
    // closed at the end of this statement, so the script is complete and no longer open for
    // writing when it is run.
    std::ofstream(p) << "#!/bin/sh\nexec cat > /dev/null\n";
    // A new file has no execute permission, so it is set here.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
    return p;
  }

  RuntimeFolder runtime_{"hostsession"};
  std::string id_;
  fs::path work_, home_, integration_, program_;
  std::vector<base::UniqueFd> hosts_;
  Wakes wakes_;
  // Events are never cleared between sessions of one test, so a search also finds those of an
  // earlier session.
  std::vector<TerminalEvent> events_;
};

TEST_F(HostedShellTest, TheHostRunsTheShellAndEndingReachesIt) {
  auto s = TerminalSession::spawn_hosted(spawn_options(ShellProgram{"/bin/sh", {}}, false), host_spawn());
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(s->hosted());
  remember_host(s->hosted()->host_pid);
  EXPECT_EQ(s->child_pid(), s->hosted()->child_pid);
  // The shell's parent is the host and not this test, which shows who really started it.
  EXPECT_EQ(parent_of(s->child_pid()), s->hosted()->host_pid);

  // Typing waits for the prompt, so that the output lands on a screen the shell has already set
  // up.
  ASSERT_TRUE(until(*s, [&] { return screen_has(*s, "$"); }));
  s->input("echo hi\r");
  ASSERT_TRUE(until(*s, [&] { return has_line(*s, "hi"); })) << screen_of(*s);

  s->end();
  EXPECT_TRUE(s->end_has_left(2s));
  ASSERT_TRUE(until(*s, [&] { return find_event<terminal_event::Exited>(events_); }));
}

TEST_F(HostedShellTest, AHostsOwnFailureEndsTheWaitAtOnce) {
  auto ep = host::endpoint_for(id_);
  ASSERT_TRUE(ep);
  // The fake listens on the endpoint that the spawn will connect to, while the program really
  // launched never does. The hello and the failure can therefore only come from the fake.
  host::Hello hello{.host_pid = 1, .child_pid = 0, .columns = 80, .lines = 24, .key = kRestartKey};
  FakeHost fake(*ep, {.hello = hello, .failure = "no pty"});
  auto s = TerminalSession::spawn_hosted(spawn_options(ShellProgram{"fish", {}}), host_spawn(silent_host()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, base::IoErrorKind::Other);
  // One connection shows that a failure told by the host is final, unlike a host that is merely
  // not listening yet.
  EXPECT_EQ(s.error().message, "no pty");
  // Not tried again while the retry window is open.
  EXPECT_EQ(fake.connections(), 1);
  // A failed spawn leaves no entry for its id in the requests folder.
  EXPECT_FALSE(fs::exists(integration_ / "requests" / id_));
}

TEST_F(HostedShellTest, AHostThatNeverListensTimesOut) {
  auto s = TerminalSession::spawn_hosted(spawn_options(ShellProgram{"fish", {}}), host_spawn(silent_host()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, base::IoErrorKind::TimedOut);
  EXPECT_TRUE(s.error().message.starts_with("the terminal host did not answer: ")) << s.error().message;
  // The prefix alone is not enough; the message must go on to give a cause.
  EXPECT_GT(s.error().message.size(), std::string_view("the terminal host did not answer: ").size());
  EXPECT_FALSE(fs::exists(integration_ / "requests" / id_));
}

TEST_F(HostedShellTest, AnInvalidIdFailsBeforeAnythingStarts) {
  auto host = host_spawn();
  // The slash makes the id invalid, and the error must name the input as the fault, not a launch
  // or a timeout.
  host.id = "no/slashes";
  auto s = TerminalSession::spawn_hosted(spawn_options(ShellProgram{"/bin/sh", {}}), host);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, base::IoErrorKind::InvalidInput);
}

// A stand-in for the desktop program starts the shell and is killed; the
// next one finds the same shell with its screen and history, and so does
// the one after that.
TEST_F(HostedShellTest, AShellOutlivesTheProgramThatStartedIt) {
  if (::access("/usr/bin/bash", X_OK) != 0 && ::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  const fs::path folder = home_ / "folder";
  const fs::path pidfile = folder / "pidfile";

  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t a = ::fork();
  if (a == 0) {
    ::close(ready[0]);
    // The codes 2, 3 and 4 stand for the spawn, the prompt and the command, and come back in the
    // message of the assertion on started.
    auto s = TerminalSession::spawn_hosted(spawn_options(ShellProgram{"bash", {}}), host_spawn());
    if (!s) ::_exit(2);
    if (!until(*s, [&] { return s->listens_for_requests() && s->shell_state().at_prompt; })) ::_exit(3);
    // Only the last command in the background: the folder is the shell's own.
    s->input(fmt::format("cd '{}' && echo $$ > pidfile && {{ (sleep 1; echo late) & }}\r", folder.string()));
    if (!until(*s, [&] { return !file_text(pidfile).empty(); })) ::_exit(4);
    const std::uint32_t host = s->hosted()->host_pid;
    (void)!::write(ready[1], &host, sizeof host);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  std::uint32_t host = 0;
  const bool started = ::read(ready[0], &host, sizeof host) == ssize_t(sizeof host);
  ::close(ready[0]);
  ::kill(a, SIGKILL);
  int status = 0;
  ::waitpid(a, &status, 0);
  ASSERT_TRUE(started) << "the first stand-in ended with " << WEXITSTATUS(status);
  remember_host(host);

  const AttachedShell shell{.id = id_, .shell = ShellProgram{"bash", {}}, .integration_dir = integration_};
  // The file's first line without its end: "4711\n" gives "4711".
  const std::string shell_pid = file_text(pidfile).substr(0, file_text(pidfile).find('\n'));
  {
    // The block ends this session before the third one attaches.
    auto b = attach(shell);
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(b->hosted()->host_pid, host);
    EXPECT_EQ(b->requests().kind, RequestRoute::Kind::Keys);
    ASSERT_TRUE(until(*b, [&] { return has_line(*b, "late"); })) << screen_of(*b);
    EXPECT_TRUE(screen_has(*b, "(sleep 1; echo late) &")) << screen_of(*b);
    ASSERT_TRUE(until(*b, [&] { return b->shell_state().at_prompt; }));
    // The typed line shows "$$" and only the answer shows the number, so a match with the pid file
    // proves that it is the same shell.
    b->input("echo \"[$$]\"\r");
    ASSERT_TRUE(until(*b, [&] { return has_line(*b, "[" + shell_pid + "]"); })) << screen_of(*b);
    EXPECT_EQ(b->shell_state().folder, folder);
    EXPECT_TRUE(b->change_directory_in_place(home_));
    ASSERT_TRUE(until(*b, [&] { return b->shell_state().folder == home_; }));
  }
  auto c = attach(shell);
  ASSERT_TRUE(c) << c.error().message;
  // No pumping comes first: the screen and the folder must be complete as soon as attach returns.
  EXPECT_TRUE(has_line(*c, "late")) << screen_of(*c);
  EXPECT_TRUE(has_line(*c, "[" + shell_pid + "]")) << screen_of(*c);
  EXPECT_EQ(c->shell_state().folder, home_);

  // The host killed under an attached session ends its shell for the session.
  ASSERT_EQ(::syscall(SYS_pidfd_send_signal, hosts_.back().get(), SIGKILL, nullptr, 0), 0);
  ASSERT_TRUE(until(*c, [&] { return find_event<terminal_event::Exited>(events_); }));
  // The host died before it could report a status, so the session ends without an exit code.
  EXPECT_EQ(find_event<terminal_event::Exited>(events_)->code, std::nullopt);
}

}  // namespace
}  // namespace quibra::terminal
