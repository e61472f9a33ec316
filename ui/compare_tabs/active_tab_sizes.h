#pragma once
// The compare tab's estimated sizes before its view has measured itself:
// logical pixels, `scale` the window's effective zoom.
namespace quibra::ui::active_tab_sizes {

// The rows' height: the viewport less the chrome and the open panel, at
// least 160.
float viewport_estimate(float viewport_height, float scale, float panel_height);
// Less the find bar while it is open (34, or 64 with its replace row), at
// least 160.
float find_bar_reduced(float estimate, float scale, bool find_open, bool replace_row);
// Each side's width: half of what the gutter and the divider leave, at
// least 60.
float side_width(float viewport_width, float scale);

}  // namespace quibra::ui::active_tab_sizes
