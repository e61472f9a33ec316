#pragma once
// The pieces of the toolbar's slider popovers: a titled panel over a track
// whose marks sit above the slider at their values, the marks themselves,
// and a wrapper that keeps its content at one rem size while the window's
// zoom moves underneath it.
#include <string>
#include <utility>
#include <vector>

#include "toolkit/components/value_controls.h"
#include "toolkit/element.h"

namespace quibra::toolkit {
class Window;
}

namespace quibra::ui::slider_panel {

// A mark centred over the thumb's place for `position` (0 to 1).
struct SliderMark {
  double position = 0;
  toolkit::AnyElement element;
};

// The panel's lengths are multiplied by `zoom`; the title is drawn at
// `text_size` pixels, the value words beside it.
toolkit::AnyElement slider_panel(toolkit::Window& window, std::string title, std::string description,
                                 std::string value_words, std::vector<SliderMark> marks, toolkit::Slider& slider,
                                 toolkit::ElementId slider_id, std::vector<toolkit::AnyElement> extra_rows,
                                 float text_size, float zoom);

inline constexpr float kPanelWidth = 300;

// The marks row and the slider row under it, `width` pixels wide with their
// side margins.
std::pair<toolkit::AnyElement, toolkit::AnyElement> slider_track(toolkit::Window& window,
                                                                  std::vector<SliderMark> marks,
                                                                  toolkit::Slider& slider,
                                                                  toolkit::ElementId slider_id, float width,
                                                                  float zoom);

// A mark that takes a click: filled boxes have a background; the active one
// is drawn in the emphasis colours, the others muted with a hover.
toolkit::Div mark_button(toolkit::Window& window, toolkit::ElementId id, std::string label, bool active,
                         bool filled, float zoom);

// `element` laid out with a root text size of `rem` pixels.
toolkit::AnyElement fixed_rem(toolkit::AnyElement element, float rem);

}  // namespace quibra::ui::slider_panel
