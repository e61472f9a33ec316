#include "toolkit/element_pool.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUIBRA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUIBRA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUIBRA_POISON(p, n) ((void)(p), (void)(n))
#define QUIBRA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quibra::toolkit::element_pool {

namespace {

constexpr size_t kClasses = kLargest / kGrain;
constexpr size_t kChunk = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};
using Lists = std::array<FreeBlock*, kClasses>;

// Every chunk ever carved (so blocks stay reachable whichever thread holds
// them) and the lists of threads that have ended, for others to adopt.
struct Shared {
  std::mutex m;
  std::vector<void*> chunks;
  Lists orphans{};
  std::atomic<bool> any_orphans{false};
};
// Never destroyed: threads may give blocks back after static destruction.
Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

// Trivially destructible, so a block given back while the thread's other
// objects are being destroyed still finds its list.
struct Local {
  Lists free{};
  char* bump = nullptr;
  char* end = nullptr;
  uint8_t reaper = 0;  // 0 none yet, 1 registered, 2 ran
};
thread_local Local local;

size_t class_of(size_t bytes) { return (bytes == 0 ? 0 : bytes - 1) / kGrain; }
size_t size_of_class(size_t c) { return (c + 1) * kGrain; }

void push(FreeBlock*& head, void* p, size_t size) {
  QUIBRA_UNPOISON(p, sizeof(FreeBlock));
  auto* b = static_cast<FreeBlock*>(p);
  b->next = head;
  head = b;
  QUIBRA_POISON(static_cast<char*>(p) + sizeof(FreeBlock), size - sizeof(FreeBlock));
}

// Hands the ending thread's lists to the others.
struct Reaper {
  ~Reaper() {
    Shared& s = shared();
    std::lock_guard lock(s.m);
    for (size_t c = 0; c < kClasses; ++c) {
      FreeBlock* head = local.free[c];
      while (head) {
        FreeBlock* next = head->next;
        push(s.orphans[c], head, size_of_class(c));
        head = next;
      }
      local.free[c] = nullptr;
    }
    s.any_orphans.store(true, std::memory_order_release);
    local.reaper = 2;
  }
};

void ensure_reaper() {
  if (local.reaper != 0) return;
  local.reaper = 1;
  thread_local Reaper reaper;
  (void)reaper;
}

// The slow path: a list of an ended thread, else a fresh block of a chunk.
void* refill(size_t c) {
  ensure_reaper();
  Shared& s = shared();
  if (s.any_orphans.load(std::memory_order_acquire)) {
    std::lock_guard lock(s.m);
    if (FreeBlock* head = s.orphans[c]) {
      s.orphans[c] = nullptr;
      QUIBRA_UNPOISON(head, size_of_class(c));
      local.free[c] = head->next;
      return head;
    }
  }
  const size_t size = size_of_class(c);
  if (size_t(local.end - local.bump) < size) {
    char* chunk = static_cast<char*>(::operator new(kChunk));
    {
      std::lock_guard lock(s.m);
      s.chunks.push_back(chunk);
    }
    local.bump = chunk;
    local.end = chunk + kChunk;
  }
  void* p = local.bump;
  local.bump += size;
  return p;
}

}  // namespace

void* take(size_t bytes) {
  if (bytes > kLargest) return ::operator new(bytes);
  const size_t c = class_of(bytes);
  FreeBlock* head = local.free[c];
  if (!head) return refill(c);
  QUIBRA_UNPOISON(head, size_of_class(c));
  local.free[c] = head->next;
  return head;
}

void give(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes > kLargest) return ::operator delete(p, bytes);
  const size_t c = class_of(bytes);
  if (!local.free[c]) ensure_reaper();
  push(local.free[c], p, size_of_class(c));
}

}  // namespace quibra::toolkit::element_pool
