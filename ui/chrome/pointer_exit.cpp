/*
 * Ends hover looks by sending the window a made-up move to a point outside it. On each paint the
 * probe registers capture-phase mouse listeners, which keep the held-button mask and the over flag
 * in the shared cell. A leave event, or a paint that finds the pointer gone, posts the clearing
 * move, but not while a button is held.
 */
#include "ui/chrome/pointer_exit.h"

#include "toolkit/window.h"
#include "ui/chrome/state.h"

namespace quibra::ui::pointer_exit {

using namespace toolkit;

namespace {

// Button value 2 gives mask 4; values must stay below 8 to fit the byte.
uint8_t bit(MouseButton b) { return uint8_t(1u << uint8_t(b)); }

// After the current event or frame, and only while the window lives.
void schedule(Window& w) {
  // The raw pointer is used in a later task, so this weak handle must be checked first. Modifiers
  // are read now, at the moment of leaving.
  std::weak_ptr<const void> alive = w.lifetime();
  Window* window = &w;
  const Modifiers modifiers = w.modifiers();
  w.platform().post([alive, window, modifiers] {
    if (alive.expired()) return;
    clear_hover(*window, modifiers);
  });
}

}  // namespace

void clear_hover(Window& window, Modifiers modifiers) {
  window.dispatch_input(MouseMoveEvent{Point{-1, -1}, std::nullopt, modifiers});
  window.refresh();
}

AnyElement probe(std::shared_ptr<PointerExitCell> cell) {
  std::weak_ptr<PointerExitCell> weak = cell;
  return into_any(canvas([weak](const Bounds&, Window& w) {
                    auto c = weak.lock();
                    if (!c) return;
                    // The held buttons, seen first of all listeners.
                    w.on_mouse_event<MouseDownEvent>([weak](const MouseDownEvent& e, DispatchPhase p, Window&) {
                      if (auto c = weak.lock(); c && p == DispatchPhase::Capture) c->held |= bit(e.button);
                    });
                    w.on_mouse_event<MouseUpEvent>([weak](const MouseUpEvent& e, DispatchPhase p, Window&) {
                      if (auto c = weak.lock(); c && p == DispatchPhase::Capture) c->held &= uint8_t(~bit(e.button));
                    });
                    // A move without a button says none is held, wherever
                    // the release went.
                    w.on_mouse_event<MouseMoveEvent>([weak](const MouseMoveEvent& e, DispatchPhase p, Window&) {
                      if (auto c = weak.lock(); c && p == DispatchPhase::Capture && !e.pressed_button) c->held = 0;
                    });
                    w.on_mouse_event<MouseExitEvent>([weak](const MouseExitEvent&, DispatchPhase p, Window& w) {
                      auto c = weak.lock();
                      if (!c || p != DispatchPhase::Capture) return;
                      c->over = false;
                      // The flag is cleared first, so the next paint does not take the same leave
                      // for a new one and post a second move.
                      if (c->held == 0) schedule(w);
                    });
                    const bool over = w.platform_window().pointer_inside();
                    if (c->over && !over && c->held == 0) schedule(w);
                    c->over = over;
                  })
                      .absolute()
                      .size(px(0)));
}

}  // namespace quibra::ui::pointer_exit
