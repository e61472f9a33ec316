// Runs one replace job on one file and, once it is well into the file,
// prints its process id and the bytes done, so that a test can kill it there.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "core/compare/replace.h"
#include "core/vfs/local_fs.h"

using namespace quibra::core;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: replace_child FILE QUERY REPLACEMENT\n");
    return 2;
  }
  replace::ReplaceTarget target;
  target.path = argv[1];
  target.vfs = vfs::LocalFs::arc();
  replace::ReplaceRequest request{search_query::SearchQuery{argv[2], true, false, search_query::QueryMode::Text},
                                  argv[3], {target}, 1, false};
  auto job = replace::ReplaceJob::start(std::move(request));
  if (!job) {
    std::fprintf(stderr, "%s\n", job.error().c_str());
    return 1;
  }
  for (;;) {
    const replace::ReplaceProgress p = job->progress();
    if (p.state != replace::ReplaceState::Running) return 1;  // ended before it could be stopped
    if (p.bytes_done >= (uint64_t(16) << 20)) {
      std::printf("%ld %llu\n", long(::getpid()), static_cast<unsigned long long>(p.bytes_done));
      std::fflush(stdout);
      break;
    }
    std::this_thread::yield();
  }
  job->wait();
  return 0;
}
