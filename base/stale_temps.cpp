#include "base/stale_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <tuple>
#include <string>
#include <utility>

#include "base/unique_fd.h"

namespace quibra::base::stale_temps {
namespace {

// Seconds since the epoch at which the system started.
std::optional<long long> boot_time() {
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("btime ")) return std::stoll(line.substr(6));
  return std::nullopt;
}

// When `pid` started, in seconds since the epoch; none when it runs no more.
// Unknown (a /proc that cannot be read) counts as running.
struct Started {
  bool running = true;
  std::optional<long long> at;
};

Started started(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return Started{::kill(pid, 0) == 0 || errno != ESRCH, std::nullopt};
  std::string line;
  std::getline(in, line);
  // The name in parentheses may hold spaces; fields count from after it.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::string_view rest = std::string_view(line).substr(close + 1);
  // Field 22 (starttime) is the 20th after the name.
  for (int field = 0; field < 19; ++field) {
    const auto space = rest.find(' ', 1);
    if (space == std::string_view::npos) return {};
    rest.remove_prefix(space);
  }
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  unsigned long long ticks = 0;
  if (std::from_chars(rest.data(), rest.data() + rest.size(), ticks).ec != std::errc{}) return {};
  static const std::optional<long long> boot = boot_time();
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || per_second <= 0) return {};
  return Started{true, *boot + static_cast<long long>(ticks / static_cast<unsigned long long>(per_second))};
}

// Left over: its maker runs no more, or the pid is another process's now.
// Times are whole seconds on one side: two seconds of doubt keep the file,
// and so does a file whose making is not known.
bool left_over(pid_t pid, std::optional<long long> made) {
  const Started s = started(pid);
  if (!s.running) return true;
  return made && s.at && *s.at > *made + 2;
}

}  // namespace

std::optional<pid_t> pid_after(std::string_view name, std::string_view tag) {
  const auto at = name.rfind(tag);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + tag.size());
  pid_t pid = 0;
  const auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc{} || pid <= 0 || p == rest.data() + rest.size() || *p != '-') return std::nullopt;
  std::string_view tail(p + 1, static_cast<std::size_t>(rest.data() + rest.size() - p - 1));
  if (tail.empty() || tail.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return pid;
}

int remove_now(const std::filesystem::path& folder, const PidOf& pid_of) {
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return 0;
  return remove_in(dir.get(), pid_of);
}

int remove_in(int dir_fd, const PidOf& pid_of, Times times) {
  UniqueFd dir(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (dir.get() < 0) return 0;
  // A descriptor of its own to read with: the one given keeps its place.
  DIR* d = ::fdopendir(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const auto pid = pid_of(name);
    if (!pid) continue;
    struct statx sx {};
    if (::statx(dir.get(), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID | STATX_MTIME | STATX_BTIME, &sx) != 0)
      continue;
    if (!S_ISREG(sx.stx_mode) || sx.stx_uid != ::geteuid()) continue;
    // Its maker started before both times; the earlier holds.
    std::optional<long long> made;
    if (times == Times::MadeOrModified) made = sx.stx_mtime.tv_sec;
    if ((sx.stx_mask & STATX_BTIME) && (!made || sx.stx_btime.tv_sec < *made)) made = sx.stx_btime.tv_sec;
    if (left_over(*pid, made) && ::unlinkat(dir.get(), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void remove_once(const std::filesystem::path& folder, std::string_view kind, const PidOf& pid_of) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return;
  // By path and identity: a folder removed and made again may get the same
  // inode, or another folder the same path.
  static std::mutex mutex;
  static auto* done = new std::set<std::tuple<dev_t, ino_t, std::string, std::string>>;  // never freed: saves may run at exit
  {
    std::lock_guard lock(mutex);
    if (!done->emplace(st.st_dev, st.st_ino, folder.string(), std::string(kind)).second) return;
  }
  remove_now(folder, pid_of);
}

}  // namespace quibra::base::stale_temps
