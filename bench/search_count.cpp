// Counts the matches of one query in one file as search in all files does:
// the file read as a stream in 1 MiB blocks, line by line. Prints the count.
//   search_count [-i] [-x] <text|regex|hex> <query> <file>
// -i ignores case; -x counts whole bytes (hex).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text/search_query.h"
#include "core/vfs/local_fs.h"

namespace sq = quibra::core::search_query;

int main(int argc, char** argv) {
  bool fold = false, bytes = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-i") == 0) fold = true;
    if (std::strcmp(argv[i], "-x") == 0) bytes = true;
  }
  if (argc - i != 3) {
    std::fprintf(stderr, "usage: search_count [-i] [-x] <text|regex|hex> <query> <file>\n");
    return 2;
  }
  const std::string kind = argv[i];
  const sq::QueryMode mode = kind == "regex" ? sq::QueryMode::Regex : kind == "hex" ? sq::QueryMode::Hex : sq::QueryMode::Text;
  auto query = sq::SearchQuery{argv[i + 1], !fold, false, mode}.compile();
  if (!query) {
    std::fprintf(stderr, "search_count: %s\n", query.error().c_str());
    return 2;
  }
  quibra::core::vfs::LocalFs local;
  auto stream = local.open_read(argv[i + 2]);
  if (!stream) {
    std::fprintf(stderr, "search_count: %s\n", stream.error().message.c_str());
    return 1;
  }
  auto count = query->count_in_stream(**stream, bytes, UINT32_MAX, [](uint64_t) { return true; });
  if (!count) {
    std::fprintf(stderr, "search_count: %s\n", count.error().message.c_str());
    return 1;
  }
  std::printf("%u\n", count->matches);
  return 0;
}
