#pragma once
// Opening a folder in one of the desktop's terminal emulators.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"

namespace quibra::app {

// The arguments that open a known terminal program in `folder_text`; a name
// ending in ".wrapper" counts as the name without it. Nothing for any other.
std::optional<std::vector<std::string>> known_terminal_args(std::string_view name, std::string_view folder_text);

// The arguments for a program given by name (looked up on PATH) or by path,
// after following every link to the program it really is; empty when that
// program is not a known terminal or cannot be found.
std::vector<std::string> resolved_terminal_args(std::string_view program, std::string_view folder_text);

}  // namespace quibra::app

namespace quibra::app::external_terminal {

// Tries $TERMINAL, x-terminal-emulator and seven known terminals in turn,
// each started in the folder with its streams on the null device; succeeds
// once one has started. Fails with "could not start <last>: <error>".
base::IoResult<void> open(const std::filesystem::path& folder);

}  // namespace quibra::app::external_terminal
