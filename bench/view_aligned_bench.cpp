// The compare view's projection and row look-ups on a comparison of a
// million file pairs in ten thousand folder pairs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "view/aligned.h"
#include "view/test_roll.h"

namespace {

using namespace quibra;
using core::align::SessionStatuses;
using core::model::AlignedRoll;
using core::model::AlignId;
using core::model::FileAlign;
using core::model::FileAlignId;
using core::model::FileId;
using core::model::FileStat;
using core::model::FolderAlign;
using core::model::FolderAlignId;
using core::model::FolderId;
using core::model::FolderStat;
using core::model::PairStatus;
using core::model::Session;
using view::aligned::IndexById;
using view::aligned::ProjectInputs;
using view::aligned::Projection;

struct Data {
  Session session;
  SessionStatuses statuses;
  AlignedRoll roll;
};

// 100 top folders of 99 subfolders each; 100 files in every folder. 5% of
// the pairs differ, 1% are one-sided, 300 are moved with a ghost left
// behind in another folder.
const Data& data() {
  static const Data d = [] {
    Data d;
    Session& s = d.session;
    std::mt19937 rng(21);
    for (auto& side : s.sides) side.folders.push_back(FolderStat{});
    for (auto& index : s.folder_align_of) index.push_back(FolderAlignId(0));
    FolderAlign root;
    root.sides = {FolderId(0), FolderId(0)};
    s.folder_aligns.push_back(root);
    auto add_folder = [&](FolderAlignId parent, std::string name) {
      const FolderAlignId id(uint32_t(s.folder_aligns.size()));
      FolderAlign fa;
      fa.id = id;
      fa.parent = parent;
      for (uint32_t side = 0; side < 2; ++side) {
        auto& t = s.sides[side];
        FolderStat f;
        f.id = FolderId(uint32_t(t.folders.size()));
        f.parent = *s.folder_aligns[parent.index()].sides[side];
        f.name = name;
        t.folders.mut(f.parent->index()).folders.push_back(f.id);
        t.folders.push_back(f);
        fa.sides[side] = f.id;
        s.folder_align_of[side].push_back(id);
      }
      s.folder_aligns.mut(parent.index()).folders.push_back(id);
      s.folder_aligns.push_back(fa);
      return id;
    };
    auto add_file = [&](FolderAlignId folder, const std::string& name, bool left, bool right) {
      const FileAlignId id(uint32_t(s.file_aligns.size()));
      FileAlign fa;
      fa.id = id;
      fa.parent = folder;
      for (uint32_t side = 0; side < 2; ++side) {
        if (side == 0 ? !left : !right) continue;
        auto& t = s.sides[side];
        FileStat f;
        f.id = FileId(uint32_t(t.files.size()));
        f.parent = *s.folder_aligns[folder.index()].sides[side];
        f.name = name;
        f.size = rng() % 100'000;
        t.folders.mut(f.parent->index()).files.push_back(f.id);
        t.files.push_back(f);
        fa.sides[side] = f.id;
        s.file_align_of[side].push_back(id);
      }
      s.folder_aligns.mut(folder.index()).files.push_back(id);
      s.file_aligns.push_back(fa);
      return id;
    };
    std::vector<FolderAlignId> folders;
    for (int t = 0; t < 100; ++t) {
      const auto top = add_folder(FolderAlignId(0), "Project " + std::to_string(t));
      folders.push_back(top);
      for (int k = 0; k < 99; ++k) folders.push_back(add_folder(top, "part " + std::to_string(k) + " (old)"));
    }
    auto& st = d.statuses;
    for (FolderAlignId f : folders) {
      for (int k = 0; k < 100; ++k) {
        const uint32_t roll = rng() % 100;
        const bool left = roll != 0, right = roll != 1;
        const auto id = add_file(f, "report " + std::to_string(k * 7 % 100) + (k % 3 ? ".txt" : " (copy).log"), left, right);
        st.files.resize(id.index() + 1);
        st.files.mut(id.index()) = roll == 0 ? PairStatus::RightOnly
                               : roll == 1 ? PairStatus::LeftOnly
                               : roll < 7 ? PairStatus::Different
                                          : PairStatus::Identical;
      }
    }
    // Moves: the real pair takes the left file of a pair elsewhere, which
    // stays as its ghost.
    for (int m = 0; m < 300; ++m) {
      const FolderAlignId from = folders[rng() % folders.size()], to = folders[rng() % folders.size()];
      if (from == to) continue;
      const auto ghost = add_file(from, "moved " + std::to_string(m) + ".bin", true, false);
      const auto real = add_file(to, "moved " + std::to_string(m) + ".bin", false, true);
      const FileId left = *s.file_aligns[ghost.index()].sides[0];
      s.file_aligns.mut(real.index()).sides[0] = left;
      s.file_aligns.mut(ghost.index()).ghost = true;
      s.file_align_of[0].mut(left.index()) = real;
      st.files.resize(s.file_aligns.size());
      st.files.mut(ghost.index()) = PairStatus::Moved;
      st.files.mut(real.index()) = PairStatus::Moved;
    }
    st.folders.assign(s.folder_aligns.size(), PairStatus::Identical);
    st.pending.assign(s.folder_aligns.size(), 0);
    for (size_t i = 0; i < s.file_aligns.size(); ++i) {
      if (st.files[i] == PairStatus::Identical) continue;
      for (auto p = s.file_aligns[i].parent; p; p = s.folder_aligns[p->index()].parent)
        st.folders.mut(p->index()) = PairStatus::Different;
    }
    d.roll = view::testing::build_roll(s, st);
    return d;
  }();
  return d;
}

// The stage's defaults: natural, case-insensitive, folders first, by name;
// preview with context 1; monospace header metrics with a 256 KiB budget.
struct Defaults {
  view::aligned::NaturalRowMetrics metrics;
  ProjectInputs in;
  Defaults() {
    metrics.width = 600;
    metrics.measure = std::make_shared<view::measure::MonospaceMeasure>(8.0f, 4);
    metrics.measure_budget = 256 * 1024;
    metrics.line_height = 20;
    metrics.left_inset = 24;
    metrics.indent = 16;
    metrics.right_inset = 120;
    metrics.char_width = 8;
    in.session = &data().session;
    in.statuses = &data().statuses;
    in.sort = view::sort::SortConfig{};
    in.matching_mode = view::matching_items::MatchingMode::Preview;
    in.matching_context = 1;
    in.header_metrics = &metrics;
  }
};

void BM_ProjectFull(benchmark::State& state) {
  const Defaults d;
  size_t rows = 0;
  for (auto _ : state) {
    auto p = view::aligned::project(data().roll, d.in);
    rows = p.roll.size();
    benchmark::DoNotOptimize(p.roll);
  }
  state.counters["pairs"] = double(data().session.file_aligns.size());
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ProjectFull)->Unit(benchmark::kMillisecond);

void BM_ProjectFastPath(benchmark::State& state) {
  ProjectInputs in;
  in.session = &data().session;
  in.statuses = &data().statuses;
  for (auto _ : state) {
    auto p = view::aligned::project(data().roll, in);
    benchmark::DoNotOptimize(p.roll);
  }
}
BENCHMARK(BM_ProjectFastPath);

// What the interface thread pays per published snapshot: assembling the
// request and handing it over; the projection runs on the pool meanwhile.
void BM_ProjectorPublish(benchmark::State& state) {
  const Defaults d;
  const auto session = std::make_shared<const Session>(data().session);
  const auto statuses = std::make_shared<const SessionStatuses>(data().statuses);
  view::aligned::Projector projector;
  uint64_t generation = 0;
  for (auto _ : state) {
    auto r = std::make_shared<view::aligned::ProjectRequest>();
    r->generation = ++generation;
    r->input = data().roll;
    r->session = session;
    r->statuses = statuses;
    r->sort = d.in.sort;
    r->matching_mode = d.in.matching_mode;
    r->matching_context = 1;
    r->header_metrics = d.metrics;
    projector.request(std::move(r));
    benchmark::DoNotOptimize(projector.take());
  }
  projector.wait_idle();
}
BENCHMARK(BM_ProjectorPublish)->Unit(benchmark::kMicrosecond);

// A roll of about a million rows: every pair shown, sorted and measured.
const Projection& shown() {
  static const Projection p = [] {
    Defaults d;
    d.in.matching_mode.reset();
    return view::aligned::project(data().roll, d.in);
  }();
  return p;
}

void BM_EntryAtRow(benchmark::State& state) {
  const auto& roll = shown().roll;
  const double total = roll.summary().rows;
  std::mt19937 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(view::aligned::entry_at_row(roll, double(rng() % 1'000'000) / 1e6 * total));
  state.counters["rows"] = double(roll.size());
}
BENCHMARK(BM_EntryAtRow);

void BM_IndexByIdBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IndexById::of(shown().roll));
}
BENCHMARK(BM_IndexByIdBuild)->Unit(benchmark::kMillisecond);

void BM_IndexOfIndexed(benchmark::State& state) {
  const IndexById index = IndexById::of(shown().roll);
  const uint32_t n = uint32_t(data().session.file_aligns.size());
  std::mt19937 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(view::aligned::index_of(index, AlignId::file(FileAlignId(rng() % n))));
}
BENCHMARK(BM_IndexOfIndexed);

void BM_LocateIndexed(benchmark::State& state) {
  const auto& roll = shown().roll;
  const IndexById index = IndexById::of(roll);
  const uint32_t n = uint32_t(data().session.file_aligns.size());
  std::mt19937 rng(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(view::aligned::locate(roll, index, AlignId::file(FileAlignId(rng() % n))));
}
BENCHMARK(BM_LocateIndexed);

void BM_EntriesInRange60(benchmark::State& state) {
  const auto& roll = shown().roll;
  const double total = roll.summary().rows;
  std::mt19937 rng(4);
  for (auto _ : state) {
    const double y = double(rng() % 1'000'000) / 1e6 * (total - 60);
    benchmark::DoNotOptimize(view::aligned::entries_in_range(roll, y, y + 60));
  }
}
BENCHMARK(BM_EntriesInRange60)->Unit(benchmark::kMicrosecond);

void BM_PlacedBuckets1000(benchmark::State& state) {
  const auto& roll = shown().roll;
  for (auto _ : state) benchmark::DoNotOptimize(view::aligned::placed_buckets(roll, 1000, {}, 0));
}
BENCHMARK(BM_PlacedBuckets1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
