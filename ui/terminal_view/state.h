#pragma once
namespace quibra::ui {
// The terminal panel's and the debug panel's state. Not built yet.
struct TerminalUiState {};
struct DebugUiState {};
}  // namespace quibra::ui
