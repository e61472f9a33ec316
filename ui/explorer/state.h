#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "ui/shell/state.h"
#include "view/search.h"
#include "view/sort.h"

namespace quibra::ui {
// One panel of an explorer tab, as far as the window's frame reads it.
struct ExplorerPanel {
  std::optional<std::filesystem::path> place;
  bool shown = true;
  // The rows' total height and the viewport as last measured, and the
  // largest sideways scroll, all in px; the bars read them.
  double rows_height = 0;
  float viewport_height = 0;
  float max_scroll_x = 0;
  // How the panel sorts its folder's children.
  view::sort::SortConfig sort;
};
// An explorer tab's state. Only what the window's keys, its location row and
// the find bar look at is built: the find bar with its search over the
// panels' files, whether the find field holds the focus,
// the request to hand the focus on from that field to the panel, and the
// two panels' places with the closed one and the focused one.
struct ExplorerTabState {
  bool find_bar_open = false;
  bool find_toggles_seeded = false;
  view::search::FileSearchState search;
  bool find_field_focused = false;
  bool focus_handover = false;
  std::array<std::optional<ExplorerPanel>, 2> panels;
  bool panel_closed = false;
  size_t closed_side = 1;
  size_t active_panel = 0;
  // The tab's own view choices once it made one; the settings' until then.
  std::optional<bool> soft_wrap;
  std::optional<ViewColumns> columns;
};
}  // namespace quibra::ui
