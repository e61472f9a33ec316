#pragma once
// What a key pressed in the terminal grid does: close a terminal menu, leave
// the key to a command, copy, paste, open the context menu, restart an ended
// shell, or go to the shell.
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/geometry.h"
#include "toolkit/input.h"

namespace quibra::ui::terminal_keys {

enum class KeyAction : uint8_t {
  // The event goes on and nothing happens here.
  Leave,
  // The event goes on to the window's dispatch, which runs the command.
  Command,
  CloseMenus,
  Copy,
  Paste,
  ContextMenu,
  Send,
  Restart,
};

struct KeyFacts {
  bool menu_open = false;
  // The pass-through command the keystroke is bound to.
  std::optional<std::string_view> command;
  // The active tab's shell runs.
  bool running = false;
  // Only the integration's report of the prompt counts; unknown is false.
  bool at_prompt = false;
};

KeyAction key_action(const toolkit::Keystroke& keystroke, const KeyFacts& facts);

// Under the cursor cell (its bottom-left corner), else one line below the
// grid's corner; none before the grid was laid out.
struct CursorCell {
  int32_t line = 0;
  uint16_t column = 0;
};
std::optional<toolkit::Point> context_menu_point(const std::optional<toolkit::Bounds>& grid, toolkit::Size cell,
                                                 std::optional<CursorCell> cursor);

}  // namespace quibra::ui::terminal_keys
