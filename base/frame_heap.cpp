#include "base/frame_heap.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quibra::base {

// The cache: see frame_heap.h. Growth: a heap that grows or shrinks a page at
// a time asks the kernel each time (brk, mmap, mprotect), and such a request
// waits while any thread of the process unmaps a large block: a comparison
// job dropping its 100 MB copy of an edited side held the coordinator's next
// allocation, and with it a key's publication, for 10 to 20 ms. With a pad of
// 64 MiB the main heap grows 64 MiB past each request and a thread's heap is
// writable whole when made; up to 256 MiB freed stay with the process.
// Untouched pages cost nothing.
constexpr std::string_view kSettings[][2] = {
    {"glibc.malloc.tcache_count", "1024"},
    {"glibc.malloc.top_pad", "67108864"},
    {"glibc.malloc.trim_threshold", "268435456"},
};

namespace {

bool names(std::string_view tunables, std::string_view name) {
  while (!tunables.empty()) {
    const size_t end = std::min(tunables.find(':'), tunables.size());
    const std::string_view one = tunables.substr(0, end);
    if (one.size() > name.size() && one.starts_with(name) && one[name.size()] == '=') return true;
    tunables.remove_prefix(std::min(end + 1, tunables.size()));
  }
  return false;
}

}  // namespace

std::string frame_heap_tunables(std::string_view before) {
  std::string tunables(before);
  bool added = false;
  for (const auto& [name, value] : kSettings) {
    if (names(before, name)) continue;
    if (!tunables.empty()) tunables += ':';
    tunables.append(name).append("=").append(value);
    added = true;
  }
  return added ? tunables : std::string();
}

void restart_with_frame_heap(char** argv) {
  constexpr const char* kRestarted = "QUIBRA_FRAME_HEAP";
  // Restarted: glibc has read the setting; the environment goes back to
  // what it was, so that the programs this one starts (shells, editors)
  // run with their own heap as before.
  if (const char* restarted = std::getenv(kRestarted)) {
    if (restarted[0] == '+')
      ::setenv("GLIBC_TUNABLES", restarted + 1, 1);
    else
      ::unsetenv("GLIBC_TUNABLES");
    ::unsetenv(kRestarted);
    return;
  }
  // A privileged start drops tunables from the environment: restarting
  // would never see the setting and would loop.
  if (!argv || !argv[0] || ::getauxval(AT_SECURE) != 0) return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string tunables = frame_heap_tunables(before ? before : "");
  if (tunables.empty()) return;
  // The marker keeps the value it replaced: "+" and the user's own, or "-".
  const std::string marker = before ? std::string("+") + before : std::string("-");
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || ::setenv(kRestarted, marker.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted: go on as started, with the environment as it was.
  if (before)
    ::setenv("GLIBC_TUNABLES", before, 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv(kRestarted);
}

}  // namespace quibra::base
