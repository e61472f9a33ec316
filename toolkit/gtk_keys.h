#pragma once
// GDK key values and modifier masks turned into toolkit keystrokes.
#include <cstdint>
#include <optional>

#include "toolkit/input.h"

namespace quibra::toolkit {

Modifiers modifiers_from_gdk_state(uint32_t state);
// None for a lone modifier key (those only change modifiers).
std::optional<Keystroke> keystroke_from_gdk(uint32_t keyval, uint32_t state);

}  // namespace quibra::toolkit
