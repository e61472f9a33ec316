// Scans one folder tree through the local provider, optionally hashing every
// file, and prints what it found. Timed against find and b3sum by scan.sh.
//
//   scan_bench <root> [--hash]
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/vfs/local_fs.h"
#include "core/compare/scan.h"

int main(int argc, char** argv) {
  using namespace quibra::core;
  // bench/run calls every bench program with Google Benchmark flags; this one
  // needs a tree, which bench/scan.sh generates.
  if (argc < 2 || std::strncmp(argv[1], "--", 2) == 0) {
    std::printf("scan_bench <root> [--hash]: run bench/scan.sh for the figures\n");
    return 0;
  }
  // The allocator as quibc sets it up.
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  bool hash = argc > 2 && std::strcmp(argv[2], "--hash") == 0;
  auto start = std::chrono::steady_clock::now();
  auto side = scan::scan_root_vfs(vfs::LocalFs::arc(), argv[1], filter::FileFilter::shared_empty(), nullptr, hash);
  if (!side) {
    std::fprintf(stderr, "scan_bench: %s\n", side.error().message.c_str());
    return 1;
  }
  if (hash) scan::hash_files(*side);
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  size_t digests = 0;
  for (auto& f : side->files) digests += f.digest.has_value();
  std::printf("%zu folders, %zu files, %zu digests, %zu errors, %.1f ms\n", side->folders.size(), side->files.size(),
              digests, side->errors.size(), ms);
  // As quibc does: the tables are left to the exit, not freed one by one.
  std::fflush(stdout);
  std::_Exit(side->errors.empty() ? 0 : 1);
}
