/*
 * Lays out a slider with its heading, description and a row of marks above the track. The panel
 * fixes one width and hands it to the track builder, which derives a single track length for both
 * marks and slider, so a mark sits where the thumb would stand. The slider belongs to the caller
 * and is only rendered here; elements and strings passed in are moved into the result.
 */
#include "ui/shell/slider_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/components/look.h"
#include "toolkit/window.h"

namespace quibra::ui::slider_panel {

using namespace toolkit;

namespace {
// The toolkit slider's thumb, which does not scale.
constexpr float kThumb = 16;
}  // namespace

AnyElement slider_panel(Window& window, std::string title, std::string description, std::string value_words,
                        std::vector<SliderMark> marks, Slider& slider, ElementId slider_id,
                        std::vector<AnyElement> extra_rows, float text_size, float zoom) {
  const Theme theme = theme_of(window);
  const float width = std::round(kPanelWidth * zoom);
  Div panel = div().flex_col().w(px(width)).gap(px(8 * zoom));
  panel.child(div().flex().items_center().justify_between().gap(px(12 * zoom))
                  .child(text(std::move(title)).text_size(px(text_size)).font_weight(600))
                  .child(text(std::move(value_words)).text_size(px(12 * zoom)).text_color(theme.colors.muted_foreground)));
  panel.child(text(std::move(description)).text_size(px(12 * zoom)).text_color(theme.colors.muted_foreground));
  auto [marks_row, slider_row] = slider_track(window, std::move(marks), slider, std::move(slider_id), width, zoom);
  panel.child(std::move(marks_row));
  panel.child(std::move(slider_row));
  for (AnyElement& row : extra_rows) panel.child(std::move(row));
  return into_any(std::move(panel));
}

std::pair<AnyElement, AnyElement> slider_track(Window& window, std::vector<SliderMark> marks, Slider& slider,
                                               ElementId slider_id, float width, float zoom) {
  const float margin = 16 * zoom;
  // The margins scale with zoom but the thumb does not. With width 40 and zoom 1, 40 - 32 leaves
  // 8, raised to 16; the thumb's travel is then zero rather than negative, and the marks share one
  // spot instead of running backwards.
  const float track = std::max(width - 2 * margin, kThumb);
  Div row = div().relative().flex_none().mx(px(margin)).w(px(track)).h(px(16.5f * zoom)).text_size(px(11 * zoom));
  for (SliderMark& mark : marks) {
    // Centred on where the thumb stands for the mark's value.
    const float x = kThumb / 2 + float(std::clamp(mark.position, 0.0, 1.0)) * (track - kThumb);
    // The box reaches 16 * zoom to each side of x, which centres it there. With a track of 200,
    // zoom 1 and position 0.25, x is 8 + 0.25 * 184 = 54 and the box spans 38 to 70.
    row.child(div().absolute().top(px(0)).left(px(x - 16 * zoom)).w(px(32 * zoom)).flex().justify_center()
                  .child(std::move(mark.element)));
  }
  // Margin and track must match the marks row, or the marks drift from the thumb.
  Div slider_row = div().flex_none().mx(px(margin)).h(px(20 * zoom)).flex().items_center()
                       .child(slider.render(window, std::move(slider_id), track));
  return {into_any(std::move(row)), into_any(std::move(slider_row))};
}

Div mark_button(Window& window, ElementId id, std::string label, bool active, bool filled, float zoom) {
  const Theme theme = theme_of(window);
  Div mark = div().id(std::move(id)).flex().items_center().rounded(3 * zoom).pad_x(px(4 * zoom)).border(1)
                 .cursor_pointer().child(text(std::move(label)));
  if (filled) mark.bg(theme.colors.secondary_background);
  // Only an inactive mark gets a hover background, so an active one that is also filled keeps its
  // fill under the pointer.
  if (active)
    mark.text_color(theme.colors.primary_background).border_color(theme.colors.primary_background);
  else
    mark.text_color(theme.colors.muted_foreground).border_color(theme.colors.border)
        .hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); });
  return mark;
}

// The rem size sits on a wrapper, leaving the element itself unchanged.
AnyElement fixed_rem(AnyElement element, float rem) {
  return into_any(div().flex_col().rem_size(rem).child(std::move(element)));
}

}  // namespace quibra::ui::slider_panel
