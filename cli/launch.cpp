/*
 * Finds the desktop program and starts it as a child process. desktop_exe_path tries the folders
 * around the running tool before PATH, and desktop_args turns a target into the command line. The
 * three launch functions share spawn and differ in streams, process group and whether the pid is
 * kept. A pid that is kept has to be collected through wait_for_child or child_ended, and once
 * either has given a status the pid is used up.
 */
#include "cli/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "base/utf8.h"

// POSIX leaves this declaration to the program; spawn passes it on so that the child gets the
// tool's environment.
extern char** environ;

namespace quibra::cli::launch {

namespace fs = std::filesystem;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

bool is_regular(const fs::path& p) {
  std::error_code ec;
  // With the error_code overload a missing or unreachable path gives false instead of throwing.
  // Links are followed, so a link to a regular file counts.
  return fs::is_regular_file(p, ec);
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

base::IoError system_error(int err) { return base::IoError{base::kind_of_errno(err), base::errno_text(err)}; }

// Standard input, and for a detached start output and error too, on /dev/null.
enum class Streams { NullInput, AllNull, Inherited };

LaunchResult<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args, Streams streams,
                          bool own_group) {
  std::vector<char*> argv;
  std::string prog = program.native();
  argv.push_back(prog.data());
  // argv needs writable char pointers, hence the copies. Both prog and copies must stay alive and
  // unchanged until posix_spawn returns, since growing the vector could move short strings and
  // leave argv dangling.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (streams != Streams::Inherited) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams == Streams::AllNull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Our own descriptors are close-on-exec; this also keeps out any the tool
  // inherited without the flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  short flags = 0;
  if (own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered after the child's own pid, so a Ctrl-C typed at the
    // tool's terminal doesn't reach it. The value takes effect only through the SETPGROUP flag set
    // below.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  // The program is taken as a path, with no PATH search. Failure comes back as the return value
  // and not in errno, which is why rc is what gets translated.
  int rc = ::posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(LaunchError{LaunchError::Spawn{program, system_error(rc)}});
  return pid;
}

// An exit with 7 gives 7, while an end by SIGTERM gives 3.
int code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 3; }

}  // namespace

std::string LaunchError::text() const {
  return std::visit(Overloaded{
                        [](const CurrentExe& e) {
                          return fmt::format("cannot determine this executable's location: {}", e.error.message);
                        },
                        [](const NotFound& e) {
                          std::string out = fmt::format("could not find {}; looked in:", kDesktopName);
                          for (const auto& p : e.looked_in) out += fmt::format("\n  {}", p.native());
                          return out;
                        },
                        [](const Spawn& e) {
                          return fmt::format("could not start {}: {}", e.program.native(), e.error.message);
                        },
                        [](const Wait& e) { return fmt::format("could not wait for the desktop app: {}", e.error.message); },
                    },
                    value);
}

std::optional<fs::path> desktop_exe_beside(const fs::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  fs::path candidate = path.parent_path() / kDesktopName;
  // Execute permission isn't looked at here, unlike in find_on_path; a file without it shows up
  // later as a Spawn error.
  if (!is_regular(candidate)) return std::nullopt;
  return candidate;
}

// Reads a small file whose whole content is the path of the program to start. bytes stays empty
// when the file is not regular or is too large, and the final check turns that into none.
std::optional<fs::path> appimage_beside(const fs::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  fs::path file = path.parent_path() / kAppImageFile;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st;
  // Checked before reading: the file is small by nature, and a huge or
  // endless one must not be read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxAppImageFile)) {
    // The spare byte reveals a file that grew after fstat: 4096 bytes are accepted, but a 4097th
    // fills the buffer and the content is dropped.
    char buf[kMaxAppImageFile + 1];
    std::size_t got = 0;
    for (;;) {
      ssize_t n = ::read(fd, buf + got, sizeof buf - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got == sizeof buf) break;
    }
    if (got <= kMaxAppImageFile) bytes.assign(buf, got);
  }
  ::close(fd);
  // Taken verbatim: a trailing line feed makes it name nothing. A relative
  // path would depend on the folder quibc was started in.
  fs::path target(bytes);
  if (bytes.empty() || !target.is_absolute() || !is_regular(target)) return std::nullopt;
  return target;
}

std::optional<fs::path> find_on_path(std::string_view path_env, std::string_view name) {
  while (true) {
    std::size_t colon = path_env.find(':');
    // Without a colon the length is npos, so substr takes the whole rest. For "bin:/usr/bin" the
    // first entry is "bin", which is skipped, and the second is "/usr/bin".
    std::string_view entry = path_env.substr(0, colon);
    // Empty and relative entries name the current folder or a place below it.
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / name;
      if (is_regular(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // This has to come after the last entry was tried and before remove_prefix, because npos + 1
    // wraps to 0 and the loop would never end.
    if (colon == std::string_view::npos) return std::nullopt;
    path_env.remove_prefix(colon + 1);
  }
}

std::vector<fs::path> candidates_beside(const fs::path& folder) { return {folder / kDesktopName}; }

// The order decides which installation wins. For a tool at /usr/local/bin linked to /opt/q/bin,
// the program is sought in the first folder and then the second, next the path file in the same
// two, and PATH comes last. A program beside the tool therefore beats any path file.
LaunchResult<fs::path> desktop_exe_path(const SearchPlaces& places) {
  const fs::path& tool = places.tool;
  if (auto p = desktop_exe_beside(tool)) return *p;
  fs::path canonical = canonical_or_same(tool);
  // When the tool's path is already resolved, the second folder would be the same one, so it is
  // neither probed nor listed twice.
  bool differs = canonical != tool;
  if (differs) {
    if (auto p = desktop_exe_beside(canonical)) return *p;
  }
  if (auto p = appimage_beside(tool)) return *p;
  if (differs) {
    if (auto p = appimage_beside(canonical)) return *p;
  }
  if (places.path_env) {
    if (auto p = find_on_path(*places.path_env, kDesktopName)) return *p;
  }
  LaunchError::NotFound missing;
  if (tool.has_parent_path()) {
    missing.looked_in = candidates_beside(tool.parent_path());
    if (differs && canonical.has_parent_path()) {
      for (auto& c : candidates_beside(canonical.parent_path())) missing.looked_in.push_back(std::move(c));
    }
    missing.looked_in.push_back(tool.parent_path() / kAppImageFile);
  }
  return std::unexpected(LaunchError{std::move(missing)});
}

LaunchResult<fs::path> desktop_exe_path() {
  // Linux reports this resolved; argv[0] would only name the program.
  std::error_code ec;
  fs::path tool = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(LaunchError{LaunchError::CurrentExe{system_error(ec.value())}});
  SearchPlaces places{tool, std::nullopt};
  // The value is copied into the optional string. With PATH unset it stays empty and that stage of
  // the search is skipped.
  if (const char* path = std::getenv("PATH")) places.path_env = path;
  return desktop_exe_path(places);
}

std::string percent_encode(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xC3 would be negative and format with a minus sign; as
    // unsigned it becomes %C3.
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::vector<std::string> desktop_args(const GuiTarget& target) {
  return std::visit(
      Overloaded{
          [](const GuiTarget::Start&) { return std::vector<std::string>{}; },
          [](const GuiTarget::Compare& c) { return std::vector<std::string>{c.left.native(), c.right.native()}; },
          [](const GuiTarget::Repo& r) {
            // Encoding keeps a & or = inside the path from being read as part of the query:
            // /work/a&b becomes %2Fwork%2Fa%26b. Compare and Pick pass their paths as plain
            // arguments, byte for byte.
            std::string link = "quibc://repo?path=" + percent_encode(base::to_valid_utf8(r.path.native()));
            if (r.select) link += "&select=" + percent_encode(*r.select);
            return std::vector<std::string>{link};
          },
          [](const GuiTarget::Pick& p) {
            std::vector<std::string> out{"--pick"};
            for (const auto& path : p.paths) out.push_back(path.native());
            return out;
          },
      },
      target.value);
}

LaunchResult<ChildProcess> launch_attached(const fs::path& program, const GuiTarget& target) {
  auto pid = spawn(program, desktop_args(target), Streams::NullInput, false);
  if (!pid) return std::unexpected(std::move(pid.error()));
  // ChildProcess only holds the pid and cleans up nothing when dropped. The child stays in the
  // tool's process group, so terminal signals reach both.
  return ChildProcess{*pid};
}

LaunchResult<void> launch_detached(const fs::path& program, const GuiTarget& target) {
  // The pid is dropped on success, so the result tells only that the process was started and
  // nothing about how it ends.
  auto pid = spawn(program, desktop_args(target), Streams::AllNull, true);
  if (!pid) return std::unexpected(std::move(pid.error()));
  return {};
}

LaunchResult<bool> run_attached(const fs::path& program, const std::vector<std::string>& args) {
  auto pid = spawn(program, args, Streams::Inherited, false);
  if (!pid) return std::unexpected(std::move(pid.error()));
  // Blocks until the program ends. An error means it couldn't be started or waited for, while a
  // program that ran and failed gives false.
  auto code = wait_for_child(ChildProcess{*pid});
  if (!code) return std::unexpected(std::move(code.error()));
  // A signal reads as 3 there; only a clean 0 counts here.
  return *code == 0;
}

LaunchResult<int> wait_for_child(ChildProcess child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    // A signal handled by the tool can interrupt the wait while the child still runs, so the call
    // is repeated. Other failures, such as a pid already collected, become a Wait error.
    if (errno == EINTR) continue;
    return std::unexpected(LaunchError{LaunchError::Wait{system_error(errno)}});
  }
  return code_of(status);
}

std::optional<int> child_ended(ChildProcess child) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child.pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // 0 means the child is still running. A negative result, such as for a pid already collected,
  // also gives none, so none alone doesn't prove that the child is alive.
  if (r <= 0) return std::nullopt;
  return code_of(status);
}

std::vector<std::string> uninstall_cli_tools_args() { return {"--uninstall-cli-tools"}; }

}  // namespace quibra::cli::launch
