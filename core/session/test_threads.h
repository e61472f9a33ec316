#pragma once
// The coordinator threads this test process runs now, counted by name.
#include <dirent.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "base/thread_name.h"

namespace quibra::core::testing {

inline size_t coordinator_threads() {
  size_t n = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  const std::string want = base::os_thread_name("quibra-coordinator");
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == want) ++n;
  }
  ::closedir(dir);
  return n;
}

}  // namespace quibra::core::testing
