#pragma once
// A compare tab's state and the window's bottom panel.
#include <cstdint>
#include <memory>

#include "core/session/handle.h"
#include "ui/compare_tab/editor_state.h"

namespace quibra::ui {

// A compare tab bound to its comparison session: the carets parked while
// another tab is active, the end-row mark, and the session's handle. The last
// state that holds the handle shuts the session down when it goes.
struct CompareTabState {
  EditorState parked_editor;
  EndRowMark end_row_mark;
  std::shared_ptr<core::coordinator::handle::SessionHandle> handle;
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
