#include "base/blake3_batch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// The compression steps of the BLAKE3 library the project builds; its public
// header declares only the incremental hasher.
extern "C" {
void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[64], uint8_t block_len, uint64_t counter,
                              uint8_t flags);
void blake3_compress_xof(const uint32_t cv[8], const uint8_t block[64], uint8_t block_len, uint64_t counter,
                         uint8_t flags, uint8_t out[64]);
void blake3_hash_many(const uint8_t* const* inputs, size_t num_inputs, size_t blocks, const uint32_t key[8],
                      uint64_t counter, bool increment_counter, uint8_t flags, uint8_t flags_start, uint8_t flags_end,
                      uint8_t* out);
}

namespace quibra::base {

namespace {

static_assert(std::endian::native == std::endian::little, "chaining values are copied between words and bytes");

constexpr size_t kBlock = 64;
constexpr size_t kChunk = 1024;
constexpr uint8_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
// An input with this many whole chunks fills the lanes by itself.
constexpr size_t kOwnLanes = 16;

using Cv = std::array<uint8_t, 32>;

size_t chunks_of(size_t size) { return size == 0 ? 1 : (size + kChunk - 1) / kChunk; }

Cv parent_cv(const Cv& left, const Cv& right) {
  uint8_t block[kBlock];
  std::memcpy(block, left.data(), 32);
  std::memcpy(block + 32, right.data(), 32);
  uint32_t words[8];
  std::memcpy(words, kIv, sizeof words);
  blake3_compress_in_place(words, block, kBlock, 0, kParent);
  Cv out;
  std::memcpy(out.data(), words, 32);
  return out;
}

// The left subtree holds the largest power of two of chunks below the count.
Cv subtree_cv(const Cv* cvs, size_t n) {
  if (n == 1) return cvs[0];
  const size_t left = std::bit_floor(n - 1);
  return parent_cv(subtree_cv(cvs, left), subtree_cv(cvs + left, n - left));
}

Blake3Digest root_of(const Cv* cvs, size_t n) {
  const size_t left = std::bit_floor(n - 1);
  const Cv l = subtree_cv(cvs, left), r = subtree_cv(cvs + left, n - left);
  uint8_t block[kBlock];
  std::memcpy(block, l.data(), 32);
  std::memcpy(block + 32, r.data(), 32);
  uint8_t out[64];
  blake3_compress_xof(kIv, block, kBlock, 0, kParent | kRoot, out);
  Blake3Digest digest;
  std::memcpy(digest.data(), out, digest.size());
  return digest;
}

}  // namespace

void Blake3Batch::add(std::span<const std::byte> bytes) {
  inputs_.push_back(Input{bytes_.size(), bytes.size()});
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Blake3Batch::finish(std::vector<Blake3Digest>& digests) {
  const size_t n = inputs_.size();
  digests.resize(n);
  const auto* base = reinterpret_cast<const uint8_t*>(bytes_.data());
  auto start = [&](size_t i) { return base + inputs_[i].at; };
  // The chunks' chaining values of the inputs of several chunks, each
  // input's in one run.
  std::vector<size_t> first_cv(n, 0);
  size_t cv_count = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t chunks = chunks_of(inputs_[i].size);
    if (chunks == 1) continue;
    first_cv[i] = cv_count;
    cv_count += chunks;
  }
  std::vector<Cv> cvs(cv_count);
  std::vector<const uint8_t*> lanes;
  std::vector<uint8_t> outs;

  // Whole chunks of the inputs of several chunks: those of one long input
  // side by side, those of short ones with the same chunk of the others.
  struct Whole {
    uint64_t counter;
    const uint8_t* bytes;
    Cv* cv;
  };
  std::vector<Whole> whole;
  for (size_t i = 0; i < n; ++i) {
    if (chunks_of(inputs_[i].size) == 1) continue;
    const size_t whole_chunks = inputs_[i].size / kChunk;
    if (whole_chunks >= kOwnLanes) {
      lanes.clear();
      for (size_t c = 0; c < whole_chunks; ++c) lanes.push_back(start(i) + c * kChunk);
      blake3_hash_many(lanes.data(), lanes.size(), kChunk / kBlock, kIv, 0, true, 0, kChunkStart, kChunkEnd,
                       cvs[first_cv[i]].data());
      continue;
    }
    for (size_t c = 0; c < whole_chunks; ++c) whole.push_back(Whole{c, start(i) + c * kChunk, &cvs[first_cv[i] + c]});
  }
  std::sort(whole.begin(), whole.end(), [](const Whole& a, const Whole& b) { return a.counter < b.counter; });
  for (size_t a = 0; a < whole.size();) {
    size_t b = a;
    lanes.clear();
    while (b < whole.size() && whole[b].counter == whole[a].counter) lanes.push_back(whole[b++].bytes);
    outs.resize(lanes.size() * 32);
    blake3_hash_many(lanes.data(), lanes.size(), kChunk / kBlock, kIv, whole[a].counter, false, 0, kChunkStart,
                     kChunkEnd, outs.data());
    for (size_t k = a; k < b; ++k) std::memcpy(whole[k].cv->data(), outs.data() + (k - a) * 32, 32);
    a = b;
  }

  // The last chunk of each input that does not end on a whole one: an
  // input's only chunk gives its digest. Its blocks but the last go side by
  // side with those of other inputs of as many blocks at the same chunk.
  struct Tail {
    size_t lead;  // blocks before the last
    uint64_t counter;
    size_t input;
    Cv cv;
  };
  std::vector<Tail> tails;
  for (size_t i = 0; i < n; ++i) {
    const size_t size = inputs_[i].size, chunks = chunks_of(size);
    if (chunks > 1 && size % kChunk == 0) continue;
    const size_t len = chunks == 1 ? size : size % kChunk;
    const size_t blocks = len == 0 ? 1 : (len + kBlock - 1) / kBlock;
    tails.push_back(Tail{blocks - 1, chunks - 1, i, {}});
  }
  std::sort(tails.begin(), tails.end(), [](const Tail& a, const Tail& b) {
    return a.lead != b.lead ? a.lead < b.lead : a.counter < b.counter;
  });
  for (size_t a = 0; a < tails.size();) {
    size_t b = a;
    lanes.clear();
    while (b < tails.size() && tails[b].lead == tails[a].lead && tails[b].counter == tails[a].counter)
      lanes.push_back(start(tails[b++].input) + tails[a].counter * kChunk);
    if (tails[a].lead > 0) {
      outs.resize(lanes.size() * 32);
      blake3_hash_many(lanes.data(), lanes.size(), tails[a].lead, kIv, tails[a].counter, false, 0, kChunkStart, 0,
                       outs.data());
      for (size_t k = a; k < b; ++k) std::memcpy(tails[k].cv.data(), outs.data() + (k - a) * 32, 32);
    }
    a = b;
  }
  for (const Tail& t : tails) {
    const size_t size = inputs_[t.input].size, chunks = chunks_of(size);
    const size_t len = chunks == 1 ? size : size % kChunk;
    const size_t last = len - t.lead * kBlock;
    uint8_t block[kBlock] = {};
    // An empty input's bytes may be no buffer at all.
    if (last != 0) std::memcpy(block, start(t.input) + t.counter * kChunk + t.lead * kBlock, last);
    uint32_t words[8];
    if (t.lead > 0)
      std::memcpy(words, t.cv.data(), sizeof words);
    else
      std::memcpy(words, kIv, sizeof words);
    const uint8_t flags = kChunkEnd | (t.lead == 0 ? kChunkStart : 0);
    if (chunks == 1) {
      uint8_t out[64];
      blake3_compress_xof(words, block, static_cast<uint8_t>(last), 0, flags | kRoot, out);
      std::memcpy(digests[t.input].data(), out, 32);
    } else {
      blake3_compress_in_place(words, block, static_cast<uint8_t>(last), t.counter, flags);
      std::memcpy(cvs[first_cv[t.input] + t.counter].data(), words, 32);
    }
  }

  for (size_t i = 0; i < n; ++i) {
    const size_t chunks = chunks_of(inputs_[i].size);
    if (chunks > 1) digests[i] = root_of(&cvs[first_cv[i]], chunks);
  }
  bytes_.clear();
  inputs_.clear();
}

}  // namespace quibra::base
