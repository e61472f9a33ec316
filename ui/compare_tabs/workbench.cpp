// The bottom panel: opening, switching, maximizing and closing it, the debug
// rule, the panel requests of commands, and the panel built each frame with
// its strip.
#include <cmath>
#include <utility>

#include "app/layout.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/chrome/tool_button.h"
#include "ui/compare_tabs/panel_sizes.h"
#include "ui/compare_tabs/panel_tabs.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/workbench_recording.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

// The panel keeps its own view enum, and this maps it onto the one the layout stores. The switch
// has no default, so a compiler that warns about unhandled enumerators can point here when a view
// is added. A value outside the listed cases falls through to Log.
app::settings::PanelView stored_view(PanelView v) {
  switch (v) {
    case PanelView::Log: return app::settings::PanelView::Log;
    case PanelView::Debug: return app::settings::PanelView::Debug;
    case PanelView::Terminal: return app::settings::PanelView::Terminal;
  }
  return app::settings::PanelView::Log;
}

// One fixed tab of the strip. Terminal has no row here: the terminal tabs come from panel_tabs,
// which panel_strip adds after these.
struct ViewTab {
  const char* id;
  const char* icon;
  const char* label;
  PanelView view;
};
constexpr ViewTab kViewTabs[] = {
    {"panel-tab-log", "icons/scroll-text.svg", "Log", PanelView::Log},
    {"panel-tab-debug", "icons/bug.svg", "Debug", PanelView::Debug},
};

}  // namespace

// Copies the remembered sizes and the view into the layout. Whether the panel is open or maximized
// is not written, and neither is the older pixel height.
void UiRoot::persist_workbench() {
  if (!layout) return;
  const WorkbenchState& w = workbench;
  layout->update([&](app::settings::Layout& l) {
    // An unset fraction is skipped rather than copied, so saving something else, such as a view
    // switch before the panel was ever measured, does not wipe a stored share.
    if (w.panel_fraction) l.panel_fraction = w.panel_fraction;
    if (w.repository_detail_fraction) l.repository_detail_fraction = w.repository_detail_fraction;
    l.tab_sidebar_width = w.tab_sidebar_width;
    l.repository_tree_width = w.repository_tree_width;
    l.repository_detail_files_width = w.repository_detail_files_width;
    l.panel_view = stored_view(w.view);
  });
}

// Derives recording from the open state and the view instead of tracking it, so whatever changes
// either of them has to call this afterwards. Tabs without a session handle are passed over, and a
// session already in the wanted state is not called again.
void UiRoot::apply_debug_rule() {
  const bool on = workbench.open && workbench.view == PanelView::Debug;
  for (auto& [tab, s] : compare_tabs)
    if (s.handle && s.handle->debug_active() != on) s.handle->set_debug_active(on);
}

// Selects a view without opening the panel; toggle_panel_on is the one that opens. A request for
// Debug without developer tools returns before anything changes.
void UiRoot::show_panel_view(PanelView view) {
  if (view == PanelView::Debug && !settings.snapshot().workbench.developer_tools) return;
  if (workbench.view != view) {
    workbench.view = view;
    persist_workbench();
  }
  // Runs even when the view was Terminal already, so asking for it again brings the keyboard focus
  // back to the terminal.
  if (view == PanelView::Terminal && window_) terminal_ui.focus.focus(*window_);
  apply_debug_rule();
  refresh();
}

// The result depends on what is showing. With Log open, asking for Log closes the panel, while
// asking for Debug keeps it open and switches. With the panel closed, it opens on the asked view.
void UiRoot::toggle_panel_on(PanelView view) {
  if (view == PanelView::Debug && !settings.snapshot().workbench.developer_tools) return;
  if (workbench.open && workbench.view == view) {
    // The view stays as it was, which is how the plain toggle later reopens the panel on the same
    // one.
    workbench.open = false;
  } else {
    workbench.open = true;
    if (workbench.view != view) {
      workbench.view = view;
      persist_workbench();
    }
  }
  apply_debug_rule();
  refresh();
}

// Restores only a panel that is both open and maximized. In any other state, closed included, it
// ends up open and maximized, so the command also works as a way to open the panel.
void UiRoot::toggle_panel_maximized() {
  // Dropping the old baseline makes the next maximize_watch_upkeep record a new one. A stale
  // baseline from an earlier tab would undo the maximize at once.
  workbench.maximize_watch.reset();
  if (workbench.open && workbench.maximized) {
    workbench.maximized = false;
  } else {
    workbench.open = true;
    workbench.maximized = true;
    if (workbench.view == PanelView::Terminal && window_) terminal_ui.focus.focus(*window_);
    // Needed on this branch because it may have opened the panel on Debug. Restoring changes
    // neither the open state nor the view, so the other branch leaves recording alone.
    apply_debug_rule();
  }
  shell::schedule_autosave(shell.get());
  refresh();
}

void UiRoot::close_panel() {
  workbench.open = false;
  apply_debug_rule();
  refresh();
}

// Each flag is read and cleared in one step, so a request acts once. The requests run in sequence
// on the same state: with the panel closed on Log, a plain toggle and a Log toggle raised together
// open it and then close it again.
void UiRoot::apply_panel_requests() {
  if (std::exchange(panel_toggle_requested, false)) {
    workbench.open = !workbench.open;
    apply_debug_rule();
    refresh();
  }
  if (std::exchange(log_panel_toggle_requested, false)) toggle_panel_on(PanelView::Log);
  // The exchange comes first in the condition so the flag is cleared even when developer tools are
  // off. With the operands swapped, the request would wait and open Debug once the setting was
  // turned on.
  if (std::exchange(debug_panel_toggle_requested, false) && settings.snapshot().workbench.developer_tools)
    toggle_panel_on(PanelView::Debug);
  if (std::exchange(panel_maximize_requested, false)) toggle_panel_maximized();
}

// Ends the maximized state when the user turns to something the panel would cover. It compares the
// present tab and overlays with the pair recorded on the last call; the first call after a
// maximize only records.
void UiRoot::maximize_watch_upkeep() {
  if (!(workbench.open && workbench.maximized)) {
    workbench.maximize_watch.reset();
    return;
  }
  const app::TabId active = state.tabs().active_tab().id;
  // What opened since the panel was maximized: a find bar, the repository
  // find bar, the filter presets, an edited location.
  uint8_t bits = 0;
  if (find_bar_open()) bits |= 1;
  if (repository_find_open()) bits |= 2;
  if (panels.filters) bits |= 4;
  if (location_edit) bits |= 8;
  auto& watch = workbench.maximize_watch;
  // Only newly set bits count. With a baseline of 1 (find bar open) and bits of 3, 3 & ~1 leaves 2
  // and the panel is restored. With a baseline of 3 and bits of 1 nothing is left, so closing an
  // overlay keeps it maximized.
  if (!watch || (watch->first == active && (bits & ~watch->second) == 0)) {
    // The baseline follows each accepted state, downwards too: a bar that was closed and is opened
    // again counts as new.
    watch = std::pair{active, bits};
    return;
  }
  workbench.maximized = false;
  watch.reset();
  shell::schedule_autosave(shell.get());
  refresh();
}

// The height a resize starts from. A maximized panel gets its height from the column and not from
// the stored share, so the measured value is used; starting from the share would make the panel
// jump at the first move.
float UiRoot::panel_press_size() {
  if (workbench.open && workbench.maximized) return *workbench.panel_measured_height;
  return clamped_panel_height(window().viewport_size().height);
}

AnyElement UiRoot::panel() {
  Window& w = window();
  const Theme& theme = theme::global(w.app()).active;
  const float s = effective_zoom();
  const Size viewport = w.viewport_size();

  // An older pixel height becomes a share of the height once it is measured.
  if (!workbench.panel_fraction) {
    // A status_top of zero is taken as not measured, and the bottom of the viewport stands in for
    // it.
    const float bottom = *workbench.status_top > 0 ? *workbench.status_top : viewport.height;
    const float available = bottom - *workbench.body_top;
    // Until body_top is measured there is no height to take a share of, so the conversion waits
    // for a later frame. With a body from 40 to 800, a panel of 240 becomes 240 / 760, about
    // 0.316.
    if (*workbench.body_top > 0 && available > 1) {
      workbench.panel_fraction = std::clamp(clamped_panel_height(viewport.height) / available, 0.0f, 0.8f);
      persist_workbench();
    }
  }
  // Computed after the conversion above, so the frame that sets the share already lays out with
  // it.
  const float h = clamped_panel_height(viewport.height);

  Div column = div().id("bottom-panel").flex_col().w_full().bg(theme.colors.background).overflow_hidden();
  if (workbench.open && workbench.maximized)
    column.grow(1).basis(px(0)).min_h(px(0));
  else
    column.h(px(h)).flex_none();
  // The paint callback holds the cell weakly, so a leftover canvas does not keep it alive and
  // simply finds nothing to write.
  std::weak_ptr<float> measured = workbench.panel_measured_height;
  column.child(canvas([measured](const Bounds& b, Window& win) {
                 auto cell = measured.lock();
                 // The tolerance of half a pixel keeps rounding differences from asking for
                 // another frame each time; 240.0 against 240.3 changes nothing.
                 if (cell && std::abs(*cell - b.size.height) > 0.5f) {
                   *cell = b.size.height;
                   win.refresh();
                 }
               }).id("panel-measure").absolute().top(px(0)).left(px(0)).size_full());
  column.child(panel_resize_handle(s));
  column.child(panel_strip(s));
  Div body = div().id("panel-body").flex_col().grow(1).basis(px(0)).min_h(px(0));
  if (workbench.view == PanelView::Log) body.child(log_panel_view(s));
  if (workbench.view == PanelView::Debug) body.child(debug_panel_view(s));
  if (workbench.view == PanelView::Terminal && workbench.open) body.child(terminal_panel_view(w.focused()));
  column.child(std::move(body));
  return into_any(std::move(column));
}

// Builds the strip so that it works as tabs, toolbar and drag area at once. Controls go through
// mark or wrap, which is what lets the strip tell a press on a control from one on its empty part.
AnyElement UiRoot::panel_strip(float s) {
  Window& w = window();
  const Theme& theme = theme::global(w.app()).active;
  const bool developer = settings.snapshot().workbench.developer_tools;
  WeakEntity<UiRoot> self = weak_self;
  auto control_press = workbench.control_press;
  // A press on a control is recorded so the strip beneath it does not turn
  // the same press into a resize.
  auto mark = [control_press](Div d) {
    return std::move(d).on_mouse_down(MouseButton::Left, [control_press](const MouseDownEvent& e, Window&) {
      *control_press = e.position;
    });
  };
  auto wrap = [&](AnyElement e) { return mark(div().flex_none().child(std::move(e))); };

  Div strip = div().id("panel-strip").flex_row().items_center().w_full().h(px(30 * s)).flex_none()
                  .pad_x(rems(0.75f)).gap(rems(0.5f)).bg(theme.colors.muted_background);
  strip.child(strip_listeners());
  strip.on_mouse_down(MouseButton::Left, [self, control_press](const MouseDownEvent& e, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    WorkbenchState& wb = r->get().workbench;
    // The mark is taken out whatever happens next, and it blocks the press only when the positions
    // are equal. A mark left over from a press elsewhere therefore cannot swallow this one.
    const std::optional<Point> control = std::exchange(*control_press, std::nullopt);
    if (control && *control == e.position) return;
    if (e.click_count == 2) {
      // The first press of the double click stored a start position. Clearing it keeps a small
      // move after the second press from becoming a resize.
      wb.strip_press.reset();
      r->get().toggle_panel_maximized();
      return;
    }
    // Only the start is noted here. The panel does not move until the pointer has travelled far
    // enough, so a plain click on the strip leaves the size alone.
    wb.strip_press = e.position.y;
  });

  const bool terminal_shown = workbench.view == PanelView::Terminal;
  for (const ViewTab& t : kViewTabs) {
    if (t.view == PanelView::Debug && !developer) continue;
    const bool shown = workbench.view == t.view;
    const Rgba text = shown ? theme.colors.foreground : theme.colors.muted_foreground;
    // Hidden tabs carry the same border in a transparent colour, so switching views does not shift
    // the text by the width of the line.
    Div tab = div().id(ElementId(std::string_view(t.id))).flex_row().items_center().flex_none().pad_y(rems(0.125f))
                  .gap(rems(0.25f)).border_b(1 * s).cursor_pointer().text_size(px(12 * s)).font_weight(500)
                  .text_color(text).border_color(shown ? theme.colors.primary_background : Rgba{0, 0, 0, 0});
    if (!shown)
      tab.hover([fg = theme.colors.foreground, line = theme.colors.muted_foreground.with_alpha(0.6f)](StyleBuilder& st) {
        st.text_color(fg).border_color(line);
      });
    tab.child(svg_asset(t.icon).color(text).size(px(12 * s)));
    tab.child(div().max_w(px(168 * s)).truncate().child(std::string(t.label)));
    tab.on_click([self, view = t.view](const ClickEvent& e, Window&) {
      auto r = self.upgrade();
      if (!r) return;
      r->get().show_panel_view(view);
      // A double click arrives as two clicks. The first shows the view, the second shows it again
      // without effect on the view and then toggles the size, so the size toggles once.
      if (e.click_count() == 2) r->get().toggle_panel_maximized();
    });
    strip.child(mark(std::move(tab)));
  }
  strip.child(div().id("panel-tabs-rule").w(px(1)).h(px(12 * s)).flex_none().bg(theme.colors.border));

  strip.child(panel_tabs(s));

  // The button is optional; when the command yields none, the strip simply goes without it.
  if (auto b = command_tool_button(w, "panel-terminal-new", "terminal.new", {.size = ToolButtonSize::Fixed}))
    strip.child(wrap(std::move(*b)));
  strip.child(wrap(into_any(
      div().id("panel-terminal-shells").w(px(14 * s)).h(px(20 * s)).flex().items_center().justify_center()
          .cursor_pointer()
          .tooltip([](Window& win) { return into_any(tooltip_content(win, "New terminal with a shell…")); })
          .on_mouse_down(MouseButton::Left, [self](const MouseDownEvent& e, Window&) {
            if (auto r = self.upgrade()) r->get().open_shell_menu(e.position);
          })
          .child(svg_asset("icons/chevron-down.svg").color(theme.colors.muted_foreground).size(px(12 * s))))));

  // The automatic left margin takes up the free width and pushes these tools to the right end.
  Div tools = div().id("panel-tools").flex_row().items_center().gap(rems(0.25f)).flex_none().ml(auto_len());
  if (terminal_shown) {
    for (auto [id, command] : {std::pair{"panel-terminal-cd", "terminal.cd"}, std::pair{"panel-terminal-insert", "terminal.insert"},
                               std::pair{"panel-terminal-clear", "terminal.clear"},
                               std::pair{"panel-terminal-leave", "terminal.leave"}})
      if (auto b = command_tool_button(w, ElementId(std::string_view(id)), command, {.size = ToolButtonSize::Fixed}))
        tools.child(wrap(std::move(*b)));
    tools.child(wrap(into_any(
        div().id("panel-terminal-gear").w(px(22 * s)).h(px(22 * s)).flex().items_center().justify_center()
            .rounded(4 * s).cursor_pointer().hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
            .tooltip([](Window& win) { return into_any(tooltip_content(win, "Terminal settings and scrolling")); })
            .on_mouse_down(MouseButton::Left, [self](const MouseDownEvent& e, Window&) {
              if (auto r = self.upgrade()) r->get().open_gear_menu(e.position);
            })
            .child(svg_asset("icons/settings.svg").color(theme.colors.muted_foreground).size(px(14 * s))))));
    tools.child(div().id("panel-strip-divider").w(px(6 * s)).h(px(14 * s)).flex_none().border_l(1)
                    .border_color(theme.colors.border));
  }
  const bool maximized = workbench.open && workbench.maximized;
  ToolButtonOptions maximize{.size = ToolButtonSize::Fixed};
  maximize.selected = maximized;
  if (auto tip = toolbar_command_tooltip("view.maximize_panel")) {
    // One command serves both directions, so its tooltip title is replaced to name what the next
    // click does.
    tip->title = maximized ? "Restore Panel" : "Maximize Panel";
    maximize.tooltip = std::move(*tip);
  }
  if (auto b = command_tool_button(w, "panel-maximize", "view.maximize_panel", maximize)) tools.child(wrap(std::move(*b)));
  tools.child(wrap(into_any(
      div().id("panel-close").w(px(22 * s)).h(px(22 * s)).flex().items_center().justify_center().rounded(4 * s)
          .cursor_pointer().hover([c = theme.colors.secondary_hover](StyleBuilder& st) { st.bg(c); })
          .tooltip([](Window& win) { return into_any(tooltip_content(win, "Close Panel")); })
          .on_click([self](const ClickEvent&, Window&) {
            if (auto r = self.upgrade()) r->get().close_panel();
          })
          .child(svg_asset("icons/x.svg").color(theme.colors.muted_foreground).size(px(14 * s))))));
  strip.child(std::move(tools));
  return into_any(std::move(strip));
}

}  // namespace quibra::ui
