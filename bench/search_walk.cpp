// Counts the matches of one query in every file of a folder tree as search
// in all files does, with N workers, and prints each file's count as rg's
// --count-matches does (path:count, files with matches only).
//   search_walk [-i] [-j N] [--planned] [--quiet] <text|regex> <query> <folder>
// --planned lists the tree first and counts it as a planned list instead.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/compare/search_scan.h"
#include "core/vfs/local_fs.h"

namespace ss = quibra::core::search_scan;
namespace sq = quibra::core::search_query;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bool fold = false, planned = false, quiet = false;
  unsigned threads = 1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-i") == 0) fold = true;
    if (std::strcmp(argv[i], "--planned") == 0) planned = true;
    if (std::strcmp(argv[i], "--quiet") == 0) quiet = true;
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = unsigned(std::atoi(argv[++i]));
  }
  if (argc - i != 3) {
    std::fprintf(stderr, "usage: search_walk [-i] [-j N] [--planned] [--quiet] <text|regex> <query> <folder>\n");
    return 2;
  }
  const sq::QueryMode mode = std::strcmp(argv[i], "regex") == 0 ? sq::QueryMode::Regex : sq::QueryMode::Text;
  const sq::SearchQuery query{argv[i + 1], !fold, false, mode};
  const fs::path root = argv[i + 2];
  auto vfs = quibra::core::vfs::LocalFs::arc();
  std::expected<ss::SearchScan, std::string> scan = std::unexpected(std::string());
  if (planned) {
    std::vector<ss::ScanTarget> targets;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file() && !e.is_symlink())
        targets.push_back({ss::ScanSource::file(e.path(), vfs), e.file_size(), std::nullopt});
    scan = ss::SearchScan::start(query, std::move(targets), threads);
  } else {
    auto filter = quibra::core::filter::FileFilter::shared_empty();
    scan = ss::SearchScan::start_walk(query, {ss::WalkRoot{root, root, vfs, filter, {}}}, threads);
  }
  if (!scan) {
    std::fprintf(stderr, "search_walk: %s\n", scan.error().c_str());
    return 2;
  }
  while (scan->progress().state == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (quiet) {
    std::printf("%llu\n", static_cast<unsigned long long>(scan->progress().hits_total));
    return 0;
  }
  for (const auto& w : scan->walked_from(0)) std::printf("%s:%u\n", w.path.c_str(), w.hits);
  return 0;
}
