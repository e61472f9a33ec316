#include "base/thread_name.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

namespace quibra::base {
namespace {
thread_local std::optional<std::string> t_name;

// Room for the crash report's handler and the unwinder it calls.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

struct SignalStack {
  void* memory = nullptr;
  ~SignalStack() {
    if (!memory) return;
    // Only while it is still the thread's own: unmapping a stack that someone
    // else (a sanitizer's thread end) already took down could hit a new mapping.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory, kSignalStackBytes);
  }
};
thread_local SignalStack t_signal_stack;
}  // namespace

std::string os_thread_name(std::string_view full) {
  if (full.size() <= kOsThreadNameMax) return std::string(full);
  std::size_t n = kOsThreadNameMax;
  // Never split a multi-byte character: back up over continuation bytes.
  while (n > 0 && (static_cast<unsigned char>(full[n]) & 0xC0) == 0x80) --n;
  return std::string(full.substr(0, n));
}

void set_current_thread_name(std::string_view full) { set_current_thread_name(full, full); }

void set_current_thread_name(std::string_view full, std::string_view os) {
  t_name = std::string(full);
  pthread_setname_np(pthread_self(), os_thread_name(os).c_str());
  ensure_signal_stack();
}

std::optional<std::string> current_thread_name() { return t_name; }

const char* current_thread_name_c() noexcept { return t_name ? t_name->c_str() : nullptr; }

void ensure_signal_stack() noexcept {
  if (t_signal_stack.memory) return;
  void* memory = ::mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // Without one the thread still gets its report for every signal but an overflow.
  if (memory == MAP_FAILED) return;
  stack_t st{};
  st.ss_sp = memory;
  st.ss_size = kSignalStackBytes;
  if (::sigaltstack(&st, nullptr) != 0) {
    ::munmap(memory, kSignalStackBytes);
    return;
  }
  t_signal_stack.memory = memory;
}

}  // namespace quibra::base
