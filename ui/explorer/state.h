#pragma once
namespace quibra::ui {
// An explorer tab's state. Only what the window's keys look at is built:
// its find bar, whether the find field holds the focus, and the request to
// hand the focus on from that field to the panel.
struct ExplorerTabState {
  bool find_bar_open = false;
  bool find_field_focused = false;
  bool focus_handover = false;
};
}  // namespace quibra::ui
