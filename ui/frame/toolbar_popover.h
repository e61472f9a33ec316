#pragma once
// The frame of the toolbar's popovers: a transparent layer over the window
// whose left press closes the popover, and the panel 18 px under the point
// its button was pressed at (above it in the window's lower half), kept 8 px
// inside the window. Escape is not the
// panel's: the window's keystroke observer decides what it puts back.
#include <functional>

#include "toolkit/element.h"
#include "toolkit/geometry.h"

namespace quibra::toolkit {
class Window;
}

namespace quibra::ui::toolbar_popover {

toolkit::AnyElement frame(toolkit::Window& window, toolkit::ElementId id, toolkit::Point anchor,
                          std::function<void()> close, toolkit::AnyElement content);

}  // namespace quibra::ui::toolbar_popover
