/*
 * Turns ordered file pairs into two lanes of buckets, each holding the share of its bytes that
 * every class covers, and finds the pair at a given height. map_entries settles the order,
 * build_absolute_map stacks the pairs from the top by their extents, and Layer paints them into
 * double sums that to_buckets narrows to floats. AbsoluteMapCache::sync derives both the full view
 * and the click index from one entry list, then resamples the full view to the drawn height.
 */
#include "view/absolute_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quibra::view::absolute_map {

namespace core_map = core::absolute_map;
using core::model::PairStatus;
using core::model::RegionAlignKind;
using core_map::OrderedChild;

namespace {

using Lanes = std::array<std::array<double, 5>, 2>;

// Adds the stretch [x, y) of one lane and class to the buckets it covers.
struct Layer {
  std::vector<Lanes>& acc;
  double b;  // bytes per bucket

  // Buckets at the ends get only their covered part: with 10 bytes per bucket, [5, 25) adds 0.5, 1
  // and 0.5 to buckets 0, 1 and 2. The buckets must not be empty, or n - 1 would wrap around.
  void lay(size_t lane, size_t cls, double x, double y) const {
    if (!(y > x)) return;
    const size_t n = acc.size();
    const size_t first = static_cast<size_t>(x / b);
    // A stretch ending at the full scale would index one past the last bucket, hence the limit.
    // When y falls on an inner boundary, the bucket starting there is visited but gets nothing, as
    // its covered part is 0.
    const size_t last = std::min(static_cast<size_t>(y / b), n - 1);
    for (size_t k = first; k <= last; ++k) {
      const double lo = static_cast<double>(k) * b, hi = lo + b;
      const double covered = std::min(hi, y) - std::max(lo, x);
      if (covered > 0) acc[k][lane][cls] += covered / b;
    }
  }
};

// The order must stay that of MapClass, since the position here becomes the index into a bucket's
// classes.
std::array<uint64_t, 5> classes_of(const core_map::SideTotals& t) {
  return {t.same, t.changed, t.only, t.unverified, t.different};
}

PairStatus status_of(const SessionStatuses& statuses, FileAlignId id) {
  // A pair without a status yet counts as different, as the entries do.
  return id.index() < statuses.files.size() ? statuses.files[id.index()] : PairStatus::Different;
}

// The cap is per class, as adding up many fractions can round to slightly above 1. Classes of one
// bucket may still sum to more than 1, because a pair without regions lays them over each other.
std::vector<std::array<LaneBucket, 2>> to_buckets(const std::vector<Lanes>& acc) {
  std::vector<std::array<LaneBucket, 2>> out(acc.size());
  for (size_t k = 0; k < acc.size(); ++k)
    for (size_t lane = 0; lane < 2; ++lane)
      for (size_t c = 0; c < 5; ++c) out[k][lane].classes[c] = static_cast<float>(std::min(acc[k][lane][c], 1.0));
  return out;
}

}  // namespace

std::vector<AbsoluteMapEntry> map_entries(const Session& session, const SessionStatuses& statuses,
                                          const std::optional<SortConfig>& sort, const MapScope& scope) {
  core_map::Orderer orderer;
  if (sort && *sort != SortConfig::plain()) {
    // Holds the session by reference, so it must not outlive this call's session; the sort
    // configuration is copied.
    orderer = [&session, config = *sort](FolderAlignId id) {
      const auto& fa = session.folder_align(id);
      uint64_t comparisons = 0;
      const auto sorted = config.sort_align_children(session, fa.folders, fa.files, comparisons);
      std::vector<OrderedChild> out;
      out.reserve(sorted.size());
      for (const AlignId& a : sorted)
        out.push_back({a.tag() == 0 ? OrderedChild::Kind::Folder : OrderedChild::Kind::File, a.raw()});
      return out;
    };
  }
  return core_map::collect_entries(session, statuses, orderer, scope);
}

AbsoluteMapView build_absolute_map(const Session& session, const SessionStatuses& statuses,
                                   std::span<const AbsoluteMapEntry> entries, uint32_t resolution) {
  AbsoluteMapView v;
  core_map::EntrySummary summary;
  for (const auto& e : entries) summary += e.summary();
  v.left_total = summary.totals.side_total(0);
  v.right_total = summary.totals.side_total(1);
  v.total = summary.extent;
  auto scale = core_map::scale_of(v.total);
  v.scale = scale.scale;
  v.scale_label = std::move(scale.label);

  std::vector<Lanes> acc(std::max<uint32_t>(resolution, 1));
  // A scale of 10,000 over 4096 buckets gives about 2.44 bytes each, so 3200 bytes fill buckets 0
  // to 1309 and 0.72 of bucket 1310.
  const Layer layer{acc, static_cast<double>(v.scale) / static_cast<double>(acc.size())};
  uint64_t base = 0;
  for (const auto& entry : entries) {
    // Only a different pair reads its pairing record: most pairs are not.
    const auto* fa = status_of(statuses, entry.align) == PairStatus::Different ? &session.file_align(entry.align)
                                                                               : nullptr;
    if (fa && !fa->regions.empty()) {
      // Regions at their own heights inside the pair's stretch.
      uint64_t p = base;
      for (const auto ra_id : fa->regions) {
        const auto& ra = session.region_aligns.at(ra_id.index());
        std::array<uint64_t, 2> len{};
        // One-sided regions count as changed here too; only the Same kind goes to class 0.
        const size_t cls = ra.kind == RegionAlignKind::Same ? 0 : 1;
        for (size_t s = 0; s < 2; ++s) {
          if (!ra.sides[s]) continue;
          len[s] = session.sides[s].regions.at(ra.sides[s]->index()).length;
          layer.lay(s, cls, double(p), double(p + len[s]));
        }
        // The longer side sets the step, so the next region starts level in both lanes: after
        // lengths 20 and 40 both go on 40 bytes down.
        p += std::max(len[0], len[1]);
      }
    } else {
      // Every class from the pair's top.
      for (size_t lane = 0; lane < 2; ++lane) {
        const auto counts = classes_of(entry.totals.sides[lane]);
        for (size_t c = 0; c < 5; ++c)
          if (counts[c] > 0) layer.lay(lane, c, double(base), double(base + counts[c]));
      }
    }
    // Steps by the entry's extent and not by the regions' heights, so the pairs' starts add up to
    // the same total that chose the scale.
    base += entry.extent;
  }
  v.buckets = to_buckets(acc);
  return v;
}

AbsoluteMapView build_absolute_map(const Session& session, const SessionStatuses& statuses, uint32_t resolution,
                                   const std::optional<SortConfig>& sort, const MapScope& scope) {
  return build_absolute_map(session, statuses, map_entries(session, statuses, sort, scope), resolution);
}

AbsoluteMapView downsample(const AbsoluteMapView& view, uint64_t height) {
  const uint64_t l = std::max<uint64_t>(height, 1);
  const size_t s = view.buckets.size();
  if (s == l) return view;
  AbsoluteMapView out;
  out.scale_label = view.scale_label;
  out.left_total = view.left_total;
  out.right_total = view.right_total;
  out.total = view.total;
  out.scale = view.scale;
  std::vector<Lanes> acc(l);
  if (s > 0) {
    // Source buckets per target. From 4 to 3 it is 1.333, so target 1 spans [1.333, 2.667) and
    // takes half its value from bucket 1 and half from bucket 2.
    const double w = static_cast<double>(s) / static_cast<double>(l);
    for (uint64_t t = 0; t < l; ++t) {
      const double start = w * static_cast<double>(t);
      const double end = std::min(w * static_cast<double>(t + 1), static_cast<double>(s));
      // The lower limit keeps the division below from dividing by zero.
      const double width = std::max(end - start, std::numeric_limits<double>::epsilon());
      const size_t last = std::min(static_cast<size_t>(std::ceil(end)), s);
      for (size_t k = static_cast<size_t>(start); k < last; ++k) {
        const double o = std::min(double(k + 1), end) - std::max(double(k), start);
        if (!(o > 0)) continue;
        const double weight = o / width;
        for (size_t lane = 0; lane < 2; ++lane)
          for (size_t c = 0; c < 5; ++c) acc[t][lane][c] += view.buckets[k][lane].classes[c] * weight;
      }
    }
  }
  out.buckets = to_buckets(acc);
  return out;
}

std::optional<FileAlignId> entry_at_fraction(const Session& session, const SessionStatuses& statuses,
                                             const std::optional<SortConfig>& sort, const MapScope& scope,
                                             float fraction) {
  return core_map::entry_at_fraction(core_map::ExtentIndex::of(map_entries(session, statuses, sort, scope)), fraction);
}

// Requires the exact revision, unlike sync: while sync still serves an older build, a lookup with
// the newer revision collects its entries anew.
bool AbsoluteMapCache::same_keys(uint64_t at, const SortConfig& config, const MapScope& scope) const {
  return root && *root == scope.base && lone == scope.focus && sort == config.bytes() && revision == at;
}

std::shared_ptr<const AbsoluteMapView> AbsoluteMapCache::sync(const Session& session,
                                                              const SessionStatuses& statuses, uint64_t at,
                                                              uint64_t height, const SortConfig& config,
                                                              const MapScope& scope, Clock::time_point now) {
  const bool built = root.has_value() && full;
  const bool same_order = built && *root == scope.base && lone == scope.focus && sort == config.bytes();
  // Any differing revision counts, not just a higher one. After a build at 0 ms, a new revision at
  // 100 ms is held back and one at 500 ms builds. Nothing here sets a timer, so a held revision
  // waits for a later call.
  const bool stale = at != revision && now - built_at >= kRebuildInterval;
  if (!same_order || stale) {
    auto list = map_entries(session, statuses, config, scope);
    full = std::make_shared<const AbsoluteMapView>(build_absolute_map(session, statuses, list, kBuildResolution));
    entries = std::make_shared<const core_map::ExtentIndex>(core_map::ExtentIndex::of(list));
    revision = at;
    sort = config.bytes();
    root = scope.base;
    lone = scope.focus;
    built_at = now;
    ++builds;
    // A new sort or scope can come with the same revision and height, which the test below would
    // take for unchanged, so the old sized view must be dropped here.
    sized.reset();
    sized_valid = false;
  }
  // Compares with the revision of the stored build, not with the one passed in, so held-back
  // revisions don't cause a resampling on each call.
  if (!sized || !sized_valid || height != sized_height || sized_revision != revision) {
    // Makes a new object and leaves the old one untouched, so views handed out earlier stay valid
    // for their holders.
    sized = std::make_shared<const AbsoluteMapView>(downsample(*full, height));
    sized_valid = true;
    sized_height = height;
    sized_revision = revision;
  }
  return sized;
}

std::optional<FileAlignId> AbsoluteMapCache::entry_at_fraction(const Session& session,
                                                               const SessionStatuses& statuses, uint64_t at,
                                                               const SortConfig& config, const MapScope& scope,
                                                               float fraction) const {
  if (entries && same_keys(at, config, scope)) return core_map::entry_at_fraction(*entries, fraction);
  return absolute_map::entry_at_fraction(session, statuses, config, scope, fraction);
}

}  // namespace quibra::view::absolute_map
