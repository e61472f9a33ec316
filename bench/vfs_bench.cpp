// Listing, writing and location parsing on the local disk. The listing is
// set against a plain std::filesystem walk that reads the same facts.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "core/vfs/local_fs.h"
#include "core/vfs/vfs_path.h"

namespace {

namespace fs = std::filesystem;
using quibra::core::vfs::LocalFs;
using quibra::core::vfs::VfsPath;

// 10,000 files and 1,000 links in one folder, made once.
const fs::path& big_folder() {
  // The initializer runs on the first call only, and later calls return the same path, so each
  // benchmark here works in one folder.
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "quibra-bench-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so tmpl must be a writable string, and it holds the
    // real folder name afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    fs::path d = tmpl;
    // Each file holds its own number as text, so sizes run from 1 byte (file-0) to 4 bytes
    // (file-9999).
    for (int i = 0; i < 10000; ++i) std::ofstream(d / ("file-" + std::to_string(i))) << i;
    // The targets are relative and resolve from the link's own folder: link-5 points to file-5
    // beside it. Links stop at 999, so none dangles.
    for (int i = 0; i < 1000; ++i) fs::create_symlink("file-" + std::to_string(i), d / ("link-" + std::to_string(i)));
    std::atexit([] { fs::remove_all(dir); });
    return d;
  }();
  return dir;
}

void BM_ReadDir(benchmark::State& state) {
  const LocalFs vfs(state.range(0) != 0);
  for (auto _ : state) {
    auto listing = vfs.read_dir(big_folder());
    benchmark::DoNotOptimize(listing);
  }
  // 10,000 files plus 1,000 links; keep this in step with big_folder, or the items per second will
  // be off.
  state.SetItemsProcessed(state.iterations() * 11000);
}
BENCHMARK(BM_ReadDir)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadDirStdFilesystem(benchmark::State& state) {
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& e : fs::directory_iterator(big_folder())) {
      // symlink_status does not follow links. A plain status would report the target, and the
      // read_symlink branch would never run.
      auto st = e.symlink_status();
      if (fs::is_symlink(st)) sum += fs::read_symlink(e.path()).native().size();
      // These queries follow links, so a link also adds the size of the file it points to.
      sum += e.is_regular_file() ? e.file_size() : 0;
      sum += static_cast<uint64_t>(e.last_write_time().time_since_epoch().count());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 11000);
}
BENCHMARK(BM_ReadDirStdFilesystem)->Unit(benchmark::kMillisecond);

void BM_WriteFile(benchmark::State& state) {
  const LocalFs vfs;
  const std::string bytes(static_cast<size_t>(state.range(1)), 'x');
  // Each round writes the same path, so rounds after the first replace an existing file.
  const fs::path target = big_folder() / "written";
  const bool synced = state.range(0) != 0;
  for (auto _ : state) {
    auto write = [&](quibra::core::vfs::ByteWriter& w) { return w.write(bytes); };
    auto r = synced ? vfs.write_file(target, write) : vfs.write_file_unsynced(target, write);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(1));
}
// The first argument picks the synced write, the second the size in bytes: 64 KiB unsynced, 64 KiB
// synced, then 16 MiB unsynced.
BENCHMARK(BM_WriteFile)->Args({0, 1 << 16})->Args({1, 1 << 16})->Args({0, 1 << 24})->Unit(benchmark::kMillisecond);

void BM_FromHost(benchmark::State& state) {
  // Built before the loop so that only the parsing is timed. The text combines a real folder, a
  // revision and two nested archives.
  const std::string text = big_folder().native() + "/repo@HEAD~2:src/app.zip!/lib/core.zip!/x.txt";
  for (auto _ : state) benchmark::DoNotOptimize(VfsPath::from_host(text));
}
BENCHMARK(BM_FromHost);

}  // namespace

BENCHMARK_MAIN();
