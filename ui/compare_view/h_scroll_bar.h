#pragma once
// The application's own bars for views that keep their scroll position in
// their models: the drag records, the thumb geometry and the drag
// arithmetic shared by the horizontal bars, the explorer's vertical bar and
// the compare view's scroll map. A bar only reports where its thumb was
// dragged; each view moves itself.
#include <cstdint>
#include <optional>

#include "app/app_state.h"
#include "toolkit/entity.h"
#include "toolkit/geometry.h"
#include "ui/compare_view/state.h"

namespace quibra::toolkit {
class Window;
}  // namespace quibra::toolkit

namespace quibra::ui {

class UiRoot;

// The horizontal bar's targets.
inline constexpr uint8_t kExplorerLeft = 0, kExplorerRight = 1, kCompareView = 2, kRepositoryTree = 3,
                         kRepositoryHistory = 4, kCleanUpNames = 5;

// Smaller moves neither write nor notify.
inline constexpr float kScrollEpsilon = 1.1920929e-7f;

namespace h_scroll_bar {

struct Thumb {
  float start = 0;
  float length = 0;
};
// A thumb of at least 24 px and at most the track; with nothing to scroll
// it fills the track.
Thumb thumb(float track, float range, float position);

// Where a press leaves the grab point: kept on the thumb, else the thumb
// centres on the pointer.
float grab_offset(float pointer, float thumb_start, float thumb_length);

// The fraction of the range a drag asks for; none when the track has no
// room for the thumb to travel.
std::optional<float> bar_fraction(float pointer, float grab, float thumb, float track);
// The scroll map always has some travel.
float map_fraction(float pointer, float grab, float thumb, float track);

// A bar's thickness: 8 px times the font scale and the zoom.
inline float thickness(float unit) { return 8 * unit; }

// The press, move and release listeners of one painted bar. None of them
// stops the event; the press needs the hit box inserted at prepaint.
void register_drag_listeners(toolkit::Window& window, toolkit::WeakEntity<UiRoot> root, BarKind kind,
                             app::TabId tab, uint8_t target, uint64_t hitbox, toolkit::Bounds bounds,
                             float thumb_start, float thumb_length);

// A hit box id of its own for each bar.
uint64_t hitbox_id(BarKind kind, app::TabId tab, uint8_t target);

}  // namespace h_scroll_bar
}  // namespace quibra::ui
