// The coordinator's copy-on-write of a published session: one small change
// after a publish, against copying every table whole; the aligned roll's
// build and its row index against tables that shift on every change.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/compare/align.h"
#include "core/session/aligned.h"

namespace {

using namespace quibra::core;
using model::FileId;
using model::FolderId;
using model::PairStatus;

// Per side a root with `folders` folders of `per_folder` files each, same
// names and sizes on both sides, paired by name.
model::Session paired_session(uint32_t folders, uint32_t per_folder) {
  std::array<model::SessionSide, 2> sides;
  for (auto& side : sides) {
    model::FolderStat root;
    root.name = "root";
    side.folders.push_back(root);
    for (uint32_t d = 0; d < folders; ++d) {
      model::FolderStat f;
      f.id = FolderId(d + 1);
      f.parent = FolderId(0);
      f.name = "folder" + std::to_string(100000 + d);
      for (uint32_t i = 0; i < per_folder; ++i) {
        model::FileStat file;
        file.id = FileId(static_cast<uint32_t>(side.files.size()));
        file.parent = f.id;
        file.name = "file" + std::to_string(100000 + i) + ".txt";
        file.size = 1000 + i;
        f.files.push_back(file.id);
        side.files.push_back(std::move(file));
      }
      side.folders.mut(0).folders.push_back(f.id);
      side.folders.push_back(std::move(f));
    }
  }
  model::FolderAlign root;
  root.sides = {FolderId(0), FolderId(0)};
  return align::pair_sides_filtered(std::move(sides), std::move(root), {}, std::nullopt).first;
}

struct Published {
  std::shared_ptr<const model::Session> session;
  std::shared_ptr<const align::SessionStatuses> statuses;
};

Published publish_fresh() {
  auto session = std::make_shared<const model::Session>(paired_session(1000, 100));
  auto statuses = std::make_shared<const align::SessionStatuses>(align::compute_statuses_with_overrides(*session, {}));
  return {session, statuses};
}

// The whole step of the coordinator after a publish: copy the shared session
// and statuses, change one file's size and one pair's status, publish.
void BM_ChangeAfterPublish(benchmark::State& state) {
  Published published = publish_fresh();
  const Published first = published;
  const FileId file(54'321);
  const size_t pair = 54'321;
  uint64_t size = 0;
  for (auto _ : state) {
    model::Session next = *published.session;
    align::SessionStatuses statuses = *published.statuses;
    next.sides[0].file(file).size = ++size;
    statuses.files.mut(pair) = size % 2 ? PairStatus::Different : PairStatus::Identical;
    published = {std::make_shared<const model::Session>(std::move(next)),
                 std::make_shared<const align::SessionStatuses>(std::move(statuses))};
  }
  // A reader of the first snapshot still sees what it was published with.
  if (first.session->sides[0].file(file).size != 1000 + 54'321 % 100 ||
      first.statuses->files[pair] != PairStatus::Identical)
    state.SkipWithError("the first snapshot changed");
  state.counters["files_a_side"] = static_cast<double>(first.session->sides[0].files.size());
}

// What every change cost before the tables were chunked: a copy of every entry.
template <class T>
std::vector<T> whole(const quibra::base::ChunkedTable<T>& t) {
  return t.to_vector();
}

void BM_WholeSessionCopy(benchmark::State& state) {
  Published published = publish_fresh();
  const model::Session& s = *published.session;
  for (auto _ : state) {
    for (const auto& side : s.sides) {
      benchmark::DoNotOptimize(whole(side.folders));
      benchmark::DoNotOptimize(whole(side.files));
      benchmark::DoNotOptimize(whole(side.regions));
    }
    benchmark::DoNotOptimize(whole(s.folder_aligns));
    benchmark::DoNotOptimize(whole(s.file_aligns));
    benchmark::DoNotOptimize(whole(s.region_aligns));
    for (size_t side = 0; side < 2; ++side) {
      benchmark::DoNotOptimize(whole(s.folder_align_of[side]));
      benchmark::DoNotOptimize(whole(s.file_align_of[side]));
    }
    benchmark::DoNotOptimize(whole(published.statuses->files));
    benchmark::DoNotOptimize(whole(published.statuses->folders));
    benchmark::DoNotOptimize(whole(published.statuses->summaries));
  }
}


// ---- The row index: the order-statistic tree against the tables the index
// kept before, which shift every entry on each insertion and removal.

using coordinator::aligned::AlignedRowIndex;
using model::FileAlignId;

std::vector<coordinator::aligned::Align> file_rows(uint32_t n) {
  std::vector<coordinator::aligned::Align> rows;
  rows.reserve(n);
  for (uint32_t i = 0; i < n; ++i) rows.push_back(coordinator::aligned::file_row_of(FileAlignId(i), PairStatus::Identical));
  return rows;
}

// Random live pairs, drawn and replaced in O(1).
struct LivePairs {
  std::vector<uint32_t> ids;
  std::mt19937_64 rng{42};
  uint32_t next;
  explicit LivePairs(uint32_t n) : next(n) {
    ids.resize(n);
    for (uint32_t i = 0; i < n; ++i) ids[i] = i;
  }
  size_t pick() { return rng() % ids.size(); }
  uint64_t position(uint64_t rows) { return rng() % (rows + 1); }
};

void BM_IndexInsertThenRetire(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  AlignedRowIndex index = AlignedRowIndex::from_rows(file_rows(n));
  LivePairs live(n);
  for (auto _ : state) {
    uint32_t id = live.next++;
    index.insert_file_row(FileAlignId(id), live.position(index.rows()));
    size_t k = live.pick();
    index.retire_file_row(FileAlignId(live.ids[k]));
    live.ids[k] = id;
  }
  state.counters["ops"] = benchmark::Counter(2.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_IndexExpand(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  AlignedRowIndex index = AlignedRowIndex::from_rows(file_rows(n));
  LivePairs live(n);
  for (auto _ : state) index.set_content_rows(FileAlignId(live.ids[live.pick()]), 1 + live.rng() % 50);
}

void BM_IndexLookUp(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  AlignedRowIndex index = AlignedRowIndex::from_rows(file_rows(n));
  LivePairs live(n);
  for (uint32_t i = 0; i < 200; ++i) index.set_content_rows(FileAlignId(live.ids[live.pick()]), 1 + i % 50);
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.file_row(FileAlignId(live.ids[live.pick()])));
    benchmark::DoNotOptimize(index.live_row(live.position(index.rows() - 1)));
  }
}

// The index as tables of tree positions: every change walks both tables.
struct LinearIndex {
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> file_rows, folder_rows;
  uint32_t rows = 0;
  std::unordered_map<uint32_t, uint32_t> expanded;

  void shift(uint32_t from, int32_t by) {
    for (auto* t : {&file_rows, &folder_rows})
      for (uint32_t& e : *t)
        if (e != kNone && e >= from) e += by;
  }
  void insert_file_row(uint32_t pair, uint32_t at) {
    shift(at, 1);
    if (pair >= file_rows.size()) file_rows.resize(pair + 1, kNone);
    file_rows[pair] = at;
    ++rows;
  }
  bool retire_file_row(uint32_t pair) {
    if (pair >= file_rows.size() || file_rows[pair] == kNone) return false;
    uint32_t old = std::exchange(file_rows[pair], kNone);
    shift(old + 1, -1);
    --rows;
    return true;
  }
  uint64_t live_row(uint64_t position) const {
    uint64_t out = position;
    for (auto [pair, count] : expanded)
      if (pair < file_rows.size() && file_rows[pair] != kNone && file_rows[pair] < position) out += count;
    return out;
  }
};

void BM_LinearInsertThenRetire(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  LinearIndex index;
  index.file_rows.resize(n);
  for (uint32_t i = 0; i < n; ++i) index.file_rows[i] = i;
  index.rows = n;
  LivePairs live(n);
  for (auto _ : state) {
    uint32_t id = live.next++;
    index.insert_file_row(id, static_cast<uint32_t>(live.position(index.rows)));
    size_t k = live.pick();
    index.retire_file_row(live.ids[k]);
    live.ids[k] = id;
  }
}

void BM_LinearLookUp(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  LinearIndex index;
  index.file_rows.resize(n);
  for (uint32_t i = 0; i < n; ++i) index.file_rows[i] = i;
  index.rows = n;
  LivePairs live(n);
  for (uint32_t i = 0; i < 200; ++i) index.expanded[live.ids[live.pick()]] = 1 + i % 50;
  for (auto _ : state) {
    uint32_t pair = live.ids[live.pick()];
    benchmark::DoNotOptimize(index.live_row(index.file_rows[pair]));
    benchmark::DoNotOptimize(index.live_row(live.position(index.rows - 1)));
  }
}

// The whole roll of a session of 100,000 files a side, with its index.
void BM_BuildRoll(benchmark::State& state) {
  Published published = publish_fresh();
  for (auto _ : state)
    benchmark::DoNotOptimize(coordinator::aligned::build_aligned_roll(*published.session, *published.statuses));
  state.counters["rows"] = static_cast<double>(
      coordinator::aligned::build_aligned_roll(*published.session, *published.statuses).roll.size());
}

// What a million file rows hold: the roll and the row index, each measured as
// the heap bytes in use that its build added (the rows it was built from are
// freed before), and the index again after as many rows came and went.
size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

void BM_RowsMemory(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  size_t roll_bytes = 0, index_bytes = 0, churned_bytes = 0;
  for (auto _ : state) {
    size_t at = heap_in_use();
    model::AlignedRoll roll = model::AlignedRoll::from_items(file_rows(n));
    roll_bytes = heap_in_use() - at;
    at = heap_in_use();
    AlignedRowIndex index = AlignedRowIndex::from_rows(file_rows(n));
    index_bytes = heap_in_use() - at;
    LivePairs live(n);
    for (uint32_t i = 0; i < n / 10; ++i) {
      const uint32_t id = live.next++;
      index.insert_file_row(FileAlignId(id), live.position(index.rows()));
      const size_t k = live.pick();
      index.retire_file_row(FileAlignId(live.ids[k]));
      live.ids[k] = id;
    }
    churned_bytes = heap_in_use() - at;
    benchmark::DoNotOptimize(roll);
  }
  const double per_million = 1e6 / double(n) / 1e6;  // MB per million rows
  state.counters["roll_MB_per_M"] = double(roll_bytes) * per_million;
  state.counters["index_MB_per_M"] = double(index_bytes) * per_million;
  state.counters["index_churned_MB_per_M"] = double(churned_bytes) * per_million;
}

}  // namespace

BENCHMARK(BM_RowsMemory)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeAfterPublish)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeSessionCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRoll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexInsertThenRetire)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexExpand)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexLookUp)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearInsertThenRetire)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearLookUp)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
