#pragma once
// Move detection run to its end in one call, for a comparison that is not
// kept alive (the command-line print): folder rounds, reads of the unpaired
// files within a read budget, one file round, again until nothing new pairs.
// The pairings found are written into the outcome's session.
#include <cstdint>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "core/compare/align.h"
#include "core/compare/filter_config.h"
#include "core/compare/outrider.h"

namespace quibra::core::outrider {

struct EagerSettings {
  std::uint64_t read_budget = 256ull << 20;  // bytes of contents read to find moves
  std::uint64_t pair_budget = 1'000'000;     // candidate pairs scored
  std::uint32_t similarity = 500;            // per mille
  filter::DetectMoves detect = filter::DetectMoves::Similar;
};

struct EagerReport {
  std::uint32_t unread = 0;  // unpaired files the read budget left out
  bool unscored = false;     // the pair budget stopped a round's scoring
  std::uint32_t applied = 0;
};

// Read failures are appended to `outcome.errors`, after the scan's own.
EagerReport detect_moves_eager(align::PioneerOutcome& outcome, const EagerSettings& settings,
                               const base::CancellationToken& cancel);

// One read batch holds at most this many files and, past its first file, bytes.
inline constexpr std::size_t kEagerBatchFiles = 64;
inline constexpr std::uint64_t kEagerBatchBytes = 8ull << 20;

}  // namespace quibra::core::outrider
