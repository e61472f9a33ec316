#pragma once
// What a press on a compare row leaves behind for the drag selection: the
// pending row press, and the kinds of drag the window follows while the
// primary button is held; and how the selection of content rows reads for
// the commands over it.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/vfs/ids.h"
#include "toolkit/geometry.h"
#include "view/pair_view.h"
#include "view/selection.h"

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

namespace selection_input {

// The display rows of `view` selected on the focused row's side of its pair,
// in order, each once; the focused row alone when none of them is selected.
std::vector<uint32_t> selected_content_rows(const view::selection::SelectionState<view::selection::RowItem>& selection,
                                            const view::selection::RowItem& focused,
                                            const view::pair_view::PairView& view);

}  // namespace selection_input

}  // namespace quibra::ui
