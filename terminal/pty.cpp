/*
 * Starts a program on a new pseudo-terminal and owns both its master side and the child process.
 * spawn() prepares everything, forks, and waits on a pipe to learn whether exec worked, so a
 * returned Pty has a program that really started. From then on a pidfd serves to ask for the
 * child's end, and release() hangs up, reaps and closes. The reaped_ flag ties these together:
 * once it is set, the pid is neither signalled nor waited for again.
 */
#include "terminal/pty.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace quibra::terminal::pty {

using base::UniqueFd;

namespace {

#ifndef NDEBUG
std::atomic<int> g_fail_errno{0};
std::atomic<int> g_fail_count{0};
#endif

base::IoResult<std::pair<UniqueFd, UniqueFd>> open_pair() {
#ifndef NDEBUG
  // Debug builds can make the next opens fail; each attempt uses up one of the planned failures.
  if (g_fail_count.load() > 0) {
    g_fail_count.fetch_sub(1);
    return std::unexpected(base::error_from_errno(g_fail_errno.load(), "open a pseudo-terminal"));
  }
#endif
  // O_NOCTTY keeps the terminal from becoming the controlling one of this process; the child
  // claims it later.
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return base::errno_error("open a pseudo-terminal");
  // The slave cannot be opened before it is unlocked, so this comes before the open below.
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    return base::errno_error("unlock the pseudo-terminal");
  char name[128];
  // ptsname_r returns its error number, which is why errno is not used here.
  if (int err = ::ptsname_r(master.get(), name, sizeof name); err != 0)
    return std::unexpected(base::error_from_errno(err, "name the pseudo-terminal"));
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return base::errno_error(fmt::format("open {}", name));
  return std::pair(std::move(master), std::move(slave));
}

winsize to_winsize(const WindowSize& s) {
  winsize w{};
  w.ws_row = s.rows;
  w.ws_col = s.columns;
  w.ws_xpixel = s.pixel_width;
  w.ws_ypixel = s.pixel_height;
  return w;
}

// The program's file: as given when it names a path, else the first
// executable match in PATH.
base::IoResult<std::string> resolve(const std::string& program) {
  if (program.empty()) return base::io_error(base::IoErrorKind::NotFound, "no program to start");
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) != 0) return base::errno_error(fmt::format("start {}", program));
    return program;
  }
  const char* path = std::getenv("PATH");
  // An empty PATH is treated like an unset one.
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  int last_err = ENOENT;
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty entry stands for the current folder, so "/bin::/usr/bin" also tries "./program".
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // A file that exists but may not be run says more than "not found", so this error wins even if
    // later folders have no match.
    if (errno == EACCES) last_err = EACCES;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::unexpected(base::error_from_errno(last_err, fmt::format("start {}", program)));
}

}  // namespace

std::string default_shell() {
  if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
  passwd pw{};
  passwd* found = nullptr;
  // The strings that pw points to live in this buffer, so it has to last until the shell's path is
  // copied into the result.
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

base::IoResult<Pty> Pty::spawn(const Spawn& spawn) {
  const std::string program = spawn.program.value_or(default_shell());
  auto file = resolve(program);
  if (!file) return std::unexpected(std::move(file.error()));

  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a child of a threaded process.
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), spawn.args.begin(), spawn.args.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must not change from here on or they would dangle. The
  // same holds for env_words and envp.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_words;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited variable is left out when the caller sets the same name, so the child does not
    // see it twice.
    for (const auto& [k, v] : spawn.env) replaced = replaced || k == name;
    if (!replaced) env_words.emplace_back(entry);
  }
  for (const auto& [k, v] : spawn.env) env_words.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_words) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = spawn.cwd ? spawn.cwd->string() : std::string();

  auto pair = open_pair();
  if (!pair) return std::unexpected(std::move(pair.error()));
  auto& [master, slave] = *pair;
  // Sizing the terminal before the fork means the program finds the right size from its first
  // moment.
  winsize ws = to_winsize(spawn.size);
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return base::errno_error("size the pseudo-terminal");

  // The child reports a failed exec through this pipe; exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return base::errno_error("make a pipe");
  UniqueFd report_read(report[0]), report_write(report[1]);

  pid_t pid = ::fork();
  if (pid < 0) return base::errno_error("start a child");
  if (pid == 0) {
    // The signal mask survives exec, so a signal blocked in the calling thread would stay blocked
    // in the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Straight to the kernel: the C library refuses the two signals it keeps
    // for itself (32 and 33), which a parent may still have left ignored.
    struct {
      void (*handler)(int) = SIG_DFL;
      unsigned long flags = 0;
      void* restorer = nullptr;
      unsigned long mask = 0;
    } dfl;
    // The kernel refuses this for SIGKILL and SIGSTOP; the result is ignored since those two are
    // at their default anyway.
    for (int sig = 1; sig < NSIG; ++sig) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    int err = 0;
    // setsid comes first because only a session leader without a terminal can take one as its
    // controlling terminal.
    if (::setsid() < 0 || ::ioctl(slave.get(), TIOCSCTTY, 0) != 0) err = errno;
    // The duplicates do not inherit the close-on-exec flag, so standard input, output and error
    // stay open in the program.
    for (int fd = 0; err == 0 && fd < 3; ++fd)
      if (::dup2(slave.get(), fd) < 0) err = errno;
    // Descriptors we were handed by whoever started us stay out of the child too.
    if (err == 0) (void)::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    // A folder that has gone leaves the shell where we are.
    if (err == 0 && !cwd.empty()) (void)!::chdir(cwd.c_str());
    if (err == 0) {
      ::execve(file->c_str(), argv.data(), envp.data());
      // Reached only when execve failed, as it does not return on success.
      err = errno;
    }
    (void)!::write(report_write.get(), &err, sizeof err);
    ::_exit(127);
  }
  // With this copy left open, the read below would never see the end of the pipe after a
  // successful exec.
  report_write.reset();
  // While the parent holds the slave, the master would not report a hang-up when the child's side
  // closes.
  slave.reset();

  int child_err = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_err, sizeof child_err);
  } while (got < 0 && errno == EINTR);
  // No bytes means exec closed the pipe and the program runs. Otherwise the child sent its errno
  // and is exiting, so it is reaped here.
  if (got > 0) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(base::error_from_errno(child_err, fmt::format("start {}", program)));
  }

  Pty pty;
  pty.child_ = pid;
  // The C library's header for pidfd_open lacks C linkage here: the call itself.
  pty.pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pty.pidfd_) {
    auto e = base::errno_error("watch the child");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child is already gone, so the destructor must not signal or wait for its number.
    pty.reaped_ = true;
    return e;
  }
  int flags = ::fcntl(master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    auto e = base::errno_error("make the pseudo-terminal non-blocking");
    pty.master_ = std::move(master);
    return e;  // the destructor hangs up and reaps the child
  }
  pty.master_ = std::move(master);
  return pty;
}

// The source is left with child -1 and marked reaped, so its destructor does not touch the child
// that moved here.
Pty::Pty(Pty&& other) noexcept
    : master_(std::move(other.master_)),
      pidfd_(std::move(other.pidfd_)),
      child_(std::exchange(other.child_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

Pty& Pty::operator=(Pty&& other) noexcept {
  if (this != &other) {
    // The child held until now is ended first; overwriting the fields would lose track of it.
    release();
    master_ = std::move(other.master_);
    pidfd_ = std::move(other.pidfd_);
    child_ = std::exchange(other.child_, -1);
    reaped_ = std::exchange(other.reaped_, true);
  }
  return *this;
}

Pty::~Pty() { release(); }

base::IoResult<void> Pty::resize(const WindowSize& size) {
  winsize ws = to_winsize(size);
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return base::errno_error("size the pseudo-terminal");
  return {};
}

base::IoResult<pid_t> Pty::foreground_group() const {
  pid_t group = ::tcgetpgrp(master_.get());
  if (group < 0) return base::errno_error("ask for the foreground group");
  return group;
}

base::IoResult<std::optional<ChildEnd>> Pty::try_wait() {
  if (reaped_ || child_ <= 0) return base::io_error(base::IoErrorKind::InvalidInput, "the child was reaped already");
  // Zeroed because with WNOHANG a child that still runs leaves si_pid at 0, which is the test
  // below.
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) != 0)
    return base::errno_error("wait for the child");
  if (info.si_pid == 0) return std::nullopt;
  reaped_ = true;
  // An exit with 3 gives status 3 and signal 0; a death by signal 9 gives no status and signal 9.
  if (info.si_code == CLD_EXITED) return ChildEnd{info.si_status, 0};
  return ChildEnd{std::nullopt, info.si_status};
}

// May be called repeatedly: the flag skips the child the second time. It blocks until the child
// has ended.
void Pty::release() {
  if (child_ > 0 && !reaped_) {
    ::kill(child_, SIGHUP);
    // Only an interrupted wait is tried again; any other result leaves the loop.
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  master_.reset();
  pidfd_.reset();
}

#ifndef NDEBUG
// The error is stored before the count, since it is the count that arms the failure.
void testing::fail_next_opens(int err, int count) {
  g_fail_errno.store(err);
  g_fail_count.store(count);
}
#endif

}  // namespace quibra::terminal::pty
