#pragma once
// Letting go of large values off the calling thread.
#include <memory>
#include <utility>

#include "base/pool.h"

namespace quibra::base {

// Drops `value` on a pool thread: where it is the last hold on large
// layers, freeing them takes milliseconds the caller (the interface
// thread) has no room for.
template <class T>
void release_on_pool(T value) {
  // Held through a pointer: a pool job is copyable, `T` may not be.
  Pool::shared().spawn([v = std::make_shared<T>(std::move(value))]() mutable { v.reset(); });
}

}  // namespace quibra::base
