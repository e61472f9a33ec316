#pragma once
// The switch between an extraction spliced after edits and a whole one.

namespace quibra::core::highlight {

// Tests and benchmarks only: while set, an extraction after edits takes the
// whole file, so that one build can time both.
void force_whole_extraction_for_testing(bool whole);
bool whole_extraction_forced();

}  // namespace quibra::core::highlight
