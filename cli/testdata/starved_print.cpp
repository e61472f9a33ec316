// quibc with allocations and thread starts that fail on request, as they do
// when the address space runs out:
//   QUIBRA_FAIL_ALLOC=N[+K]   allocations N to N+K-1 (from 1; K is 1 unless given) throw
//   QUIBRA_FAIL_THREAD=N[+K]  thread starts N to N+K-1 fail with EAGAIN
// Without them it prints "allocations: A threads: T" to standard error after
// the run, so a test can choose N within the run.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/entry.h"

namespace {

// A run of call numbers counted from 1: first 3 with count 2 holds 3 and 4.
struct Window {
  unsigned long first = 0;  // 0: never
  unsigned long count = 1;
  bool holds(unsigned long n) const { return first != 0 && n >= first && n < first + count; }
};

Window window_from(const char* name) {
  Window w;
  if (const char* v = std::getenv(name)) {
    char* end = nullptr;
    // "5+3" gives first 5 and count 3, so calls 5, 6 and 7 fail. Text without leading digits gives
    // 0, which matches nothing.
    w.first = std::strtoul(v, &end, 10);
    if (end && *end == '+') w.count = std::strtoul(end + 1, nullptr, 10);
  }
  return w;
}

// Set only around run(), so start-up and the final report are neither counted nor made to fail.
// These globals need no run-time initialisation, since operator new may be called before main.
std::atomic<bool> armed{false};
std::atomic<unsigned long> allocations{0}, thread_starts{0};
Window alloc_window, thread_window;

void* allocate(std::size_t size, std::size_t align) {
  // The counter goes up while the argument is evaluated, even if the window matches nothing; that
  // is how a run without failures gets its totals. Unarmed calls stop at the first test and take
  // no number.
  if (armed.load(std::memory_order_relaxed) && alloc_window.holds(allocations.fetch_add(1) + 1)) return nullptr;
  // malloc(0) may return null, which the callers would take for a failed allocation.
  if (size == 0) size = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  // Only alignments above that of max_align_t get here, which satisfies posix_memalign's minimum.
  // Its blocks are released with free, like those of malloc.
  return ::posix_memalign(&p, align, size) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t size, std::size_t align) {
  void* p = allocate(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, std::size_t(a)); }
// The nothrow forms report a failure as null, so a chosen allocation number reaches them without
// an exception.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, std::size_t(a));
}
// Every form of delete can use free, because allocate() takes its memory from malloc or
// posix_memalign alone.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Defined in the program itself, so it is found ahead of the system's function, which RTLD_NEXT
// then looks up to do the real work.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  // The error is the return value, as pthread_create's contract has it, and no thread is started.
  if (armed.load(std::memory_order_relaxed) && thread_window.holds(thread_starts.fetch_add(1) + 1)) return EAGAIN;
  return next(thread, attr, start, arg);
}

int main(int argc, char** argv) {
  alloc_window = window_from("QUIBRA_FAIL_ALLOC");
  thread_window = window_from("QUIBRA_FAIL_THREAD");
  // Totals are printed only when neither window is set, so a run with failures adds nothing to
  // standard error.
  const bool counting = alloc_window.first == 0 && thread_window.first == 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  // The arguments and the folder are prepared before arming, so allocation 1 is the first one
  // inside run().
  const auto cwd = quibra::cli::current_folder();
  armed = true;
  const int status = quibra::cli::run("quibc", args, cwd);
  armed = false;
  if (counting) std::fprintf(stderr, "allocations: %lu threads: %lu\n", allocations.load(), thread_starts.load());
  return status;
}
