// One explorer panel's frame: its box and border, the empty panel of a side
// without a root, and the tree of a mounted one with its rows, sticky lines,
// bars and probe, and the tree's wheel, hover and press listeners.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/explorer/listing.h"
#include "ui/explorer/row.h"
#include "ui/explorer/row_window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using explorer_view::RowLook;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::px;
using toolkit::Window;

using explorer_view::kPanelScroller;

// Derived from the keyboard's current owner on each call, with no flag of its own to keep in step.
// Any owner other than the view makes the active panel's ring fade.
bool UiRoot::explorer_has_focus() const { return keyboard_owner().owner == KeyboardOwner::View; }

toolkit::Rgba UiRoot::explorer_border_colour(app::TabId tab, uint8_t side) const {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  const toolkit::ThemeColors& colours = toolkit::theme::global(window_->app()).active.colors;
  auto it = explorer_tabs.find(tab);
  // Only the active panel of a known tab gets the ring, so at most one of the two sides shows it.
  if (it == explorer_tabs.end() || it->second.active_panel != side) return colours.border;
  const toolkit::Rgba ring = colours.ring;
  // The factor applies to the theme's own alpha: a ring with alpha 0.5 fades to 0.2 while the
  // keyboard is elsewhere.
  return explorer_has_focus() ? ring : ring.with_alpha(ring.a * 0.4f);
}

// Builds the box first and then leaves by one of three ways: the empty side, a panel without rows
// this frame, or the mounted tree. Each way has to add the type-find popup itself, after the
// content, so that it is drawn on top. The tab must already have explorer state.
AnyElement UiRoot::explorer_panel_element(app::TabId tab, uint8_t side, std::shared_ptr<const NameMeasure> names,
                                          const EntryRowChrome& chrome, float fallback_height, Window& window) {
  QUIBRA_INVARIANT(side < 2, "an explorer side is 0 or 1");
  QUIBRA_INVARIANT(explorer_tabs.contains(tab), "an explorer panel is built for a tab with explorer state");
  const float s = effective_zoom();
  const toolkit::GlobalTheme& global = toolkit::theme::global(window.app());
  const toolkit::ThemeColors& colours = global.active.colors;
  const toolkit::Rgba background = roll_colors::view_background(global.active, global.active_config());
  const toolkit::Rgba border = explorer_border_colour(tab, side);
  std::optional<AnyElement> popup = type_find_popup(tab, FindTarget::Explorer, side);
  // The listeners below stay behind after this call returns, so they hold the root weakly and look
  // it up when an event arrives. If it is gone they do nothing.
  toolkit::WeakEntity<UiRoot> self = weak_self;

  Div box = toolkit::div();
  box.id({"explorer-panel", side})
      .flex_col()
      .grow(1)
      .shrink(1)
      .basis(px(0))
      .h_full()
      .min_w(px(120 * s))
      .border(1)
      .border_color(border)
      .rounded(2)
      .bg(background)
      .overflow_hidden()
      .relative();

  ExplorerTabState& state = explorer_tabs.at(tab);
  if (!state.panels[side]) {
    // The empty panel: what its mode shows, in the side's scroll area.
    state.images[side].clear();
    const ScrollAreaId area{"explorer-empty", side};
    // The same handle goes to the scroller and to the scroll chrome, which keeps the bars and the
    // content on one offset.
    toolkit::ScrollHandle handle = scroll_handle(area);
    // At least the side's height, so a screen can push its last line down;
    // the picker's rows never wrap and scroll sideways instead.
    const bool picker = state.empty_mode[side] == EmptyPanelMode::Picker;
    Div content = toolkit::div().relative().flex_col().flex_none().min_h(toolkit::pct(100));
    // Aligned to the start with only a minimum width, the content can grow wider than the side,
    // which gives the sideways scrolling something to scroll.
    if (picker) content.self_align(toolkit::Align::Start).min_w(toolkit::pct(100));
    content.child(explorer_empty_content(tab, side, window));
    Div scroller = toolkit::div().id({"explorer-empty", side}).flex_col().size_full().track_scroll(handle);
    if (picker)
      scroller.overflow_scroll();
    else
      scroller.overflow_y_scroll();
    scroller.child(std::move(content));
    // The chrome is a sibling of the scroller, not its child, so the bars stay in place while the
    // content moves.
    box.child(toolkit::div()
                  .relative()
                  .flex_1()
                  .min_h(px(0))
                  .child(std::move(scroller))
                  .child(scroll_chrome_with(area, handle, {})));
    if (explorer_empty_drop_over == side)
      box.border_color(colours.primary_background).bg(colours.primary_background.with_alpha(0.08f));
    box.on_file_drop([self, tab, side](const toolkit::FileDropEvent& e, Window& w) {
      auto r = self.upgrade();
      if (!r) return;
      UiRoot& root = r->get();
      using Kind = toolkit::FileDropEvent::Kind;
      if (e.kind == Kind::Exited) {
        // The mark is cleared only if this side still holds it. When a drag crosses over, the
        // other side may have claimed it already, and an unconditional reset would remove that
        // side's highlight.
        if (root.explorer_empty_drop_over == side) root.explorer_empty_drop_over.reset(), w.refresh();
        return;
      }
      // Every kind other than leaving and dropping lands here, repeated moves included, so a
      // repaint is asked for only when the mark changes.
      if (e.kind != Kind::Submit) {
        if (root.explorer_empty_drop_over != side) root.explorer_empty_drop_over = side, w.refresh();
        return;
      }
      w.stop_propagation();
      root.explorer_empty_drop_over.reset();
      root.files_dragged_over = false;
      // The highlight and the window-wide drag flag are cleared before this, so a drop without
      // paths still ends the drag's look and opens nothing.
      if (!e.paths.empty()) root.explorer_drop_paths(tab, side, e.paths);
      w.refresh();
    });
    if (popup) box.child(std::move(*popup));
    return toolkit::into_any(std::move(box));
  }

  // The tree's bounds as its probe recorded them while painting.
  ExplorerPanel& mounted = *state.panels[side];
  // The probe writes during painting, so the bounds used here come from an earlier frame. Until
  // the first paint the cell is empty and the stored bounds are kept.
  if (*mounted.body_cell) mounted.body_bounds = *mounted.body_cell;
  const float previous_height = mounted.viewport_height;
  explorer_view::PanelWindow win = explorer_panel_window(tab, side, names, chrome, fallback_height);
  // Looked up afresh after the window was computed, because the panel may no longer be available.
  // Everything below goes through this pointer and not through the earlier reference.
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  // A panel whose root is being probed again has no rows this frame.
  if (!p) {
    if (popup) box.child(std::move(*popup));
    return toolkit::into_any(std::move(box));
  }

  RowLook look;
  look.chrome = chrome;
  look.names = names;
  look.colours = {background,          colours.foreground,         colours.muted_foreground,
                  colours.danger_foreground, colours.selection_background, colours.primary_background};
  look.scroll_x = win.scroll_x;
  look.row_height = win.row_height;
  look.text_size = win.name_size;
  look.icon_size = win.name_size;
  look.host_root = p->host_root;
  // A place includes the scroll offsets. If the mouse last moved at offset 100 and the wheel goes
  // to 140, the places differ and the hover look stays off until the mouse moves again. The first
  // test matters because two empty places would compare equal.
  look.hover_live = explorer_hover_place && explorer_hover_place == explorer_scroll_place(tab, side);
  const std::optional<DropMark> drop_mark = explorer_drop_mark(tab, side);
  if (drop_mark && !drop_mark->panel) look.drop_folder = drop_mark->folder;
  // Content metrics are fetched only if a row or a scope line shows file content. Otherwise they
  // stay empty, and the sticky code below tests for that.
  if (!win.scopes.empty() ||
      std::ranges::any_of(win.rows, [](const explorer_view::RowFacts& f) { return f.content.has_value(); }))
    look.content = content_metrics(window);
  if (!win.metrics.single_line) look.wrap = HeaderLayoutMetrics{names->face(), names, chrome, win.metrics.width};

  Div tree = toolkit::div();
  tree.id({"explorer-tree", side}).grow(1).shrink(1).basis(px(0)).w_full().relative().overflow_hidden();
  tree.child(compare_tab::box_probe(p->body_cell, previous_height));
  for (size_t i = 0; i < win.rows.size(); ++i)
    tree.child(explorer_row(tab, side, uint32_t(i), win.rows[i], look, std::nullopt, window));

  // The sticky lines, outer ones drawn above inner ones.
  if (!win.sticky.empty() || (!win.scopes.empty() && look.content)) {
    // The innermost line decides how far the overlay reaches, and scope lines lie inside folder
    // lines. The condition above ensures that the list read here has an element.
    const double last_offset = !win.scopes.empty() ? win.scopes.back().offset : win.sticky.back().offset;
    const float height = explorer_view::sticky_height(win.sticky.size(), win.scopes.size(), last_offset,
                                                      win.row_height, win.content_row_height);
    Div overlay = toolkit::div();
    overlay.id({"explorer-sticky", side})
        .absolute()
        .top(px(0))
        .left(px(0))
        .right(px(0))
        .h(px(height))
        .overflow_hidden()
        .bg(background);
    // Scope lines first: the folder lines paint over them.
    if (look.content) overlay.children(explorer_sticky_scope_row(tab, side, win, *look.content, win.scroll_x, window));
    // Counts down by testing before decrementing, since an unsigned index cannot go below zero.
    // Three lines are added as 2, 1, 0, leaving the outermost painted last.
    for (size_t k = win.sticky.size(); k-- > 0;) {
      explorer_view::RowFacts f = win.sticky[k].facts;
      f.top = float(double(win.row_height) * (double(k) + std::min(win.sticky[k].offset, 0.0)));
      overlay.child(explorer_row(tab, side, uint32_t(k), f, look, uint32_t(win.sticky[k].position), window));
    }
    overlay.child(toolkit::div().absolute().left(px(0)).right(px(0)).bottom(px(0)).h(px(1)).bg(colours.border));
    tree.child(std::move(overlay));
  }
  // The whole panel as the drop target.
  if (drop_mark && drop_mark->panel)
    tree.child(toolkit::div().id("explorer-drop-panel").absolute().inset(px(0)).border(2).border_color(colours.primary_background));

  // Must agree with largest_offset in panel_scroll.cpp, or the bar and the wheel would end at
  // different places. Rows of 1000 in total, a row height of 20 and a viewport of 400 give 610.
  // Rows that fit give 0.
  const double largest = std::max(p->rows_height + 0.5 * double(win.row_height) - double(p->viewport_height), 0.0);
  if (auto bar = v_scroll_bar(tab, side, p->panel->scroll_y, largest)) tree.child(std::move(*bar));
  if (auto bar = h_scroll_bar(tab, side, win.scroll_x, p->max_scroll_x)) tree.child(std::move(*bar));

  auto latch = scroll_latch;
  tree.on_scroll_wheel([self, tab, side, latch](const toolkit::ScrollWheelEvent& e, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    // A gesture latched to another scroller is swallowed here, so it neither moves this panel nor
    // travels on to an enclosing one.
    if (latch && !latch->admit(toolkit::Scroller{kPanelScroller, tab.value, side, "explorer panel"})) {
      w.stop_propagation();
      return;
    }
    UiRoot& root = r->get();
    const bool lines = e.delta.unit == toolkit::ScrollDelta::Unit::Lines;
    // A wheel that reports lines is turned into pixels by the row height, so 3 lines at 20 give
    // 60. Pixel deltas pass unchanged.
    const float unit = lines ? root.entry_row_height() : 1.0f;
    float dx = e.delta.delta.x * unit, dy = e.delta.delta.y * unit;
    // Shift turns a vertical wheel sideways, but only if the event has no horizontal part already.
    // Swapping one that does would undo it.
    if (dx == 0 && e.modifiers.shift) std::swap(dx, dy);
    if (dx != 0 && !std::isnan(dx)) root.explorer_scrolled_x(tab, side, dx);
    // The sign is flipped for the vertical handler only: explorer_scrolled adds its delta to the
    // offset, while explorer_scrolled_x subtracts it.
    if (dy != 0 && !std::isnan(dy)) root.explorer_scrolled(tab, side, e, -dy);
  });
  tree.on_mouse_move([self, tab, side](const toolkit::MouseMoveEvent&, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    const auto place = root.explorer_scroll_place(tab, side);
    if (place == root.explorer_hover_place) return;
    root.explorer_hover_place = place;
    // The new place affects only the look of a hovered row, so without one no repaint is needed.
    if (root.explorer_hovered_row) w.refresh();
  });
  tree.on_mouse_down(toolkit::MouseButton::Left, [self, tab, side](const toolkit::MouseDownEvent&, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // Comes before the early return, so that a press in the panel that is already active also
    // takes the keyboard from a typing target.
    root.blur_typing_target(w);
    auto it = root.explorer_tabs.find(tab);
    if (it == root.explorer_tabs.end() || it->second.active_panel == side) return;
    it->second.active_panel = side;
    w.refresh();
  });
  tree.on_mouse_down(toolkit::MouseButton::Right, [self, tab, side](const toolkit::MouseDownEvent& e, Window&) {
    if (auto r = self.upgrade()) r->get().explorer_space_right_clicked(tab, side, e.position);
  });

  box.child(toolkit::div().flex_col().size_full().child(with_explorer_drop_listeners(std::move(tree), tab, side)));
  if (popup) box.child(std::move(*popup));
  if (auto menu = leaf_menu_overlay(tab, side, window)) box.child(std::move(*menu));
  return toolkit::into_any(std::move(box));
}

// Does nothing if the side has no usable panel. The index is a FolderId of that side's own model,
// so it cannot be carried over to the other side.
void UiRoot::explorer_toggle(app::TabId tab, uint8_t side, uint32_t folder) {
  ExplorerPanel* p = explorer_panel_mut(*this, tab, side);
  if (!p) return;
  p->panel->toggle(core::model::FolderId{folder});
  refresh();
}

}  // namespace quibra::ui
