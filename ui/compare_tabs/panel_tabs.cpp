// The terminal tabs of the panel strip: each tab with its mark, caption,
// bell and close box, its menu, the rename, moving a tab and the drag that
// ends with a move.
#include "ui/compare_tabs/panel_tabs.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "terminal/untrusted.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/panel_sizes.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/workbench_recording.h"
#include "ui/terminal_view/terminal_tabs.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx: "é" is two
// bytes and counts as 1. Combining marks count separately.
size_t characters(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

constexpr size_t kMenuSlot = static_cast<size_t>(PopupMenuSlot::BottomPanel);

}  // namespace

std::vector<std::string> terminal_tab_tooltip_lines(const std::string& caption, std::vector<std::string> status_lines,
                                                    const std::optional<TerminalCommandMark>& last_command) {
  std::vector<std::string> lines;
  // The caption is repeated only from kCaptionTooltipFrom characters on, where the tab may cut it
  // short. It goes first because panel_tabs draws the first line in the full colour and the rest
  // muted.
  if (characters(caption) >= kCaptionTooltipFrom) lines.push_back(caption);
  for (std::string& l : status_lines) lines.push_back(std::move(l));
  if (last_command)
    lines.push_back(last_command->failed_with ? fmt::format("A command failed here (exit {})", *last_command->failed_with)
                                              : std::string("A command finished here"));
  return lines;
}

// Every kind takes up the same 12 × scale square, so captions start at the same place whatever the
// mark. Kinds outside 0 to 3 get the plain terminal icon.
AnyElement mark_slot(uint8_t kind, const Theme& theme, float s) {
  auto icon = [&](const char* path, Rgba colour) {
    return into_any(svg_asset(path).color(colour).size(px(12 * s)).flex_none());
  };
  switch (kind) {
    case 0: return icon("icons/circle-question-mark.svg", theme.colors.warning);
    case 1: return icon("icons/circle-x.svg", theme.colors.danger_background);
    case 2:
      // The dot is only 7 wide and is centred in a box of the common 12.
      return into_any(div().w(px(12 * s)).h(px(12 * s)).flex_none().flex().items_center().justify_center()
                          .child(div().w(px(7 * s)).h(px(7 * s)).rounded(3.5f * s).bg(theme.colors.info)));
    case 3: return icon("icons/circle-check.svg", theme.colors.success);
    default: return icon("icons/terminal.svg", theme.colors.foreground);
  }
}

AnyElement bell_marker(Rgba colour, float s) {
  return into_any(div().flex_none().child(svg_asset("icons/bell.svg").color(colour).size(px(10 * s))));
}

// Draws the tab that follows the pointer from the ghost's own fields alone, so it needs neither
// the window's root nor the terminal while drawing.
AnyElement TerminalTabGhost::render(Window& window) const {
  const Theme& theme = theme::global(window.app()).active;
  const float s = scale;
  Div row = div().flex_row().items_center().pad_y(rems(0.125f)).gap(rems(0.25f)).text_size(px(12 * s)).font_weight(500)
                .text_color(theme.colors.foreground).border_b(1 * s).border_color(theme.colors.primary_background);
  row.child(mark_slot(mark, theme, s));
  row.child(div().max_w(px(168 * s)).truncate().child(caption));
  if (bell) row.child(bell_marker(theme.colors.foreground, s));
  row.child(div().w(px(14 * s)).h(px(14 * s)).flex().items_center().justify_center()
                .child(svg_asset("icons/x.svg").color(theme.colors.muted_foreground).size(px(10 * s))));
  row.child(div().rounded(4).bg(theme.colors.muted_background).pad_x(px(7 * s)).pad_y(px(2 * s)));
  return into_any(std::move(row));
}

AnyElement UiRoot::panel_tabs(float s) {
  Window& w = window();
  const Theme& theme = theme::global(w.app()).active;
  TerminalUiState& tu = terminal_ui;
  WeakEntity<UiRoot> self = weak_self;
  // A drag released away from the strip never reaches on_drop below. Its leftovers are cleared
  // here at the next draw, or the strip would go on showing the previewed order.
  if (!w.has_active_drag()) {
    tu.tab_drag_dragged.reset();
    tu.tab_drag_slot.reset();
  }
  const size_t n = tu.tabs.size();
  std::optional<size_t> dragged = tu.tab_drag_dragged;
  // A terminal may close during the drag and leave the index past the end.
  if (dragged && *dragged >= n) dragged.reset();
  // The strip already shows the order a drop would give. In the loop `p` is the place on screen
  // and `i` the index in tu.tabs, which does not change until the drop.
  const std::vector<size_t> order = panel_sizes::landing_order(n, dragged, tu.tab_drag_slot);
  // The tabs' places as painted, in display order, for the drag's hover.
  auto boxes = std::make_shared<std::vector<panel_sizes::TabBox>>(n);
  const bool menu_open = popup_menus[kMenuSlot].has_value();
  const bool terminal_shown = workbench.view == PanelView::Terminal;
  auto control_press = workbench.control_press;

  Div row = div().id("panel-tabs").relative().flex_row().items_center().gap(rems(0.5f)).grow(1).shrink(1)
                .basis(px(0)).min_w(px(0)).h_full();
  for (size_t p = 0; p < n; ++p) {
    const size_t i = order[p];
    const TerminalTab& t = tu.tabs[i];
    // The handlers below keep the id and not the index, since tabs can move or close between this
    // draw and the event. Each looks the index up again and does nothing when the terminal is
    // gone.
    const uint64_t id = t.id;
    const std::string caption = terminal_tab_says(t, t.own_name);
    const bool active = terminal_shown && i == tu.active;
    const Rgba text = active ? theme.colors.foreground : theme.colors.muted_foreground;

    std::vector<std::string> about = terminal_tab_tooltip(t, caption);
    for (std::string& line : terminal_tab_status_lines(t)) about.push_back(std::move(line));
    const std::vector<std::string> lines = terminal_tab_tooltip_lines(caption, std::move(about), t.command_mark);

    // The least width follows the caption up to 72: 3 characters give 7 × 3 + 34 = 55, while 6
    // would give 76 and are held at 72. Longer captions widen the tab by their own layout.
    const float min_w = s * std::min(7.0f * float(characters(caption)) + 34, 72.0f);
    Div tab = div().id(ElementId("panel-tab-terminal", i)).relative().flex_row().items_center().flex_none()
                  .pad_y(rems(0.125f)).gap(rems(0.25f)).border_b(1 * s).cursor_pointer().min_w(px(min_w))
                  .text_size(px(12 * s)).font_weight(500).text_color(text)
                  .border_color(active ? theme.colors.primary_background : Rgba{0, 0, 0, 0});
    if (!active)
      tab.hover([fg = theme.colors.foreground, line = theme.colors.muted_foreground.with_alpha(0.6f)](StyleBuilder& st) {
        st.text_color(fg).border_color(line);
      });
    if (dragged && *dragged == i) tab.opacity(0.35f);
    // Painting fills in the box for this place. The move listener below shares the vector, so it
    // tests the pointer against the layout on screen, with the previewed order included.
    tab.child(canvas([boxes, p, i](const Bounds& b, Window&) {
                (*boxes)[p] = {i, b.origin.x, b.origin.y, b.size.width, b.size.height};
              }).absolute().top(px(0)).left(px(0)).size_full());
    tab.child(mark_slot(uint8_t(terminal_view::terminal_tab_mark(t)), theme, s));
    tab.child(div().max_w(px(168 * s)).truncate().child(caption));
    if (t.bell_unseen) tab.child(bell_marker(theme.colors.foreground, s));
    tab.child(div().id("panel-tab-terminal-close").w(px(14 * s)).h(px(14 * s)).flex_none().flex().items_center()
                  .justify_center().rounded(4 * s)
                  .on_mouse_down(MouseButton::Left, [self, id](const MouseDownEvent&, Window& win) {
                    // Keeps the press on the close box from also counting as a press on the tab,
                    // which would select it or begin a drag.
                    win.stop_propagation();
                    auto r = self.upgrade();
                    if (!r) return;
                    if (auto at = r->get().terminal_ui.index_of(id)) r->get().close_terminal_tab(*at);
                  })
                  .child(svg_asset("icons/x.svg").color(theme.colors.muted_foreground).size(px(10 * s))));
    // No tooltip while the panel's menu is open, so that the two do not cover each other.
    if (!lines.empty() && !menu_open)
      tab.tooltip([lines](Window& win) {
        const Theme& th = theme::global(win.app()).active;
        Div tip = div().id("panel-tab-terminal-tip").flex_col().gap(px(2)).p(px(6)).rounded(4).bg(th.colors.tooltip_background)
                      .text_color(th.colors.tooltip_foreground).text_size(px(12));
        for (size_t k = 0; k < lines.size(); ++k) {
          Div line = div().child(lines[k]);
          if (k > 0) line.text_color(th.colors.muted_foreground);
          tip.child(std::move(line));
        }
        return into_any(std::move(tip));
      });
    // Writes through the shared handle taken above, so this handler needs no access to the root.
    tab.on_mouse_down(MouseButton::Left, [control_press](const MouseDownEvent& e, Window&) { *control_press = e.position; });
    tab.on_mouse_down(MouseButton::Right, [self, id](const MouseDownEvent& e, Window& win) {
      win.stop_propagation();
      auto r = self.upgrade();
      if (!r) return;
      if (auto at = r->get().terminal_ui.index_of(id)) r->get().open_panel_tab_menu(*at, e.position);
    });
    tab.on_click([self, id](const ClickEvent& e, Window&) {
      auto r = self.upgrade();
      if (!r) return;
      auto at = r->get().terminal_ui.index_of(id);
      if (!at) return;
      // The terminal is made active before the view is shown, so the panel opens on the clicked
      // one. A double click arrives here as a second click and also toggles the maximized state.
      r->get().terminal_ui.active = *at;
      r->get().show_panel_view(PanelView::Terminal);
      if (e.click_count() == 2) r->get().toggle_panel_maximized();
    });
    // Besides building the ghost, this callback selects the dragged terminal, as a click would.
    tab.on_drag<TerminalTabDrag>(TerminalTabDrag{id}, [self, s](const TerminalTabDrag& d, Point, Window& win) {
      TerminalTabGhost ghost;
      ghost.scale = s;
      if (auto r = self.upgrade()) {
        UiRoot& root = r->get();
        TerminalUiState& state = root.terminal_ui;
        if (auto at = state.index_of(d.terminal)) {
          // Skipped when that terminal is already the one shown, so show_panel_view does not run
          // for nothing.
          if (state.active != *at || root.workbench.view != PanelView::Terminal) {
            state.active = *at;
            root.show_panel_view(PanelView::Terminal);
          }
          const TerminalTab& dragged_tab = state.tabs[*at];
          // When the terminal is gone, the ghost keeps its default caption and marks and is still
          // drawn.
          ghost.caption = root.terminal_tab_says(dragged_tab, dragged_tab.own_name);
          ghost.bell = dragged_tab.bell_unseen;
          ghost.mark = uint8_t(terminal_view::terminal_tab_mark(dragged_tab));
        }
      }
      return ghost.render(win);
    });
    row.child(std::move(tab));
  }

  // Every pointer move of a terminal tab's drag places it among the tabs.
  row.child(canvas([self, boxes](const Bounds&, Window& win) {
              // Listens on the window and not on the row, so that a pointer leaving the strip is
              // noticed too and the preview can be undone.
              win.on_mouse_event<MouseMoveEvent>([self, boxes](const MouseMoveEvent& e, DispatchPhase phase, Window& w2) {
                if (phase != DispatchPhase::Bubble) return;
                // Null unless the drag under way is that of a terminal tab, so other drags leave
                // the strip alone.
                const TerminalTabDrag* drag = w2.active_drag<TerminalTabDrag>();
                auto r = self.upgrade();
                if (!drag || !r) return;
                TerminalUiState& state = r->get().terminal_ui;
                const std::optional<size_t> at = state.index_of(drag->terminal);
                if (!at) return;
                const panel_sizes::DragHover hover = panel_sizes::drag_hover(*boxes, *at, e.position.x, e.position.y);
                // Compared before the index is stored, to tell the first move of a drag from the
                // later ones.
                const bool had_drag = state.tab_drag_dragged == at;
                state.tab_drag_dragged = *at;
                // Over the dragged tab itself or between two tabs the last gap stands. Without
                // this the preview would flicker, as reordering puts the dragged tab under the
                // pointer. The first move still refreshes, to fade the tab.
                if (hover.kept) {
                  if (!had_drag) r->get().refresh();
                  return;
                }
                // Redraws only when the gap changes and not on every pointer move.
                if (had_drag && state.tab_drag_slot == hover.slot) return;
                // Off the strip's height the slot becomes empty: the tabs go back to their real
                // order, and a drop would move nothing.
                state.tab_drag_slot = hover.slot;
                r->get().refresh();
              });
            }).absolute().top(px(0)).left(px(0)).size_full());
  row.on_drop<TerminalTabDrag>([self](const TerminalTabDrag& drag, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    TerminalUiState& state = r->get().terminal_ui;
    // The preview is cleared before the move. Left in place, the next draw would apply it to tabs
    // already in their new order and show the move twice.
    const std::optional<size_t> slot = std::exchange(state.tab_drag_slot, std::nullopt);
    state.tab_drag_dragged.reset();
    if (slot)
      if (std::optional<size_t> from = state.index_of(drag.terminal)) r->get().move_terminal_tab(*from, *slot);
    // Also needed when nothing moved, to draw the dropped tab at full opacity again.
    r->get().refresh();
  });
  return into_any(std::move(row));
}

void UiRoot::open_panel_tab_menu(size_t index, Point position) {
  TerminalUiState& tu = terminal_ui;
  if (index >= tu.tabs.size()) return;
  const uint64_t id = tu.tabs[index].id;
  WeakEntity<UiRoot> self = weak_self;
  // Each row finds its terminal again when it runs: one that exited
  // meanwhile makes the row do nothing.
  auto on = [self, id](std::function<void(UiRoot&, size_t at, size_t count)> act) {
    // The index and the count are read when the row is chosen, not when the menu was opened, so
    // the closing rows below work on the tabs of that moment.
    return [self, id, act = std::move(act)] {
      auto r = self.upgrade();
      if (!r) return;
      TerminalUiState& state = r->get().terminal_ui;
      if (auto at = state.index_of(id)) act(r->get(), *at, state.tabs.size());
    };
  };
  // This count only decides which rows are greyed out as the menu opens.
  const size_t n = tu.tabs.size();
  std::vector<MenuItem> rows;
  rows.push_back(MenuItem::row("rename", "Rename…", on([](UiRoot& r, size_t at, size_t) { r.open_terminal_rename(at); })));
  rows.push_back(MenuItem::row("maximize", "Maximize Panel", on([](UiRoot& r, size_t, size_t) { r.toggle_panel_maximized(); }))
                     .with_checked(workbench.open && workbench.maximized));
  rows.push_back(MenuItem::separator());
  rows.push_back(MenuItem::row("close", "Close", on([](UiRoot& r, size_t at, size_t) { r.close_terminal_tab(at); })));
  // From the highest index down, so the indices still to close stay valid.
  rows.push_back(MenuItem::row("close-others", "Close Others", on([](UiRoot& r, size_t at, size_t count) {
                   // With 3 tabs and `at` 1 this closes 2 and then 0. The condition tests before
                   // it decrements, which lets the unsigned index stop at 0 without wrapping
                   // round.
                   for (size_t k = count; k-- > 0;)
                     if (k != at) r.close_terminal_tab(k);
                 })).with_disabled(n <= 1));
  rows.push_back(MenuItem::row("close-left", "Close to the Left", on([](UiRoot& r, size_t at, size_t) {
                   // Starts at the neighbour on the left: `at` 2 closes 1 and then 0, and `at` 0
                   // closes nothing.
                   for (size_t k = at; k-- > 0;) r.close_terminal_tab(k);
                 })).with_disabled(index == 0));
  rows.push_back(MenuItem::row("close-right", "Close to the Right", on([](UiRoot& r, size_t at, size_t count) {
                   // Stops just above `at`: with 4 tabs and `at` 1 it closes 3 and then 2.
                   for (size_t k = count; k-- > at + 1;) r.close_terminal_tab(k);
                 })).with_disabled(index + 1 >= n));
  PopupMenu menu("panel-tab-menu", std::move(rows), position, {.scale = effective_zoom()});
  if (window_) menu.focus(*window_);
  show_popup_menu(PopupMenuSlot::BottomPanel, std::move(menu));
}

// `slot` is a gap in the order before the move. The tabs themselves, the active index and the
// repository's records must all change together here, since the last two refer to tabs by index.
void UiRoot::move_terminal_tab(size_t from, size_t slot) {
  TerminalUiState& tu = terminal_ui;
  const std::optional<size_t> target = panel_sizes::move_target(tu.tabs.size(), from, slot);
  // Covers a drop that changes nothing as well as an index out of range, so no autosave is
  // scheduled for either.
  if (!target) return;
  TerminalTab moved = std::move(tu.tabs[from]);
  tu.tabs.erase(tu.tabs.begin() + static_cast<std::ptrdiff_t>(from));
  // The target already allows for the removal, so it is used after the erase as it is.
  tu.tabs.insert(tu.tabs.begin() + static_cast<std::ptrdiff_t>(*target), std::move(moved));
  // The same terminal stays active: with A B C and B active, moving A to the end gives target 2,
  // and the active index goes from 1 to 0.
  tu.active = panel_sizes::remap(tu.active, from, *target);
  // The rename follows its terminal by id; the repository's records keep
  // indices.
  repository_terminal_tab_moved(from, *target);
  shell::schedule_autosave(shell.get());
  refresh();
}

}  // namespace quibra::ui
