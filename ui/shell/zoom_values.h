#pragma once
// The application-wide zoom values and the adaptive tunings with their
// defaults. Every window's text is scaled by its effective zoom: the user
// zoom (`font.scale`) times the adaptive factor its own size asks for.
#include <map>

#include "app/adaptive_zoom.h"
#include "toolkit/application.h"
#include "toolkit/entity.h"

namespace quibra::ui {

// The user zoom, kept equal to `font.scale` by the root commands.
struct UserZoom {
  float value = 1;
};

// Each window's effective zoom as last published.
struct WindowZooms {
  std::map<toolkit::WindowId, float> zooms;
};

struct Zoom {
  // The window's entry, else the user zoom, else 1.
  static float of(toolkit::WindowId window, toolkit::App& app);
};

namespace zoom {

// Sets the window's entry; the table is left alone (and its observers
// undisturbed) when it already holds exactly this value.
void publish(toolkit::WindowId window, toolkit::App& app, float factor);
// Drops a closed window's entry; nothing when there is none.
void forget(toolkit::WindowId window, toolkit::App& app);

}  // namespace zoom

// The `font.adaptive` section with every unset tuning at its default.
struct AdaptiveTunings {
  bool enabled = true;
  float panes = 2.0f;
  float min_columns = 55.0f;
  float max_columns = 180.0f;
  float min_rows = 20.0f;
  float max_rows = 80.0f;
  float shrink_power = 1.0f;
  float grow_power = 0.3f;
  float floor = 0.0f;
  float ceiling = 1.3f;
  uint32_t settle_ms = 0;  // 0: measure at once
  float dead_band = 0.0f;

  static AdaptiveTunings from(const app::settings::AdaptiveZoomSettings& s);
  // Every tuning set, as the reading takes them.
  app::settings::AdaptiveZoomSettings resolved() const;
};

// The factor a new reading leaves in force: the stored one when the stored
// reading is real (columns above 0), adaptive zoom is on and the two lie
// within the dead band.
float settled_factor(const AdaptiveTunings& tunings, float stored_columns, float stored_factor, float new_factor);

}  // namespace quibra::ui
