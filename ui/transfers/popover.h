#pragma once
// The status bar's transfers indicator and the popover it opens: what they
// say of the shown jobs, and the elements that say it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/engine.h"
#include "toolkit/element.h"
#include "ui/transfers/watch.h"

namespace quibra::ui {
class UiRoot;
}

namespace quibra::ui::transfers {

// The indicator's texts side by side, and its ring from 0 to 100.
struct Indicator {
  std::vector<std::string> parts;
  // The part that is a percentage, drawn in a box of its own width.
  std::optional<size_t> percent_part;
  double ring = 0;
  // Only failed jobs are left: ring and texts in the warning colour.
  bool warning = false;
};
// Nothing when no shown job runs and none failed.
std::optional<Indicator> indicator(const std::vector<core::transfer::JobSnapshot>& shown, const TransferWatch& watch);

inline constexpr size_t kFailureLines = 6;

// One row of the popover.
struct PopoverRow {
  core::transfer::JobId job;
  std::string label;
  bool ended = false;
  bool paused = false;
  // The bar's fill, 0 to 100.
  double percent = 0;
  // A running job's progress, or an ended job's outcome.
  std::string line;
  // Shortened in the middle.
  std::optional<std::string> current;
  // "{path}: {reason}", the first six.
  std::vector<std::string> failure_lines;
  std::optional<std::string> more;
};
PopoverRow popover_row(const core::transfer::JobSnapshot& job, const TransferWatch& watch);

// What Copy List puts on the clipboard: one "{path}\t{reason}\n" per failure.
std::string failure_list(const std::vector<core::transfer::Failure>& failures);
// "transfer-pause-JobId(7)".
std::string button_id(std::string_view action, core::transfer::JobId job);

// The indicator of the window, or nothing; a click opens or closes the
// popover.
toolkit::AnyElement indicator_element(UiRoot& root, toolkit::Window& window);

}  // namespace quibra::ui::transfers
