// First difference of two files as a comparison session computes it, for
// timing against other tools:
//   vanguard_files first|full OLD NEW [-v]
// first: the first pass alone (coarse windows stay coarse);
// full: the first pass, then every coarse window refined and spliced in.
// Prints the changed, deleted and inserted row counts; -v adds stage times.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "base/pool.h"
#include "core/vfs/content.h"
#include "core/compare/phalanx.h"
#include "core/compare/vanguard.h"

namespace content = quibra::core::content;
namespace phalanx = quibra::core::phalanx;
namespace vanguard = quibra::core::vanguard;

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "first") != 0 && std::strcmp(argv[1], "full") != 0)) {
    std::fprintf(stderr, "usage: vanguard_files first|full OLD NEW [-v]\n");
    return 2;
  }
  const bool full = std::strcmp(argv[1], "full") == 0;
  const bool verbose = argc > 4 && std::strcmp(argv[4], "-v") == 0;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

  const auto t0 = Clock::now();
  vanguard::VanguardInput in;
  for (int s = 0; s < 2; ++s) {
    auto file = content::FileContentReadonly::open(argv[2 + s]);
    if (!file) {
      std::fprintf(stderr, "vanguard_files: %s\n", file.error().message.c_str());
      return 3;
    }
    in.sides[s].content = content::ContentSnapshot::of_loaded(*file);
    in.sides[s].file_name = argv[2 + s];
  }
  const auto t1 = Clock::now();
  quibra::base::CancellationToken token;
  auto patch = vanguard::compute_vanguard(in, token);
  if (!patch) return 3;
  const auto t2 = Clock::now();
  quibra::core::rich::FileContentAlignRich rows = patch->rich;
  if (full) {
    // Windows are separate jobs on the shared pool, as in a session.
    std::vector<std::optional<phalanx::PhalanxPatch>> refined(patch->pending.size());
    quibra::base::Pool::shared().for_each(refined.size(), [&](size_t i) {
      const auto& w = patch->pending[i];
      phalanx::PhalanxInput pin;
      pin.contents = {in.sides[0].content, in.sides[1].content};
      pin.bytes = w.bytes;
      pin.lines = w.lines;
      refined[i] = phalanx::compute_phalanx(pin, token);
    });
    // Back to front, so that region indices of earlier windows stay put.
    for (size_t i = refined.size(); i-- > 0;) {
      if (!refined[i]) return 3;
      auto spliced = phalanx::splice_rich(rows, patch->pending[i].align_index, *refined[i], false);
      if (spliced) rows = std::move(*spliced);
    }
  }
  const auto t3 = Clock::now();
  std::printf("changed %.0f, deleted %.0f, inserted %.0f, windows %zu, coarse %zu%s\n", rows.totals.changed,
              rows.totals.deleted, rows.totals.inserted, patch->aligns.size(), patch->pending.size(),
              rows.incomplete ? ", approximate" : "");
  if (verbose)
    std::fprintf(stderr, "open %.1f ms, first pass %.1f ms, refinement %.1f ms\n", ms(t1 - t0), ms(t2 - t1),
                 ms(t3 - t2));
  return 0;
}
