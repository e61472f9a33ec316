// One reading of the repository engine per run, for bench/repo_status.sh:
//   repo_status status <work tree> [limit]   the work-tree status
//   repo_status refs <repository>            the ref snapshot
// Prints a short count line so a run that read nothing is seen.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/repo/repository.h"

using quibra::base::CancellationToken;
using quibra::core::repo::Repository;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: repo_status status|refs <path> [limit]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  auto repo = Repository::open(argv[2]);
  if (!repo) {
    std::fprintf(stderr, "%s\n", repo.error().message.c_str());
    return 1;
  }
  if (mode == "status") {
    const uint32_t limit = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 50000;
    auto s = (*repo)->status(argv[2], limit, CancellationToken());
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().message.c_str());
      return 1;
    }
    std::printf("entries %zu modified %u untracked %u staged %u%s\n", s->entries.size(), s->modified, s->untracked,
                s->staged, s->approximate ? " approximate" : "");
    return 0;
  }
  if (mode == "refs") {
    auto s = (*repo)->refs(CancellationToken());
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().message.c_str());
      return 1;
    }
    uint64_t ahead = 0;
    for (const auto& b : s->branches)
      if (b.upstream) ahead += b.upstream->ahead;
    std::printf("branches %zu tags %zu remote branches %zu ahead %llu\n", s->branches.size(), s->tags.size(),
                s->remote_branches.size(), static_cast<unsigned long long>(ahead));
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
