#pragma once
// What the composer shares with the series runner.
#include <string_view>

#include "terminal/quote.h"

namespace quibra::ui::repository_typing {

// The input that empties the prompt's line before a line is typed: Ctrl+U
// for the POSIX shells and fish; Ctrl+Home where that key clears from the
// cursor back to the line's start.
std::string_view clear_bytes(terminal::ShellKind kind);

}  // namespace quibra::ui::repository_typing
