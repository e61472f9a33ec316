// What a tab drag draws: the card or picture of the dragged tab at the
// pointer, held at the point where it was grabbed.
#include <algorithm>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/visible_text.h"
#include "ui/frame/ui_root.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_drag.h"
#include "ui/tab_strip/tab_pins.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

BoxShadow medium_shadow(float s) { return {Rgba::hex(0x00000033), {0, 4 * s}, 12 * s, 0}; }

// Turns the grab offset into a share of the tab's size, so the same spot can be found on an image
// of another size: 55 into a 220 wide tab gives 0.25. Offsets outside the tab clamp to its edge.
// The negated test also catches a NaN extent, and like zero it yields the middle instead of a
// division.
float grab_fraction(float offset, float extent) {
  if (!(extent > 0)) return 0.5f;
  return std::clamp(offset / extent, 0.0f, 1.0f);
}

}  // namespace

namespace tab_drag_view {

AnyElement tab_image(const LabelLines& lines, bool compact, float width, float height, float s, const Theme& theme) {
  Div card = div().id("tab-drag-card").flex_col().justify_center().pad_x(px(10 * s)).gap(px(2 * s)).border(1)
                 .border_color(theme.colors.border).bg(theme.colors.background).shadow(medium_shadow(s))
                 .opacity(0.85f).overflow_hidden();
  // A compact card sets a height and leaves its width to the caption, while a full card takes both
  // measures from the dragged tab.
  if (compact)
    card.h(px(tab_pins::kPillHeight * s)).rounded(7 * s);
  else
    card.w(px(width)).h(px(height)).rounded(8 * s);
  const Rgba text = theme.colors.foreground, muted = theme.colors.muted_foreground;
  // The minimum with the line count keeps a compact card from reading lines[0] when there is no
  // caption.
  const size_t shown = compact ? std::min<size_t>(lines.size(), 1) : lines.size();
  for (size_t i = 0; i < shown; ++i)
    card.child(tab_bar::caption_line(lines[i], text, muted, theme.colors.background, s));
  return into_any(std::move(card));
}

}  // namespace tab_drag_view

AnyElement UiRoot::tab_frame_drag_layers(const TabFrame& frame) {
  Div layers = div().id("tab-drag-layers").absolute().size(px(0));
  if (!frame.drag || !frame.drag_over) return into_any(std::move(layers));
  const TabDrag& drag = *frame.drag;
  const bool from_here = drag.origin_window == window_id_;
  // Without a drop target, the window the tab came from keeps drawing until the tear is armed;
  // another window draws nothing.
  if (!drag.drop_target && (!from_here || drag.tear_armed)) return into_any(std::move(layers));
  const float s = frame.scale;
  const Theme& theme = theme::global(window().app()).active;
  AnyElement image;
  Size size;
  if (from_here && drag_image) {
    size = drag_image->second;
    image = into_any(div().id("tab-drag-picture").w(px(size.width)).h(px(size.height)).rounded(8 * s)
                         .bg(tab_bar::tab_colors(theme).strip).shadow(medium_shadow(s)).opacity(0.9f)
                         .overflow_hidden().child(std::move(drag_image->first)));
    // The picture was moved into the element above, so the optional must be emptied; otherwise a
    // later call would draw a moved-from element. A call that finds it empty draws the card
    // instead.
    drag_image.reset();
  } else {
    const bool compact = drag.drop_target && drag.drop_target->zone == DropZone::Pinned;
    static const LabelLines none;
    const LabelLines& lines = drag.caption_lines ? *drag.caption_lines : none;
    size = compact ? Size{drag.tab_size.width, tab_pins::kPillHeight * s} : drag.tab_size;
    image = tab_drag_view::tab_image(lines, compact, drag.tab_size.width, drag.tab_size.height, s, theme);
  }
  const float fx = grab_fraction(drag.grab_offset.x, drag.tab_size.width);
  const float fy = grab_fraction(drag.grab_offset.y, drag.tab_size.height);
  // Shifts the image back by the grabbed share of its own size: with the pointer at x 300, a width
  // of 220 and a share of 0.25, the left edge lands at 245.
  const Point at{frame.drag_point.x - size.width * fx, frame.drag_point.y - size.height * fy};
  layers.child(deferred(anchored().position(at).child(std::move(image))).priority(20));
  return into_any(std::move(layers));
}

}  // namespace quibra::ui
