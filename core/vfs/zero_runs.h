#pragma once
// Stretches of a content known to hold zero bytes without reading them: the
// holes of a sparse file on the local disk. Passes over a whole content use
// them to skip what they would only read as zeros (a line index finds no
// line feed there, a chunker knows how zeros cut) and to hash zeros from
// memory of their own instead of faulting in the map's pages, which for a
// hole would fill the page cache with zeros.
//
// A map's runs are the holes as the file system told them when the map was
// made. A file written into afterwards is a changed file: its identity
// changes and it is read again.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/hash.h"
#include "core/vfs/content.h"

namespace quibra::core::content {

struct ZeroRun {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const ZeroRun&) const = default;
};
// Ascending, disjoint and non-empty.
using ZeroRuns = std::vector<ZeroRun>;

// At most this many holes of one file are noted; the rest are read.
inline constexpr size_t kMaxZeroRuns = size_t{1} << 16;

// The holes of the open file `fd` within [0, len), as the file system
// reports them; none where it reports none. The descriptor's offset is left
// as it was.
ZeroRuns file_holes(int fd, uint64_t len);

// The runs known for `bytes`: a map's holes, clipped and moved through
// slices; none for bytes held in memory.
ZeroRuns zero_runs(const ContentBytes& bytes);

// The runs inside [start, end), moved so that `start` is 0.
ZeroRuns runs_within(std::span<const ZeroRun> runs, uint64_t start, uint64_t end);

// The BLAKE3 digest of `bytes`, whose `zeros` (runs of offsets into
// `bytes`) hold zero bytes: those are fed from memory of zeros, not read.
base::Blake3Digest blake3_sparse(std::string_view bytes, std::span<const ZeroRun> zeros);

}  // namespace quibra::core::content
