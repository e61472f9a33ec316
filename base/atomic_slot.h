#pragma once
// An immutable value that many threads read and one swaps: readers never
// block the writer and keep what they loaded alive by its reference count.
#include <atomic>
#include <memory>
#include <utility>

namespace quibra::base {

template <class T>
class AtomicSlot {
 public:
  using Ptr = std::shared_ptr<const T>;

  explicit AtomicSlot(Ptr initial = std::make_shared<const T>()) : value_(std::move(initial)) {}
  AtomicSlot(const AtomicSlot&) = delete;
  AtomicSlot& operator=(const AtomicSlot&) = delete;

  Ptr load() const { return value_.load(std::memory_order_acquire); }
  void store(Ptr next) { value_.store(std::move(next), std::memory_order_release); }
  void store(T next) { store(std::make_shared<const T>(std::move(next))); }
  // Returns the value it replaced.
  Ptr exchange(Ptr next) { return value_.exchange(std::move(next), std::memory_order_acq_rel); }

  // Replaces the value with update(current) unless another writer got there
  // first, in which case update runs again on the newer value.
  template <class F>
  Ptr update(F&& update) {
    Ptr current = load();
    while (true) {
      Ptr next = std::make_shared<const T>(update(*current));
      if (value_.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire))
        return next;
    }
  }

 private:
  std::atomic<Ptr> value_;
};

}  // namespace quibra::base
