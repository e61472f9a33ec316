#include "base/thread_name.h"

#include <pthread.h>

namespace quibra::base {
namespace {
thread_local std::optional<std::string> t_name;
}

std::string os_thread_name(std::string_view full) {
  if (full.size() <= kOsThreadNameMax) return std::string(full);
  std::size_t n = kOsThreadNameMax;
  // Never split a multi-byte character: back up over continuation bytes.
  while (n > 0 && (static_cast<unsigned char>(full[n]) & 0xC0) == 0x80) --n;
  return std::string(full.substr(0, n));
}

void set_current_thread_name(std::string_view full) {
  t_name = std::string(full);
  pthread_setname_np(pthread_self(), os_thread_name(full).c_str());
}

void set_current_thread_name(std::string_view full, std::string_view os) {
  t_name = std::string(full);
  pthread_setname_np(pthread_self(), os_thread_name(os).c_str());
}

std::optional<std::string> current_thread_name() { return t_name; }

}  // namespace quibra::base
