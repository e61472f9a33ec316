#pragma once
// The coordinators this test process runs now, and other threads by name.
#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/thread_name.h"
#include "core/session/run.h"

namespace quibra::core::testing {

// Threads by name; a thread another started may carry its maker's name for
// a while, so this is for names nothing else starts threads under.
inline size_t coordinator_threads(std::string_view name) {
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

// Coordinators counted as they start and end, not by their threads' names.
inline size_t coordinator_threads() { return coordinator::run::SessionCoordinator::running(); }

// The count once it reaches `want`, or whatever it is after 30 s: a thread
// ends a moment after its handle goes, which on a loaded machine can be
// seconds.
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
