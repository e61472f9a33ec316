#pragma once
// Region digests that a first difference takes from an earlier comparison of
// the same files instead of hashing those bytes again: after a key in a large
// file, only the regions around the edit are read.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/cancel.h"
#include "base/hash.h"
#include "core/compare/vanguard.h"

namespace quibra::core::vanguard {

// One side's regions from an earlier comparison and the one stretch edited
// since: bytes [start, old_end) of that text are [start, new_end) now, and
// every other byte is the same (those after the stretch moved by
// new_end - old_end). A side not edited since has start == old_end == new_end.
struct EarlierRegions {
  std::shared_ptr<const std::vector<RegionSpan>> regions;
  uint64_t start = 0;
  uint64_t old_end = 0;
  uint64_t new_end = 0;
};
using EarlierDigests = std::array<std::optional<EarlierRegions>, 2>;

// The digest of the current bytes [offset, offset + length) when the earlier
// comparison hashed a region of exactly those bytes, untouched by the edit.
std::optional<base::Blake3Digest> earlier_digest(const EarlierRegions& earlier, uint64_t offset, uint64_t length);

// As compute_vanguard; a region whose digest `earlier` knows is not hashed,
// and the regions of pending windows are left without digests, for
// fill_region_digests once the windows refined at once have replaced theirs.
std::optional<VanguardPatch> compute_vanguard(const VanguardInput& input, const EarlierDigests& earlier,
                                              const base::CancellationToken& cancel);

// Every region still without a digest takes it from `earlier` or from the
// bytes of `contents`, the patch's two sides.
void fill_region_digests(VanguardPatch& patch, const std::array<content::ContentSnapshot, 2>& contents,
                         const EarlierDigests& earlier);

}  // namespace quibra::core::vanguard
