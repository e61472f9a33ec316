// The window's element tree, rebuilt every frame: probes, the title bar,
// tabs, toolbar and location row, the body with the active tab's view, the
// bottom panel, the status bar, the location-edit catcher, the overlays in
// their fixed order and the drop highlight frame on top.
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/pointer_exit.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using namespace toolkit;

// Builds the window's tree for one frame; the order of the child calls fixes the layout, and
// absolutely placed children added later cover what came before. The bottom panel, the location
// row and the frame rate overlay are built first as optionals, then moved to the one place the
// current layout gives them. With vertical tabs the toolbar and location row move into the main
// column beside the side list. A maximised panel replaces the view and suppresses both rows.
AnyElement UiRoot::compose(Window& window) {
  const Theme& theme = theme::global(window.app()).active;
  const auto settings_now = settings.snapshot();

  std::optional<AnyElement> bottom_panel;
  if (workbench.open) bottom_panel = panel();
  const bool panel_maximized = workbench.open && workbench.maximized;
  std::optional<AnyElement> fps_overlay;
  if (frame_rate_overlay || fps_detail) fps_overlay = window.frame_rate_overlay();
  keyboard_owner_seen = keyboard_owner();
  const bool vertical = settings_now.workbench.vertical_tabs;
  const bool toolbar_hidden =
      panel_maximized || state.tabs().active_tab().context.get<app::SettingsContext>() != nullptr;
  const TabFrame& frame = tab_frame(window);
  // The probes of the strip, the pills and the areas fill it again.
  *tab_layout = TabLayout{.vertical = vertical};
  // A settings tab is not tested for here, unlike the toolbar above: render_location_bar itself
  // decides whether such a tab gets a row.
  std::optional<AnyElement> location;
  if (!panel_maximized) location = render_location_bar(window);
  const Size viewport = window.viewport_size();

  Div root = div().id("window-root").flex_col().size_full().relative().bg(theme.colors.background)
                 .text_color(theme.colors.foreground).font_family(theme.font_family)
                 .text_size(px(theme.font_size));
  root.child(scroll_latch_probe(scroll_latch, [p = &app_->platform()] { return p->now(); }));
  root.child(pointer_exit::probe(pointer_exit_cell));
  root.child(editor_input_anchor());
  root.child(title_bar(frame));
  if (!vertical) {
    root.child(tab_bar(frame));
    if (!toolbar_hidden) root.child(toolbar(viewport.width, viewport.height));
    if (location) root.child(std::move(*location));
  }

  Div main = div().id("main-column").flex_col().flex_1().h_full().overflow_hidden();
  if (vertical) {
    // The side list takes part of the window's width, so the toolbar is told only what is left:
    // 1200 px with a 240 px list gives 960.
    if (!toolbar_hidden) main.child(toolbar(viewport.width - side_list_width(), viewport.height));
    if (location) main.child(std::move(*location));
  }
  // A maximised panel implies an open workbench, so bottom_panel always holds a value here.
  if (panel_maximized)
    main.child(std::move(*bottom_panel));
  else
    main.child(div().id("view-box").flex_col().flex_1().min_h(px(0)).child(active_tab_view()));

  // Held weakly, so the probe's callback does not keep the cell alive and does nothing once it is
  // gone.
  std::weak_ptr<float> top_cell = workbench.body_top;
  Div body = div().id("body").flex_row().w_full().flex_1().min_h(px(0)).relative();
  body.child(canvas([top_cell, panel_maximized](const Bounds& b, Window& w) {
               auto cell = top_cell.lock();
               if (!cell || panel_maximized) return;
               // The half pixel keeps this from asking for frames without end: a move from 100 to
               // 100.4 is ignored, a move to 101 is stored and redrawn once, and the next frame
               // finds no difference.
               if (std::abs(*cell - b.origin.y) > 0.5f) {
                 *cell = b.origin.y;
                 w.refresh();
               }
             }).id("body-top-probe").absolute().top(px(0)).left(px(0)).size_full());
  if (vertical) body.child(tab_sidebar(frame));
  body.child(std::move(main));
  root.child(std::move(body));

  // An optional still tests true after its content is moved out, so the second condition is what
  // keeps a maximised panel from being added twice.
  if (bottom_panel && !panel_maximized) root.child(std::move(*bottom_panel));
  // The anchor is added with or without an overlay and has no height, so switching the overlay on
  // moves no other row.
  Div fps = div().id("fps-anchor").relative().w_full().h(px(0));
  if (fps_overlay) fps.child(std::move(*fps_overlay));
  root.child(std::move(fps));
  root.child(status_bar());

  if (location_edit) {
    // Any press ends the edit, and nothing below hears of it.
    Div catcher = div().id("location-edit-catcher").absolute().top(px(0)).left(px(0)).size_full().block_mouse();
    for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
      catcher.on_mouse_down(b, [this](const MouseDownEvent&, Window& w) {
        w.stop_propagation();
        catcher_pressed(w);
      });
    root.child(std::move(catcher));
  }
  for (AnyElement& overlay : overlays)
    if (overlay) root.child(std::move(overlay));
  if (!notifications.list().empty())
    root.child(div().id("toasts").absolute().top(px(0)).left(px(0)).size_full().child(notifications.render(window)));
  root = with_root_listeners(std::move(root));
  // The frame is in the tree on every frame and only its colour changes, so a drag over the window
  // alters no layout.
  Rgba frame_color = files_dragged_over ? theme.colors.ring : Rgba{0, 0, 0, 0};
  root.child(div().id("drop-frame").absolute().top(px(0)).left(px(0)).size_full().border(2).border_color(frame_color));
  return into_any(std::move(root));
}

}  // namespace quibra::ui
