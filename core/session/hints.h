#pragma once
// What the views of a session show, gathered by the handle and read by the
// coordinator at the top of every turn to order its work.
#include <array>
#include <cstdint>
#include <vector>

#include "core/vfs/ids.h"

namespace quibra::core::coordinator::hints {

// Chosen by the interface, one per view.
using ViewHintId = uint64_t;

struct HintAnchor {
  static constexpr uint32_t kFolderPair = 0;
  static constexpr uint32_t kFilePair = 1;
  static constexpr uint32_t kRegionPair = 2;

  uint32_t kind = kFolderPair;
  uint32_t id = 0;
  bool operator==(const HintAnchor&) const = default;
};

// One view's part. Equal when every field is (the floats compared as floats).
struct StageHint {
  // The pairs the view shows expanded, the latest expanded first.
  std::vector<model::FileAlignId> pairs;
  // Only compared and logged by the coordinator.
  std::array<float, 2> widths{};
  HintAnchor anchor;
  // Vertical position in rows.
  float scroll = 0;
  // Content rows that fit in the view.
  uint32_t rows = 0;

  bool operator==(const StageHint&) const = default;

  // The hint a compare view sends: anchored on its first expanded pair, or on
  // the root folder pair when none is expanded; `rows` counts a partly
  // visible last row.
  static StageHint for_view(std::vector<model::FileAlignId> pairs, std::array<float, 2> widths, double scroll,
                            double height, double row_height);
};

struct SchedulerHints {
  // The newest view first.
  std::vector<StageHint> stages;
  bool operator==(const SchedulerHints&) const = default;
};

}  // namespace quibra::core::coordinator::hints
