// The binary views of the compare view: the overview map of a large
// comparison (full build, an unchanged frame, resampling, a click) and the
// hex view of a pair of a million operations (build, the rows in view, a
// byte's row).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "view/absolute_map.h"
#include "view/hex_view.h"

namespace {

using namespace quibra;
using core::model::PairStatus;
using core::rich::EditOp;
namespace map = view::absolute_map;
namespace model = core::model;

// `pairs` file pairs in folders of 1,000 below the root; every twentieth
// different with 20 region pairings, the rest identical with digests.
struct BigComparison {
  // Ids equal positions in their tables throughout. Each id is therefore read from a table's size
  // just before the push that fills it; pushing first would shift the ids by one.
  model::Session session;
  core::align::SessionStatuses statuses;

  explicit BigComparison(uint32_t pairs) {
    // The fixed seed gives the same file sizes in each run, which keeps timings comparable.
    std::mt19937 rng(7);
    std::vector<PairStatus> status;
    status.reserve(pairs);
    for (auto& side : session.sides) {
      model::FolderStat root;
      root.name = "";
      side.folders.push_back(root);
    }
    // Folder pair 0 joins the two roots, and the folder pairs made in the loop name it as their
    // parent.
    session.folder_aligns.push_back(model::FolderAlign{model::FolderAlignId(0), {model::FolderId(0), model::FolderId(0)}});
    for (uint32_t i = 0; i < pairs; ++i) {
      // Opens a new folder pair at files 0, 1,000, 2,000 and so on. A million pairs give 1,000
      // folders below the root, 1,001 folder pairs in all.
      if (i % 1000 == 0) {
        const model::FolderAlignId fa(static_cast<uint32_t>(session.folder_aligns.size()));
        // Read from the left side but used for both: the two folder tables grow in step, so the
        // next free id is the same on each.
        const model::FolderId folder(static_cast<uint32_t>(session.sides[0].folders.size()));
        for (auto& side : session.sides) {
          model::FolderStat f;
          f.id = folder;
          f.parent = model::FolderId(0);
          f.name = "d" + std::to_string(i / 1000);
          side.folders.push_back(f);
        }
        session.folder_aligns.push_back(model::FolderAlign{fa, {folder, folder}, model::FolderAlignId(0)});
        session.folder_aligns.mut(0).folders.push_back(fa);
      }
      // The newest folder pair is the parent. File 2,345 goes to folder pair 3, named d2, because
      // the root holds position 0.
      const model::FolderAlignId parent(static_cast<uint32_t>(session.folder_aligns.size() - 1));
      const uint64_t size = 1000 + rng() % 100'000;
      // True for files 7, 27, 47 and so on: 50 in each full folder and 50,000 in a million.
      const bool different = i % 20 == 7;
      const model::FileId file(i);
      for (auto& side : session.sides) {
        model::FileStat f;
        f.id = file;
        f.name = "f" + std::to_string(i);
        f.size = size;
        // Identical pairs carry the same digest on both sides; different ones carry none.
        if (!different) f.digest = model::Digest{1};
        side.files.push_back(f);
      }
      const model::FileAlignId fa(i);
      model::FileAlign align{fa, {file, file}, parent};
      if (different) {
        // 20 region pairings for each of 50,000 different files make a million of them, and a
        // million regions on each side.
        for (int r = 0; r < 20; ++r) {
          model::RegionAlign ra;
          ra.kind = r % 2 ? model::RegionAlignKind::Changed : model::RegionAlignKind::Same;
          ra.file = fa;
          for (int s = 0; s < 2; ++s) {
            ra.sides[s] = model::RegionId(static_cast<uint32_t>(session.sides[s].regions.size()));
            // In a changed pairing (odd r) the right region is one byte longer. With a size of
            // 2,000 the left region is 100 bytes and the right one 101; in an unchanged pairing
            // both are 100.
            session.sides[s].regions.push_back(model::RegionStat{0, size / 20 + uint64_t(s) * (r % 2), std::nullopt});
          }
          align.regions.push_back(model::RegionAlignId(static_cast<uint32_t>(session.region_aligns.size())));
          session.region_aligns.push_back(ra);
        }
      }
      session.file_aligns.push_back(std::move(align));
      session.folder_aligns.mut(parent.index()).files.push_back(fa);
      // Pushed once per file pair and in the same order, so a status and its pair share an index.
      status.push_back(different ? PairStatus::Different : PairStatus::Identical);
    }
    statuses.files = base::ChunkedTable<PairStatus>(std::move(status));
    // Each full folder holds 50 different pairs, so Different is true of all of them and of the
    // root as well.
    statuses.folders.assign(session.folder_aligns.size(), PairStatus::Different);
  }
};

const BigComparison& big() {
  // Built on first use. The benchmarks fetch it before their loops, which keeps the construction
  // out of the timings.
  static const BigComparison b(1'000'000);
  return b;
}

const view::sort::SortConfig kPlain = view::sort::SortConfig::plain();

void BM_BuildAbsoluteMap(benchmark::State& state) {
  const auto& b = big();
  for (auto _ : state) {
    auto v = map::build_absolute_map(b.session, b.statuses, map::kBuildResolution, kPlain, {});
    benchmark::DoNotOptimize(v.buckets.data());
  }
}
BENCHMARK(BM_BuildAbsoluteMap)->Unit(benchmark::kMillisecond);

// Collecting the entries alone: the core's part of a full build.
void BM_MapEntries(benchmark::State& state) {
  const auto& b = big();
  for (auto _ : state) benchmark::DoNotOptimize(map::map_entries(b.session, b.statuses, kPlain, {}).size());
}
BENCHMARK(BM_MapEntries)->Unit(benchmark::kMillisecond);

void BM_MapCacheSyncUnchanged(benchmark::State& state) {
  const auto& b = big();
  map::AbsoluteMapCache cache;
  // One instant serves all the calls, so neither time nor any other argument changes between the
  // first sync and the timed ones.
  const auto now = map::AbsoluteMapCache::Clock::now();
  cache.sync(b.session, b.statuses, 1, 1000, kPlain, {}, now);
  for (auto _ : state) benchmark::DoNotOptimize(cache.sync(b.session, b.statuses, 1, 1000, kPlain, {}, now));
}
BENCHMARK(BM_MapCacheSyncUnchanged);

void BM_Downsample(benchmark::State& state) {
  const auto& b = big();
  // The full map is made once; the loop times only the reduction to 1,000.
  const auto full = map::build_absolute_map(b.session, b.statuses, map::kBuildResolution, kPlain, {});
  for (auto _ : state) benchmark::DoNotOptimize(map::downsample(full, 1000).buckets.data());
}
BENCHMARK(BM_Downsample)->Unit(benchmark::kMicrosecond);

void BM_MapClickFromKeptEntries(benchmark::State& state) {
  const auto& b = big();
  map::AbsoluteMapCache cache;
  // This sync fills the cache before the loop, so the look-ups can work from entries it already
  // holds.
  cache.sync(b.session, b.statuses, 1, 1000, kPlain, {}, map::AbsoluteMapCache::Clock::now());
  float f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.entry_at_fraction(b.session, b.statuses, 1, kPlain, {}, f));
    // Walks down the map in steps of 0.0137 and starts over once past 0.9. That is 67 positions,
    // from 0 to about 0.904, so clicks do not hit one spot repeatedly.
    f = f >= 0.9f ? 0 : f + 0.0137f;
  }
}
BENCHMARK(BM_MapClickFromKeptEntries);

// A million byte operations: equal runs of 16 to 4,096 bytes between changes
// of 1 to 64 bytes, in one region.
const core::rich::FileContentAlignRich& big_hex_pair() {
  static const core::rich::FileContentAlignRich a = [] {
    std::mt19937 rng(11);
    core::rich::FileContentAlignRich out;
    out.mode = core::rich::Mode::Hex;
    // The next unread byte on the old and the new side. Each operation starts at these offsets and
    // moves them on, so the operations cover both sides without gaps or overlaps.
    uint64_t o = 0, w = 0;
    out.ops.reserve(1'000'000);
    for (size_t i = 0; i < 1'000'000; ++i) {
      if (i % 2 == 0) {
        const uint64_t len = 16 + rng() % 4081;
        out.ops.push_back(EditOp::equal(o, w, len));
        o += len, w += len;
        continue;
      }
      // Both lengths are drawn even when a deletion or an insertion uses only one, so each change
      // takes three draws.
      const uint64_t x = 1 + rng() % 64, y = 1 + rng() % 64;
      switch (rng() % 3) {
        // A deletion moves only the old offset, an insertion only the new one, and a replacement
        // both, by lengths that may differ.
        case 0: out.ops.push_back(EditOp::del(o, x, w)), o += x; break;
        case 1: out.ops.push_back(EditOp::insert(o, w, y)), w += y; break;
        default: out.ops.push_back(EditOp::replace(o, x, w, y)), o += x, w += y; break;
      }
    }
    // One entry in region_rows puts all the operations in a single region. The row width of 16 is
    // the one the benchmarks below pass to HexView::build.
    out.region_rows.push_back(core::rich::RollupRows::of_hex_width(out.ops, 16));
    return out;
  }();
  return a;
}

const std::array<core::rope::FileContentRevision, 2> kRevs{};

void BM_HexViewBuild(benchmark::State& state) {
  const auto& a = big_hex_pair();
  for (auto _ : state) benchmark::DoNotOptimize(view::hex_view::HexView::build(a, kRevs, 16, false));
}
BENCHMARK(BM_HexViewBuild)->Unit(benchmark::kMillisecond);

void BM_HexVisibleRows(benchmark::State& state) {
  const auto v = *view::hex_view::HexView::build(big_hex_pair(), kRevs, 16, false);
  std::mt19937 rng(3);
  for (auto _ : state) {
    // The start is at most rows - 61, so the window of 60 rows stays inside the view. The
    // subtraction is unsigned and needs more than 60 rows.
    const uint32_t start = rng() % (v.rows - 60);
    benchmark::DoNotOptimize(v.visible_rows(start, start + 60).data());
  }
}
BENCHMARK(BM_HexVisibleRows)->Unit(benchmark::kMicrosecond);

void BM_HexByteRow(benchmark::State& state) {
  const auto& a = big_hex_pair();
  const auto v = *view::hex_view::HexView::build(a, kRevs, 16, false);
  // The old side ends where the last operation ends on it, so any draw modulo this length is an
  // existing byte of side 0.
  const uint64_t left = a.ops.back().old_end();
  std::mt19937_64 rng(5);
  for (auto _ : state) benchmark::DoNotOptimize(v.byte_row(0, rng() % left));
}
BENCHMARK(BM_HexByteRow);

}  // namespace

BENCHMARK_MAIN();
