#pragma once
// What every component shares: the application's theme, a few metrics and
// the small icons the components draw themselves.
#include <memory>
#include <string>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

// The active theme of the window's application, as a copy: a theme change
// in the middle of a frame must not pull it away from under a component.
inline Theme theme_of(Window& w) { return theme::global(w.app()).active; }

// Redraws the window whenever the application's theme changes.
Subscription refresh_on_theme_change(Window& w);

// Mixes `over` onto `base` by `amount` (0: base, 1: over), alpha included.
Rgba mix(Rgba base, Rgba over, float amount);

// A layer over the whole window, drawn after everything else (higher
// priorities later), wherever in the tree it is placed: menus, dialogs,
// notifications.
AnyElement overlay_layer(Window& w, Div layer, int priority);

namespace icons {
// Small stroked icons, drawn in the current text colour.
const std::shared_ptr<const std::string>& check();
const std::shared_ptr<const std::string>& chevron_right();
const std::shared_ptr<const std::string>& chevron_down();
const std::shared_ptr<const std::string>& close();
const std::shared_ptr<const std::string>& minus();
const std::shared_ptr<const std::string>& plus();
const std::shared_ptr<const std::string>& info();
const std::shared_ptr<const std::string>& success();
const std::shared_ptr<const std::string>& warning();
const std::shared_ptr<const std::string>& error();
const std::shared_ptr<const std::string>& search();
}  // namespace icons

}  // namespace quibra::toolkit
