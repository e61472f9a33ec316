#pragma once
// The terminal panel's and the debug panel's state. Only the terminal
// view's focus handle is built: the window's keys look at it.
#include "toolkit/element.h"

namespace quibra::ui {
struct TerminalUiState {
  toolkit::FocusHandle focus;
};
struct DebugUiState {};
}  // namespace quibra::ui
