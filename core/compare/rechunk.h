#pragma once
// Content-defined chunking (gear hash, two bytes a step, normalised at level 1)
// so two versions of a file share the hashes of their unchanged stretches.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"
#include "core/vfs/zero_runs.h"

namespace quibra::core {

struct ChunkSpan {
  base::Blake3Digest hash{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ChunkSpan&, const ChunkSpan&) = default;
};

struct ChunkParams {
  std::size_t min_size = 4096;
  std::size_t avg_size = 8192;
  std::size_t max_size = 32768;
};

namespace rechunk {

// The 2020 mask table: mask_for_bits(b) has b one-bits spread over the word.
std::uint64_t mask_for_bits(unsigned bits);

// The precomputed masks of one parameter set.
class Cutter {
 public:
  explicit Cutter(ChunkParams params);
  // Length of the chunk that starts at data[0]; data holds everything that is
  // left of the content (or at least max_size bytes of it).
  std::size_t cut(std::string_view data) const;
  const ChunkParams& params() const { return params_; }

 private:
  ChunkParams params_;
  std::uint64_t mask_s_, mask_l_, mask_s_ls_, mask_l_ls_;
};

// Every (offset, length) of data's chunks, in order, without hashing.
std::vector<std::pair<std::uint64_t, std::uint64_t>> cdc_boundaries(std::string_view data, ChunkParams params);

// The chunk list of data, made from scratch; chunk hashes are computed on the shared pool.
// Chunks that start max_size or more bytes before the end of one of `zeros`
// (known zero bytes) are cut and hashed without reading them.
std::vector<ChunkSpan> cdc_chunks(std::string_view data, ChunkParams params,
                                  std::span<const content::ZeroRun> zeros = {});

// The chunk list of new_bytes, reusing old_chunks outside the edited window: the old bytes
// [edit_start, old_edit_end) became the new bytes [edit_start, new_edit_end).
// new_edit_start equals edit_start and is ignored.
std::vector<ChunkSpan> rechunk_window(const std::vector<ChunkSpan>& old_chunks, std::string_view new_bytes,
                                      std::size_t edit_start, std::size_t old_edit_end, std::size_t new_edit_start,
                                      std::size_t new_edit_end, ChunkParams params);

// Hands out the bytes [from, to) of a content that is not held in one buffer; the
// view stays valid until the next call.
using ByteRanges = std::function<std::string_view(std::uint64_t from, std::uint64_t to)>;

// The same for a content of new_len bytes read through `new_bytes`, which is asked only
// for the bytes that are chunked again (at most max_size bytes a call).
std::vector<ChunkSpan> rechunk_window(const std::vector<ChunkSpan>& old_chunks, std::uint64_t new_len,
                                      const ByteRanges& new_bytes, std::uint64_t edit_start,
                                      std::uint64_t old_edit_end, std::uint64_t new_edit_end, ChunkParams params);

// Cuts a content fed piece by piece at the same places as cdc_boundaries. Holds at most
// max_size bytes plus the piece being added.
class StreamChunker {
 public:
  // Called with each finished chunk's bytes and its offset in the content. The
  // bytes stay where they are until the next push or room.
  using Sink = std::function<void(std::string_view chunk, std::uint64_t offset)>;

  StreamChunker(ChunkParams params, Sink sink);
  void push(std::string_view bytes);
  // Space for up to n more bytes, to be written in place (a read straight into
  // the chunker saves copying every byte once); commit says how many were.
  std::span<char> room(std::size_t n);
  void commit(std::size_t n);
  // Emits the remaining chunks; the chunker can then be fed a new content.
  void finish();

 private:
  void drain(bool at_end);

  Cutter cutter_;
  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;  // first unconsumed byte
  std::size_t end_ = 0;    // one past the last byte held
  std::uint64_t offset_ = 0;
};

}  // namespace rechunk
}  // namespace quibra::core
