/*
 * Builds one frame of the terminal panel from the active tab's session and hands input, scroll-bar
 * drags and session events back to it. Small functions without state work out the grid size, drag
 * position, cursor box and banner texts, and terminal_panel_view uses them in an order that
 * matters: start or resize the session, apply a waiting drag, then take the snapshot that is
 * drawn. The grid's measured bounds and the scroll state outlive the frame: the canvas and the
 * scroll bar write them, and the next frame reads them. Session events take another path,
 * collected by poll_terminals and acted on in take_terminal_events.
 */
#include "ui/terminal_view/terminal_panel.h"

#include <algorithm>
#include <cmath>

#include "app/shells.h"
#include "toolkit/scene.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/bundled_themes.h"
#include "ui/terminal_view/terminal_colors.h"
#include "ui/terminal_view/terminal_glyphs.h"
#include "ui/terminal_view/terminal_rows.h"
#include "ui/terminal_view/terminal_tabs.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui {

namespace terminal_panel {

Cells grid_cells(const std::optional<toolkit::Bounds>& area, float cell_width, float line_height) {
  if (!area) return {};
  auto count = [](float length, float step, unsigned least) {
    // A negative length counts as 0 and a step below 1 as 1, so the division is defined even
    // without a cell size: 40 px at step 0 give 40 cells. Clamping comes before the cast to
    // uint16_t: 45000 px at 9 px are 5000 cells, cut to 1000.
    const double n = std::floor(double(std::max(length, 0.f)) / double(std::max(step, 1.f)));
    return uint16_t(std::clamp(n, double(least), double(kMaxCells)));
  };
  return {count(area->size.width, cell_width, 2), count(area->size.height, line_height, 1)};
}

// Infinity and NaN become 1, because a NaN would pass through the clamp and its cast to an integer
// is undefined. Halves round away from zero, so 8.5 gives 9, while 0.2 rounds to 0 and is lifted
// to 1.
uint16_t whole_pixels(float v) {
  const double r = std::isfinite(v) ? std::round(double(v)) : 1.0;
  return uint16_t(std::clamp(r, 1.0, 65535.0));
}

DragPosition drag_position(double target, uint64_t history) {
  // A target that is not finite counts as the bottom. Since t cannot exceed the whole number
  // history, a nonzero f means whole is below history, and the + 1 further down cannot step past
  // the oldest line.
  const double t = std::clamp(std::isfinite(target) ? target : 0.0, 0.0, double(history));
  const double whole = std::floor(t);
  const double f = t - whole;
  if (f < 0.001) return {uint32_t(whole), 0};
  if (f > 0.999) return {uint32_t(whole) + 1, 0};
  return {uint32_t(whole), float(f)};
}

std::string start_error_banner(const std::string& error) {
  return "Could not start the shell: " + error + "  Press Enter to retry";
}

std::optional<std::string> exit_banner(const terminal::ShellExit& exit) {
  using K = terminal::ShellExit::Kind;
  if (exit.kind == K::Running) return std::nullopt;
  // Kind Code alone has a number to show, and 0 is shown as well; an ending without a status
  // leaves the phrase out.
  const std::string code = exit.kind == K::Code ? " with code " + std::to_string(exit.code) : "";
  return "[process exited" + code + "]  Press Enter to start a new shell";
}

bool reports_mouse(const terminal::MouseModes& m) { return m.report_clicks || m.report_drag || m.report_motion; }

bool scrollable(const terminal::TerminalSnapshot& snapshot, const terminal::MouseModes& modes,
                bool mouse_to_programs) {
  return !snapshot.alt_screen && (!reports_mouse(modes) || !mouse_to_programs);
}

// The arrow needs all four conditions; holding Shift gives the I-beam back while a program is
// still reporting the mouse.
toolkit::CursorStyle pointer_shape(bool mouse_to_programs, bool has_session, bool reporting, bool shift_held) {
  return mouse_to_programs && has_session && reporting && !shift_held ? toolkit::CursorStyle::Arrow
                                                                      : toolkit::CursorStyle::IBeam;
}

std::optional<CursorMark> cursor_mark(const terminal::TerminalSnapshot& s, float cell_width, float line_height,
                                      bool focused) {
  if (s.cursor_shape == terminal::TerminalSnapshot::kNoCursor) return std::nullopt;
  // Row and column count from zero: with cells of 10 × 20, column 3 and row 2 put the corner at
  // (30, 40), and the underline of shape 1 starts at 40 + 20 - 2 = 58.
  const float x = cell_width * float(s.cursor_column), y = line_height * float(s.cursor_row);
  switch (s.cursor_shape) {
    case 1: return CursorMark{{{x, y + line_height - 2}, {cell_width, 2}}, true, 1};
    case 2: return CursorMark{{{x, y}, {2, line_height}}, true, 1};
    // A focused block is filled but translucent, because the mark is laid over the rows and would
    // otherwise hide its character. Without focus it falls through to the outline, which also
    // serves shapes that have no case of their own. The two thin shapes look the same with and
    // without focus.
    case 0:
      if (focused) return CursorMark{{{x, y}, {cell_width, line_height}}, true, kBlockCursorAlpha};
      [[fallthrough]];
    default: return CursorMark{{{x, y}, {cell_width, line_height}}, false, 1};
  }
}

}  // namespace terminal_panel

// --- the scroll bar's handle ---

toolkit::Bounds TerminalScroll::viewport() const { return state_->viewport; }

// Adds one line height per line of history to what is visible: a 200 px viewport with 50 lines of
// 20 px is 1200 px tall. When not scrollable the content equals the viewport, which leaves the bar
// no distance to travel.
toolkit::Size TerminalScroll::content_size() const {
  const terminal_scroll::State& s = *state_;
  const float extra = s.scrollable ? float(s.history) * s.line_height : 0;
  return {s.viewport.size.width, s.viewport.size.height + extra};
}

toolkit::Point TerminalScroll::offset() const {
  const terminal_scroll::State& s = *state_;
  // During a drag the bar gets back exactly what it set. The computed position would lag behind,
  // since the session does not move until the next frame.
  if (s.dragging) return s.drag_offset;
  // The bar measures from the top while the session counts back from the bottom, hence the
  // subtraction and the sign: 50 lines of history, 5 back and a fraction of 0.5 leave 44.5 lines
  // above, or -890 px at 20 px a line.
  const double above = double(s.history) - double(s.display_offset) - double(s.fraction);
  return {0, float(-above * double(s.line_height))};
}

// Records the request and leaves the session alone; terminal_panel_view applies it when it next
// runs. The target is the inverse of offset(): with 50 lines of history, -600 px at 20 px a line
// is 50 - 30 = 20 lines back.
void TerminalScroll::set_offset(toolkit::Point offset) {
  terminal_scroll::State& s = *state_;
  // Guards the division below, and in this negated form turns a NaN away too.
  if (!(s.line_height > 0)) return;
  s.pending = true;
  s.dragging = true;
  s.drag_offset = offset;
  s.target = double(s.history) + double(offset.y) / double(s.line_height);
}

// --- the panel ---

namespace {

using toolkit::px;
namespace tp = terminal_panel;

// The scroll latch's key for the terminal grid.
constexpr uint32_t kTerminalScroller = 4;

const ScrollAreaId& terminal_scroll_area() {
  static const ScrollAreaId id{"terminal-grid"};
  return id;
}

toolkit::Rgba rgba(toolkit::Hsla c) { return toolkit::to_rgba(c); }

toolkit::AnyElement banner(std::string text, float scale, const toolkit::Theme& theme) {
  return toolkit::into_any(toolkit::div().id("terminal-banner").absolute().inset(px(0)).child(
      terminal_view::terminal_banner(std::move(text), scale, theme)));
}

}  // namespace

terminal::ShellChoice UiRoot::default_shell_choice() const {
  auto chosen = settings.snapshot().terminal.chosen_shell();
  if (!chosen) return std::nullopt;
  return terminal::ShellProgram{chosen->program, chosen->args};
}

// Besides building elements this does the session's work for the frame, so it has side effects: it
// may add a tab, start a shell, resize, scroll and move the focus. focused_id is the focus as the
// caller found it and is corrected below when this call moves it.
toolkit::AnyElement UiRoot::terminal_panel_view(std::optional<toolkit::FocusId> focused_id) {
  toolkit::Window& w = window();
  const toolkit::Theme& theme = toolkit::theme::global(w.app()).active;
  TerminalUiState& tu = terminal_ui;
  const auto snap = settings.snapshot();

  // 1. The frame's metrics.
  const float scale = effective_zoom();
  const std::string face = content_monospace_face();
  const float font_size = base_mono_size * scale * 0.93f;
  const float line_height = line_box(face, font_size, 0);
  // The fallback of 0.6 of the font size holds when the face or the advance of its M cannot be
  // found: 10 px text then gets 6 px cells.
  float cell_width = font_size * 0.6f;
  if (auto id = w.text_system().font_id(toolkit::Font{face}))
    if (auto m = w.text_system().advance(*id, font_size, U'M')) cell_width = *m;
  const ThemeRegistryGlobal* themes = w.app().global<ThemeRegistryGlobal>();
  const TerminalPalette palette = terminal_colors::terminal_palette(
      snap.terminal.colors, toolkit::theme::global(w.app()), themes ? themes->registry.get() : nullptr);

  // 2. The grid size.
  const tp::Cells cells = tp::grid_cells(*tu.grid_bounds, cell_width, line_height);

  // 3. A panel never shows without a tab, but terminals being attached
  // again are its tabs once they land: none is made meanwhile.
  if (tu.tabs.empty() && terminal_starts_running > 0)
    return toolkit::into_any(toolkit::div().id("terminal-panel").size_full().bg(rgba(palette.background)));
  if (tu.tabs.empty()) {
    // The label is worked out before the choice is moved into the tab. Adding the tab does not
    // start its shell; the lazy start below does, in this same frame.
    terminal::ShellChoice shell = default_shell_choice();
    TerminalTab& t = tu.add(terminal_tab_label(shell));
    t.shell = std::move(shell);
    tu.active = 0;
  } else {
    // An index past the end is pulled back: with two tabs, 2 becomes 1. The empty list took the
    // other branch, so the size minus one cannot wrap.
    tu.active = std::min(tu.active, tu.tabs.size() - 1);
  }
  TerminalTab& tab = tu.tabs[tu.active];

  // 4-5. The lazy start at the measured size.
  const terminal::GridSize size{cells.columns, cells.lines, tp::whole_pixels(cell_width), tp::whole_pixels(line_height)};
  // Reached on each frame, so three conditions hold back another start: a session exists, one is
  // on its way, or the last try failed. The stored error keeps a shell that cannot start from
  // being launched again frame after frame.
  if (!tab.session && !tab.start_error && !tab.starting) spawn_tab(tu.active, size);

  // 6. Focus, asked for by opening and closing tabs.
  if (std::exchange(tu.focus_pending, false)) {
    tu.focus.focus(w);
    // The caller's value predates the move. Left as it was, this frame would still draw a block
    // cursor hollow and leave out the focus ring.
    focused_id = tu.focus.id();
  }
  const bool focused = focused_id == tu.focus.id();

  // 7. The bell's flash.
  bool flash = false;
  if (tu.flash_until) {
    if (now() < *tu.flash_until)
      flash = true;
    else
      tu.flash_until.reset();
  }

  // 8. The session acts only on a change.
  if (tab.session) tab.session->resize(size);

  // 9. A scroll-bar position waiting to be applied.
  terminal_scroll::State& scroll = *tu.scroll;
  // Clearing the flag while testing it applies each request once. Several set_offset calls between
  // two frames leave just the last target, and the clamp uses the stored history, the same number
  // that target was computed from.
  if (std::exchange(scroll.pending, false)) {
    const tp::DragPosition at = tp::drag_position(scroll.target, scroll.history);
    scroll.fraction = at.fraction;
    if (tab.session) {
      // The session scrolls by a difference, so the position is turned into one: 10 lines back
      // with 4 wanted gives -6. The signed type keeps that from wrapping, and an equal position
      // sends nothing.
      const int64_t back = tab.session->scrolled_back();
      if (back != int64_t(at.lines_back)) tab.session->scroll(terminal::Scroll::delta(int32_t(int64_t(at.lines_back) - back)));
      // Our own move: the fraction goes with it, not with the next change.
      scroll.display_offset = tab.session->scrolled_back();
    }
  }

  // 10. The snapshot.
  std::optional<terminal::TerminalSnapshot> shot;
  terminal::MouseModes modes;
  if (tab.session) {
    shot = tab.session->snapshot();
    modes = tab.session->mouse_modes();
  }

  // 11. The scroll state the bar reads until the next frame.
  const uint64_t history = shot ? shot->history : 0, offset = shot ? shot->scrolled_back : 0;
  // A difference from the stored numbers means the session moved for another reason, such as new
  // output, so the drag ends and the fraction goes. A drag just applied passes this test because
  // display_offset was read back from the session above; without that, its fraction would be lost
  // at once.
  if (history != scroll.history || offset != scroll.display_offset) {
    scroll.fraction = 0;
    scroll.dragging = false;
  }
  if (*tu.grid_bounds) scroll.viewport = **tu.grid_bounds;
  scroll.history = history;
  scroll.display_offset = offset;
  scroll.line_height = line_height;
  scroll.scrollable = shot && tp::scrollable(*shot, modes, tab.mouse_to_programs);
  tu.cell_size = {cell_width, line_height};

  // 12. The characters on screen, measured once.
  if (!tu.glyph_fit) tu.glyph_fit = std::make_shared<GlyphFit>();
  // Has to come before terminal_rows, which reads the same fit when it lays out this snapshot.
  if (shot) tu.glyph_fit->learn(*shot, face, w.text_system(), font_size, cell_width);

  // 13. The pointer.
  const bool reporting = tp::reports_mouse(modes);
  const toolkit::CursorStyle pointer =
      tp::pointer_shape(tab.mouse_to_programs, tab.session.has_value(), reporting, tu.shift_held);

  // 14. The elements.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // Shift is read from two sources, modifier changes and mouse moves, so a change that brought the
  // grid no key event is still noticed at the next move. The exchange stores and compares in one
  // step, and a redraw is asked for on a real change alone; otherwise each mouse move would cost a
  // frame.
  auto shift_seen = [self](bool shift) {
    auto r = self.upgrade();
    if (!r) return;
    if (std::exchange(r->get().terminal_ui.shift_held, shift) != shift) r->get().refresh();
  };
  toolkit::Div grid = toolkit::div()
                          .id("terminal-grid")
                          .relative()
                          .size_full()
                          .overflow_hidden()
                          .bg(rgba(palette.background))
                          .font_family(face)
                          .text_size(px(font_size))
                          .line_height(px(line_height))
                          .text_color(rgba(palette.foreground))
                          .cursor(pointer)
                          .track_focus(tu.focus)
                          .key_context(std::string(terminal_view::kKeyContext));
  grid.on_modifiers_changed(
      [shift_seen](const toolkit::ModifiersChangedEvent& e, toolkit::Window&) { shift_seen(e.modifiers.shift); });
  grid.on_mouse_move([shift_seen](const toolkit::MouseMoveEvent& e, toolkit::Window&) { shift_seen(e.modifiers.shift); });
  grid.on_key_down([self](const toolkit::KeyDownEvent& e, toolkit::Window&) {
    if (auto r = self.upgrade()) r->get().terminal_key_down(e);
  });
  for (const toolkit::MouseButton b : {toolkit::MouseButton::Left, toolkit::MouseButton::Right, toolkit::MouseButton::Middle})
    grid.on_mouse_down(b, [self](const toolkit::MouseDownEvent& e, toolkit::Window& w) {
      auto r = self.upgrade();
      if (!r) return;
      r->get().terminal_mouse_down(e);
      w.stop_propagation();
    });
  grid.on_scroll_wheel([self, line_height](const toolkit::ScrollWheelEvent& e, toolkit::Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // Another scroller owns the gesture: nothing takes it here.
    if (root.scroll_latch->admit(toolkit::Scroller{kTerminalScroller, 0, 0, "terminal"})) root.terminal_wheel(e, line_height);
    // Stopped even when the latch refuses, so the event does not travel on to another handler.
    w.stop_propagation();
  });
  grid.on_file_drop([self](const toolkit::FileDropEvent& e, toolkit::Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    if (e.kind != toolkit::FileDropEvent::Kind::Submit) return;
    // Not the pick window's: the paths go to the prompt.
    w.stop_propagation();
    r->get().files_dragged_over = false;
    r->get().terminal_ui.files_over = false;
    w.refresh();
    // Runs after this event is done, so the paths are copied out of it and the root is looked up
    // again, as it may be gone by then.
    w.defer([self, paths = e.paths] {
      if (auto again = self.upgrade()) again->get().terminal_drop_paths(paths);
    });
  });

  // Measures the grid before paint: a size that differs from this frame's
  // asks for one more frame, which resizes the session; at rest it asks
  // for nothing.
  std::weak_ptr<std::optional<toolkit::Bounds>> bounds_cell = tu.grid_bounds;
  const tp::Cells drawn = cells;
  const uint16_t drawn_w = size.cell_width, drawn_h = size.cell_height;
  grid.child(toolkit::canvas<bool>(
                 [bounds_cell, self, drawn, drawn_w, drawn_h, cell_width, line_height](const toolkit::Bounds& b,
                                                                                  toolkit::Window& win) {
                   // The weak pointer keeps the canvas from holding the panel's state alive. Once
                   // that state is gone there is nothing to store, and no listeners are
                   // registered.
                   auto cell = bounds_cell.lock();
                   if (!cell) return false;
                   *cell = b;
                   // The outline follows files dragged over the grid.
                   win.on_mouse_event<toolkit::FileDropEvent>(
                       [self, b](const toolkit::FileDropEvent& e, toolkit::DispatchPhase p, toolkit::Window& w) {
                         if (p != toolkit::DispatchPhase::Capture) return;
                         auto r = self.upgrade();
                         if (!r) return;
                         using K = toolkit::FileDropEvent::Kind;
                         // Kinds besides Entered and Pending count as not over, so a drop takes
                         // the outline away just as leaving the grid's bounds does.
                         const bool over = (e.kind == K::Entered || e.kind == K::Pending) && b.contains(e.position);
                         if (std::exchange(r->get().terminal_ui.files_over, over) != over) w.refresh();
                       });
                   // A drag that leaves the grid goes on.
                   win.on_mouse_event<toolkit::MouseMoveEvent>(
                       [self](const toolkit::MouseMoveEvent& e, toolkit::DispatchPhase p, toolkit::Window&) {
                         if (p != toolkit::DispatchPhase::Bubble) return;
                         if (auto r = self.upgrade()) r->get().terminal_mouse_dragged(e);
                       });
                   win.on_mouse_event<toolkit::MouseUpEvent>(
                       [self](const toolkit::MouseUpEvent& e, toolkit::DispatchPhase p, toolkit::Window&) {
                         // Answering in one phase alone keeps a release from being handled twice.
                         // The listener is the window's, so a button let go outside the grid still
                         // reaches terminal_mouse_released.
                         if (p != toolkit::DispatchPhase::Bubble) return;
                         if (auto r = self.upgrade()) r->get().terminal_mouse_released(e);
                       });
                   // The first frame is built for 80 × 24. If the canvas then measures 900 × 180
                   // with 9 × 18 cells, 100 × 10 differs and another frame is asked for; that one
                   // reads the stored bounds, arrives at 100 × 10 itself, and the requests stop.
                   const tp::Cells now = tp::grid_cells(b, cell_width, line_height);
                   if (now != drawn || tp::whole_pixels(cell_width) != drawn_w ||
                       tp::whole_pixels(line_height) != drawn_h)
                     win.refresh();
                   return true;
                 },
                 [](const toolkit::Bounds&, bool&, toolkit::Window&) {})
                 .id("terminal-measure")
                 .absolute()
                 .left(px(0))
                 .top(px(0))
                 .size_full());

  // Without a snapshot there is nothing to lay out: a failed start shows its banner, and a tab
  // still starting shows the bare background.
  if (!shot) {
    if (tab.start_error) grid.child(banner(tp::start_error_banner(*tab.start_error), scale, theme));
  } else {
    // The order of the list is the order of painting: rows, selection, cursor. All three share one
    // layer so that the fraction shifts them together.
    std::vector<toolkit::AnyElement> layer =
        terminal_view::terminal_rows(*shot, palette, *tu.glyph_fit, cell_width, line_height, scale_factor);
    for (auto& r : terminal_view::selection_rects(*shot, palette, cell_width, line_height))
      layer.push_back(toolkit::into_any(toolkit::div().id("terminal-selection").absolute().inset(px(0)).child(std::move(r))));
    if (auto c = tp::cursor_mark(*shot, cell_width, line_height, focused)) {
      const toolkit::Rgba color = rgba(palette.cursor);
      toolkit::Div mark = toolkit::div()
                              .id(toolkit::ElementId(std::string_view(c->filled ? "terminal-cursor" : "terminal-cursor-hollow")))
                              .absolute()
                              .left(px(c->box.origin.x))
                              .top(px(c->box.origin.y))
                              .w(px(c->box.size.width))
                              .h(px(c->box.size.height));
      // The palette's own alpha is scaled, not replaced: 0.5 there gives 0.275 for a focused
      // block.
      if (c->filled)
        mark.bg(color.with_alpha(color.a * c->alpha));
      else
        mark.border(1).border_color(color);
      layer.push_back(toolkit::into_any(std::move(mark)));
    }
    // The session scrolls by whole lines and the rest is made up here. At 3.5 lines back with 20
    // px lines the session stands at 3 and the layer sits 10 px lower.
    grid.child(toolkit::div()
                   .id("terminal-layer")
                   .absolute()
                   .left(px(0))
                   .top(px(scroll.fraction * line_height))
                   .size_full()
                   .children(std::move(layer)));
    if (auto text = tp::exit_banner(shot->exit)) grid.child(banner(std::move(*text), scale, theme));
  }

  // A new handle for each frame is enough, since position and drag live in the shared tu.scroll.
  // The wheel is switched off here because the grid's own handler takes it.
  grid.child(scroll_chrome_with(terminal_scroll_area(), std::make_shared<TerminalScroll>(tu.scroll),
                                ScrollChromeOptions{.row_step = line_height, .wheel_over_view = false}));
  grid.child(toolkit::div()
                 .id("terminal-drop-outline")
                 .absolute()
                 .inset(px(0))
                 .border(2)
                 .border_color(tu.files_over ? theme.colors.primary_background : toolkit::Rgba{0, 0, 0, 0}));

  toolkit::Div outer = toolkit::div()
                           .id("terminal-panel")
                           .relative()
                           .flex_col()
                           .size_full()
                           .p(px(tp::kPadding))
                           .bg(rgba(palette.background))
                           .child(std::move(grid));
  // The flash and the focus ring are children of the outer element, so they cover the padding
  // around the grid too.
  if (flash)
    outer.child(toolkit::div()
                    .id("terminal-flash")
                    .absolute()
                    .inset(px(0))
                    .bg(theme.colors.ring.with_alpha(theme.colors.ring.a * tp::kFlashAlpha)));
  if (focused)
    outer.child(toolkit::div()
                    .id("terminal-focus-ring")
                    .absolute()
                    .inset(px(0))
                    .border(1)
                    .rounded(2)
                    .border_color(theme.colors.ring));
  return toolkit::into_any(std::move(outer));
}

}  // namespace quibra::ui

namespace quibra::ui {

// Drains every session's events so that an ended shell is seen, then the
// clipboard, the finished commands, the bell, attention, marks and look-up
// steps in their order.
void UiRoot::poll_terminals() {
  // Events are kept with the tab's index, not a reference, so that the receiver can check the tab
  // still exists. Tabs without a session have nothing to drain.
  std::vector<std::pair<size_t, std::vector<terminal::TerminalEvent>>> drained;
  for (size_t i = 0; i < terminal_ui.tabs.size(); ++i)
    if (TerminalTab& tab = terminal_ui.tabs[i]; tab.session) drained.emplace_back(i, tab.session->poll_events());
  take_terminal_events(std::move(drained));
}

// The first loop just sorts events into lists; acting on them comes after. Effects therefore run
// by kind and not by arrival: text from the last tab reaches the clipboard before a bell from the
// first tab rings.
void UiRoot::take_terminal_events(std::vector<std::pair<size_t, std::vector<terminal::TerminalEvent>>> drained) {
  namespace ev = terminal::terminal_event;
  std::vector<size_t> ringing, changed;
  std::vector<std::string> stores;
  std::vector<std::pair<size_t, terminal::CommandOutcome>> finished;
  for (auto& [i, events] : drained) {
    for (terminal::TerminalEvent& e : events) {
      if (std::holds_alternative<ev::Bell>(e)) {
        ringing.push_back(i);
      } else if (auto* store = std::get_if<ev::ClipboardStore>(&e)) {
        stores.push_back(std::move(store->text));
      } else if (std::holds_alternative<ev::ClipboardLoad>(e)) {
        // Refused: output printed by a program, a remote one included, must
        // not be able to read what the user copied. No reply is written.
      } else if (auto* f = std::get_if<ev::CommandFinished>(&e)) {
        finished.emplace_back(i, std::move(f->outcome));
        // A tab can be listed more than once, for instance when a command finishes and the shell
        // exits in the same batch.
        changed.push_back(i);
      } else if (std::holds_alternative<ev::Exited>(e) || std::holds_alternative<ev::StatusBlocked>(e)) {
        changed.push_back(i);
      }
    }
  }
  // With no tab left, the collected events are dropped, clipboard text included.
  if (terminal_ui.tabs.empty()) return;
  // In the order received: the last one is what the clipboard holds.
  if (app_)
    for (std::string& text : stores) app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(text), {}});
  for (auto& [i, outcome] : finished) {
    if (i >= terminal_ui.tabs.size()) continue;
    TerminalTab& tab = terminal_ui.tabs[i];
    const bool in_sight = panel_shows_terminals() && i == terminal_ui.active;
    // A mark is left for a long command that ended out of sight, either in another tab or with the
    // panel not showing terminals. It carries the status just for a failure: 2 is kept, while 0
    // and a missing status both give a mark without one.
    if (!in_sight && outcome.duration >= terminal_view::kUnseenCommandLength) {
      const bool failed = outcome.exit_status && *outcome.exit_status != 0;
      tab.command_mark = TerminalCommandMark{failed ? outcome.exit_status : std::nullopt};
    }
    // A composed git line typed here ends with the shell's report.
    if (tab.session) repository_command_finished(i, tab.session->id(), outcome);
  }
  type_pending_go_tos();
  if (!ringing.empty()) ring_terminal_bell(ringing);
  if (!changed.empty()) answer_terminal_status_changes(changed);
  mark_active_terminal_seen();
  look_at_terminal_programs();
}

}  // namespace quibra::ui
