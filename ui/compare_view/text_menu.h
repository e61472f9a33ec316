#pragma once
// The Text popover's arithmetic: its zoom slider's positions and the note
// that explains a zoom the window adapted.
#include <optional>
#include <string>

#include "ui/frame/ui_root.h"

namespace quibra::ui::text_menu {

// 50 % at 0, 100 % at 0.5 and 200 % at 1; a zoom outside that range sits
// at the nearer end.
double zoom_position(float zoom);
// The zoom at a slider position, to whole percents within [0.5, 2].
float zoom_at(double position);
// "Shown at {}%: the window fits {} columns a side, {} rows", or none while
// the reading is not real or its factor is within 0.005 of 1.
std::optional<std::string> zoom_note(const AdaptiveZoomReading& reading, float zoom);

}  // namespace quibra::ui::text_menu
