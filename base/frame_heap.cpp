#include "base/frame_heap.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace quibra::base {

void restart_with_frame_heap(char** argv) {
  constexpr std::string_view kSetting = "glibc.malloc.tcache_count=";
  constexpr const char* kRestarted = "QUIBRA_FRAME_HEAP";
  // A privileged start drops tunables from the environment: restarting
  // would never see the setting and would loop.
  if (!argv || !argv[0] || ::getauxval(AT_SECURE) != 0 || std::getenv(kRestarted)) return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  std::string tunables = before ? before : "";
  if (tunables.find(kSetting) != std::string::npos) return;
  if (!tunables.empty()) tunables += ':';
  tunables += kSetting;
  tunables += "1024";
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || ::setenv(kRestarted, "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted: go on as started, with the environment as it was.
  if (before)
    ::setenv("GLIBC_TUNABLES", before, 1);
  else
    ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv(kRestarted);
}

}  // namespace quibra::base
