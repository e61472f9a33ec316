#pragma once
// The coordinator threads this test process runs now, counted by name.
#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/thread_name.h"

namespace quibra::core::testing {

inline size_t coordinator_threads(std::string_view name = "quibra-coordinator") {
  size_t n = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  const std::string want = base::os_thread_name(name);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string seen;
    std::getline(comm, seen);
    if (seen == want) ++n;
  }
  ::closedir(dir);
  return n;
}

// The count once it reaches `want`, or whatever it is after 30 s: a thread
// takes its name a moment after it starts and ends a moment after its
// handle goes, which on a loaded machine can be seconds.
inline size_t coordinator_threads_once(size_t want) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t n = coordinator_threads();
  while (n != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = coordinator_threads();
  }
  return n;
}

}  // namespace quibra::core::testing
