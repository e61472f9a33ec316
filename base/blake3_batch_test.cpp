#include "base/blake3_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quibra::base {
namespace {

// Bytes that differ with their position and with the input they belong to,
// so a block taken from the wrong place or the wrong input changes a digest.
std::string bytes_of(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::span<const std::byte> as_bytes(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Every edge of the tree: empty, within one block and at its end, within
// one chunk and at its end, a whole number of chunks, a part chunk after
// whole ones, fewer and more whole chunks than the lanes, uneven subtrees.
const size_t kSizes[] = {0,    1,    63,   64,   65,   127,  128,  1000, 1023, 1024,  1025,   1088,   2047,
                         2048, 2049, 3072, 3073, 4096, 4097, 5000, 8192, 15 * 1024 + 1, 16 * 1024, 16 * 1024 + 65,
                         17 * 1024, 33 * 1024 + 7, 100'000, 1 << 20};

TEST(Blake3Batch, GivesEachInputTheDigestItHasAlone) {
  std::vector<std::string> inputs;
  for (size_t size : kSizes) inputs.push_back(bytes_of(size, static_cast<uint32_t>(inputs.size())));
  // Many inputs of one size share lanes; others are alone in theirs.
  for (int k = 0; k < 40; ++k) inputs.push_back(bytes_of(700 + k % 3, 1000 + k));
  for (int k = 0; k < 20; ++k) inputs.push_back(bytes_of(4100, 2000 + k));
  Blake3Batch batch;
  std::vector<Blake3Digest> digests;
  for (int round = 0; round < 2; ++round) {  // a batch is used again after finish()
    SCOPED_TRACE(round);
    for (const std::string& in : inputs) batch.add(as_bytes(in));
    ASSERT_EQ(batch.count(), inputs.size());
    batch.finish(digests);
    EXPECT_EQ(batch.count(), 0u);
    EXPECT_EQ(batch.held(), 0u);
    ASSERT_EQ(digests.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(digests[i], blake3(inputs[i])) << "size " << inputs[i].size();
    std::reverse(inputs.begin(), inputs.end());
  }
}

TEST(Blake3Batch, EveryLengthUpToFiveChunks) {
  Blake3Batch batch;
  std::vector<std::string> inputs;
  for (size_t size = 0; size <= 5 * 1024 + 64; ++size) inputs.push_back(bytes_of(size, static_cast<uint32_t>(size)));
  for (const std::string& in : inputs) batch.add(as_bytes(in));
  std::vector<Blake3Digest> digests;
  batch.finish(digests);
  ASSERT_EQ(digests.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) ASSERT_EQ(digests[i], blake3(inputs[i])) << "size " << i;
}

// A fresh batch given only empty inputs holds no buffer at all.
TEST(Blake3Batch, OnlyEmptyInputsInAFreshBatch) {
  Blake3Batch batch;
  batch.add({});
  batch.add({});
  std::vector<Blake3Digest> digests;
  batch.finish(digests);
  ASSERT_EQ(digests.size(), 2u);
  for (const Blake3Digest& d : digests) EXPECT_EQ(d, blake3(std::string()));
}

}  // namespace
}  // namespace quibra::base
