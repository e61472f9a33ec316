// The picture of an inline image file: fitted under its row, zoomed about
// the pointer with Ctrl and the wheel, panned by a drag while zoomed, and
// back to the fitted size on a double click.
#include <algorithm>

#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/image_diff_ui.h"
#include "ui/explorer/binary.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"
#include "view/explorer.h"

namespace quibra::ui {

using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;
using view::image_view::ImageZoom;

// Lays the picture out at its full place in the content and shifts the whole by the scrolled rows,
// so the parts need no clipping per row. Gives an empty element if the facts hold no image, its
// size is not fitted yet or the panel is gone.
AnyElement UiRoot::explorer_image_block(app::TabId tab, uint8_t side, const explorer_view::ContentFacts& f,
                                        const ContentMetrics& layout, Window& window) {
  const auto* rows = std::get_if<explorer_view::ImageRows>(&f.rows);
  const ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!rows || !rows->image.fitted || !p) return nullptr;
  const toolkit::ThemeColors& colours = toolkit::theme::global(window.app()).active.colors;
  const core::model::FileId file{f.file};
  // The handlers below capture this value, so they start from the zoom this frame was built with.
  // Setting a new zoom refreshes, and the next build captures that one.
  const ImageZoom zoom = p->panel->image_zoom(file);
  const float w = rows->image.width, h = rows->image.height;
  const float row_height = layout.row_height;

  // Shared by the canvas, which fills it in, and the handlers, which outlive this call. It stays
  // empty until the canvas callback has run, so the handlers test it before use.
  auto bounds = std::make_shared<std::optional<toolkit::Bounds>>();
  Div frame = toolkit::div();
  frame.id({"explorer-image", f.file})
      .relative()
      .mt(px(row_height))
      .ml(px(8))
      .w(px(w))
      .h(px(h))
      .flex_none()
      .overflow_hidden();
  if (zoom.zoom > 1) frame.cursor(toolkit::CursorStyle::Grab);
  // Draws nothing: it fills the frame so that its first callback receives the frame's bounds in
  // the window, which the handlers need to place the pointer.
  frame.child(toolkit::canvas<bool>(
                  [bounds](const toolkit::Bounds& b, Window&) {
                    *bounds = b;
                    return true;
                  },
                  [](const toolkit::Bounds&, bool&, Window&) {})
                  .absolute()
                  .inset(px(0)));

  toolkit::WeakEntity<UiRoot> self = weak_self;
  frame.on_scroll_wheel([self, bounds, tab, side, file, zoom, row_height](const toolkit::ScrollWheelEvent& e,
                                                                         Window& win) {
    // Without the key the wheel scrolls the panel.
    if ((!e.modifiers.control && !e.modifiers.platform) || !*bounds) return;
    // Wheel steps in lines are turned into pixels by the row height, so 3 lines at 20 count as 60;
    // other deltas are taken as they are.
    const float d = e.delta.delta.y * (e.delta.unit == toolkit::ScrollDelta::Unit::Lines ? row_height : 1.0f);
    if (d == 0) return;
    const toolkit::Bounds& b = **bounds;
    // The pointer as a fraction of the frame: x = 200 in a frame that starts at 100 and is 400
    // wide gives 0.25. The floor of 1 prevents a division by zero in a collapsed frame.
    const view::image_view::ViewportPoint at{(e.position.x - b.origin.x) / std::max(b.size.width, 1.0f),
                                             (e.position.y - b.origin.y) / std::max(b.size.height, 1.0f)};
    if (auto r = self.upgrade())
      r->get().explorer_set_image_zoom(tab, side, file, zoom.zoomed_about(at, image_diff_ui::wheel_zoom_factor(d)));
    // Keeps the panel from scrolling on the same wheel event.
    win.stop_propagation();
  });
  frame.on_mouse_down(toolkit::MouseButton::Left, [self, bounds, tab, side, file, zoom](
                                                      const toolkit::MouseDownEvent& e, Window& win) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    if (e.click_count >= 2) {
      // Drops a pan that the first press of the double click may have started, since it belongs to
      // the old zoom.
      root.image_pan = {};
      root.explorer_set_image_zoom(tab, side, file, ImageZoom{});
      win.stop_propagation();
      return;
    }
    // Unzoomed, the press belongs to the row.
    if (!(zoom.zoom > 1) || !*bounds) return;
    // Records where the drag began and the frame's size at that moment; the zoom itself is not
    // changed by the press.
    root.image_pan = {ImagePanDrag::Target::Explorer, tab, side, file.index(), e.position, (*bounds)->size};
    win.stop_propagation();
  });

  // The content revision is part of the key, so a changed file doesn't show the picture decoded
  // from its earlier content.
  const image_store::ImageKey key{explorer_binary::image_owner(tab, side), file, f.content.revision};
  const image_store::DecodedImage* entry = image_store ? image_store->image(key) : nullptr;
  // Without a store, an entry or a ready picture the frame is still built, so the layout keeps its
  // size and the handlers stay in place.
  const auto* ready = entry ? std::get_if<image_store::Ready>(entry) : nullptr;
  if (ready && ready->image) {
    // The placement starts from the fitted size and applies the zoom. What reaches beyond the
    // frame is clipped by it.
    const image_diff_ui::Placement at = image_diff_ui::place_image({w, h}, zoom);
    frame.child(toolkit::img(ready->image)
                    .id("explorer-picture")
                    .absolute()
                    .left(px(at.left))
                    .top(px(at.top))
                    .w(px(at.width))
                    .h(px(at.height)));
  }

  // As tall as all the content's rows and moved up by those before the first in view: first row 5
  // at a height of 20 gives a top of -100. The product is made in double to keep precision at
  // large row numbers.
  Div scrolled = toolkit::div()
                     .absolute()
                     .top(px(-float(double(f.first_row) * row_height)))
                     .left(px(0))
                     .right(px(0))
                     .h(px(float(double(f.total_rows) * row_height)))
                     .child(std::move(frame));
  // The note scrolls with the picture: it sits on the picture's last row.
  if (ready && ready->downscaled)
    scrolled.child(toolkit::div()
                       .id("explorer-image-note")
                       .absolute()
                       .left(px(8))
                       .top(px(float(double(f.total_rows > 0 ? f.total_rows - 1 : 0) * row_height)))
                       .h(px(row_height))
                       .flex_row()
                       .items_center()
                       .whitespace_nowrap()
                       .text_size(px(layout.gutter.font_size))
                       .text_color(colours.muted_foreground)
                       .child(toolkit::text("downscaled to fit the texture limit")));
  return toolkit::into_any(toolkit::div().absolute().inset(px(0)).flex_col().items_start().child(std::move(scrolled)));
}

// Stores the zoom in the panel's model and asks for a new frame, which rebuilds the block with it.
// Does nothing if the panel is gone, as a handler may run after its panel was closed.
void UiRoot::explorer_set_image_zoom(app::TabId tab, uint8_t side, core::model::FileId file, ImageZoom zoom) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  p->panel->set_image_zoom(file, zoom);
  refresh();
}

}  // namespace quibra::ui
