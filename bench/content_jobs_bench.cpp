// The content host's background jobs on a 64 MiB text: the analysis after a
// 5-byte edit, which re-chunks only the edited window, against the same
// content chunked from scratch; and saving the edited rope (a temporary
// sibling, fsync, rename) against dd writing the same bytes with
// conv=fsync to the same volume. QUIBRA_BENCH_DIR names the volume's folder
// (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/compare/content_host.h"
#include "core/vfs/local_fs.h"

namespace {

namespace fs = std::filesystem;
namespace content = quibra::core::content;
namespace content_host = quibra::core::content_host;
using quibra::core::ChunkParams;
using quibra::core::model::FileId;
using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 64 << 20;
constexpr FileId kFile{1};
const content_host::AnalysisParams kSession{ChunkParams{4096, 8192, 32768}, 1 << 20};

// Returns the same instant on each call. The fixture makes a single edit, so no time has to pass
// between edits.
class StillClock final : public content::Clock {
 public:
  content::Instant now() const override { return {}; }
};

// Prepares the text, the edit and the jobs once, so the benchmarks time only the running of jobs
// that are already planned.
struct Fixture {
  fs::path folder;
  std::unique_ptr<content_host::ContentHost> host;
  std::optional<content_host::AnalysisJob> window;
  std::optional<content_host::AnalysisJob> scratch;
  std::optional<content_host::SaveJob> save;
  fs::path dd_source;

  Fixture() {
    const char* place = std::getenv("QUIBRA_BENCH_DIR");
    // The process id keeps two runs at the same time out of each other's folder. The temporary
    // path behind c_str() lives until the end of this full expression, long enough for fs::path to
    // copy it.
    folder = fs::path(place ? place : fs::temp_directory_path().c_str()) / fmt::format("quibra-jobs-{}", ::getpid());
    fs::create_directories(folder);
    std::mt19937 rng(7);
    std::string text;
    text.reserve(kBytes + 64);
    while (text.size() < kBytes) text += fmt::format("record {} value {:x} state {}\n", text.size(), rng(), rng() % 9);
    // The loop stops at the first record that reaches or passes kBytes. A record is under 40
    // bytes, so the 64 spare bytes reserved hold the excess, which is cut here to leave exactly
    // 67,108,864 bytes.
    text.resize(kBytes);
    const fs::path file = folder / "big.txt";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the read job opens it.
    std::ofstream(file, std::ios::binary) << text;

    host = std::make_unique<content_host::ContentHost>(std::make_shared<const quibra::core::vfs::LocalFs>(),
                                                       std::make_shared<StillClock>(), false);
    host->mark_open(kFile);
    auto read = host->read_job(kFile, file);
    (void)host->opened(kFile, read->run());
    auto first = host->analysis_plan(kFile, kSession);
    // The first analysis is handed back before the edit, so that the plan made after the edit has
    // earlier chunks to build on.
    host->analysed(kFile, first->revision, *first->run(quibra::base::CancellationToken()));
    // Five bytes replace five, at offsets 33,554,432 to 33,554,437, so the text keeps its length
    // and kBytes stays the right figure for the throughput counters.
    content_host::TextEdit five{kBytes / 2, kBytes / 2 + 5, std::make_shared<const std::string>("EDIT!")};
    (void)host->edit(kFile, *host->revision(kFile), std::span(&five, 1));
    window = host->analysis_plan(kFile, kSession);
    scratch = window;
    // Replacing the planned basis with an empty one leaves nothing to reuse, so this job chunks
    // the whole text.
    scratch->plan->basis = content_host::RechunkBasis{};
    save = host->save(kFile);

    dd_source = folder / "dd-source";
    // Taken from the host after the edit, so dd copies the same bytes that the save job writes.
    std::ofstream(dd_source, std::ios::binary) << host->snapshots().at(kFile).contiguous_bytes().view();
  }
  ~Fixture() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    fs::remove_all(folder, ec);
  }
};

// Built on the first call and shared by all four benchmarks. Each calls it before timed(), so the
// setup stays out of the measured time.
Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class Fn>
void timed(benchmark::State& state, Fn fn) {
  for (auto _ : state) {
    auto start = Clock::now();
    fn();
    // Counts only if the benchmark is registered with UseManualTime(), as the four below are.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void BM_AnalysisWindow(benchmark::State& state) {
  auto& f = fixture();
  timed(state, [&] { benchmark::DoNotOptimize(f.window->run(quibra::base::CancellationToken())); });
}

void BM_AnalysisScratch(benchmark::State& state) {
  auto& f = fixture();
  timed(state, [&] { benchmark::DoNotOptimize(f.scratch->run(quibra::base::CancellationToken())); });
}

void BM_SaveRope(benchmark::State& state) {
  auto& f = fixture();
  timed(state, [&] {
    if (!f.save->run()) state.SkipWithError("save failed");
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_DdFsync(benchmark::State& state) {
  auto& f = fixture();
  // Built outside the timed part, but the shell and dd process that std::system starts are within
  // it. The quotes keep a path with spaces in one piece.
  const std::string command = fmt::format("dd if='{}' of='{}' bs=8k conv=fsync status=none", f.dd_source.native(),
                                          (f.folder / "dd-target").native());
  timed(state, [&] {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// One run each, five times: medians, as the peer tool is timed.
BENCHMARK(BM_AnalysisWindow)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisScratch)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRope)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdFsync)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
