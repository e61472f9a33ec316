#pragma once
// The overview map's data: one entry per file pairing, in display order,
// with the bytes of each category on each side and the entry's extent along
// the map, in a summary tree so that totals and the entry under any point
// of the map are found in logarithmic time.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/sum_tree.h"
#include "core/compare/align.h"
#include "core/compare/model.h"

namespace quibra::core::absolute_map {

struct SideTotals {
  uint64_t same = 0;        // content known to be equal
  uint64_t changed = 0;     // changed and one-sided regions of different pairs
  uint64_t only = 0;        // files on this side only
  uint64_t unverified = 0;  // identical pairs without any digest yet
  uint64_t different = 0;   // different pairs without region pairings yet
  SideTotals& operator+=(const SideTotals& o);
  bool operator==(const SideTotals&) const = default;
};

struct AbsoluteMapTotals {
  std::array<SideTotals, 2> sides;  // left, right
  // The five counts of one side; side must be 0 or 1.
  uint64_t side_total(size_t side) const;
  AbsoluteMapTotals& operator+=(const AbsoluteMapTotals& o);
  bool operator==(const AbsoluteMapTotals&) const = default;
};

struct EntrySummary {
  AbsoluteMapTotals totals;
  uint64_t extent = 0;
  EntrySummary& operator+=(const EntrySummary& o) {
    totals += o.totals;
    extent += o.extent;
    return *this;
  }
};

struct AbsoluteMapEntry {
  using Summary = EntrySummary;
  AbsoluteMapTotals totals;
  uint64_t extent = 0;  // length along the map, in bytes
  model::FileAlignId align;
  Summary summary() const { return {totals, extent}; }
  bool operator==(const AbsoluteMapEntry&) const = default;
};

using AbsoluteMapTree = base::SumTree<AbsoluteMapEntry>;

// The tree's seek dimension: extents of the entries before a point.
inline uint64_t aligned_byte_offset(const EntrySummary& s) { return s.extent; }

// A child of a folder pairing as the view orders them.
struct OrderedChild {
  enum class Kind : uint8_t { Folder = 0, File = 1 };
  Kind kind = Kind::File;
  uint32_t id = 0;  // a FolderAlignId or FileAlignId
};
// Empty: stored order, child folders first.
using Orderer = std::function<std::vector<OrderedChild>(model::FolderAlignId)>;

struct MapScope {
  std::optional<model::FolderAlignId> base;  // the root pairing when none
  std::optional<model::AlignId> focus;
};

AbsoluteMapTree build_absolute_map_tree(const model::Session& session, const align::SessionStatuses& statuses,
                                        const Orderer& orderer, const MapScope& scope);
// The same entries as a list, for callers that walk them once.
std::vector<AbsoluteMapEntry> collect_entries(const model::Session& session, const align::SessionStatuses& statuses,
                                              const Orderer& orderer, const MapScope& scope);

// Entries of every file pairing below `folder`, depth first, in display order.
void push_files(const model::Session& session, const align::SessionStatuses& statuses, model::FolderAlignId folder,
                const Orderer& orderer, std::vector<AbsoluteMapEntry>& out);

std::pair<AbsoluteMapTotals, uint64_t> entry_totals(const model::Session& session,
                                                    const align::SessionStatuses& statuses, model::FileAlignId align);

// The pairing at that fraction of the map's height (clamped to 0..1), or none
// past the total or on an empty map.
std::optional<model::FileAlignId> entry_at_fraction(const AbsoluteMapTree& tree, float fraction);

// Where each entry ends along the map, for a click's look-up. The tree of
// the entries with their totals, kept for that alone, took more than ten
// times as much on a large pair.
struct ExtentIndex {
  std::vector<uint64_t> ends;  // the extents up to and including each entry
  std::vector<model::FileAlignId> aligns;
  static ExtentIndex of(std::span<const AbsoluteMapEntry> entries);
};
// As above.
std::optional<model::FileAlignId> entry_at_fraction(const ExtentIndex& index, float fraction);

struct Scale {
  uint64_t scale = 1;  // a power of ten
  std::string label;   // "10 MB"
  bool operator==(const Scale&) const = default;
};
// The smallest power of ten at or above `bytes` (at most 10^19).
Scale scale_of(uint64_t bytes);

}  // namespace quibra::core::absolute_map
