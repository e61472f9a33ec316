// Line diff of two files, for timing the diff library against other tools:
//   diff_files myers|myers-discard|patience OLD NEW [-v]
// Prints the op count and the changed line counts; -v adds a time per stage.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/diff.h"

namespace diff = quibra::base::diff;

namespace {

// Maps a whole file read-only and returns a view of it. The mapping is never unmapped, so the view
// stays valid until the process exits. An empty view is returned for an empty file and also when
// opening, stat or mapping fails.
std::string_view map_file(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  // mmap rejects a length of zero, so an empty file returns here.
  if (fstat(fd, &st) != 0 || st.st_size == 0) {
    close(fd);
    return {};
  }
  // MAP_POPULATE reads the pages in up front, which puts the file reading in the map stage rather
  // than in the diff time.
  void* p = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (p == MAP_FAILED) return {};
  return {static_cast<const char*>(p), static_cast<size_t>(st.st_size)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: diff_files myers|myers-discard|patience OLD NEW [-v]\n");
    return 2;
  }
  diff::DiffOptions options;
  options.algorithm =
      std::strcmp(argv[1], "patience") == 0 ? diff::Algorithm::Patience : diff::Algorithm::Myers;
  // Both myers modes run the same algorithm and differ only in this flag.
  options.discard_unmatched = std::strcmp(argv[1], "myers-discard") == 0;
  const bool verbose = argc > 4 && std::strcmp(argv[4], "-v") == 0;
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  std::string_view a = map_file(argv[2]), b = map_file(argv[3]);
  auto t1 = Clock::now();
  diff::DiffResult r = diff::diff_lines(a, b, options);
  auto t2 = Clock::now();
  uint64_t deleted = 0, inserted = 0;
  for (const diff::DiffOp& op : r.ops) {
    if (op.tag == diff::OpTag::Equal) continue;
    // An op with old_len 3 and new_len 5 adds 3 to deleted and 5 to inserted.
    deleted += op.old_len;
    inserted += op.new_len;
  }
  std::printf("%zu ops, %llu lines deleted, %llu inserted\n", r.ops.size(),
              static_cast<unsigned long long>(deleted), static_cast<unsigned long long>(inserted));
  if (verbose) {
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::fprintf(stderr, "map %.1f ms, lines+diff %.1f ms\n", ms(t1 - t0), ms(t2 - t1));
  }
  // Exit status follows diff: 0 for no changed lines, 1 for some, with 2 for wrong usage above.
  return deleted + inserted ? 1 : 0;
}
