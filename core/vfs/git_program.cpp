/*
 * Locates an executable git, keeps the process-wide choice of binary and deadline, and fills in
 * the environment of a run. The choice sits behind a reader-writer lock, while the deadline is a
 * single atomic count of milliseconds. Nothing here starts a process.
 */
#include "core/vfs/git_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string_view>

extern char** environ;

namespace quibra::core::vfs::git {

namespace fs = std::filesystem;

namespace {

std::shared_mutex binary_lock;
std::optional<fs::path> binary;
std::atomic<int64_t> deadline_ms{kGitDeadline.count()};

bool executable_file(const fs::path& p) {
  struct stat st;
  // A folder named git can pass the access test through its search permission, so the regular-file
  // test is needed too. stat follows links, so a link to a program is accepted.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_git_in(const std::optional<fs::path>& configured, std::string_view path_list,
                                    std::span<const fs::path> usual) {
  if (configured && !configured->empty()) {
    if (configured->is_absolute() && executable_file(*configured)) return configured;
    return std::nullopt;
  }
  // An empty or relative entry would run whatever git lies in the current folder.
  std::string_view rest = path_list;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / "git";
      if (executable_file(candidate)) return candidate;
    }
    // The last entry has no colon. Without this break, npos + 1 would wrap to 0, nothing would be
    // removed and the loop would not end. For "/a::bin:/b" only /a/git and /b/git are tested.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  for (const fs::path& p : usual)
    if (executable_file(p)) return p;
  return std::nullopt;
}

std::optional<fs::path> find_git(const std::optional<fs::path>& configured) {
  static const fs::path usual[] = {"/usr/bin/git", "/usr/local/bin/git", "/bin/git"};
  const char* path = std::getenv("PATH");
  return find_git_in(configured, path != nullptr ? path : "", usual);
}

void set_git_binary(std::optional<fs::path> path) {
  std::unique_lock lock(binary_lock);
  binary = std::move(path);
}

// The copy is made while the shared lock is held, so a later set_git_binary cannot change what the
// caller got.
std::optional<fs::path> git_binary() {
  std::shared_lock lock(binary_lock);
  return binary;
}

void set_git_deadline(std::chrono::milliseconds deadline) { deadline_ms.store(deadline.count()); }
std::chrono::milliseconds git_deadline() { return std::chrono::milliseconds(deadline_ms.load()); }

void set_git_environment(base::ProcessRun& run, const std::optional<std::string>& ssh_command) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (name.starts_with("GIT_")) run.unset_env.emplace_back(name);
  }
  run.set_env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  run.set_env.emplace_back("LC_ALL", "C");
  if (ssh_command) run.set_env.emplace_back("GIT_SSH_COMMAND", *ssh_command);
}

}  // namespace quibra::core::vfs::git
