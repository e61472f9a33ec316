// Runs one copy job of a folder, as the application does, and prints its
// final snapshot.
//   transfer_run <from> <to> [verify]
#include <cstdio>
#include <string>

#include "core/transfer/engine.h"
#include "core/vfs/local_fs.h"

namespace tr = quibra::core::transfer;

// Submits a single copy job between two local paths, blocks until the engine has finished, then
// prints the job's counters. The exit status is 2 for a wrong argument count, 1 when the job is
// refused or an item failed, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: transfer_run <from> <to> [verify]\n");
    return 2;
  }
  tr::CopySpec spec;
  spec.label = "bench";
  spec.items = {{argv[1], argv[2]}};
  spec.source = spec.destination = quibra::core::vfs::LocalFs::arc();
  // The count is tested first because argv[3] is null when only two paths are given, and a string
  // must not be built from null.
  spec.verify = argc == 4 && std::string(argv[3]) == "verify";
  tr::TransferEngine engine;
  auto id = engine.submit(std::move(spec));
  if (!id) {
    std::fprintf(stderr, "transfer_run: %s\n", id.error().message.c_str());
    return 1;
  }
  // Waiting comes before the snapshot so that the counters printed are final.
  engine.wait_all();
  auto s = engine.watch(*id)->snapshot();
  std::printf("done %llu of %llu, %llu bytes, landed %llu, folders %llu, verified %llu, cloned %llu, failed %llu\n",
              static_cast<unsigned long long>(s.done), static_cast<unsigned long long>(s.total),
              static_cast<unsigned long long>(s.done_bytes), static_cast<unsigned long long>(s.landed),
              static_cast<unsigned long long>(s.folders_created), static_cast<unsigned long long>(s.verified),
              static_cast<unsigned long long>(s.cloned), static_cast<unsigned long long>(s.failed));
  return s.failed == 0 ? 0 : 1;
}
