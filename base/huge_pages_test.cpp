/*
 * Checks zeroing, writing and release on both sides of the 2 MiB switch, then the allocator under
 * a growing vector.
 */
#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quibra::base {
namespace {

TEST(HugePages, MemoryIsZeroedAndWritableAtAnySize) {
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{4096}, (size_t{2} << 20) - 1, size_t{2} << 20,
                       (size_t{5} << 20) + 3}) {
    auto* p = static_cast<uint8_t*>(huge_alloc(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    // A stride of 997 bytes samples each full 4 KiB page at least four times without reading every
    // byte.
    for (size_t i = 0; i < bytes; i += 997) ASSERT_EQ(p[i], 0) << bytes;
    if (bytes) {
      p[0] = 1;
      p[bytes - 1] = 2;
    }
    huge_free(p, bytes);
  }
}

TEST(HugePages, VectorsGrowAndKeepTheirContents) {
  std::vector<uint32_t, HugePageAllocator<uint32_t>> v;
  for (uint32_t i = 0; i < 3'000'000; ++i) v.push_back(i);
  for (uint32_t i = 0; i < v.size(); i += 4099) ASSERT_EQ(v[i], i);
}

}  // namespace
}  // namespace quibra::base
