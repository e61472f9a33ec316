#pragma once
// A compare tab's state and the window's bottom panel.
#include <cstdint>
#include <memory>

#include "ui/compare_tab/editor_state.h"

namespace quibra::ui {

// A compare tab's state. So far only what the frame's upkeep keeps: the
// carets parked while another tab is active, and the end-row mark.
struct CompareTabState {
  EditorState parked_editor;
  EndRowMark end_row_mark;
};

// What the bottom panel shows.
enum class PanelView : uint8_t { Log, Debug, Terminal };

// The bottom panel of a window: whether it is open, what it shows, how much
// of the body it takes and whether it fills the main column.
struct WorkbenchState {
  bool open = false;
  bool maximized = false;
  PanelView view = PanelView::Log;
  float height_fraction = 0.35f;
  // The body's top coordinate, as the body-top probe last painted it.
  std::shared_ptr<float> body_top = std::make_shared<float>(0);

  // The panel as the layout store recorded it; closed while there is none.
  static WorkbenchState from_layout() { return {}; }
};

}  // namespace quibra::ui
