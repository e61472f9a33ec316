#pragma once
// Zeroed allocations for large scratch buffers, backed by transparent huge
// pages where the kernel offers them. Large diffs touch tens of megabytes of
// fresh memory; with 4 KiB pages the page faults alone cost more than the
// work done in that memory.
#include <cstddef>
#include <new>

namespace quibra::base {

// Zeroed memory of `bytes`, or null. Free with huge_free and the same size.
void* huge_alloc(size_t bytes);
void huge_free(void* p, size_t bytes);

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = huge_alloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { huge_free(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace quibra::base
