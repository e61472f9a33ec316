/*
 * Serves requests below 2 MiB from calloc and larger ones from an anonymous mapping trimmed to a 2
 * MiB boundary; the size given to huge_free picks the matching release path.
 */
#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace quibra::base {
namespace {
constexpr size_t kHuge = size_t{2} << 20;
constexpr size_t round_up(size_t v) { return (v + kHuge - 1) & ~(kHuge - 1); }
}  // namespace

void* huge_alloc(size_t bytes) {
  if (bytes < kHuge) return std::calloc(bytes ? bytes : 1, 1);
  const size_t body = round_up(bytes);
  // Over-map by one huge page so the body can start on a huge-page boundary.
  const size_t len = body + kHuge;
  void* raw = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHuge - 1) & ~(uintptr_t{kHuge} - 1);
  const size_t head = aligned - start;
  if (head) munmap(raw, head);
  // For 5 MiB + 3 bytes, body is 6 MiB and len 8 MiB, so the head and tail given back add up to
  // exactly 2 MiB.
  if (len - head - body) munmap(reinterpret_cast<void*>(aligned + body), len - head - body);
  madvise(reinterpret_cast<void*>(aligned), body, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void huge_free(void* p, size_t bytes) {
  if (!p) return;
  if (bytes < kHuge) {
    std::free(p);
  } else {
    munmap(p, round_up(bytes));
  }
}

}  // namespace quibra::base
