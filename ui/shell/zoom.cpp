/*
 * Multiplies the stored user font scale by the adaptive factor.
 */
#include "ui/frame/ui_root.h"

namespace quibra::ui {

float UiRoot::effective_zoom() const { return settings.snapshot().font.scale * adaptive_zoom.factor; }

}  // namespace quibra::ui
