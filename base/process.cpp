/*
 * Starts a program with posix_spawn in a process group of its own, its standard descriptors joined
 * to pipes or the null device. The parent then closes the child's ends and polls its own until the
 * program is reaped and both outputs have ended. Deadline and cancel leave that loop early and
 * kill the whole group. SIGPIPE stays blocked on the calling thread throughout, and the wait
 * status is decoded last.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/unique_fd.h"

extern char** environ;

namespace quibra::base {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

IoResult<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno_error("cannot make a pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Used on the parent's ends only. The two ends of a pipe have separate status flags, so the child
// still gets ordinary blocking descriptors.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// With A=1, B=1 and C=1 around us, unsetting A and setting B to 2 gives C=1, B=2. The set entries
// go in last, so a name in both lists ends up set.
std::vector<std::string> environment_for(const ProcessRun& run) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = std::ranges::any_of(run.unset_env, [&](const std::string& n) { return n == name; }) ||
                    std::ranges::any_of(run.set_env, [&](const auto& kv) { return kv.first == name; });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : run.set_env) env.push_back(name + "=" + value);
  return env;
}

// A write into a pipe whose reader is gone raises SIGPIPE on the writing
// thread; blocked for the run, a raised one is taken back before unblocking
// so that it is never delivered.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &only, &old_);
    // A SIGPIPE already pending before the run is not ours to take; the destructor then leaves it
    // alone.
    sigset_t pending;
    sigpending(&pending);
    pending_before_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!pending_before_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, SIGPIPE);
      // A zero timeout takes the pending signal without waiting. This has to come before the old
      // mask returns, which would deliver it.
      timespec zero{};
      while (::sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_;
  bool pending_before_ = false;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

constexpr auto kCancelPoll = std::chrono::milliseconds(50);

// With a tail of 4, "abc" followed by "de" loses 3 + 2 - 4 = 1 byte from the front and becomes
// "bcde". A chunk at least as long as the tail replaces everything, which also covers a tail of 0.
void keep_tail(std::string& into, std::string_view more, size_t tail) {
  if (more.size() >= tail) {
    into.assign(more.substr(more.size() - tail));
    return;
  }
  if (into.size() + more.size() > tail) into.erase(0, into.size() + more.size() - tail);
  into.append(more);
}

// Reads what is there; false once the pipe is at its end or broken. A
// bounded number of reads per call, so that a writer that never pauses
// cannot keep the loop from its deadline and cancel checks.
bool drain(int fd, std::string& into, std::optional<size_t> tail = std::nullopt) {
  char buf[65536];
  // At most 64 reads of 65536 bytes, so 4 MiB a call. Running out returns true, and poll reports
  // the rest in the next round.
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (tail) keep_tail(into, std::string_view(buf, static_cast<size_t>(n)), *tail);
      else into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
  return true;
}

// Writes what the pipe takes; false once all is written or the reader is gone.
bool feed(int fd, std::string_view bytes, size_t& fed) {
  while (fed < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + fed, std::min<size_t>(bytes.size() - fed, 65536));
    if (n > 0) {
      fed += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is full for now; `fed` keeps the position from which the next call goes on.
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
  return false;
}

}  // namespace

IoResult<ProcessOutcome> run_process(const ProcessRun& run) {
  SigpipeBlock sigpipe;

  // The child gets in.read, out.write and err.write. A parent end left empty, for want of input or
  // with output discarded, is skipped by the loop.
  Pipe in, out, err;
  if (run.input) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    in = std::move(*p);
  } else {
    in.read.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in.read) return errno_error("cannot open /dev/null");
  }
  if (run.discard_out) {
    out.write.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!out.write) return errno_error("cannot open /dev/null");
  } else {
    auto o = make_pipe();
    if (!o) return std::unexpected(o.error());
    out = std::move(*o);
  }
  auto e = make_pipe();
  if (!e) return std::unexpected(e.error());
  err = std::move(*e);

  std::vector<std::string> words;
  words.reserve(run.args.size() + 1);
  words.push_back(run.program.native());
  words.insert(words.end(), run.args.begin(), run.args.end());
  // Pointers are taken only once `words` is complete: growing the vector would move the strings
  // and leave them dangling. The same holds for `env` below.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment_for(run);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  {
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
    // A group of its own, so that the deadline also ends what it started.
    ::posix_spawnattr_setpgroup(&setup.attr, 0);
    // The child would otherwise inherit our mask, in which SIGPIPE is blocked for this run.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);  // ignored by the desktop program, not by what it runs
    ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int rc = ::posix_spawn(&pid, run.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return std::unexpected(error_from_errno(rc, "cannot start " + run.program.native()));
  }
  // Our copies of the child's ends must go: an open write end here would keep the outputs from
  // ever reaching their end, and an open read end would hide that the program stopped reading.
  in.read.reset();
  out.write.reset();
  err.write.reset();
  if (in.write) set_nonblocking(in.write.get());
  if (out.read) set_nonblocking(out.read.get());
  set_nonblocking(err.read.get());
  // Readable once the child has ended; without it (old kernels) the loop looks every few milliseconds.
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  ProcessOutcome outcome;
  std::string_view input = run.input ? std::string_view(*run.input) : std::string_view();
  size_t fed = 0;
  bool reaped = false;
  int status = 0;
  auto until = std::chrono::steady_clock::now() + run.deadline;
  // Input given but empty: closing at once lets the program see the end of its input.
  if (in.write && input.empty()) in.write.reset();

  // Reaping alone does not end the loop, since output may still be in the pipes. A background
  // child that keeps them open holds the loop until the deadline.
  while (!reaped || out.read || err.read) {
    // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as past the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      break;
    }
    if (run.cancel && run.cancel->is_cancelled()) {
      outcome.cancelled = true;
      break;
    }
    pollfd fds[4];
    int n = 0;
    int at_in = -1, at_out = -1, at_err = -1;
    if (in.write) fds[at_in = n++] = {in.write.get(), POLLOUT, 0};
    if (out.read) fds[at_out = n++] = {out.read.get(), POLLIN, 0};
    if (err.read) fds[at_err = n++] = {err.read.get(), POLLIN, 0};
    if (!reaped && exited) fds[n++] = {exited.get(), POLLIN, 0};
    // The shortest need wins: with 300 ms left, a cancel token cuts the wait to 50, and a missing
    // exit descriptor to 10. The upper bound keeps the value within an int; the loop simply comes
    // round again.
    int timeout = static_cast<int>(std::min<int64_t>(left.count(), 1'000'000));
    if (!reaped && !exited) timeout = std::min(timeout, 10);
    if (run.cancel) timeout = std::min(timeout, static_cast<int>(kCancelPoll.count()));
    int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::kill(-pid, SIGKILL);
      if (!reaped) wait_for(pid);
      return std::unexpected(error_from_errno(saved, "cannot wait for " + run.program.native()));
    }
    // Any event counts, not just the one asked for: a hangup or error also has to reach the read
    // or write, which then reports the end.
    if (at_in >= 0 && fds[at_in].revents != 0 && !feed(in.write.get(), input, fed)) in.write.reset();
    if (at_out >= 0 && fds[at_out].revents != 0 && !drain(out.read.get(), outcome.out)) out.read.reset();
    if (at_err >= 0 && fds[at_err].revents != 0 && !drain(err.read.get(), outcome.err, run.err_tail))
      err.read.reset();
    if (!reaped) {
      // Asked every round, whatever woke the poll, so an exit is noticed without the exit
      // descriptor too.
      pid_t w;
      while ((w = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (w == pid) {
        reaped = true;
        // Nobody is left whose reading matters.
        in.write.reset();
      }
    }
  }
  if (outcome.timed_out || outcome.cancelled) {
    ::kill(-pid, SIGKILL);
    // A program that had already ended keeps its own status, so an outcome can be timed out and
    // still carry an exit code.
    if (!reaped) status = wait_for(pid);
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace quibra::base
