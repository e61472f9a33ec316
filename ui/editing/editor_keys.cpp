/*
 * Turns a key name and its modifiers into a caret motion, a deletion or an editor action, with an
 * empty value for keys the editor does not claim. The modifiers pick one of three groups in turn:
 * unmodified keys, single characters with Control or Super, then named keys with Control. Each
 * group returns by itself, so a key never falls through to a later one. No state is kept between
 * calls.
 */
#include "ui/editing/editor_keys.h"

namespace quibra::ui {

namespace cmd = view::text_cursor::command::cmd;
namespace motion = view::text_cursor::command::motion;
using view::text_cursor::command::Motion;

namespace {

EditorKey move(Motion m, bool extend) { return EditorKey{EditorKey::Move{cmd::Move{extend, m}}}; }
EditorKey edit(view::text_cursor::command::EditCommand c) { return EditorKey{EditorKey::Edit{c}}; }
EditorKey action(EditorAction a) { return EditorKey{EditorKey::Action{a}}; }

}  // namespace

EditorKey editor_key(std::string_view key, const toolkit::Modifiers& m, uint32_t page_rows) {
  const bool ctrl = m.control, alt = m.alt, super = m.platform, shift = m.shift;
  if (!ctrl && !alt && !super) {
    // Widened to a signed type before the negation below; negating the unsigned 20 would give
    // 4294967276 rows down.
    const int64_t page = int64_t(page_rows);
    if (key == "left") return move(motion::Left{}, shift);
    if (key == "right") return move(motion::Right{}, shift);
    if (key == "up") return move(motion::Rows{-1}, shift);
    if (key == "down") return move(motion::Rows{1}, shift);
    if (key == "pageup") return move(motion::Rows{-page}, shift);
    if (key == "pagedown") return move(motion::Rows{page}, shift);
    if (key == "home") return move(motion::SmartLineStart{}, shift);
    if (key == "end") return move(motion::LineEnd{}, shift);
    if (key == "backspace") return edit(cmd::DeleteBackward{});
    if (key == "delete") return edit(cmd::DeleteForward{});
    return {};
  }
  // Alt rules out the shortcuts even beside Control, so Control+Alt+Z is nothing.
  if (alt) return {};
  // A single character: one byte, as the toolkit names printable keys.
  if (key.size() == 1) {
    // Control or Super is certainly held from here on, because the first branch has returned
    // otherwise.
    if (key == "x") return action(EditorAction::Cut);
    if (key == "c") return action(EditorAction::Copy);
    if (key == "v") return action(EditorAction::Paste);
    if (key == "a") return action(EditorAction::SelectAll);
    if (key == "z") return action(shift ? EditorAction::Redo : EditorAction::Undo);
    // Unlike the keys above, y needs Control itself: Super alone is not enough, though it may be
    // held as well.
    if (key == "y" && ctrl && !shift) return action(EditorAction::Redo);
    return {};
  }
  // Named keys take Control alone.
  if (!ctrl || super) return {};
  if (key == "left") return move(motion::WordLeft{}, shift);
  if (key == "right") return move(motion::WordRight{}, shift);
  if (key == "home") return move(motion::TextStart{}, shift);
  if (key == "end") return move(motion::TextEnd{}, shift);
  if (key == "backspace") return edit(cmd::DeleteWordBackward{});
  if (key == "delete") return edit(cmd::DeleteWordForward{});
  return {};
}

}  // namespace quibra::ui
