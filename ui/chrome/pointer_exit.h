#pragma once
// Hover looks end when the pointer leaves the window, whether or not the
// window system says so with a leave event: the probe also watches whether
// the window still counts the pointer as over it.
#include <memory>

#include "toolkit/element.h"
#include "toolkit/input.h"

namespace quibra::ui {

struct PointerExitCell;

namespace pointer_exit {

// A zero-size element; each paint listens for the pointer leaving.
toolkit::AnyElement probe(std::shared_ptr<PointerExitCell> cell);
// A move to (−1, −1) with no button, sent to this window only, then a frame.
void clear_hover(toolkit::Window& window, toolkit::Modifiers modifiers);

}  // namespace pointer_exit

}  // namespace quibra::ui
