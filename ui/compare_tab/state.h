#pragma once
// A compare tab's state and the window's bottom panel.
#include <memory>

namespace quibra::ui {

// Not built yet.
struct CompareTabState {};

// The bottom panel of a window: whether it is open, what it shows, how much
// of the body it takes and whether it fills the main column.
struct WorkbenchState {
  bool open = false;
  bool maximized = false;
  float height_fraction = 0.35f;
  // The body's top coordinate, as the body-top probe last painted it.
  std::shared_ptr<float> body_top = std::make_shared<float>(0);

  // The panel as the layout store recorded it; closed while there is none.
  static WorkbenchState from_layout() { return {}; }
};

}  // namespace quibra::ui
