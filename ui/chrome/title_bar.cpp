// The title bar: the menus (the full bar or its compact button), the pinned
// tabs, the palette field, the feedback and settings buttons and the window
// buttons; its empty stretches move the window. Rebuilt every frame.
#include <algorithm>
#include <cmath>

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/menu_bar.h"
#include "ui/chrome/title_bar_layout.h"
#include "ui/chrome/tool_button.h"
#include "ui/commands/keybindings.h"
#include "ui/frame/ui_root.h"
#include "ui/tab_strip/drop.h"
#include "ui/tab_strip/tab_bar.h"
#include "ui/tab_strip/tab_pins.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

enum class ControlKind : uint8_t { Minimize, Zoom, Close };

// One window button; a press on it never reaches the move gaps.
AnyElement control_button(const Theme& theme, ElementId id, const char* icon, ControlKind kind, float width,
                          float height, Application* app, WindowId window_id) {
  const bool close = kind == ControlKind::Close;
  const Rgba hover = close ? theme.colors.danger_background : theme.colors.secondary_hover;
  // The pressed colour starts from the hover one with 0.15 of the foreground mixed in, so Close
  // keeps its danger tint while held.
  const Rgba pressed = mix(hover, theme.colors.foreground, 0.15f);
  const Rgba ink = close ? theme.colors.danger_foreground : theme.colors.secondary_foreground;
  // The icon scales with the bar and is rounded to a whole size: 16 at a height of 34, and 13 at
  // 28 (13.18 before rounding).
  const float side = std::round(16 * height / 34);
  return into_any(div().id(std::move(id)).w(px(width)).h(px(height)).flex().items_center().justify_center()
                      .text_color(theme.colors.foreground)
                      .hover([hover, ink](StyleBuilder& st) { st.bg(hover).text_color(ink); })
                      .active([pressed, ink](StyleBuilder& st) { st.bg(pressed).text_color(ink); })
                      .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); })
                      .on_click([kind, app, window_id](const ClickEvent&, Window& w) {
                        w.stop_propagation();
                        switch (kind) {
                          case ControlKind::Minimize: w.platform_window().minimize(); break;
                          case ControlKind::Zoom: w.platform_window().toggle_maximized(); break;
                          // Closing asks the should-close listeners, as the
                          // window manager's close does: unsaved edits and
                          // running transfers are asked about first.
                          case ControlKind::Close: app->request_close(window_id); break;
                        }
                      })
                      .child(svg_asset(icon).size(px(side)).flex_none()));
}

}  // namespace

// Used only when the window draws its own frame. The height must be the bar's own, as the widths
// and icons are derived from it.
AnyElement UiRoot::window_controls(Window& w, float height) {
  const Theme& theme = theme::global(w.app()).active;
  // The same sum as control_width, which fixed_right counts three times; changed alone, the
  // buttons would no longer match the room left for them. A height of 68 gives 70.
  const float width = height / 34 * 35;
  const bool maximized = w.platform_window().is_maximized();
  return into_any(div().id("window-controls").flex_row().items_center().h_full()
                      .child(control_button(theme, "window-minimize", "icons/window-minimize.svg",
                                            ControlKind::Minimize, width, height, app_, window_id_))
                      .child(control_button(theme, "window-maximize",
                                            maximized ? "icons/window-restore.svg" : "icons/window-maximize.svg",
                                            ControlKind::Zoom, width, height, app_, window_id_))
                      .child(control_button(theme, "window-close", "icons/window-close.svg", ControlKind::Close,
                                            width, height, app_, window_id_)));
}

// A press only arms window_move_armed; the first move with the button still down starts the window
// move, so a plain click drags nothing. The flag lives on the root because the elements are
// rebuilt every frame, and both gaps share it.
AnyElement UiRoot::window_move_gap(size_t index, bool window_menu) {
  WeakEntity<UiRoot> self = weak_self;
  // Wraps a handler so that it gets the root as its first argument. The root is held weakly and
  // upgraded for each event, so a handler that outlives it does nothing.
  auto with = [self](auto f) {
    return [self, f](const auto& e, Window& w) {
      if (auto r = self.upgrade()) f(r->get(), e, w);
    };
  };
  // Both gaps grow alike from 48 and cannot shrink below it. The 48 is not scaled, and two of them
  // make the 96 that the layout sets aside.
  Div gap = div().id(ElementId("title-bar-gap", index)).grow(1).shrink(1).basis(px(48)).min_w(px(48)).h_full();
  gap.on_mouse_down(MouseButton::Left, with([](UiRoot& r, const MouseDownEvent& e, Window& w) {
    if (e.click_count == 2) {
      // The flag stays clear on the second press, or a small move before its release would also
      // drag the window just resized.
      r.window_move_armed = false;
      w.platform_window().toggle_maximized();
      return;
    }
    r.window_move_armed = true;
  }));
  gap.on_mouse_up(MouseButton::Left, with([](UiRoot& r, const MouseUpEvent&, Window&) { r.window_move_armed = false; }));
  // The window manager takes the drag over from the first move.
  gap.on_mouse_move(with([](UiRoot& r, const MouseMoveEvent& e, Window& w) {
    // The button is checked as well as the flag, so a pointer that merely hovers starts nothing
    // even if the flag is still set.
    if (!r.window_move_armed || e.pressed_button != MouseButton::Left) return;
    // Cleared before the handover, so one press asks for one move however many move events follow.
    r.window_move_armed = false;
    w.platform_window().start_window_move();
  }));
  if (window_menu)
    gap.on_mouse_down(MouseButton::Right, [](const MouseDownEvent& e, Window& w) {
      w.platform_window().show_window_menu(e.position);
    });
  return into_any(std::move(gap));
}

// Builds the pills the layout kept and a button for the hidden ones. Without pins it returns a
// drop placeholder during a tab drag, otherwise an empty element, which title_bar tests for before
// adding padding.
AnyElement UiRoot::title_bar_pins(const TabFrame& frame, const TitleBarLayout& layout, float s) {
  const Theme& theme = theme::global(window().app()).active;
  // Cleared even when nothing is hidden, or pins that fit again would stay listed.
  pinned_overflow.clear();
  for (size_t i : layout.hidden)
    pinned_overflow.emplace_back(frame.pinned[i].first.id, tab_bar::caption_text(frame.pinned[i].second.caption));
  if (!frame.pinned.empty()) {
    // Built again because title_bar moved the widths out of its own copy. The scale and the active
    // tab must be the same as there, or the pills would differ from the widths the layout used.
    const PillSpecs specs = tab_pins::pill_specs(frame.pinned, frame.active, s);
    Div pins = div().id("title-bar-pins").flex_row().items_center().h_full().gap(px(tab_pins::kPillSpacing * s));
    for (AnyElement& pill : title_bar_pills(layout.visible, specs, frame, s)) pins.child(std::move(pill));
    if (!layout.hidden.empty())
      pins.child(tab_overflow_button(true, layout.hidden.size(), s));
    return into_any(std::move(pins));
  }
  // Reached only without pins. The padding of 10 × s on each side is counted in fixed_left, so the
  // two have to change together.
  if (frame.drag) {
    return into_any(div().id("tab-pin-placeholder").relative().flex().items_center().h(px(26 * s)).pad_x(px(10 * s))
                        .text_size(px(12 * s)).opacity(0.8f).text_color(theme.colors.muted_foreground)
                        .child(tab_pins::placeholder_outline(theme.colors.muted_foreground.with_alpha(0.6f), s))
                        .child(text("Drop here to pin").whitespace_nowrap()));
  }
  return {};
}

// Draws the field in one of three forms chosen by the layout: the icon alone, the icon with the
// window's subject, or both with the key caps.
AnyElement UiRoot::title_bar_palette(const TitleBarLayout& layout, float s) {
  const Theme& theme = theme::global(window().app()).active;
  const Rgba bar = theme.colors.muted_background;
  const Rgba field = theme.colors.background;
  Div palette = div().id("title-bar-palette").flex_row().items_center().flex_none().h(px(24 * s))
                    .min_w(px(30 * s)).w(px(layout.palette_width)).rounded(6 * s).border(1)
                    .border_color(theme.colors.border).bg(field).gap(px(6 * s)).text_size(px(12 * s))
                    .overflow_hidden().cursor_pointer()
                    .hover([c = mix(field, bar, 0.5f)](StyleBuilder& st) { st.bg(c); });
  if (layout.palette_label) palette.pad_x(px(8 * s));
  else palette.justify_center();
  palette.child(svg_asset("icons/search.svg").size(px(14 * s)).flex_none().color(theme.colors.muted_foreground));
  std::optional<ToolbarTooltipSpec> tip = toolbar_command_tooltip("app.command_palette.open");
  if (layout.palette_label) {
    // The least width of 0 lets a long subject shrink and be cut short, so the key caps after it
    // keep their size.
    palette.child(div().flex_1().min_w(px(0)).text_color(theme.colors.muted_foreground)
                      .child(text(window_subject_text()).whitespace_nowrap().truncate()));
    // Enough room is not the only condition: the command must also have a keystroke to show.
    if (layout.palette_shortcut && tip && tip->keystroke)
      palette.child(div().flex_none().child(key_caps(window(), *tip->keystroke)));
  }
  ToolbarTooltipSpec spec{"Open the command palette", tip ? tip->keystroke : std::nullopt, std::nullopt};
  palette.tooltip([spec](Window& w) { return into_any(build_toolbar_tooltip(w, spec)); });
  WeakEntity<UiRoot> self = weak_self;
  palette.on_click([self](const ClickEvent&, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    (void)r->get().execute_command(ActionTriggerSource::Pointer, "app.command_palette.open");
    r->get().refresh();
  });
  return into_any(std::move(palette));
}

// Gathers the widths, lets the layout decide, then builds the parts from left to right. Each part
// must be drawn under the same conditions and sizes as were put in the input, since the layout
// knows only those numbers.
AnyElement UiRoot::title_bar(const TabFrame& frame) {
  Window& w = window();
  const float s = effective_zoom();
  const float h = title_bar_layout::bar_height(s);
  const Theme& theme = theme::global(w.app()).active;
  const auto settings_now = settings.snapshot();
  const bool server = w.platform_window().decorations() == WindowDecorations::Server;
  const bool feedback_open = dialogs.feedback;
  // An open dialog keeps its button in the bar even while the update flag is set.
  const bool feedback_shown = feedback_open || !shell->update_check_flag;
  const bool full_style = settings_now.workbench.menu_style == app::settings::WindowMenuStyle::MenuBar;
  const bool dragging = frame.drag.has_value();
  const bool new_tab_shown = !dragging && frame.unpinned.empty();

  TitleBarLayoutInput in;
  {
    PillSpecs specs = tab_pins::pill_specs(frame.pinned, frame.active, s);
    in.active_pill = specs.active;
    in.pill_widths = std::move(specs.widths);
  }
  // Left empty for the compact style, so the layout reports no collapse there. The stored width is
  // free of the scale: 200 at s = 1.5 counts as 300.
  if (full_style) in.menu_width = s * menu_bar_width->or_unmeasured();
  in.window_width = w.viewport_size().width;
  in.scale = s;
  in.fixed_left = title_bar_layout::fixed_left(s, !frame.pinned.empty(), dragging,
                                               settings_now.workbench.vertical_tabs, new_tab_shown);
  in.compact_width = 26 * s;
  in.overflow_width = 52 * s;
  in.fixed_right = title_bar_layout::fixed_right(s, server, feedback_shown);
  const TitleBarLayout layout = title_bar_layout::layout(in);

  Div bar = div().id("title-bar").flex_row().items_center().w_full().h(px(h)).flex_none().overflow_hidden()
                .bg(theme.colors.muted_background).text_color(theme.colors.foreground);

  // 1. The menus.
  Div menu = div().id("title-bar-menu").flex_row().items_center().h_full();
  if (full_style && !layout.menu_collapsed) {
    Div buttons = div().id("menu-bar").flex_row().items_center().h_full().relative();
    for (size_t i = 0; i < menus::app_menu_table().size(); ++i) buttons.child(menu_bar_top_level(i));
    // The probe is built only along with the full bar, so while the bar is collapsed the width
    // stored last decides whether it fits again.
    buttons.child(MenuBarWidth::probe(menu_bar_width, s));
    menu.child(std::move(buttons));
  } else {
    menu.child(compact_menu_button());
  }
  bar.child(div().flex_row().items_center().h_full().flex_none().pl(px(6)).child(std::move(menu)));

  // 2. The pins and the first gap.
  AnyElement pins = title_bar_pins(frame, layout, s);
  Div centre = div().id("title-bar-centre").flex_row().items_center().h_full().grow(1).shrink(1).min_w(px(0)).relative();
  if (pins) centre.pl(px(4 * s));
  centre.child(tab_drag::layout_probe(tab_drag::record_pin_area(tab_layout)));
  if (pins) centre.child(std::move(pins));
  // The same condition as in fixed_left, which counts 34 × s for this button only with pins and
  // without vertical tabs.
  if (!frame.pinned.empty() && new_tab_shown && !settings_now.workbench.vertical_tabs)
    centre.child(div().pl(px(2 * s)).flex_none().child(new_tab_button()));
  centre.child(window_move_gap(0, !server));
  bar.child(std::move(centre));

  // 3. and 4. The palette field and the second gap.
  bar.child(title_bar_palette(layout, s));
  bar.child(window_move_gap(1, !server));

  // 5. The tools and the window buttons.
  Div tools = div().id("title-bar-tools").flex_row().items_center().flex_none();
  if (feedback_shown)
    if (auto b = command_tool_button(w, "app-toolbar-feedback", "app.feedback.send",
                                     {.selected = feedback_open, .size = ToolButtonSize::Fixed}))
      tools.child(div().flex_none().pad_x(px(s)).child(std::move(*b)));
  if (auto b = command_tool_button(w, "app-toolbar-settings", "app.settings.open", {.size = ToolButtonSize::Fixed}))
    tools.child(div().flex_none().pad_x(px(s)).child(std::move(*b)));
  Div right = div().flex_row().items_center().h_full().flex_none().child(std::move(tools));
  // These are the two sums of fixed_right: an unscaled 6, or 8 × s and the three buttons.
  if (server) {
    right.child(div().w(px(6)).flex_none());
  } else {
    right.child(div().w(px(8 * s)).flex_none());
    right.child(window_controls(w, h));
  }
  bar.child(std::move(right));
  return into_any(std::move(bar));
}

}  // namespace quibra::ui
