#pragma once
// The known zero runs of a snapshot's loaded bytes (a sparse file's holes).
#include <variant>

#include "core/text/snapshot.h"
#include "core/vfs/zero_runs.h"

namespace quibra::core::content {

// None for a rope: an edited content was read into memory already.
inline ZeroRuns zero_runs(const ContentSnapshot& snapshot) {
  const auto* loaded = std::get_if<BytesRepr>(&snapshot.repr);
  return loaded ? zero_runs(loaded->bytes) : ZeroRuns{};
}

}  // namespace quibra::core::content
