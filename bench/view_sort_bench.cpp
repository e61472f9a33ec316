// The view models' first layer: sorting one large folder pair, classifying
// its children into matching runs, and wrapping a million lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/compare/align.h"
#include "view/matching_items.h"
#include "view/measure.h"
#include "view/sort.h"

namespace {

using namespace quibra;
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

constexpr size_t kPairs = 100'000;

// "report 12 (copy).txt" and the like; one name in ten has non-ASCII
// letters. The numbers run through a permutation, so that, as in a real
// folder, no two names are the same.
std::string name_for(std::mt19937& rng, size_t i) {
  static const char* ascii[] = {"report", "Report", "summary", "IMG", "notes", "Data export"};
  // A hex escape swallows all hex digits that follow it, so the letter right after one must not be
  // a to f; `t`, `n` and `s` are fine here.
  static const char* wide[] = {"\xC3\x89tude", "\xC4\xB0ndex", "r\xC3\xA9sum\xC3\xA9", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"};
  std::string n = rng() % 10 == 0 ? wide[rng() % 4] : ascii[rng() % 6];
  // 7,919 shares no factor with 100,000, so the indices below `kPairs` map to distinct numbers: 1
  // gives 7,919 and 13 gives 102,947 % 100,000 = 2,947.
  n += " " + std::to_string(i * 7919 % kPairs);
  if (rng() % 4 == 0) n += " (copy)";
  n += rng() % 3 == 0 ? ".txt" : ".log";
  return n;
}

// One folder pair holding kPairs file pairs, both sides present.
const Session& big_folder() {
  static const Session s = [] {
    Session s;
    std::mt19937 rng(11);
    for (auto& side : s.sides) {
      FolderStat root;
      side.folders.push_back(root);
    }
    FolderAlign root;
    root.sides = {FolderId(0), FolderId(0)};
    for (size_t i = 0; i < kPairs; ++i) {
      // Drawn once per pair, outside the loop over the sides, so both files have the same name.
      // Their sizes are drawn separately.
      const std::string name = name_for(rng, i);
      for (auto& side : s.sides) {
        FileStat f;
        // The id is the index the file is about to get, so it must be taken before the
        // `push_back`.
        f.id = FileId(uint32_t(side.files.size()));
        f.parent = FolderId(0);
        f.name = name;
        f.size = rng() % 100'000;
        side.files.push_back(f);
        side.folders.mut(0).files.push_back(f.id);
      }
      FileAlign a;
      a.id = FileAlignId(uint32_t(i));
      // Each round adds one file to each side, so file `i` has id `i` on both.
      a.sides = {FileId(uint32_t(i)), FileId(uint32_t(i))};
      a.parent = FolderAlignId(0);
      s.file_aligns.push_back(a);
      root.files.push_back(a.id);
    }
    // Added last because `push_back` stores a copy: files appended to the local `root` afterwards
    // would not reach the session.
    s.folder_aligns.push_back(root);
    return s;
  }();
  return s;
}

void BM_SortAlignChildren(benchmark::State& state) {
  const Session& s = big_folder();
  const view::sort::SortConfig config;  // natural, case-insensitive, folders first, by name
  uint64_t comparisons = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter reports the comparisons of one sort and not their sum
    // over all passes.
    comparisons = 0;
    // The session is const and the result goes to a new list, so each pass sorts the same unsorted
    // input.
    auto out = config.sort_align_children(s, s.root_align().folders, s.root_align().files, comparisons);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["comparisons"] = double(comparisons);
}
BENCHMARK(BM_SortAlignChildren)->Unit(benchmark::kMillisecond);

void BM_Classify(benchmark::State& state) {
  const Session& s = big_folder();
  core::align::SessionStatuses st;
  std::mt19937 rng(5);
  // All pairs start identical and about one in twenty is then changed, which breaks the children
  // into many matching runs.
  st.files.resize(kPairs, PairStatus::Identical);
  for (size_t i = 0; i < st.files.size(); ++i)
    if (rng() % 20 == 0) st.files.mut(i) = PairStatus::Different;
  st.folders = {PairStatus::Different};
  st.pending = {0};
  std::vector<AlignId> children;
  // Children keep the order of the session; nothing here is sorted first.
  for (FileAlignId f : s.root_align().files) children.push_back(AlignId::file(f));
  const view::matching_items::MatchingPlan plan{view::matching_items::Absorbable(s, st, {}), {},
                                                view::matching_items::MatchingMode::Preview, 1};
  for (auto _ : state) {
    auto roles = plan.classify(children, FolderAlignId(0), 1);
    benchmark::DoNotOptimize(roles.data());
  }
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond);

// A million lines of `bytes` bytes: words of 2 to 9 letters between spaces.
std::vector<std::string> lines_of(size_t bytes) {
  std::vector<std::string> out(1'000'000);
  std::mt19937 rng(3);
  for (auto& line : out) {
    while (line.size() < bytes) {
      const size_t w = 2 + rng() % 8;
      for (size_t i = 0; i < w; ++i) line.push_back(char('a' + rng() % 26));
      line.push_back(' ');
    }
    // The last word can run past the target by up to 9 bytes: at 39 of 40 bytes, nine letters and
    // a space make 49. This cuts it back.
    line.resize(bytes);
  }
  return out;
}

void BM_WrapBoundaries(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  const auto lines = lines_of(bytes);
  const view::measure::MonospaceMeasure m(1.0f, 4);
  size_t breaks = 0;
  for (auto _ : state) {
    breaks = 0;
    // At width 1.0 a character, a 40-byte line fits within 100 and a 300-byte line does not, so
    // the two registered sizes time both cases.
    for (const auto& line : lines) breaks += m.wrap_boundaries(line, 100.0f).size();
    benchmark::DoNotOptimize(breaks);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes * lines.size()));
  state.counters["breaks"] = double(breaks);
}
BENCHMARK(BM_WrapBoundaries)->Arg(40)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
