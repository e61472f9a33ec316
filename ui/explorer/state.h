#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>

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
};
// An explorer tab's state. Only what the window's keys and its location row
// look at is built: its find bar, whether the find field holds the focus,
// the request to hand the focus on from that field to the panel, and the
// two panels' places with the closed one and the focused one.
struct ExplorerTabState {
  bool find_bar_open = false;
  bool find_field_focused = false;
  bool focus_handover = false;
  std::array<std::optional<ExplorerPanel>, 2> panels;
  bool panel_closed = false;
  size_t closed_side = 1;
  size_t active_panel = 0;
};
}  // namespace quibra::ui
