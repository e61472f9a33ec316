/*
 * Sorts pointer, wheel, paste and drop events on the terminal grid into input for the active tab's
 * program or local actions such as selecting and scrolling. The terminal_mouse functions do the
 * arithmetic and quoting without touching any UI; the pointer and wheel handlers resolve tab,
 * session and cell through pointer_of and then choose. State in terminal_ui joins the events of a
 * gesture: a press sets reported_button or selecting, drags read them and the release takes them
 * back. A press that was reported therefore stays the program's until its release, even if Shift
 * goes down meanwhile.
 */
#include "ui/terminal_view/terminal_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "terminal/untrusted.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace terminal_mouse {

namespace {
// NaN needs its own test: `v < 1` is false for it, and it would go on as a divisor.
float at_least_one(float v) { return std::isnan(v) || v < 1 ? 1.0f : v; }
}  // namespace

MousePoint cell_at(toolkit::Point at, toolkit::Point origin, toolkit::Size cell, float shift) {
  const float w = at_least_one(cell.width), h = at_least_one(cell.height);
  // Clamped before the conversion below, because turning a negative float into uint32_t is
  // undefined.
  const float column_f = std::max((at.x - origin.x) / w, 0.0f);
  const float line_f = std::max((at.y - origin.y - (std::isnan(shift) ? 0.0f : shift)) / h, 0.0f);
  const float whole = std::floor(column_f);
  return {uint32_t(std::floor(line_f)), uint32_t(whole),
          column_f - whole >= 0.5f ? terminal::CellSide::Right : terminal::CellSide::Left};
}

WheelStep wheel_lines(const toolkit::ScrollDelta& delta, float line_height, float carried) {
  const float h = std::max(line_height, 1.0f);
  const float dy = delta.delta.y;
  const float lines = delta.unit == toolkit::ScrollDelta::Unit::Pixels ? dy / h : dy * line_height / h;
  const float acc = carried + lines;
  // Truncating keeps the sign of the turn in the rest: -1.2 gives -1 line and -0.2, where floor
  // would give -2 and 0.8.
  const float n = std::trunc(acc);
  return {int32_t(n), acc - n};
}

std::expected<std::string, RefusedPath> drop_text(terminal::ShellKind shell,
                                                  const std::vector<std::filesystem::path>& paths) {
  // All paths are checked before any text is built, so a refused drop leaves no partial text.
  for (const std::filesystem::path& p : paths)
    if (const std::optional<terminal_targets::Refusal> why = terminal_targets::refusal(p))
      return std::unexpected(RefusedPath{*why, p});
  // Fish reads a backslash inside words its own way and PowerShell not at
  // all: both take their own quoting.
  if (shell == terminal::ShellKind::Fish || shell == terminal::ShellKind::PowerShell) {
    std::string out;
    for (const std::filesystem::path& p : paths) out += shell.quote_path(p) + ' ';
    return out;
  }
  return terminal::DropStyle(terminal::DropStyle::Backslashed).paths(paths);
}

}  // namespace terminal_mouse

namespace tmo = terminal_mouse;

namespace {

// These are the button codes of the xterm mouse protocol. For any other button the press handler
// only takes focus and refreshes.
std::optional<uint8_t> report_button(toolkit::MouseButton b) {
  switch (b) {
    case toolkit::MouseButton::Left: return 0;
    case toolkit::MouseButton::Middle: return 1;
    case toolkit::MouseButton::Right: return 2;
    default: return std::nullopt;
  }
}

// Presses and wheel turns pass false, as they are reported only without Shift. Motions and
// releases pass true, since Shift may go down after the press.
terminal::MouseModifiers report_modifiers(const toolkit::Modifiers& m, bool with_shift) {
  return {.shift = with_shift && m.shift, .control = m.control, .alt = m.alt};
}

terminal::MouseCell report_cell(const tmo::MousePoint& p) { return {p.line, p.column}; }

terminal::ViewPoint view_point(const tmo::MousePoint& p) {
  // Clamped before narrowing: column 70000 becomes 65535 instead of wrapping round to 4464.
  return {int32_t(std::min<uint32_t>(p.line, INT32_MAX)), uint16_t(std::min<uint32_t>(p.column, UINT16_MAX)), p.side};
}

// The half is left out, so crossing the middle of a cell is no move. With nothing reported yet the
// answer is false.
bool same_cell(const std::optional<terminal::MouseCell>& a, const tmo::MousePoint& b) {
  return a && a->line == b.line && a->column == b.column;
}

// The active tab's session and the cell under `at`, when there is a grid
// to point at.
struct TerminalPointer {
  // Each field needs the one before it, so a handler that has tested `cell` may use `tab` and
  // `session` unchecked. Both pointers reach into the tab list and are good only while it stays
  // unchanged.
  TerminalTab* tab = nullptr;
  terminal::TerminalSession* session = nullptr;
  std::optional<tmo::MousePoint> cell;
};

TerminalPointer pointer_of(TerminalUiState& tu, toolkit::Point at) {
  TerminalPointer p;
  if (tu.active < tu.tabs.size()) p.tab = &tu.tabs[tu.active];
  if (p.tab && p.tab->session) p.session = &*p.tab->session;
  // Without bounds the session is still set, which lets the wheel scroll with no cell known.
  if (p.session && *tu.grid_bounds)
    p.cell = tmo::cell_at(at, (*tu.grid_bounds)->origin, tu.cell_size, tu.scroll->fraction * tu.scroll->line_height);
  return p;
}

}  // namespace

void UiRoot::terminal_mouse_down(const toolkit::MouseDownEvent& e) {
  TerminalUiState& tu = terminal_ui;
  if (window_) tu.focus.focus(*window_);
  const TerminalPointer p = pointer_of(tu, e.position);
  const std::optional<uint8_t> button = report_button(e.button);
  if (!p.cell || !button) {
    refresh();
    return;
  }
  // send_mouse is tried last, and its false falls through to the local actions below.
  if (p.tab->mouse_to_programs && !e.modifiers.shift &&
      p.session->send_mouse(terminal::MouseEventKind::Press, button, report_cell(*p.cell),
                            report_modifiers(e.modifiers, false))) {
    // From here drags and the release go to the program without asking about Shift or the tab
    // again.
    tu.reported_button = button;
    tu.last_reported_cell = report_cell(*p.cell);
    refresh();
    return;
  }
  switch (e.button) {
    case toolkit::MouseButton::Left: {
      using K = terminal::SelectionKind;
      // Alt wins over the click count.
      const K kind = e.modifiers.alt ? K::Block : e.click_count >= 3 ? K::Lines : e.click_count == 2 ? K::Semantic : K::Simple;
      p.session->begin_selection(kind, view_point(*p.cell));
      // A double or triple click leaves this false, so a drag does not change its selection and
      // the release does not copy it.
      tu.selecting = e.click_count == 1;
      refresh();
      return;
    }
    case toolkit::MouseButton::Right:
      open_terminal_context_menu(e.position);
      return;
    default:
      // No paste of the primary selection.
      refresh();
      return;
  }
}

void UiRoot::terminal_mouse_dragged(const toolkit::MouseMoveEvent& e) {
  TerminalUiState& tu = terminal_ui;
  const TerminalPointer p = pointer_of(tu, e.position);
  if (!p.cell) return;
  // The cell is stored only when the report went out, so a refused motion is tried again on the
  // next move.
  auto report_motion = [&](std::optional<uint8_t> button) {
    if (same_cell(tu.last_reported_cell, *p.cell)) return;
    if (p.session->send_mouse(terminal::MouseEventKind::Motion, button, report_cell(*p.cell),
                              report_modifiers(e.modifiers, true)))
      tu.last_reported_cell = report_cell(*p.cell);
  };
  if (tu.reported_button) {
    report_motion(tu.reported_button);
    return;
  }
  if (e.pressed_button == toolkit::MouseButton::Left) {
    // The move ends here and is not offered to the program as motion.
    if (!tu.selecting) return;
    p.session->extend_selection(view_point(*p.cell));
    refresh();
    return;
  }
  if (p.tab->mouse_to_programs && p.session->mouse_modes().report_motion) report_motion(std::nullopt);
}

void UiRoot::terminal_mouse_released(const toolkit::MouseUpEvent& e) {
  TerminalUiState& tu = terminal_ui;
  // Cleared before the cell is looked up, so the gesture ends even when there is no grid left to
  // report from.
  if (const std::optional<uint8_t> button = std::exchange(tu.reported_button, std::nullopt)) {
    const TerminalPointer p = pointer_of(tu, e.position);
    if (p.cell)
      p.session->send_mouse(terminal::MouseEventKind::Release, button, report_cell(*p.cell),
                            report_modifiers(e.modifiers, true));
    return;
  }
  if (e.button != toolkit::MouseButton::Left) return;
  // Only a selection dragged out from a single click is copied: a word or
  // line the user double- or triple-clicked was not meant for the clipboard.
  if (std::exchange(tu.selecting, false) && settings.snapshot().terminal.copy_on_select) {
    const TerminalPointer p = pointer_of(tu, e.position);
    if (p.session)
      if (std::optional<std::string> text = p.session->selection_text())
        app_->platform().write_to_clipboard(toolkit::ClipboardItem{std::move(*text), {}});
  }
  refresh();
}

void UiRoot::terminal_wheel(const toolkit::ScrollWheelEvent& e, float line_height) {
  TerminalUiState& tu = terminal_ui;
  const TerminalPointer p = pointer_of(tu, e.position);
  if (!p.session) return;
  const tmo::WheelStep step = tmo::wheel_lines(e.delta, line_height, tu.wheel_fraction);
  // Stored before the zero test, or part lines would never add up to a whole one.
  tu.wheel_fraction = step.fraction;
  const int32_t n = step.lines;
  if (n == 0) return;
  const terminal::TerminalSnapshot shot = p.session->snapshot();
  // Widened first, because the absolute value of INT32_MIN does not fit in int32_t.
  const uint32_t count = uint32_t(std::abs(int64_t(n)));
  if (p.tab->mouse_to_programs && shot.mouse_reporting && !e.modifiers.shift) {
    // A turn meant for the program is dropped here, not made into scrolling.
    if (!p.cell) return;
    const terminal::MouseEventKind kind = n > 0 ? terminal::MouseEventKind::WheelUp : terminal::MouseEventKind::WheelDown;
    for (uint32_t i = 0; i < count; ++i)
      p.session->send_mouse(kind, std::nullopt, report_cell(*p.cell), report_modifiers(e.modifiers, false));
    return;
  }
  if (shot.alt_screen && shot.alternate_scroll) {
    // A full-screen program without the mouse scrolls by its arrow keys.
    const terminal::KeyInput arrow{.kind = n > 0 ? terminal::KeyKind::Up : terminal::KeyKind::Down};
    // Three key presses for each line: a turn of 2 lines sends six.
    for (uint32_t i = 0; i < 3 * count; ++i) p.session->send_key(arrow);
  } else {
    p.session->scroll(terminal::Scroll::delta(n));
  }
  refresh();
}

void UiRoot::terminal_paste() {
  // A test's stand-in takes the paste in its place.
  if (terminals.paste) return terminals.paste();
  // The callback may run after this root is gone, so it holds a weak reference.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  app_->platform().read_from_clipboard([self](std::optional<toolkit::ClipboardItem> item) {
    auto r = self.upgrade();
    if (!r || !item || item->text.empty()) return;
    UiRoot& root = r->get();
    TerminalUiState& tu = root.terminal_ui;
    // The tab is looked up when the text arrives, so the paste goes to whichever is active then.
    if (tu.active >= tu.tabs.size() || !tu.tabs[tu.active].session) return;
    // The clipboard may hold text copied from anywhere: no escape sequence
    // in it reaches the program, and none can end a bracketed paste early.
    tu.tabs[tu.active].session->paste(terminal::untrusted::pasteable(item->text));
    root.refresh();
  });
}

void UiRoot::terminal_drop_paths(const std::vector<std::filesystem::path>& paths) {
  TerminalUiState& tu = terminal_ui;
  if (paths.empty() || tu.active >= tu.tabs.size() || !tu.tabs[tu.active].session) return;
  terminal::TerminalSession& session = *tu.tabs[tu.active].session;
  // Tested before the paths, so an ended terminal shows no refusal either.
  if (!session.exit().running()) return;
  const std::expected<std::string, tmo::RefusedPath> text = tmo::drop_text(session.shell_kind(), paths);
  if (!text) {
    notify_terminal_refusal(terminal_targets::insert_refused(text.error().why, text.error().path));
    return;
  }
  session.paste(*text);
  if (window_) tu.focus.focus(*window_);
  refresh();
}

void UiRoot::notify_terminal_refusal(std::string message) {
  Notice n = plain_notice(std::move(message), NoticeLevel::Warning);
  n.kind = NoticeKind::Terminal;
  notify_user(std::move(n));
}

}  // namespace quibra::ui
