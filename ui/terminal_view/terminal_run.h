#pragma once
// Whether a file is run in the terminal or opened with its application, as
// the file on disk says: looked at off the interface thread.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quibra::ui::terminal_run {

enum class Launch : uint8_t { Run, Open };

// Follows links. Run: a regular file with any execute bit; Open: a regular
// file without one; none for anything else or what cannot be read.
std::optional<Launch> launch_of(const std::filesystem::path& path);

}  // namespace quibra::ui::terminal_run
