#pragma once
// The tab strip's state: the captioned tabs it draws, their hover colours and
// the application's tab drag as a window frame reads it.
#include <cstddef>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "app/tab_caption.h"
#include "toolkit/application.h"
#include "toolkit/geometry.h"

namespace quibra::ui {

enum class TabKind : uint8_t { Compare, Explore, Settings, Repository };

struct TabCaptionRecord {
  app::tab_caption::TabCaption caption;
  TabKind kind = TabKind::Explore;
  app::tab_caption::CaptionInput input;
};

// The colours of tab hover cards at a scale.
struct HoverPalette {
  toolkit::Rgba background;
  toolkit::Rgba border;
  static HoverPalette resolve(float scale);
};

}  // namespace quibra::ui

namespace quibra::ui::tab_bar {

using CaptionedTab = std::pair<app::Tab, TabCaptionRecord>;

}  // namespace quibra::ui::tab_bar

namespace quibra::ui {

// The application-wide drag of a tab, as the window frames read it. The tab
// strip's drag handling fills it in; until then no drag is ever under way.
struct TabDrag {
  app::Tab tab;                         // the dragged tab
  toolkit::WindowId source = 0;         // the window it comes from
  toolkit::WindowId window = 0;         // the window the drag concerns now
  std::optional<toolkit::Point> pointer;  // in that window's coordinates
  bool target_pinned = false;
  size_t target_index = 0;
};

}  // namespace quibra::ui
