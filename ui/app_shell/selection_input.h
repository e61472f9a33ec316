#pragma once
// What a press on a compare row leaves behind for the drag selection: the
// pending row press, and the kinds of drag the window follows while the
// primary button is held.
#include <cstdint>
#include <optional>

#include "core/vfs/ids.h"
#include "toolkit/geometry.h"

namespace quibra::ui {

// A plain single press on a header row: where it happened and the extent
// dragged over since, empty until the pointer moves with the button held.
struct PendingRowPress {
  toolkit::Point position;
  std::optional<toolkit::Bounds> drag_extent;
  bool operator==(const PendingRowPress&) const = default;
};

// Which selection a held press extends. A content drag keeps to the pair it
// started in.
enum class AlignedDragKind : uint8_t { Rows, Content };

}  // namespace quibra::ui
