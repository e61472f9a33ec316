/*
 * Scrolls the registered panels and draws the overlay bar over them. `scroll_chrome` registers an
 * area while a frame is built; its canvas then inserts hit boxes, paints the thumb and attaches
 * listeners that turn wheel, press and drag into calls on `Area`. An `Area` either moves its
 * handle at once or sets a target that later `tick` calls ease towards. The handle holds the real
 * position, so a running animation gives way when the offset is not the one it last wrote. The
 * registry is borrowed by one holder at a time, and `sweep` drops the entries that the ending
 * frame did not stamp.
 */
#include "ui/compare_view/scroll_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_view/smooth_scroll.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace {
// A direct move smaller than this moves nothing.
constexpr double kNoMove = std::numeric_limits<double>::epsilon();
// A settle this close to the grid is left alone.
constexpr double kSettleDeadZone = 0.01;
constexpr double kMinThumb = 24;

// Half open: the left and top edges are inside, the right and bottom ones are not, so boxes that
// touch do not share a point.
bool contains(const toolkit::Bounds& b, toolkit::Point p) {
  return b.origin.x <= p.x && p.x < b.origin.x + b.size.width && b.origin.y <= p.y &&
         p.y < b.origin.y + b.size.height;
}
}  // namespace

// ---------------------------------------------------------------------------
// Area

double Area::max_y() const {
  if (!handle) return 0;
  // In the handle's single precision first, as the toolkit lays out.
  float m = handle->content_size().height - handle->viewport().size.height;
  return double(std::max(m, 0.f));
}

// Offsets are negative when scrolled down; positions here are the same distance as a positive
// number.
double Area::position() const { return handle ? -double(handle->offset().y) : 0; }

// The nearest multiple of the row step, or `v` itself without a positive step. It does not clamp:
// with a step of 20, 1590 gives 1600 even if the range ends at 1590.
double Area::snap(double v) const {
  if (!row_step || !(*row_step > 0)) return v;
  return *row_step * std::round(v / *row_step);
}

void Area::set_handle(double y) {
  if (!handle) return;
  handle->set_offset({handle->offset().x, float(-y)});
}

// `written` is the exact offset the last animation step set. If the handle now holds another one,
// somebody else moved it, and the animation ends at that place instead of pulling the content
// back.
void Area::stop_if_moved_outside() {
  if (!animating || !written || !handle || *written == handle->offset().y) return;
  animating = false;
  written.reset();
  current = target = position();
}

// Clears `written` along with the animation, as the handle now holds an offset that no animation
// step set.
void Area::jump(double y) {
  double g = snap(std::min(max_y(), y < 0 ? 0 : y));
  current = target = g;
  animating = false;
  set_handle(g);
  written.reset();
}

// A positive delta scrolls down. An eased wheel only sets the target and leaves the handle to
// `step`; otherwise the handle moves here.
Area::Outcome Area::wheel(bool ease, double delta) {
  bool in_flight = false;
  if (animating) {
    // An empty `written` means the animation has not had its first step yet, so there is nothing
    // to compare and it counts as in flight.
    if (!written || (handle && *written == handle->offset().y))
      in_flight = true;
    else
      stop_if_moved_outside();
  }
  if (row_step && *row_step > 0) {
    // With a step of 20 at position 35, a delta of 7 rounds to no row and is raised to one, 20; 55
    // then rounds to 60, so the delta becomes 25. Callers have to filter out a delta of 0, which
    // `copysign` would also raise to a whole row.
    const double s = *row_step;
    // Any notch moves at least one row, and lands on the grid.
    double d = std::isnan(delta) ? delta : std::copysign(s * std::max(std::abs(std::round(delta / s)), 1.0), delta);
    double base = in_flight ? target : position();
    delta = s * std::round((d + base) / s) - base;
  }
  // A wheel replaces the settle that an earlier follow still owed.
  last_follow.reset();
  const double pos = position();
  const double max = max_y();
  if (ease) {
    // In flight, the notch adds to the old target while the glide goes on from `current`: a second
    // notch of 20 during a glide to 20 aims at 40, without a jump in the content.
    double base = pos, start = pos;
    if (in_flight) {
      base = target;
      start = current;
    } else {
      current = pos;
    }
    target = std::clamp(base + delta, 0.0, std::max(max, 0.0));
    animating = std::abs(target - start) > smooth_scroll::kArrived;
    return animating ? Outcome::Animating : Outcome::Unchanged;
  }
  double next = std::clamp(pos + delta, 0.0, max);
  // Written as a negated comparison so that a NaN delta also counts as no move and never reaches
  // the handle.
  if (!(std::abs(next - pos) > kNoMove)) return Outcome::Unchanged;
  current = target = next;
  animating = false;
  set_handle(next);
  written.reset();
  return Outcome::Moved;
}

// Applies the delta unsnapped, so the content stays with the fingers, and stamps the time from
// which `settle_due` measures the quiet. A follow that cannot move, as at the end of the range,
// leaves the stamp alone and owes no new settle.
Area::Outcome Area::follow(ScrollClock::time_point now, double delta) {
  stop_if_moved_outside();
  const double pos = position();
  double next = std::clamp(pos + delta, 0.0, max_y());
  if (!(std::abs(next - pos) > kNoMove)) return Outcome::Unchanged;
  current = target = next;
  animating = false;
  set_handle(next);
  written.reset();
  last_follow = now;
  return Outcome::Moved;
}

// One animation step with the ease factor `k`; true while more steps are needed. The check for
// outside moves has to come before the write, which would otherwise overwrite them.
bool Area::step(double k) {
  if (!animating) return false;
  if (written && handle && *written != handle->offset().y) {
    stop_if_moved_outside();
    return false;
  }
  if (smooth_scroll::ease(current, target, k)) animating = false;
  // Also runs on the arriving step, so the handle gets the last position. While the animation goes
  // on, `written` gets the same float conversion as `set_handle`, because the next step compares
  // the two exactly.
  set_handle(current);
  if (animating)
    written = float(-current);
  else
    written.reset();
  return animating;
}

// The thumb's share of the track is the visible share of the content, `track + range`. A track of
// 400 with a range of 400 gives a length of 200; position 200 is half the range, so the top is
// half of the 200 left over, 100.
Thumb thumb_geometry(double track, double range, double position) {
  if (!(track > 0) || !(range > 0)) return {0, std::max(track, 0.0)};
  double length = std::min(std::max(track * track / (track + range), kMinThumb), track);
  double top = std::max(track - length, 0.0) * std::clamp(position / range, 0.0, 1.0);
  return {std::isnan(top) ? 0 : top, length};
}

// ---------------------------------------------------------------------------
// ScrollAreas

void ScrollAreas::register_area(const ScrollAreaId& id, std::shared_ptr<ScrollBarHandle> handle,
                                std::optional<float> step) {
  Area& a = areas[id];  // a new one starts at rest
  // Registering again replaces the handle and step but keeps the animation, hover and pending
  // settle from the frame before. The generation stamp is what carries the entry through the next
  // `sweep`.
  a.handle = std::move(handle);
  a.row_step = step ? std::optional<double>(double(*step)) : std::nullopt;
  a.generation = generation;
}

// Null for an unknown id. The pointer is to the registry's own entry, so it must not be kept past
// a `sweep` that may erase it.
Area* ScrollAreas::find(const ScrollAreaId& id) {
  auto it = areas.find(id);
  return it == areas.end() ? nullptr : &it->second;
}

bool ScrollAreas::inner_area_at(const ScrollAreaId& id, toolkit::Point p) const {
  auto outer = areas.find(id);
  if (outer == areas.end() || !outer->second.handle) return false;
  const toolkit::Bounds o = outer->second.handle->viewport();
  for (const auto& [other, area] : areas) {
    // Areas not yet registered in this generation may be gone from the screen, so their old
    // viewports are not considered.
    if (other == id || area.generation != generation || !area.handle) continue;
    const toolkit::Bounds b = area.handle->viewport();
    if (!contains(b, p)) continue;
    if (b.size.width > o.size.width || b.size.height > o.size.height) continue;
    // One area drawn twice over the same box is not nested in itself.
    if (b.origin == o.origin && b.size == o.size) continue;
    // An area with nothing to scroll does not take the wheel from the outer one.
    if (area.max_y() > 0) return true;
  }
  return false;
}

bool ScrollAreas::tick(double dt) {
  const double k = smooth_scroll::ease_factor(dt);
  bool any = false;
  // Every area is stepped, even after one has reported more to do; stopping early would freeze the
  // others.
  for (auto& [id, area] : areas)
    if (area.step(k)) any = true;
  return any;
}

// Moves areas that were followed and then left quiet onto the row grid. `still_pending` asks to be
// called again later, `needs_pump` asks for animation ticks.
SettleOutcome ScrollAreas::settle_due(ScrollClock::time_point now) {
  SettleOutcome out;
  for (auto& [id, a] : areas) {
    if (!a.last_follow) continue;
    // A clock that ran backwards counts as no time at all.
    auto quiet = now > *a.last_follow ? now - *a.last_follow : ScrollClock::duration::zero();
    if (quiet < kSettleQuiet) {
      out.still_pending = true;
      continue;
    }
    a.last_follow.reset();
    // A running animation keeps its own target; the settle is dropped and only the pump is
    // requested.
    if (a.animating) {
      out.needs_pump = true;
      continue;
    }
    const double cur = a.position();
    double t = a.snap(cur);
    t = t < 0 ? 0 : t;
    // Clamped before the distance is taken, so an area resting at an end that is off the grid
    // stays there: at 1590 of 1590 with a step of 20, 1600 comes back to 1590 and the distance is
    // 0.
    t = std::min(t, a.max_y());
    const double d = std::abs(t - cur);
    if (d <= kSettleDeadZone) continue;
    if (d > smooth_scroll::kArrived) {
      a.current = cur;
      a.target = t;
      a.animating = true;
      out.needs_pump = true;
      continue;
    }
    double t2 = a.snap(std::min(t, a.max_y()));
    // Past the dead zone but too near to animate, the position is set directly: 40.03 goes to 40
    // with a step of 20.
    a.current = a.target = t2;
    a.animating = false;
    a.set_handle(t2);
    a.written.reset();
  }
  return out;
}

// Belongs after a frame's registrations, once per frame. The generation goes up last, since the
// entries are compared with the one they were stamped with; a second sweep with no registration
// between would drop everything.
void ScrollAreas::sweep() {
  std::erase_if(areas, [&](const auto& e) { return e.second.generation != generation; });
  std::erase_if(handles, [&](const auto& e) { return e.second.generation != generation; });
  if (drag && !areas.contains(drag->id)) drag.reset();
  ++generation;
}

// Makes the handle on first use and stamps it. One not asked for between two sweeps is dropped,
// and the next call starts a new one.
toolkit::ScrollHandle ScrollAreas::handle(const ScrollAreaId& id) {
  StampedScrollHandle& h = handles[id];
  h.generation = generation;
  return h.handle;
}

bool ScrollAreas::animating() const {
  return std::any_of(areas.begin(), areas.end(), [](const auto& e) { return e.second.animating; });
}

// ---------------------------------------------------------------------------

ScrollAreasCell::Borrow::Borrow(ScrollAreasCell& cell) : cell_(cell) {
  // Borrows do not nest, even on one thread. The code below therefore ends each borrow, by a block
  // or a single statement, before calling anything that borrows again.
  QUIBRA_INVARIANT(!cell_.borrowed_, "the scroll areas are already borrowed");
  cell_.borrowed_ = true;
}

ScrollAreasCell::Borrow::~Borrow() { cell_.borrowed_ = false; }

// ---------------------------------------------------------------------------
// The root view's operations on its areas, and the overlay chrome

namespace {

// The latch's kind for the chrome's areas.
constexpr uint32_t kAreaScroller = 0x6172;

// Hit box ids of an area's viewport (part 1) and bar (part 2): stable from
// frame to frame, whatever the panel's element ids.
uint64_t area_hitbox(const ScrollAreaId& id, uint64_t part) {
  // Name, index and part are folded in one after the other, so the two parts of one area get
  // different ids.
  uint64_t h = std::hash<std::string>{}(id.name) ^ 0x9e3779b97f4a7c15ull;
  h ^= id.index + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// What the chrome's prepaint found, for its paint and its listeners.
struct ChromeFrame {
  toolkit::Bounds viewport;
  double range = 0;
  std::optional<toolkit::Bounds> bar;
  // Left at its default by the prepaint and filled in when painting.
  Thumb thumb;
};

// The same range as `Area::max_y`, read from the handle so that painting and the wheel listener
// need no borrow for it.
double range_of(const ScrollBarHandle& h) {
  return double(std::max(h.content_size().height - h.viewport().size.height, 0.f));
}

}  // namespace

toolkit::ScrollHandle UiRoot::scroll_handle(const ScrollAreaId& id) { return scroll_areas.borrow()->handle(id); }

// True while the area's offset is still the one noted when the pointer last moved over it; any
// scroll since then makes the hover stale.
bool UiRoot::scroll_hover_live(const ScrollAreaId& id) {
  auto areas = scroll_areas.borrow();
  Area* area = areas->find(id);
  if (!area || !area->hover || !area->handle) return false;
  toolkit::Point o = area->handle->offset();
  // Clamped as the mouse move listener clamps its mark, since the two are compared exactly.
  float y = std::clamp(o.y, -float(area->max_y()), 0.f);
  return area->hover->x == o.x && area->hover->y == y;
}

void UiRoot::scroll_area_dragged(const ScrollAreaId& id, float pointer_y, float thumb, float track) {
  {
    auto areas = scroll_areas.borrow();
    if (!areas->drag || areas->drag->id != id) return;
    Area* area = areas->find(id);
    if (!area) return;
    // A track no longer than its thumb has nowhere to drag to.
    float travel = std::max(track - thumb, 0.f);
    if (!(travel > 0)) return;
    // Maps the thumb's travel onto the scroll range. With a track of 400, a thumb of 80 and a grab
    // of 10, a pointer at 170 puts the thumb at 160 of 320, so a range of 1600 goes to 800.
    float at = std::clamp(pointer_y - areas->drag->grab, 0.f, travel);
    area->jump(area->max_y() * at / travel);
  }
  refresh();
}

toolkit::AnyElement UiRoot::scroll_chrome_with(const ScrollAreaId& id, toolkit::ScrollHandle handle,
                                               ScrollChromeOptions options) {
  return scroll_chrome(id, std::make_shared<ToolkitScroll>(std::move(handle)), options);
}

toolkit::AnyElement UiRoot::scroll_chrome_with(const ScrollAreaId& id, std::shared_ptr<TerminalScroll> handle,
                                               ScrollChromeOptions options) {
  return scroll_chrome(id, std::move(handle), options);
}

toolkit::AnyElement UiRoot::scroll_chrome(const ScrollAreaId& id, std::shared_ptr<ScrollBarHandle> handle,
                                          ScrollChromeOptions options) {
  using toolkit::DispatchPhase;
  using toolkit::MouseButton;
  using toolkit::Window;
  scroll_areas.borrow()->register_area(id, handle, options.row_step);

  const toolkit::Rgba fg = toolkit::theme_of(*window_).colors.foreground;
  const toolkit::Rgba track_color = fg.with_alpha(0.06f * fg.a);
  const toolkit::Rgba thumb_color = fg.with_alpha(0.5f * fg.a);
  const float thickness = 8 * effective_zoom();
  const float line_step = options.row_step.value_or(toolkit::kWheelLine);
  const uint64_t view_box = area_hitbox(id, 1), bar_box = area_hitbox(id, 2);
  // Locals, so that the listeners capture copies and not `this`. The weak reference is upgraded on
  // each event, and the event is left alone if the root view is gone.
  auto latch = scroll_latch;
  toolkit::WeakEntity<UiRoot> weak = weak_self;

  auto prepaint = [handle, options, thickness, view_box, bar_box](const toolkit::Bounds&, Window& w) {
    ChromeFrame f;
    f.viewport = handle->viewport();
    f.range = range_of(*handle);
    w.insert_hitbox(view_box, f.viewport, false);
    if (!options.hide_bar && f.range > 0) {
      const toolkit::Bounds& v = f.viewport;
      f.bar = toolkit::Bounds{{v.origin.x + v.size.width - thickness, v.origin.y}, {thickness, v.size.height}};
      // Blocking: a press on the bar never reaches what lies beneath.
      w.insert_hitbox(bar_box, *f.bar, true);
    }
    return f;
  };

  auto paint = [=](const toolkit::Bounds&, ChromeFrame& frame, Window& w) {
    // Copied by value below, so the listeners work with the geometry that was painted.
    frame.thumb = thumb_geometry(frame.viewport.size.height, frame.range, -double(handle->offset().y));
    const ChromeFrame f = frame;
    if (f.bar) {
      const toolkit::Corners round = toolkit::Corners::all(thickness / 2);
      w.scene().quad({*f.bar, track_color, {}, {}, round});
      toolkit::Bounds thumb{{f.bar->origin.x, f.bar->origin.y + float(f.thumb.top)}, {thickness, float(f.thumb.length)}};
      w.scene().quad({thumb, thumb_color, {}, {}, round});
    }
    const float track = f.viewport.size.height;

    // Runs in the capture phase, ahead of the panel's own bubble listeners. The toolkit's positive
    // delta scrolls up, hence the negated delta handed to the area.
    w.on_mouse_event<toolkit::ScrollWheelEvent>([=](const toolkit::ScrollWheelEvent& e, DispatchPhase p, Window& w) {
      if (p != DispatchPhase::Capture || e.modifiers.shift) return;
      const bool over_view = w.is_hovered(view_box);
      if (!options.wheel_over_view && !(f.bar && w.is_hovered(bar_box))) return;
      const bool in_lines = e.delta.unit == toolkit::ScrollDelta::Unit::Lines;
      const double delta = in_lines ? double(e.delta.delta.y) * line_step : double(e.delta.delta.y);
      if (over_view) {
        if (latch && !latch->admit(toolkit::Scroller{kAreaScroller, id.index, 0, id.name})) {
          w.stop_propagation();
          return;
        }
        // At an edge the rest of a lifted touchpad gesture must not spill
        // over to what lies outside.
        const double range = range_of(*handle);
        if (!options.row_step && range > 0) {
          const float y = handle->offset().y;
          const bool at_edge = (delta > 0 && y >= 0) || (delta < 0 && range <= -double(y));
          if (at_edge && latch && latch->latched() && latch->vertical()) {
            latch->refuse();
            w.stop_propagation();
            return;
          }
        }
      }
      const bool over_bar = f.bar && w.is_hovered(bar_box);
      // Only wheel notches of half a line or more glide. Pixel deltas and smaller line deltas
      // follow directly in areas with a row step, and are left to the panel in those without.
      const bool ease = WHEEL_EASES.load() && in_lines && std::abs(e.delta.delta.y) >= 0.5f;
      const bool follow = options.row_step && !over_bar && !ease;
      std::optional<toolkit::Point> at;
      if (over_bar) {
        if (delta == 0) return;
      } else {
        // Neither easing nor following: the panel's own scrolling takes it.
        if ((!ease && !follow) || !over_view || delta == 0) return;
        // Stays empty over the bar, so a wheel there scrolls this area without looking for an
        // inner one.
        at = e.position;
      }
      auto root = weak.upgrade();
      if (!root) return;
      UiRoot& r = root->get();
      bool handled = false;
      if (follow) {
        handled = r.scroll_area_follow(id, at, -delta);
      } else {
        Area::Outcome outcome = Area::Outcome::Unchanged;
        {
          auto areas = r.scroll_areas.borrow();
          Area* area = areas->find(id);
          // The inner area under the pointer takes the wheel.
          if (area && !(at && areas->inner_area_at(id, *at))) outcome = area->wheel(ease, -delta);
        }
        // An eased wheel has not moved the handle yet, so it needs the pump; a direct move only
        // needs a repaint.
        if (outcome == Area::Outcome::Animating) r.ensure_smooth_scroll_pump();
        if (outcome == Area::Outcome::Moved) r.refresh();
        handled = outcome != Area::Outcome::Unchanged;
      }
      // A wheel that changed nothing passes on, so that something else can take it.
      if (handled) w.stop_propagation();
    });

    w.on_mouse_event<toolkit::MouseMoveEvent>([=](const toolkit::MouseMoveEvent& e, DispatchPhase p, Window& w) {
      if (p != DispatchPhase::Capture) return;
      auto root = weak.upgrade();
      if (!root) return;
      UiRoot& r = root->get();
      // Comes before the hover test, so a drag goes on when the pointer leaves the view.
      if (e.pressed_button == MouseButton::Left)
        r.scroll_area_dragged(id, e.position.y - f.viewport.origin.y, float(f.thumb.length), track);
      if (!w.is_hovered(view_box)) return;
      bool changed = false;
      {
        auto areas = r.scroll_areas.borrow();
        if (Area* area = areas->find(id); area && area->handle) {
          toolkit::Point o = area->handle->offset();
          toolkit::Point mark{o.x, std::clamp(o.y, -float(area->max_y()), 0.f)};
          // Repaints only when the mark differs, not on every pointer move.
          changed = area->hover != mark;
          area->hover = mark;
        }
      }
      if (changed) r.refresh();
    });

    // Ends the drag wherever the button is released. Each chrome has this listener; the first to
    // run clears the drag and the others find none.
    w.on_mouse_event<toolkit::MouseUpEvent>([weak](const toolkit::MouseUpEvent& e, DispatchPhase p, Window&) {
      if (p != DispatchPhase::Capture || e.button != MouseButton::Left) return;
      auto root = weak.upgrade();
      if (!root) return;
      bool was = false;
      {
        auto areas = root->get().scroll_areas.borrow();
        was = areas->drag.has_value();
        areas->drag.reset();
      }
      if (was) root->get().refresh();
    });

    if (!f.bar) return;
    w.on_mouse_event<toolkit::MouseDownEvent>([=](const toolkit::MouseDownEvent& e, DispatchPhase p, Window& w) {
      if (p != DispatchPhase::Bubble || e.button != MouseButton::Left || !w.is_hovered(bar_box)) return;
      auto root = weak.upgrade();
      if (!root) return;
      const float along = e.position.y - f.viewport.origin.y;
      const float top = float(f.thumb.top), length = float(f.thumb.length);
      // On the thumb the grab point stays under the pointer; on the track
      // the thumb jumps to centre on it.
      const float grab = top <= along && along < top + length ? along - top : length / 2;
      // The drag has to be stored first, as `scroll_area_dragged` ignores an area that is not
      // being dragged. The borrow ends with this statement, before that call takes its own.
      root->get().scroll_areas.borrow()->drag = AreaDrag{id, grab};
      root->get().scroll_area_dragged(id, along, length, track);
      w.stop_propagation();
    });
  };

  // Zero-sized and absolute, so it takes no room in the panel; what it draws and its hit boxes are
  // placed by the handle's viewport.
  return toolkit::into_any(toolkit::canvas<ChromeFrame>(std::move(prepaint), std::move(paint))
                               .absolute()
                               .w(toolkit::px(0))
                               .h(toolkit::px(0)));
}

}  // namespace quibra::ui
