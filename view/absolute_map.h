#pragma once
// The overview map beside the compare view's scroll bar: every file pair a
// stretch proportional to its bytes, in a left and a right lane, each lane
// split by how its bytes compare. Built at a fixed resolution from the
// core's map entries, resampled to the drawn height, and cached per tab.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/compare/absolute_map.h"
#include "core/compare/align.h"
#include "core/compare/model.h"
#include "view/sort.h"

namespace quibra::view::absolute_map {

using core::absolute_map::AbsoluteMapEntry;
using core::absolute_map::AbsoluteMapTree;
using core::absolute_map::MapScope;
using core::align::SessionStatuses;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::Session;
using sort::SortConfig;

// The classes of a lane, in the order of a bucket's values.
enum class MapClass : uint8_t { Matching = 0, Changed = 1, OneSided = 2, PresumedMatching = 3, NotSplit = 4 };

// The covered fraction (at most 1) of one bucket of one lane, per class.
struct LaneBucket {
  std::array<float, 5> classes{};
  bool operator==(const LaneBucket&) const = default;
};

struct AbsoluteMapView {
  std::string scale_label;                        // "100 MB"
  std::vector<std::array<LaneBucket, 2>> buckets;  // top to bottom, left lane first
  uint64_t left_total = 0;
  uint64_t right_total = 0;
  uint64_t total = 0;  // the entries' spans
  uint64_t scale = 1;  // bytes of the full height: a power of ten at or above `total`
  bool operator==(const AbsoluteMapView&) const = default;
};

inline constexpr uint32_t kBuildResolution = 4096;

// The entries in the compare view's order: through `sort_align_children`
// when `sort` is given and is not the plain order, else stored order with
// child folders first.
std::vector<AbsoluteMapEntry> map_entries(const Session& session, const SessionStatuses& statuses,
                                          const std::optional<SortConfig>& sort, const MapScope& scope);

// `resolution` buckets (at least 1).
AbsoluteMapView build_absolute_map(const Session& session, const SessionStatuses& statuses, uint32_t resolution,
                                   const std::optional<SortConfig>& sort, const MapScope& scope);
// The same from entries already collected.
AbsoluteMapView build_absolute_map(const Session& session, const SessionStatuses& statuses,
                                   std::span<const AbsoluteMapEntry> entries, uint32_t resolution);

// An area-weighted average onto `height` buckets (at least 1).
AbsoluteMapView downsample(const AbsoluteMapView& view, uint64_t height);

// The file pair at that fraction of the map's height, from entries
// collected anew; none below the entries or on an empty map.
std::optional<FileAlignId> entry_at_fraction(const Session& session, const SessionStatuses& statuses,
                                             const std::optional<SortConfig>& sort, const MapScope& scope,
                                             float fraction);

// One per compare tab. While a comparison loads its revision changes with
// every publish, and a full build walks every file pair; so a changed
// revision alone rebuilds at most every `kRebuildInterval`, serving the
// previous views meanwhile. Anything else that changes rebuilds at once.
struct AbsoluteMapCache {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRebuildInterval = std::chrono::milliseconds(500);

  bool sized_valid = false;
  uint64_t sized_revision = 0;  // the full view's revision it was made from
  uint64_t sized_height = 0;
  uint64_t revision = 0;
  std::array<uint8_t, 5> sort{};
  std::optional<std::optional<FolderAlignId>> root;  // outer none: never built
  std::optional<AlignId> lone;
  std::shared_ptr<const AbsoluteMapView> full;
  std::shared_ptr<const AbsoluteMapView> sized;
  uint64_t builds = 0;
  // The entries of the last full build, for clicks, and when it ran.
  std::shared_ptr<const core::absolute_map::ExtentIndex> entries;
  Clock::time_point built_at{};

  std::shared_ptr<const AbsoluteMapView> sync(const Session& session, const SessionStatuses& statuses,
                                              uint64_t revision, uint64_t height, const SortConfig& sort,
                                              const MapScope& scope, Clock::time_point now);
  // From the kept entries with one seek while they were built for these
  // keys; otherwise from entries collected anew.
  std::optional<FileAlignId> entry_at_fraction(const Session& session, const SessionStatuses& statuses,
                                               uint64_t revision, const SortConfig& sort, const MapScope& scope,
                                               float fraction) const;

 private:
  bool same_keys(uint64_t revision, const SortConfig& sort, const MapScope& scope) const;
};

}  // namespace quibra::view::absolute_map
