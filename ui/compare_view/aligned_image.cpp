// Image pairs in the compare view: the frame's image step (decodes, hex
// fall-backs, heat maps, retention), the image block with its two side
// cells, each side's picture with its zoom and pan, and the pan step.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/image_diff_ui.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"
#include "view/hex_view.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/image_store.h"
#include "ui/compare_view/aligned_rows.h"

namespace quibra::ui {

using app::TabId;
using aligned_view::ImageOverlay;
using aligned_view::PairRenderContext;
using core::model::FileAlignId;
using core::model::FileId;
using image_store::ImageKey;
using image_store::ImageOwner;
using image_store::PairKey;
using toolkit::AnyElement;
using toolkit::px;
using view::image_view::ImageView;
using view::image_view::ImageZoom;

namespace aligned_view {

// Turns a pair's context into the inputs for the image layout. The context must already have its
// rich difference, which is dereferenced here without a check. Sizes come from the image headers,
// so the layout does not wait for the pixels.
view::image_view::ImageViewInputs image_view_inputs(const PairRenderContext& c, std::array<float, 2> side_widths,
                                                    float row_height) {
  // A side without a file or without a readable header has no size, and so no picture to fit.
  const auto size = [&](size_t s) -> std::optional<view::image_view::PixelSize> {
    if (!c.files[s] || !c.images[s]) return std::nullopt;
    return view::image_view::PixelSize{c.images[s]->width, c.images[s]->height};
  };
  // The width a picture may take: the side less 16, but at least 40, so a very narrow side still
  // gets a usable width. A side of 300 gives 284, one of 50 gives 40.
  const auto fit = [&](size_t s) { return std::max(side_widths[s] - 16, 40.0f); };
  return {size(0), size(1), *c.rich, c.contents[0].revision, c.contents[1].revision, fit(0), fit(1), row_height};
}

}  // namespace aligned_view

namespace {

// The key includes the content revision, so changed content gets a new key and is decoded afresh
// instead of showing the old picture. There is no key without both a file and an image header.
std::optional<ImageKey> side_key(TabId tab, const PairRenderContext& c, uint8_t side) {
  if (!c.files[side] || !c.images[side]) return std::nullopt;
  return ImageKey{ImageOwner::compare(tab, side), *c.files[side], c.contents[side].revision};
}

// Null covers four cases alike: no key, nothing in the store, a decode still running and a failed
// one. Callers that must tell a failure apart look at the store entry itself.
std::shared_ptr<const toolkit::Image> ready_image(const image_store::ImageStore& store, const std::optional<ImageKey>& key) {
  if (!key) return nullptr;
  const image_store::DecodedImage* d = store.image(*key);
  const image_store::Ready* r = d ? std::get_if<image_store::Ready>(d) : nullptr;
  return r ? r->image : nullptr;
}

// A side's background: its row tint as hex rows show it, the editor's
// background a little lowered without a file, nothing when unchanged.
std::optional<toolkit::Rgba> side_background(uint8_t tint, toolkit::Rgba background, bool dark) {
  const toolkit::Hsla bg = toolkit::to_hsla(background);
  // Lowers the lightness by 0.02 in a dark theme and 0.035 in a light one, not below 0: 0.10
  // becomes 0.08, 0.98 becomes 0.945.
  if (tint == 255) {
    toolkit::Hsla lowered = bg;
    lowered.l = std::max(bg.l - (dark ? 0.02f : 0.035f), 0.0f);
    return toolkit::to_rgba(lowered);
  }
  if (tint == 0) return std::nullopt;
  // Tint 2 is a red, 3 a green, and any other value that gets this far an orange.
  const float hue = tint == 2 ? 0.98f : tint == 3 ? 0.37f : 0.11f;
  // Lightness is held at 0.09 or more here and at 0.91 or less in the light case below, because on
  // a pure black or white background the hue would not show at all.
  if (dark) return toolkit::to_rgba({hue, 0.3f, std::max(bg.l, 0.09f), 1});
  return toolkit::to_rgba({hue, 0.6f, std::min(bg.l, 0.91f), 1});
}

}  // namespace

// What the store needs for background work: an executor, and a callback that asks for a frame when
// a result is in. The callback holds the root weakly, so work that ends after the root is gone
// does nothing.
image_store::StoreContext UiRoot::image_store_context() {
  toolkit::WeakEntity<UiRoot> self = weak_self;
  return {app_->executor(), [self] {
            if (auto r = self.upgrade()) r->get().refresh();
          }};
}

// Runs over the frame's open pairs before the store is trimmed: it requests the decodes, swaps a
// failed pair to hex rows and requests heat maps. It changes the contexts in place, so rows must
// be built from them after this step to show the hex fall-back.
void UiRoot::aligned_frame_images(TabId tab, aligned_view::AlignedFrame& f, toolkit::Window& window) {
  const image_store::StoreContext context = image_store_context();
  const auto it = compare_tabs.find(tab);
  const uint8_t mode = it == compare_tabs.end() ? 0 : it->second.stage.aligned.image_diff;
  std::set<ImageKey> kept;
  std::set<PairKey> shown;
  for (auto& [pair, c] : f.contexts) {
    if (!c.rich || c.rich->mode != core::rich::Mode::Image) continue;
    const PairKey at{tab, pair};
    // Entered before the decodes are looked at, so a pair with a failed side still counts as shown
    // when the store is trimmed.
    shown.insert(at);
    bool failed = false;
    std::array<std::optional<ImageKey>, 2> keys;
    for (uint8_t side = 0; side < 2; ++side) {
      keys[side] = side_key(tab, c, side);
      if (!keys[side]) continue;
      // A side's key is kept while its decode is still running, not just once the picture is
      // there.
      kept.insert(*keys[side]);
      image_store->ensure(*keys[side], c.contents[side], c.images[side]->format, context);
      const image_store::DecodedImage* d = image_store->image(*keys[side]);
      // One failed side is enough to turn the whole pair to hex, since both sides are shown in the
      // same form.
      failed = failed || (d && std::holds_alternative<image_store::Failed>(*d));
    }
    if (failed) {
      // Until the store has a fall-back to give, the context stays an image pair, and the next
      // frame asks again.
      if (auto rich = image_store->hex_fallback(at, c.contents, context)) {
        c.rich = std::move(rich);
        c.hex_fallback = true;
        // The rows now show byte offsets, so the gutter is sized again from the byte lengths of
        // both sides.
        c.gutter_digits = view::hex_view::offset_digits(c.contents[0].len_bytes(), c.contents[1].len_bytes());
      }
    } else if (mode == 1 && keys[0] && keys[1]) {
      // Mode 1 compares two pictures, so both sides need a key. A pair with a failed side never
      // gets here.
      image_store->ensure_heat_map(at, *keys[0], *keys[1], context);
    }
  }
  toolkit::PlatformWindow& platform = window.platform_window();
  // Must follow the loop: both sets have to be complete, or pictures still on show would count as
  // unused. The callback hands the ids of dropped images to this window's platform layer for
  // release.
  image_store->retain(kept, shown, ImageOwner::Kind::Compare, [&platform](toolkit::ImageId id) { platform.release_image(id); });
}

// Gives the error of the first failed side, so the left one wins when both failed. No value means
// no failure so far, which includes decodes still running; the header row uses this for the pair's
// label.
std::optional<std::string> UiRoot::image_decode_failure(TabId tab, const PairRenderContext& c) const {
  if (!c.rich || c.rich->mode != core::rich::Mode::Image) return std::nullopt;
  for (uint8_t side = 0; side < 2; ++side) {
    const auto key = side_key(tab, c, side);
    const image_store::DecodedImage* d = key ? image_store->image(*key) : nullptr;
    if (const auto* failed = d ? std::get_if<image_store::Failed>(d) : nullptr) return failed->error;
  }
  return std::nullopt;
}

// Returns a single element for the whole pair, however many rows it spans, or an empty list when
// the tab or the pair's image layout is missing.
std::vector<AnyElement> UiRoot::aligned_image_rows(TabId tab, const aligned_view::RegionPlan& plan,
                                                   const PairRenderContext& c, const aligned_view::RowsContext& cx,
                                                   toolkit::Window& window) {
  const auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return {};
  const view::stage::AlignedStage& stage = it->second.stage.aligned;
  const ImageView* view = stage.image_view(plan.pair);
  if (!view) return {};
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const float row = cx.row_height;
  const double rows = view->amounts.rows;
  // Entry position in rows turned into pixels from the top of the view: entry 30 with rows of 20
  // and a scroll of 450 gives 150. It is negative once the block's start has scrolled off the top.
  const float top = static_cast<float>(plan.entry_top * row - cx.scroll_px);
  const ImageZoom zoom = stage.image_zoom(plan.pair);
  const uint8_t mode = stage.image_diff;
  const bool both = c.files[0] && c.files[1];
  const bool differs = view->amounts.changed > 0 || view->amounts.left_only > 0 || view->amounts.right_only > 0;

  const std::array<std::optional<ImageKey>, 2> keys = {side_key(tab, c, 0), side_key(tab, c, 1)};
  const std::array<std::shared_ptr<const toolkit::Image>, 2> images = {ready_image(*image_store, keys[0]),
                                                                        ready_image(*image_store, keys[1])};
  std::shared_ptr<const toolkit::Image> heat;
  // Null until the store has the map; the pictures are then drawn without an overlay.
  if (both && mode == 1 && keys[0] && keys[1]) heat = image_store->heat_map({tab, plan.pair}, *keys[0], *keys[1]);

  toolkit::Div block = toolkit::div()
                           .id(toolkit::ElementId("image-block", plan.pair.value))
                           .absolute()
                           .left(px(0))
                           .right(px(0))
                           .top(px(top))
                           .h(px(static_cast<float>(rows) * row))
                           .flex_row()
                           .bg(cx.view_background);
  toolkit::WeakEntity<UiRoot> self = weak_self;
  for (uint8_t side = 0; side < 2; ++side) {
    // The two presence flags are passed from this side's point of view, own file first. Tint 255
    // stands for a side without a file, which gets a background but no picture or footer.
    const uint8_t tint = image_diff_ui::side_tint(c.files[side].has_value(), c.files[1 - side].has_value(), side, differs);
    toolkit::Div cell = toolkit::div().id(toolkit::ElementId("image-side", side)).flex_1().h_full().relative();
    if (auto bg = side_background(tint, cx.view_background, cx.dark)) cell.bg(*bg);
    if (tint != 255) {
      cell.flex_col().overflow_hidden();
      ImageOverlay overlay;
      // The heat map is the same on both sides, while in mode 2 a side is overlaid with the other
      // side's picture: the left cell gets images[1], the right one images[0].
      if (both && mode == 1 && heat) overlay = {ImageOverlay::Kind::HeatMap, heat};
      if (both && mode == 2 && images[1 - side]) overlay = {ImageOverlay::Kind::OnionSkin, images[1 - side]};
      // No element comes back when the side has no fitted size; the cell then holds at most its
      // footer.
      if (AnyElement picture = image_picture(tab, plan.pair, c.files[side], c.contents[side].revision, *view, zoom,
                                             overlay, row, side, window))
        cell.child(std::move(picture));
      // The footer over the block's last row: the chooser, then the note.
      toolkit::Div footer = toolkit::div()
                                .id("image-footer")
                                .absolute()
                                .left(px(8))
                                .top(px(static_cast<float>(rows - 1) * row))
                                .h(px(row))
                                .flex_row()
                                .items_center()
                                .gap(toolkit::rems(1));
      // Set by whatever goes into the footer, so that an empty footer is not added to the cell.
      bool any = false;
      if (both && c.images[side]) {
        footer.child(image_diff_choices(mode, side, window));
        any = true;
      }
      const image_store::DecodedImage* d = keys[side] ? image_store->image(*keys[side]) : nullptr;
      if (const auto* r = d ? std::get_if<image_store::Ready>(d) : nullptr; r && r->downscaled) {
        footer.child(toolkit::div()
                         .id("image-downscaled")
                         .text_color(theme.active.colors.muted_foreground)
                         .text_size(px(base_mono_size * cx.scale))
                         .child(toolkit::text("downscaled to fit the texture limit")));
        any = true;
      }
      if (any) cell.child(std::move(footer));
      if (both) {
        cell.on_mouse_down(toolkit::MouseButton::Right, [self](const toolkit::MouseDownEvent& e, toolkit::Window& w) {
          auto r = self.upgrade();
          if (!r) return;
          // The press just stores where the menu belongs and asks for a frame; nothing is opened
          // from inside the handler.
          r->get().image_diff_menu_anchor = e.position;
          r->get().refresh();
          w.stop_propagation();
        });
      }
    }
    block.child(std::move(cell));
    // Added after the left cell so that it falls between the two. With both files the colour code
    // is 1 or 0 for differing or not, otherwise 2 for a left file alone and 3 for a right one.
    if (side == 0)
      block.child(toolkit::div()
                      .id("image-divider")
                      .w(px(3 * cx.scale))
                      .h_full()
                      .flex_none()
                      .bg(roll_colors::divider_rule(both ? uint8_t(differs) : uint8_t(c.files[0] ? 2 : 3), cx.dark)));
  }
  std::vector<AnyElement> out;
  out.push_back(toolkit::into_any(std::move(block)));
  return out;
}

// Draws one side's picture inside a clipped frame of the fitted size. The frame is returned even
// while the decode is running, so the block keeps its layout and its listeners, and the picture
// appears in place later.
AnyElement UiRoot::image_picture(TabId tab, FileAlignId pair, std::optional<FileId> file,
                                 core::rope::FileContentRevision revision, const ImageView& view, ImageZoom zoom,
                                 const ImageOverlay& overlay, float row_height, uint8_t side, toolkit::Window&) {
  QUIBRA_INVARIANT(side < 2, "image picture side is 0 or 1");
  const view::image_view::FittedImage& fitted = side == 0 ? view.left : view.right;
  if (!fitted.fitted || !file) return nullptr;
  const float w = fitted.width, h = fitted.height;

  // Shared between the canvas, which writes the frame's bounds when it is laid out, and the
  // listeners, which read them later. It is empty until then, so the listeners check it first.
  auto slot = std::make_shared<std::optional<toolkit::Bounds>>();
  toolkit::Div frame = toolkit::div()
                           .id("image-picture")
                           .relative()
                           .w(px(w))
                           .h(px(h))
                           .flex_none()
                           .mt(px(row_height))
                           .ml(px(8))
                           .overflow_hidden();
  if (zoom.zoom > 1) frame.cursor(toolkit::CursorStyle::Grab);
  // Paints nothing: it covers the frame to learn its bounds in window coordinates.
  frame.child(toolkit::canvas<bool>(
                  [slot](const toolkit::Bounds& b, toolkit::Window&) {
                    *slot = b;
                    return true;
                  },
                  [](const toolkit::Bounds&, bool&, toolkit::Window&) {})
                  .absolute()
                  .inset(px(0)));

  toolkit::WeakEntity<UiRoot> self = weak_self;
  frame.on_scroll_wheel([self, slot, tab, pair, zoom, row_height](const toolkit::ScrollWheelEvent& e, toolkit::Window& win) {
    // A plain wheel turn is left alone and still scrolls the view; zooming needs control or the
    // platform key.
    if (!e.modifiers.control && !e.modifiers.platform) return;
    if (!*slot) return;
    // Line steps are turned into pixels by the row height, so 3 lines with rows of 20 count as 60;
    // pixel steps are used as they are.
    const float d = e.delta.delta.y * (e.delta.unit == toolkit::ScrollDelta::Unit::Lines ? row_height : 1.0f);
    if (d == 0) return;
    const toolkit::Bounds& b = **slot;
    // The pointer as a fraction of the frame: 150 pixels into a frame 600 wide is 0.25. Zooming
    // about this point depends on the fitted frame, not on the current zoom.
    const view::image_view::ViewportPoint at{(e.position.x - b.origin.x) / b.size.width,
                                             (e.position.y - b.origin.y) / b.size.height};
    if (auto r = self.upgrade()) r->get().set_image_zoom(tab, pair, zoom.zoomed_about(at, image_diff_ui::wheel_zoom_factor(d)));
    win.stop_propagation();
  });
  frame.on_mouse_down(toolkit::MouseButton::Left, [self, slot, tab, pair, zoom](const toolkit::MouseDownEvent& e,
                                                                               toolkit::Window& win) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    if (e.click_count >= 2) {
      // The first press of a double click may already have started a pan, so it is ended before
      // the zoom is reset; otherwise the next move would shift the picture again.
      root.image_pan.target = ImagePanDrag::Target::None;
      root.set_image_zoom(tab, pair, ImageZoom{});
      win.stop_propagation();
      return;
    }
    // Unzoomed, the press belongs to the row beneath.
    if (!(zoom.zoom > 1) || !*slot) return;
    // Keeps the press position and the frame size, because image_pan_to turns later moves into
    // fractions of that size without access to this element.
    root.image_pan = {ImagePanDrag::Target::Compare, tab, 0, pair.value, e.position, (*slot)->size};
    win.stop_propagation();
  });

  const auto key = ImageKey{ImageOwner::compare(tab, side), *file, revision};
  const std::shared_ptr<const toolkit::Image> own = ready_image(*image_store, key);
  // Without its own picture the side shows no overlay either, just the empty frame.
  if (!own) return toolkit::into_any(std::move(frame));
  const image_diff_ui::Placement at = image_diff_ui::place_image({w, h}, zoom);
  frame.child(toolkit::img(own).id("image").absolute().left(px(at.left)).top(px(at.top)).w(px(at.width)).h(px(at.height)));
  if (overlay.kind != ImageOverlay::Kind::None && overlay.image) {
    // At this side's scale: drawn width over the decoded width, which a
    // downscaled image no longer shares with its header.
    const float s = own->width > 0 ? w / float(own->width) : fitted.scale;
    // With a picture decoded 1000 wide and drawn 500 wide the scale is 0.5, so an overlay of 400
    // by 300 at zoom 3 is drawn 600 by 450. It shares the picture's top left corner, so images of
    // different sizes line up there.
    const float ow = float(overlay.image->width) * s * zoom.zoom, oh = float(overlay.image->height) * s * zoom.zoom;
    toolkit::Img drawn = toolkit::img(overlay.image).id("image-overlay").absolute().left(px(at.left)).top(px(at.top)).w(px(ow)).h(px(oh));
    // At half opacity the side's own picture shows through; a heat map gets no opacity set here.
    if (overlay.kind == ImageOverlay::Kind::OnionSkin) drawn.opacity(0.5f);
    frame.child(std::move(drawn));
  }
  return toolkit::into_any(std::move(frame));
}

// Stores the zoom in the tab's stage and asks for a frame, which rebuilds the listeners with the
// new value. A tab that has been closed is ignored.
void UiRoot::set_image_zoom(TabId tab, FileAlignId pair, ImageZoom zoom) {
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end()) return;
  it->second.stage.aligned.set_image_zoom(pair, zoom);
  refresh();
}

// Moves the picture by the distance since the last call and returns whether a pan took the move.
// It serves the compare view and the explorer; a drag whose tab or panel has gone is ended here.
bool UiRoot::image_pan_to(toolkit::Point at) {
  ImagePanDrag& drag = image_pan;
  if (drag.target == ImagePanDrag::Target::None) return false;
  // Keeps the divisor at 1 or more, so a frame without a size cannot cause a division by zero. NaN
  // needs its own test, as std::max(v, 1.0f) would return it unchanged.
  const auto extent = [](float v) { return std::isnan(v) ? 1.0f : std::max(v, 1.0f); };
  // The move as a fraction of the frame: 30 pixels over a width of 600 is 0.05.
  const view::image_view::ViewportPoint delta{(at.x - drag.last.x) / extent(drag.frame.width),
                                              (at.y - drag.last.y) / extent(drag.frame.height)};
  // Moved on at once, so the next call counts just the new distance and not the whole way from the
  // press.
  drag.last = at;
  if (drag.target == ImagePanDrag::Target::Compare) {
    auto it = compare_tabs.find(drag.tab);
    if (it == compare_tabs.end()) {
      drag.target = ImagePanDrag::Target::None;
      return false;
    }
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    // The item number means a file pair for a compare drag and a file for an explorer drag, so the
    // target has to be checked before it is read.
    const FileAlignId pair{drag.item};
    // Starts from the zoom stored in the stage, not from the one at the press, so successive moves
    // add up.
    stage.set_image_zoom(pair, stage.image_zoom(pair).panned_by(delta));
    refresh();
    return true;
  }
  const auto it = explorer_tabs.find(drag.tab);
  // The order matters: the side is checked before it indexes the panels, and the tab before it is
  // dereferenced. The panel slot itself may be empty.
  if (drag.panel_side > 1 || it == explorer_tabs.end() || !it->second.panels[drag.panel_side]) {
    drag.target = ImagePanDrag::Target::None;
    return false;
  }
  view::explorer::ExplorerPanel& panel = *it->second.panels[drag.panel_side]->panel;
  const core::model::FileId file{drag.item};
  // As in the compare view, the pan is applied to the zoom the panel holds now for this file.
  panel.set_image_zoom(file, panel.image_zoom(file).panned_by(delta));
  refresh();
  return true;
}

}  // namespace quibra::ui
