// The horizontal bar and the drag scheme every bar of the application's
// own shares: a press sets the kind's record and runs the drag at once,
// moves run it again, and any left release ends it.
#include "ui/compare_view/h_scroll_bar.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "base/invariant.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;
using toolkit::DispatchPhase;
using toolkit::MouseButton;
using toolkit::Window;

namespace h_scroll_bar {

namespace {
// The floor keeps a thumb easy to grab when the content is very long: 100 px of track over a range
// of 10000 would otherwise leave a thumb under 1 px.
constexpr float kMinThumb = 24;
}  // namespace

// `range` is the hidden part of the content, so track + range is its whole length and the thumb
// takes the share in view: track 100 and range 300 give 100 * 100 / 400 = 25. The cap at the track
// comes after the floor, so a track of 10 gives a thumb of 10 and not 24.
Thumb thumb(float track, float range, float position) {
  // Written as !(x > 0) so that a NaN range takes this way out as well as zero and negative ones,
  // before anything is divided by it.
  if (!(track > 0) || !(range > 0)) return {0, std::max(track, 0.0f)};
  const float length = std::min(std::max(track * track / (track + range), kMinThumb), track);
  const float start = std::max(track - length, 0.0f) * std::clamp(position / range, 0.0f, 1.0f);
  // std::clamp passes a NaN position through, so the start is checked here and falls back to the
  // head of the track.
  return {std::isnan(start) ? 0 : start, length};
}

// The result is later taken off the pointer to find the thumb's start. Keeping the press's own
// offset stops the thumb from jumping under the pointer.
float grab_offset(float pointer, float thumb_start, float thumb_length) {
  const bool on_thumb = thumb_start <= pointer && pointer < thumb_start + thumb_length;
  return on_thumb ? pointer - thumb_start : thumb_length * 0.5f;
}

// The thumb's start can move over track - thumb only, so that is the divisor. Pointer 50, grab 10,
// thumb 20, track 100: travel 80, start 40, fraction 0.5.
std::optional<float> bar_fraction(float pointer, float grab, float thumb, float track) {
  const float travel = std::max(track - thumb, 0.0f);
  if (!(travel > 0)) return std::nullopt;
  const float along = pointer - grab;
  // std::clamp would hand a NaN on to the caller's scroll position.
  if (std::isnan(along)) return std::nullopt;
  return std::clamp(along, 0.0f, travel) / travel;
}

// Unlike bar_fraction this has a number for every pointer. With a thumb as long as its track the
// travel is one epsilon, so a pointer clearly past the grab point gives 1 and one before it gives
// 0.
float map_fraction(float pointer, float grab, float thumb, float track) {
  const float travel = std::max(track - thumb, kScrollEpsilon);
  const float along = pointer - grab;
  if (std::isnan(along)) return 0;
  return std::min(std::max(along, 0.0f), travel) / travel;
}

// Mixes the three parts in a fixed order, so the same bar gets the same id in every frame. The id
// inserted at prepaint and the one its listeners test must come from the same arguments.
uint64_t hitbox_id(BarKind kind, TabId tab, uint8_t target) {
  uint64_t h = 0x6261722d64726167ull;  // its own space of ids
  for (uint64_t part : {uint64_t(kind), tab.value, uint64_t(target)})
    h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

namespace {

// There is no default case: a new kind needs its own line here, or its bars would take presses and
// move nothing.
void run_drag(UiRoot& root, BarKind kind, TabId tab, uint8_t target, float pointer, float thumb, float track) {
  switch (kind) {
    case BarKind::Vertical: root.vscroll_dragged(tab, target, pointer, thumb, track); break;
    case BarKind::Horizontal: root.hscroll_dragged(tab, target, pointer, thumb, track); break;
    case BarKind::Map: root.scrollmap_dragged(tab, target, pointer, thumb, track); break;
  }
}

}  // namespace

// The listeners copy the bounds and thumb they are given, so these must be the ones just painted;
// the press is judged against them.
void register_drag_listeners(Window& window, toolkit::WeakEntity<UiRoot> weak, BarKind kind, TabId tab,
                             uint8_t target, uint64_t hitbox, toolkit::Bounds bounds, float thumb_start,
                             float thumb_length) {
  const bool horizontal = kind == BarKind::Horizontal;
  // The vertical bar and the scroll map both run along the height.
  const float track = horizontal ? bounds.size.width : bounds.size.height;
  // Turns a window position into one along the track: x 130 on a bar starting at 100 is 30.
  auto along = [=](toolkit::Point p) { return horizontal ? p.x - bounds.origin.x : p.y - bounds.origin.y; };

  window.on_mouse_event<toolkit::MouseDownEvent>([=](const toolkit::MouseDownEvent& e, DispatchPhase p, Window& w) {
    if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !w.is_hovered(hitbox)) return;
    auto root = weak.upgrade();
    if (!root) return;
    const float at = along(e.position);
    // The record has to be set before the drag runs, because the drag checks it and reads the grab
    // offset from it. A press beside the thumb therefore moves it at once.
    root->get().bar_drag(kind) = BarDrag{true, tab, target, grab_offset(at, thumb_start, thumb_length)};
    run_drag(root->get(), kind, tab, target, at, thumb_length, track);
  });
  // There is no hover test here, so a drag goes on when the pointer leaves the bar.
  window.on_mouse_event<toolkit::MouseMoveEvent>([=](const toolkit::MouseMoveEvent& e, DispatchPhase p, Window&) {
    if (p != DispatchPhase::Bubble || e.pressed_button != MouseButton::Left) return;
    auto root = weak.upgrade();
    if (!root) return;
    // The drag itself checks that its record names this bar.
    run_drag(root->get(), kind, tab, target, along(e.position), thumb_length, track);
  });
  // Every painted bar of a kind clears the same record wherever the button is released. Only the
  // listener that finds it still active refreshes.
  window.on_mouse_event<toolkit::MouseUpEvent>([=](const toolkit::MouseUpEvent& e, DispatchPhase p, Window&) {
    if (p != DispatchPhase::Bubble || e.button != MouseButton::Left) return;
    auto root = weak.upgrade();
    if (!root) return;
    BarDrag& drag = root->get().bar_drag(kind);
    const bool was = drag.active;
    drag.active = false;
    if (was) root->get().refresh();
  });
}

}  // namespace h_scroll_bar

// One record per kind, shared by all bars of that kind; the tab and target inside it tell them
// apart. The kind's value is the index, so `bar_drags` needs a slot for each kind.
BarDrag& UiRoot::bar_drag(BarKind kind) { return bar_drags[size_t(kind)]; }

std::optional<toolkit::AnyElement> UiRoot::h_scroll_bar(TabId tab, uint8_t target, float scroll_px, float max_px) {
  if (!(max_px > 0)) return std::nullopt;
  const float t = h_scroll_bar::thickness(effective_zoom());
  const toolkit::Rgba fg = toolkit::theme_of(*window_).colors.foreground;
  const toolkit::Rgba track_colour = fg.with_alpha(0.06f * fg.a), thumb_colour = fg.with_alpha(0.5f * fg.a);
  const uint64_t box = h_scroll_bar::hitbox_id(BarKind::Horizontal, tab, target);
  toolkit::WeakEntity<UiRoot> weak = weak_self;
  auto canvas = toolkit::canvas<bool>(
      [box](const toolkit::Bounds& b, Window& w) {
        // Blocking: a press on the bar never reaches the rows beneath.
        w.insert_hitbox(box, b, true);
        return true;
      },
      [=](const toolkit::Bounds& b, bool&, Window& w) {
        // The thumb is worked out at paint because the bar's width is known only after layout.
        const h_scroll_bar::Thumb th = h_scroll_bar::thumb(b.size.width, max_px, scroll_px);
        const toolkit::Corners round = toolkit::Corners::all(t / 2);
        w.scene().quad({b, track_colour, {}, {}, round});
        w.scene().quad({toolkit::Bounds{{b.origin.x + th.start, b.origin.y}, {th.length, b.size.height}},
                        thumb_colour, {}, {}, round});
        h_scroll_bar::register_drag_listeners(w, weak, BarKind::Horizontal, tab, target, box, b, th.start,
                                              th.length);
      });
  return toolkit::into_any(toolkit::div()
                               .id(fmt::format("h-scroll-bar-{}", target))
                               .absolute()
                               .bottom(toolkit::px(0))
                               .left(toolkit::px(0))
                               .w_full()
                               .h(toolkit::px(t))
                               .child(std::move(canvas).size_full()));
}

// Turns a pointer into a scroll position for the view that `target` names. Each case looks its
// model up again and returns quietly if the tab or panel has gone since the bar was painted.
void UiRoot::hscroll_dragged(TabId tab, uint8_t target, float pointer, float thumb, float track) {
  const BarDrag& drag = bar_drag(BarKind::Horizontal);
  // Moves reach the listeners of every painted horizontal bar; only the one that was pressed gets
  // past this line.
  if (!drag.holds(tab, target)) return;
  const std::optional<float> fraction = h_scroll_bar::bar_fraction(pointer, drag.grab, thumb, track);
  if (!fraction) return;
  switch (target) {
    case kExplorerLeft:
    case kExplorerRight: {
      auto it = explorer_tabs.find(tab);
      if (it == explorer_tabs.end() || !it->second.panels[target]) return;
      explorer_set_scroll_x_px(tab, target, *fraction * it->second.panels[target]->max_scroll_x);
      return;
    }
    case kCompareView: {
      // Soft-wrapped text does not scroll sideways.
      if (view_soft_wrap(tab)) return;
      auto it = compare_tabs.find(tab);
      if (it == compare_tabs.end()) return;
      const float maximum = it->second.max_scroll_x;
      // Must precede the clamp, whose result is undefined when the upper bound lies below the
      // lower.
      QUIBRA_INVARIANT(maximum >= 0, "a compare view's sideways maximum is a number, never negative");
      const float next = std::clamp(*fraction * maximum, 0.0f, maximum);
      float& x = it->second.stage.aligned.scroll_x;
      if (!(std::abs(next - x) > kScrollEpsilon)) return;
      x = next;
      refresh();
      return;
    }
    case kRepositoryTree:
    case kRepositoryHistory: {
      auto it = repository_tabs.find(tab);
      if (it == repository_tabs.end()) return;
      // Relies on the two repository targets being consecutive: the tree is pane 0, the history
      // pane 1.
      PaneScroll& pane = it->second.panes[target - kRepositoryTree];
      QUIBRA_INVARIANT(pane.maximum >= 0, "a repository pane's sideways maximum is a number, never negative");
      // The fraction is of `range` but the result is capped at `maximum`: with range 200 and
      // maximum 150, a fraction of 0.9 asks for 180 and gets 150.
      const float next = std::min(std::max(*fraction * pane.range, 0.0f), pane.maximum);
      if (!(std::abs(next - pane.value) > kScrollEpsilon)) return;
      pane.value = next;
      refresh();
      return;
    }
    case kCleanUpNames:
      if (!repository_delete_dialog) return;
      if (NameColumn& names = repository_delete_dialog->names;
          names.set_pan(*fraction * std::max(names.measures->overflow, 0.0f)))
        refresh();
      return;
    default: return;
  }
}

}  // namespace quibra::ui
