/*
 * Builds pieces the components share: a redraw hook for theme changes, a colour blend, a
 * window-sized layer drawn late, and stroked SVG icons. The icon functions all come from one
 * macro. Each wraps its own path data in a common SVG frame on the first call and hands back the
 * same document afterwards.
 */
#include "toolkit/components/look.h"

namespace quibra::toolkit {

Subscription refresh_on_theme_change(Window& w) {
  auto wake = w.waker();
  // The callback keeps its own copy of the waker, not the Window reference.
  return w.app().observe_global<GlobalTheme>([wake] { wake(); });
}

// Each channel moves linearly: from 0.2 to 0.6 at t 0.5 gives 0.4. t is not clamped, so values
// outside 0 to 1 run past the two colours.
Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

AnyElement overlay_layer(Window& w, Div layer, int priority) {
  Size view = w.viewport_size();
  layer.w(px(view.width)).h(px(view.height));
  return into_any(deferred(anchored().position({0, 0}).child(std::move(layer))).priority(priority));
}

namespace icons {

namespace {

std::shared_ptr<const std::string> doc(const char* body) {
  return std::make_shared<const std::string>(
      std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                  R"(stroke="#000" stroke-width="2.25" stroke-linecap="round" stroke-linejoin="round">)") +
      body + "</svg>");
}

}  // namespace

// The local static builds the string once, so the returned reference stays valid between calls.
#define QUIBRA_ICON(name, body)                                    \
  const std::shared_ptr<const std::string>& name() {              \
    static const std::shared_ptr<const std::string> d = doc(body); \
    return d;                                                      \
  }

QUIBRA_ICON(check, R"(<path d="M5 12.5l4.5 4.5L19 7"/>)")
QUIBRA_ICON(chevron_right, R"(<path d="M9 5l7 7-7 7"/>)")
QUIBRA_ICON(chevron_down, R"(<path d="M5 9l7 7 7-7"/>)")
QUIBRA_ICON(close, R"(<path d="M6 6l12 12M18 6L6 18"/>)")
QUIBRA_ICON(minus, R"(<path d="M5 12h14"/>)")
QUIBRA_ICON(plus, R"(<path d="M12 5v14M5 12h14"/>)")
QUIBRA_ICON(info, R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.5"/>)")
QUIBRA_ICON(success, R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l3 3 5-6"/>)")
QUIBRA_ICON(warning, R"(<path d="M12 3l10 18H2z"/><path d="M12 10v5M12 18v.5"/>)")
QUIBRA_ICON(error, R"(<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6M15 9l-6 6"/>)")
QUIBRA_ICON(search, R"(<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>)")

#undef QUIBRA_ICON

}  // namespace icons

}  // namespace quibra::toolkit
