// The image diff modes: the chooser under a picture, the menu a right press
// on an image block opens, and running a mode's command.
#include "ui/compare_view/image_diff_ui.h"

#include <cmath>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/commands/registry.h"

namespace quibra::ui {

namespace image_diff_ui {

// Compares whole ids against kModes, so a mode added to that table is found here without further
// change.
std::optional<uint8_t> mode_of_command(std::string_view id) {
  for (const ModeRow& row : kModes)
    if (row.command == id) return row.mode;
  return std::nullopt;
}

// A delta of 50 gives 1.5 and -50 gives 1 / 1.5, whose product is 1. Zero takes the second branch
// and gives 1, so the zoom stays as it is.
float wheel_zoom_factor(float delta) {
  const float base = 1 + std::abs(delta) / 100;
  return delta > 0 ? base : 1 / base;
}

// The zoom centre is a fraction of the image, not a pixel. A 200 x 100 frame at zoom 2 with centre
// (0.5, 0.5) gives a 400 x 200 image at (-100, -50); with center_x 0.25 its left edge moves to 0.
Placement place_image(toolkit::Size frame, view::image_view::ImageZoom zoom) {
  const float w = frame.width * zoom.zoom, h = frame.height * zoom.zoom;
  return {0.5f * frame.width - zoom.center_x * w, 0.5f * frame.height - zoom.center_y * h, w, h};
}

// The order of the tests matters: a missing file is settled first, so two missing sides both give
// 255, and `differs` counts only when both files exist.
uint8_t side_tint(bool has_file, bool other_has_file, uint8_t side, bool differs) {
  if (!has_file) return 255;
  if (!other_has_file) return side == 0 ? 2 : 3;
  return differs ? 1 : 0;
}

}  // namespace image_diff_ui

using image_diff_ui::kModes;
using image_diff_ui::ModeRow;
using toolkit::AnyElement;
using toolkit::px;
using toolkit::rems;

// Shared by the chips and the menu rows. The command is dispatched first, and the mode is set
// directly only when the outcome is Unknown; any other outcome leaves the mode to the command.
void UiRoot::run_image_diff_command(std::string_view id) {
  const DispatchOutcome result = execute_command(ActionTriggerSource::Pointer, id);
  // Until the command registry holds the view commands, the mode commands
  // set the active tab's mode here, as they will there.
  if (result.kind == DispatchOutcome::Unknown) {
    if (auto mode = image_diff_ui::mode_of_command(id)) {
      // The list is tested for emptiness before the active tab is asked for. An active tab that is
      // not a comparison also ends at end(), and nothing is set.
      auto it = state.tabs().tabs().empty() ? compare_tabs.end() : compare_tabs.find(state.tabs().active_tab().id);
      if (it != compare_tabs.end()) {
        it->second.stage.aligned.image_diff = *mode;
        assert_theme_font_scale();
        // All the application's windows are redrawn here, not only the one that was clicked.
        for (toolkit::WindowId w : app_->windows())
          if (toolkit::Window* window = app_->window(w)) window->refresh();
      }
    }
  }
  refresh();
}

// Builds the chooser for one side's picture. Its left presses stop at the row, so choosing a mode
// does not also press whatever contains the picture.
AnyElement UiRoot::image_diff_choices(uint8_t mode, uint8_t side, toolkit::Window& window) {
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const toolkit::Rgba strong = theme.colors.foreground, muted = theme.colors.muted_foreground;
  toolkit::Div row = toolkit::div()
                         .id(toolkit::ElementId("image-diff-choices", side))
                         .flex_row()
                         .items_center()
                         .gap(rems(0.5f))
                         .text_color(muted)
                         .on_mouse_down(toolkit::MouseButton::Left,
                                        [](const toolkit::MouseDownEvent&, toolkit::Window& w) { w.stop_propagation(); })
                         .child(toolkit::text("Image diff"));
  toolkit::WeakEntity<UiRoot> self = weak_self;
  for (const ModeRow& m : kModes) {
    // side * 3 + mode keeps the chips of both sides apart: side 1 with mode 2 is 5. The 3 is the
    // number of modes; with a fourth, mode 3 of side 0 would share its id with mode 0 of side 1.
    toolkit::Div chip = toolkit::div()
                            .id(toolkit::ElementId("image-diff-choice", size_t(side) * 3 + m.mode))
                            .pad_x(px(4))
                            .rounded(3)
                            .child(toolkit::text(std::string(m.short_label)));
    // The current mode only loses the pointer cursor and the hover colour; a click on it still
    // runs its command.
    if (m.mode == mode) {
      chip.text_color(strong);
    } else {
      chip.text_color(muted).cursor_pointer().hover([strong](toolkit::StyleBuilder& s) { s.text_color(strong); });
    }
    // The captured command is a view into the string literals of kModes, which live as long as the
    // program, so the handler may keep it.
    chip.on_click([self, command = m.command](const toolkit::ClickEvent&, toolkit::Window&) {
      if (auto r = self.upgrade()) r->get().run_image_diff_command(command);
    });
    row.child(std::move(chip));
  }
  return toolkit::into_any(std::move(row));
}

// The anchor is the menu's whole open state: while it is set the menu is drawn at that point, and
// resetting it closes the menu.
AnyElement UiRoot::image_diff_menu_overlay(toolkit::Window& window) {
  if (!image_diff_menu_anchor) return nullptr;
  const toolkit::Theme& theme = toolkit::theme::global(window.app()).active;
  const float scale = effective_zoom();
  const Stage* stage = active_compare_stage();
  // Without an active comparison, mode 0 gets the tick.
  const uint8_t current = stage ? stage->aligned.image_diff : 0;
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // The press is stopped before the root is looked up, so a press that closes the menu does
  // nothing else.
  const auto close = [self](const toolkit::MouseDownEvent&, toolkit::Window& w) {
    w.stop_propagation();
    auto r = self.upgrade();
    if (!r) return;
    r->get().image_diff_menu_anchor.reset();
    r->get().refresh();
  };
  // Covers its whole container, so that a left or right press anywhere beside the menu closes it.
  toolkit::Div backdrop = toolkit::div()
                              .id("image-diff-backdrop")
                              .absolute()
                              .top(px(0))
                              .left(px(0))
                              .size_full()
                              .on_mouse_down(toolkit::MouseButton::Left, close)
                              .on_mouse_down(toolkit::MouseButton::Right, close);
  toolkit::Div box = toolkit::div()
                         .id("image-diff-menu")
                         .flex_col()
                         .p(rems(0.25f))
                         .min_w(rems(8))
                         .text_size(rems(0.875f))
                         .bg(theme.colors.popover_background)
                         .text_color(theme.colors.popover_foreground)
                         .border(1)
                         .border_color(theme.colors.border)
                         .rounded(theme.radius)
                         .block_mouse();
  for (const ModeRow& m : kModes) {
    // The slot keeps its width without a tick, so the titles of all rows line up.
    toolkit::Div slot = toolkit::div().w(px(14 * scale)).flex_none().flex_row().items_center();
    if (m.mode == current) slot.child(toolkit::svg_asset("icons/check.svg").size(px(12 * scale)));
    const toolkit::Rgba hover = theme.colors.list_hover;
    box.child(toolkit::div()
                  .id(std::string(m.suffix))
                  .flex_row()
                  .items_center()
                  .pad_x(px(8 * scale))
                  .pad_y(px(4 * scale))
                  .rounded(4 * scale)
                  .cursor_pointer()
                  .hover([hover](toolkit::StyleBuilder& s) { s.bg(hover); })
                  .on_click([self, command = m.command](const toolkit::ClickEvent&, toolkit::Window&) {
                    auto r = self.upgrade();
                    if (!r) return;
                    // The menu is closed before the command runs. run_image_diff_command ends with
                    // a refresh, so none is needed here.
                    r->get().image_diff_menu_anchor.reset();
                    r->get().run_image_diff_command(command);
                  })
                  .child(std::move(slot))
                  .child(toolkit::text(std::string(m.title))));
  }
  // Deferred so that the menu is painted above the rest, and anchored at the stored point.
  backdrop.child(
      toolkit::deferred(toolkit::anchored().position(*image_diff_menu_anchor).margin(8).child(std::move(box))).priority(1));
  return toolkit::into_any(std::move(backdrop));
}

}  // namespace quibra::ui
