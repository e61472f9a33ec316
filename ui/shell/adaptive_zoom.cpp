// The adaptive zoom of a window: measured when the root view is built, after
// every settings change and after resizes; a burst of resizes with a settle
// delay is measured once, after its last resize.
#include <chrono>

#include "app/adaptive_zoom.h"
#include "toolkit/window.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/zoom_values.h"

namespace quibra::ui {

using toolkit::WeakEntity;

void UiRoot::install_adaptive_zoom(WeakEntity<UiRoot> self) {
  toolkit::Window& w = *window_;
  observers.push_back(w.on_bounds_changed([self](toolkit::Window&) {
    if (auto r = self.upgrade()) r->get().adaptive_zoom_resized(self);
  }));
  observers.push_back(app_->app().observe_global<SettingsRevision>([self] {
    if (auto r = self.upgrade()) r->get().measure_adaptive_zoom();
  }));
  // When the window has closed, not when it is asked to: a should-close
  // listener cannot know that every other one agrees.
  toolkit::App* app = &app_->app();
  observers.push_back(w.on_closed([self, app](toolkit::Window&) {
    if (auto r = self.upgrade()) zoom::forget(r->get().window_id(), *app);
  }));
  measure_adaptive_zoom();
}

void UiRoot::adaptive_zoom_resized(WeakEntity<UiRoot> self) {
  uint32_t settle = settings.snapshot().font.adaptive.settle_ms.value_or(0);
  if (settle == 0) {
    measure_adaptive_zoom();
    return;
  }
  uint64_t generation = ++adaptive_generation;
  // Holds only a weak reference: a view that went does nothing.
  app_->executor()
      .timer(std::chrono::milliseconds(settle),
             [self, generation] {
               if (auto r = self.upgrade())
                 if (r->get().adaptive_generation == generation) r->get().measure_adaptive_zoom();
             })
      .detach();
}

void UiRoot::measure_adaptive_zoom() {
  ++adaptive_measurements;
  auto snap = settings.snapshot();
  AdaptiveTunings tunings = AdaptiveTunings::from(snap.font.adaptive);
  // The content monospace face; the adaptive factor is not part of the size.
  std::string face = content_monospace_face();
  float size = snap.font.scale * base_mono_size * 0.93f;
  float cell = 0.6f * size;
  float line = line_box(face, size, 0.81f);
  toolkit::TextSystem& text = window_->text_system();
  if (auto id = text.font_id(toolkit::Font{face}))
    if (auto m = text.advance(*id, size, U'M')) cell = *m;
  toolkit::Size view = window_->viewport_size();
  auto r = app::adaptive_zoom::reading(tunings.resolved(), view.width, view.height, cell, line);
  AdaptiveZoomReading next{r.columns, r.rows, r.column_factor, r.row_factor, r.zoom};
  next.factor = settled_factor(tunings, adaptive_zoom.columns, adaptive_zoom.factor, next.factor);
  if (next == adaptive_zoom) return;
  bool factor_changed = next.factor != adaptive_zoom.factor;
  adaptive_zoom = next;
  if (factor_changed) refresh();
}

}  // namespace quibra::ui
