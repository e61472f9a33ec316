#pragma once
// The application-wide drag of a tab, as the window frames read it. The tab
// strip's drag handling fills it in; until then no drag is ever under way.
#include <cstddef>
#include <optional>

#include "app/app_state.h"
#include "toolkit/geometry.h"
#include "toolkit/application.h"

namespace quibra::ui {

struct TabDrag {
  app::Tab tab;                         // the dragged tab
  toolkit::WindowId source = 0;         // the window it comes from
  toolkit::WindowId window = 0;         // the window the drag concerns now
  std::optional<toolkit::Point> pointer;  // in that window's coordinates
  bool target_pinned = false;
  size_t target_index = 0;
};

}  // namespace quibra::ui
