/*
 * Splits content into chunks at places chosen by a rolling hash of the bytes, so cuts tend to
 * survive edits made elsewhere. Cutter::cut finds the length of one chunk, and the list builders,
 * the windowed update and StreamChunker all step through content by calling it at the end of the
 * previous chunk. Their results agree because a cut starts with a fresh hash, reads at most
 * max_size bytes and otherwise depends only on how many bytes remain. A caller must therefore pass
 * either the whole rest or at least max_size bytes of it.
 */
#include "core/compare/rechunk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "base/invariant.h"
#include "base/pool.h"
#include "core/compare/gear_table.h"

namespace quibra::core::rechunk {
namespace {

// The index is the number of one-bits, from 5 up. A zero mask would match every hash, so the first
// five entries must not be reached; mask_for_bits clamps the index for that.
constexpr std::array<std::uint64_t, 26> kMasks = {
    0,
    0,
    0,
    0,
    0,
    0x0000000001804110ULL,
    0x0000000001803110ULL,
    0x0000000018035100ULL,
    0x0000001800035300ULL,
    0x0000019000353000ULL,
    0x0000590003530000ULL,
    0x0000d90003530000ULL,
    0x0000d90103530000ULL,
    0x0000d90303530000ULL,
    0x0000d90313530000ULL,
    0x0000d90f03530000ULL,
    0x0000d90303537000ULL,
    0x0000d90703537000ULL,
    0x0000d90707537000ULL,
    0x0000d91707537000ULL,
    0x0000d91747537000ULL,
    0x0000d91767537000ULL,
    0x0000d93767537000ULL,
    0x0000d93777537000ULL,
    0x0000d93777577000ULL,
    0x0000db3777577000ULL,
};

constexpr std::array<std::uint64_t, 256> make_shifted() {
  std::array<std::uint64_t, 256> out{};
  for (std::size_t i = 0; i < 256; ++i) out[i] = kGear[i] << 1;
  return out;
}
constexpr std::array<std::uint64_t, 256> kGearLs = make_shifted();

// char may be signed: without the cast byte 0xff could index at -1 and not 255.
inline std::uint64_t gear(std::string_view d, std::size_t i) { return kGear[static_cast<unsigned char>(d[i])]; }
inline std::uint64_t gear_ls(std::string_view d, std::size_t i) { return kGearLs[static_cast<unsigned char>(d[i])]; }

ChunkSpan hashed(std::string_view data, std::uint64_t offset, std::uint64_t length) {
  return ChunkSpan{base::blake3(data.substr(offset, length)), offset, length};
}

}  // namespace

std::uint64_t mask_for_bits(unsigned bits) {
  bits = std::clamp(bits, 5u, 25u);
  return kMasks[bits];
}

Cutter::Cutter(ChunkParams params) : params_(params) {
  // A minimum of 2 also makes the scan in cut begin at offset 2 or later, so no chunk has length 0
  // and the callers' loops advance.
  QUIBRA_INVARIANT(params.min_size >= 2 && params.min_size <= params.avg_size && params.avg_size <= params.max_size,
                   "chunk sizes need 2 <= min <= avg <= max");
  // An average of 8192 gives b = 13, so the mask has 14 bits before the average and 12 after it: a
  // cut is rarer while the chunk is short and likelier once it is long, which draws lengths
  // towards the average.
  const auto b = static_cast<unsigned>(std::lround(std::log2(static_cast<double>(params.avg_size))));
  mask_s_ = mask_for_bits(b + 1);
  mask_l_ = mask_for_bits(b - 1);
  mask_s_ls_ = mask_s_ << 1;
  mask_l_ls_ = mask_l_ << 1;
}

std::size_t Cutter::cut(std::string_view data) const {
  std::size_t remaining = data.size();
  if (remaining <= params_.min_size) return remaining;
  std::size_t center = params_.avg_size;
  if (remaining > params_.max_size) {
    remaining = params_.max_size;
  } else if (remaining < center) {
    center = remaining;
  }
  std::size_t index = params_.min_size / 2;
  std::uint64_t hash = 0;
  for (; index < center / 2; ++index) {
    const std::size_t a = index * 2;
    // This is twice the one-byte hash, (hash << 1) + gear, so it is tested against the mask
    // shifted by one. Adding the next byte's gear then gives the ordinary hash after two bytes.
    hash = (hash << 2) + gear_ls(data, a);
    // The byte at a decides the cut but belongs to the next chunk: the length a covers offsets 0
    // to a - 1.
    if ((hash & mask_s_ls_) == 0) return a;
    hash += gear(data, a + 1);
    if ((hash & mask_s_) == 0) return a + 1;
  }
  for (; index < remaining / 2; ++index) {
    const std::size_t a = index * 2;
    hash = (hash << 2) + gear_ls(data, a);
    if ((hash & mask_l_ls_) == 0) return a;
    hash += gear(data, a + 1);
    if ((hash & mask_l_) == 0) return a + 1;
  }
  return remaining;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> cdc_boundaries(std::string_view data, ChunkParams params) {
  const Cutter cutter(params);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  out.reserve(data.size() / params.avg_size + 1);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t len = cutter.cut(data.substr(pos));
    out.emplace_back(pos, len);
    pos += len;
  }
  return out;
}

std::vector<ChunkSpan> cdc_chunks(std::string_view data, ChunkParams params,
                                  std::span<const content::ZeroRun> zeros) {
  const Cutter cutter(params);
  // A cut looks at max_size bytes at most, so every chunk that starts with
  // max_size zeros ahead has the same length and the same hash.
  std::optional<ChunkSpan> zero;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bounds;
  std::vector<bool> zeroed;
  bounds.reserve(data.size() / params.avg_size + 1);
  zeroed.reserve(bounds.capacity());
  auto run = zeros.begin();
  std::uint64_t pos = 0;
  while (pos < data.size()) {
    while (run != zeros.end() && run->end <= pos) ++run;
    // The skip needs max_size known zeros from pos, capped at the end of data. The subtraction
    // cannot wrap, since the loop above leaves run->end past pos. The cursor only moves forward,
    // so the runs must come in ascending order.
    if (run != zeros.end() && run->start <= pos && params.max_size <= std::min<std::uint64_t>(run->end, data.size()) - pos) {
      if (!zero) {
        const std::string none(params.max_size, '\0');
        const std::size_t len = cutter.cut(none);
        zero = ChunkSpan{base::blake3(std::string_view(none).substr(0, len)), 0, len};
      }
      bounds.emplace_back(pos, zero->length);
      zeroed.push_back(true);
      pos += zero->length;
      continue;
    }
    const std::size_t len = cutter.cut(data.substr(pos));
    bounds.emplace_back(pos, len);
    zeroed.push_back(false);
    pos += len;
  }
  // Cutting is serial because each start depends on the cut before it; hashing is not, and with
  // the slots sized up front each job writes its own.
  std::vector<ChunkSpan> out(bounds.size());
  auto one = [&](std::size_t i) {
    out[i] = zeroed[i] ? ChunkSpan{zero->hash, bounds[i].first, bounds[i].second}
                       : hashed(data, bounds[i].first, bounds[i].second);
  };
  if (bounds.size() <= 2) {
    for (std::size_t i = 0; i < bounds.size(); ++i) one(i);
  } else {
    base::Pool::shared().for_each(bounds.size(), one);
  }
  return out;
}

std::vector<ChunkSpan> rechunk_window(const std::vector<ChunkSpan>& old_chunks, std::string_view new_bytes,
                                      std::size_t edit_start, std::size_t old_edit_end, std::size_t /*new_edit_start*/,
                                      std::size_t new_edit_end, ChunkParams params) {
  const ByteRanges whole = [new_bytes](std::uint64_t from, std::uint64_t to) {
    return new_bytes.substr(from, to - from);
  };
  return rechunk_window(old_chunks, new_bytes.size(), whole, edit_start, old_edit_end, new_edit_end, params);
}

std::vector<ChunkSpan> rechunk_window(const std::vector<ChunkSpan>& old_chunks, std::uint64_t new_len,
                                      const ByteRanges& new_bytes, std::uint64_t edit_start,
                                      std::uint64_t old_edit_end, std::uint64_t new_edit_end, ChunkParams params) {
  const std::uint64_t old_len = new_len + old_edit_end - new_edit_end;
  const std::uint64_t shorter = std::min(old_len, new_len);
  const bool resized = old_edit_end != new_edit_end;

  // Chunks are ordered by end, and the extra condition is monotone in offset, so the
  // kept prefix is a binary search on both.
  auto keep = [&](const ChunkSpan& c) {
    // The byte just after a chunk can be the one that decided its cut, so a chunk that ends
    // exactly at edit_start is cut again.
    if (c.offset + c.length >= edit_start) return false;
    // When the length changes, a cut with fewer than max_size bytes left may change too, so a kept
    // chunk needs that many in both versions.
    return !resized || c.offset + params.max_size <= shorter;
  };
  const auto prefix_end = std::partition_point(old_chunks.begin(), old_chunks.end(), keep);
  std::vector<ChunkSpan> out(old_chunks.begin(), prefix_end);
  const std::uint64_t resume = out.empty() ? 0 : out.back().offset + out.back().length;

  const auto tail = std::partition_point(old_chunks.begin(), old_chunks.end(),
                                         [&](const ChunkSpan& c) { return c.offset < old_edit_end; });
  const std::int64_t shift = static_cast<std::int64_t>(new_edit_end) - static_cast<std::int64_t>(old_edit_end);

  const Cutter cutter(params);
  std::uint64_t p = resume;
  while (p < new_len) {
    if (p >= new_edit_end && tail != old_chunks.end()) {
      // Position p in the old content: after inserting 14 bytes, p = 260014 gives q = 260000. If
      // an old chunk starts there, the bytes and the length left are the same from here on, so
      // every later cut and hash is too.
      const std::uint64_t q = p + old_edit_end - new_edit_end;
      const auto hit = std::partition_point(tail, old_chunks.end(), [&](const ChunkSpan& c) { return c.offset < q; });
      if (hit != old_chunks.end() && hit->offset == q) {
        for (auto it = hit; it != old_chunks.end(); ++it) {
          ChunkSpan moved = *it;
          moved.offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(moved.offset) + shift);
          out.push_back(moved);
        }
        return out;
      }
    }
    // A cut looks at no more than max_size bytes.
    const std::string_view ahead = new_bytes(p, std::min<std::uint64_t>(new_len, p + params.max_size));
    const std::size_t len = cutter.cut(ahead);
    out.push_back(ChunkSpan{base::blake3(ahead.substr(0, len)), p, len});
    p += len;
  }
  return out;
}

StreamChunker::StreamChunker(ChunkParams params, Sink sink) : cutter_(params), sink_(std::move(sink)) {}

void StreamChunker::push(std::string_view bytes) {
  const std::span<char> into = room(bytes.size());
  std::copy(bytes.begin(), bytes.end(), into.begin());
  commit(bytes.size());
}

std::span<char> StreamChunker::room(std::size_t n) {
  // What drain left is at most max_size bytes: moving it to the front is cheap.
  if (start_ != 0 && end_ + n > capacity_) {
    std::copy(buffer_.get() + start_, buffer_.get() + end_, buffer_.get());
    end_ -= start_;
    start_ = 0;
  }
  if (end_ + n > capacity_) {
    const std::size_t grown = std::max(end_ + n, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    std::copy(buffer_.get() + start_, buffer_.get() + end_, bigger.get());
    end_ -= start_;
    start_ = 0;
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  return {buffer_.get() + end_, n};
}

void StreamChunker::commit(std::size_t n) {
  QUIBRA_INVARIANT(end_ + n <= capacity_, "a chunker commits no more than the room it gave");
  end_ += n;
  drain(false);
}

void StreamChunker::finish() {
  drain(true);
  // Everything held has been emitted. Resetting offset_ makes the next content count from 0, while
  // the allocation is kept for it.
  start_ = 0;
  end_ = 0;
  offset_ = 0;
}

void StreamChunker::drain(bool at_end) {
  const std::size_t max = cutter_.params().max_size;
  // A cut only depends on what is left when fewer than max_size bytes remain, so
  // with more than max_size buffered the cut is final.
  while (start_ < end_ && (at_end || end_ - start_ > max)) {
    // With a max_size of 32768 and 40000 bytes held, a cut of 9000 leaves 31000, so the loop stops
    // and waits for more unless the content has ended.
    const std::string_view rest(buffer_.get() + start_, end_ - start_);
    const std::size_t len = cutter_.cut(rest);
    sink_(rest.substr(0, len), offset_);
    start_ += len;
    offset_ += len;
  }
}

}  // namespace quibra::core::rechunk
