#pragma once
// The main of a benchmark of what the desktop program does: it restarts with
// the heap setting the desktop starts with, or its frames and keys would be
// timed on another allocator than the user's.
#include <benchmark/benchmark.h>

#include "base/frame_heap.h"

namespace quibra::bench {

inline int run_with_desktop_heap(int argc, char** argv) {
  base::restart_with_frame_heap(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace quibra::bench
