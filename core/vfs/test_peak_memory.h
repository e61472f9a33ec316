#pragma once
// The peak resident memory of this process since the last reset, so that a
// test can bound what one operation costs (the kernel keeps the peak; writing
// 5 to clear_refs starts it again from the current size).
#include <cstdint>
#include <fstream>
#include <string>

namespace quibra::core::testing {

inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline uint64_t peak_memory_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

inline uint64_t current_memory_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

}  // namespace quibra::core::testing
