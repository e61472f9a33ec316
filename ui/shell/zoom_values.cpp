/*
 * Holds the zooms that windows look up, as application globals, and turns the adaptive settings
 * into plain numbers and back. publish and forget never edit the WindowZooms table in place: they
 * copy it, change the copy and set it again, while Zoom::of only reads. settled_factor is a pure
 * function that keeps small changes of the adaptive factor from taking effect.
 */
#include "ui/shell/zoom_values.h"

#include <cmath>

namespace quibra::ui {

float Zoom::of(toolkit::WindowId window, toolkit::App& app) {
  if (const auto* table = app.global<WindowZooms>())
    if (auto it = table->zooms.find(window); it != table->zooms.end()) return it->second;
  if (const auto* user = app.global<UserZoom>()) return user->value;
  return 1.0f;
}

namespace zoom {

void publish(toolkit::WindowId window, toolkit::App& app, float factor) {
  const auto* table = app.global<WindowZooms>();
  if (table)
    if (auto it = table->zooms.find(window); it != table->zooms.end() && it->second == factor) return;
  // Set as a new value so that the table's observers hear of the change.
  WindowZooms next = table ? *table : WindowZooms{};
  // Adds the window on its first publish and overwrites its entry later; other windows keep
  // theirs.
  next.zooms[window] = factor;
  app.set_global(std::move(next));
}

void forget(toolkit::WindowId window, toolkit::App& app) {
  const auto* table = app.global<WindowZooms>();
  // Leaving before set_global keeps the observers from being told when nothing was removed.
  if (!table || !table->zooms.contains(window)) return;
  WindowZooms next = *table;
  next.zooms.erase(window);
  app.set_global(std::move(next));
}

}  // namespace zoom

AdaptiveTunings AdaptiveTunings::from(const app::settings::AdaptiveZoomSettings& s) {
  // A fresh value carries the defaults, so each value_or falls back on the header's initializer. A
  // new tuning needs its line here and in resolved().
  AdaptiveTunings t;
  t.enabled = s.enabled;
  t.panes = s.panes.value_or(t.panes);
  t.min_columns = s.min_columns.value_or(t.min_columns);
  t.max_columns = s.max_columns.value_or(t.max_columns);
  t.min_rows = s.min_rows.value_or(t.min_rows);
  t.max_rows = s.max_rows.value_or(t.max_rows);
  t.shrink_power = s.shrink_power.value_or(t.shrink_power);
  t.grow_power = s.grow_power.value_or(t.grow_power);
  t.floor = s.floor.value_or(t.floor);
  t.ceiling = s.ceiling.value_or(t.ceiling);
  t.settle_ms = s.settle_ms.value_or(t.settle_ms);
  t.dead_band = s.dead_band.value_or(t.dead_band);
  return t;
}

app::settings::AdaptiveZoomSettings AdaptiveTunings::resolved() const {
  app::settings::AdaptiveZoomSettings s;
  s.enabled = enabled;
  s.panes = panes;
  s.min_columns = min_columns;
  s.max_columns = max_columns;
  s.min_rows = min_rows;
  s.max_rows = max_rows;
  s.shrink_power = shrink_power;
  s.grow_power = grow_power;
  s.floor = floor;
  s.ceiling = ceiling;
  s.settle_ms = settle_ms;
  s.dead_band = dead_band;
  return s;
}

float settled_factor(const AdaptiveTunings& tunings, float stored_columns, float stored_factor, float new_factor) {
  // The edge of the band counts as inside, and a band of 0 keeps only an equal factor.
  if (stored_columns > 0 && tunings.enabled && std::fabs(new_factor - stored_factor) <= tunings.dead_band)
    return stored_factor;
  return new_factor;
}

}  // namespace quibra::ui
