#pragma once
// The terminal panel's and the debug panel's state. Only the terminal
// view's focus handle is built: the window's keys look at it.
#include "toolkit/element.h"

namespace quibra::ui {
struct TerminalUiState {
  toolkit::FocusHandle focus;
};
struct DebugUiState {
  // The debug panel's view selector, and its log view's toggle.
  bool view_selector = false;
  bool log_view = false;
};
}  // namespace quibra::ui
