#include "terminal/host/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/spawn.h"
#include "base/unique_fd.h"

extern char** environ;

namespace quibra::terminal::host::launch {
namespace {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::UniqueFd;

bool private_to_us(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The copies folder, the staged folder and the program, each opened without
// following a link and checked: a folder another user can write would let
// that user swap the program between staging and start.
base::IoResult<void> check_private(const fs::path& program) {
  auto refuse = [&] {
    return base::io_error(IoErrorKind::PermissionDenied,
                          fmt::format("the staged terminal host {} is not private to this user", program.string()));
  };
  const fs::path staged = program.parent_path();
  const fs::path copies = staged.parent_path();
  if (program.filename().empty() || staged.filename().empty()) return refuse();
  constexpr int kDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd top(::open(copies.empty() ? "." : copies.c_str(), kDir));
  struct stat st{};
  if (!top || ::fstat(top.get(), &st) != 0 || !private_to_us(st)) return refuse();
  UniqueFd mid(::openat(top.get(), staged.filename().c_str(), kDir));
  if (!mid || ::fstat(mid.get(), &st) != 0 || !private_to_us(st)) return refuse();
  UniqueFd file(::openat(mid.get(), program.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !private_to_us(st)) return refuse();
  return {};
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
  return fmt::format("wait status: {}", status);
}

// Our environment with `more` on top, as "NAME=value" words.
std::vector<std::string> environment(const std::map<std::string, std::string>* more) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    auto eq = entry.find('=');
    if (more && eq != std::string_view::npos && more->contains(std::string(entry.substr(0, eq)))) continue;
    out.emplace_back(entry);
  }
  if (more)
    for (const auto& [name, value] : *more) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

base::IoResult<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::errno_error("waiting for the terminal host's starter");
  }
  return status;
}

// Writes to a pipe whose reader may be gone without SIGPIPE reaching us.
void write_quietly(int fd, std::string_view text) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  bool broke = false;
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broke = errno == EPIPE;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (broke && !sigismember(&old, SIGPIPE)) {
    timespec zero{};
    (void)::sigtimedwait(&pipe_only, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::vector<std::string> starter_words(const HostLaunch& host, const std::optional<fs::path>& systemd_run) {
  std::vector<std::string> w{"-c", std::string(kStarter)};
  if (systemd_run) {
    w.insert(w.end(), {systemd_run->string(), "--user", "--scope", "--quiet", "--collect",
                       fmt::format("--unit=quibc-terminal-{}.scope", host.id), "--"});
  }
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(host.grace).count();
  w.insert(w.end(), {host.host_program.string(), "--id", std::string(host.id), "--columns",
                     std::to_string(host.columns), "--lines", std::to_string(host.lines), "--ring-bytes",
                     std::to_string(host.ring_bytes), "--grace-secs", std::to_string(whole < 0 ? 0 : whole)});
  if (host.cwd) w.insert(w.end(), {"--cwd", host.cwd->string()});
  if (host.program) {
    w.push_back("--");
    w.push_back(*host.program);
    w.insert(w.end(), host.args.begin(), host.args.end());
  }
  return w;
}

std::optional<fs::path> find_systemd_run() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    // A relative entry would find a program in whatever folder we are in.
    if (entry.starts_with('/')) {
      fs::path candidate = fs::path(entry) / "systemd-run";
      if (::access(candidate.c_str(), X_OK) == 0) {
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

bool own_scope_available() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    auto program = find_systemd_run();
    if (!program) return;
    std::vector<std::string> words{program->string(), "--user", "--scope", "--quiet", "--collect", "--", "true"};
    auto argv = pointers(words);
    base::SpawnActions actions;
    for (int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&actions.fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);
    base::SpawnAttributes attributes;
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions.fa, &attributes.attr, argv.data(), environ) != 0) return;
    auto status = wait_for(pid);
    available = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  });
  return available;
}

base::IoResult<void> launch(const HostLaunch& host) {
  struct stat st{};
  if (::stat(host.host_program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return base::io_error(IoErrorKind::NotFound, fmt::format("no terminal host at {}", host.host_program.string()));
  if (auto ok = check_private(host.host_program); !ok) return ok;

  std::optional<fs::path> systemd_run;
  if (own_scope_available()) systemd_run = find_systemd_run();
  // The starter runs in the program's folder, where a relative path would
  // no longer name it.
  std::error_code ec;
  fs::path absolute = fs::absolute(host.host_program, ec);
  if (ec) absolute = host.host_program;
  const HostLaunch started{.host_program = absolute, .id = host.id, .key = host.key, .columns = host.columns,
                           .lines = host.lines, .ring_bytes = host.ring_bytes, .grace = host.grace,
                           .cwd = host.cwd, .program = host.program, .args = host.args, .env = host.env};
  std::vector<std::string> words{"/bin/sh"};
  for (auto& w : starter_words(started, systemd_run)) words.push_back(std::move(w));
  auto argv = pointers(words);
  auto env_words = environment(host.env);
  auto envp = pointers(env_words);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::errno_error("making the terminal host's key pipe");
  UniqueFd reader(ends[0]), writer(ends[1]);
  base::SpawnActions actions;
  posix_spawn_file_actions_adddup2(&actions.fa, reader.get(), 0);
  posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.fa, 1, 2);
  // Another thread's descriptor made without close-on-exec stays ours.
  posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);
  const fs::path folder = absolute.parent_path();
  posix_spawn_file_actions_addchdir_np(&actions.fa, folder.empty() ? "." : folder.c_str());
  base::SpawnAttributes attributes;
  pid_t pid = -1;
  if (int err = ::posix_spawn(&pid, "/bin/sh", &actions.fa, &attributes.attr, argv.data(), envp.data()); err != 0)
    return std::unexpected(base::error_from_errno(err, "starting the terminal host"));
  reader.reset();
  write_quietly(writer.get(), host.key.to_string() + "\n");
  writer.reset();
  auto status = wait_for(pid);
  if (!status) return std::unexpected(std::move(status.error()));
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return base::io_error(IoErrorKind::Other,
                          fmt::format("the terminal host could not be started: {}", status_text(*status)));
  return {};
}

}  // namespace quibra::terminal::host::launch
