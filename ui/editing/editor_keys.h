#pragma once
// What a key press means to the text editor: a caret motion, a deletion,
// one of its actions, or nothing (the dispatcher then has its own say on
// Tab, Enter and typed text). A pure function of the key.
#include <cstdint>
#include <string_view>
#include <variant>

#include "toolkit/input.h"
#include "view/text_cursor/command.h"

namespace quibra::ui {

// The editor's actions by number, as the key map, the menus and the context
// menu carry them.
enum class EditorAction : uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3, Undo = 4, Redo = 5, Save = 6, Discard = 7 };

struct EditorKey {
  struct Move {
    view::text_cursor::command::cmd::Move move;
  };
  struct Edit {
    view::text_cursor::command::EditCommand command;
  };
  struct Action {
    EditorAction action;
    bool operator==(const Action&) const = default;
  };
  std::variant<std::monostate, Move, Edit, Action> value;

  bool is_nothing() const { return std::holds_alternative<std::monostate>(value); }
};

// Function plays no part; key names are compared whole and exactly.
EditorKey editor_key(std::string_view key, const toolkit::Modifiers& modifiers, uint32_t page_rows);

}  // namespace quibra::ui
