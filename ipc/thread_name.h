#pragma once
// Names the calling thread; the kernel keeps only 15 bytes of it.
#include <pthread.h>

#include <string>
#include <string_view>

namespace quibra::ipc {

inline void name_this_thread(std::string_view name) {
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace quibra::ipc
