// Deletes a tree for good through a transfer job, as the application does.
//   delete_tree <folder> [keep-list]
// keep-list: a file of paths to leave alone, one per line. Prints the
// removed and kept counts; fails when the job recorded a failure.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/transfer/engine.h"
#include "core/vfs/local_fs.h"

namespace tr = quibra::core::transfer;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: delete_tree <folder> [keep-list]\n");
    return 2;
  }
  tr::KeepSet keep;
  if (argc == 3) {
    std::ifstream in(argv[2]);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) keep.insert(line);
  }
  tr::TransferEngine engine;
  auto id = engine.submit(tr::DeleteSpec{"bench", {argv[1]}, quibra::core::vfs::LocalFs::arc(), keep, true});
  if (!id) {
    std::fprintf(stderr, "delete_tree: %s\n", id.error().message.c_str());
    return 1;
  }
  engine.wait_all();
  auto s = engine.watch(*id)->snapshot();
  std::printf("removed %llu, kept %llu, failed %llu\n", static_cast<unsigned long long>(s.removed),
              static_cast<unsigned long long>(s.kept), static_cast<unsigned long long>(s.failed));
  return s.failed == 0 ? 0 : 1;
}
