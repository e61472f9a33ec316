#pragma once
// The host program as this process ships it: found beside the executable,
// read once and staged into the private copies folder, so that hosts never
// run from a file an update may replace.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quibra::ui::terminal_host {

struct Shipped {
  // Kept for the whole process: a removed copy is staged again from them.
  std::vector<std::byte> bytes;
  std::filesystem::path copies_dir;
  std::filesystem::path staged;
};
using ShippedOrError = std::expected<Shipped, std::string>;

// Staged once per process; concurrent first callers wait for it. A failure
// stays for the process.
const ShippedOrError& shipped();

// The staging `shipped` does, for an executable path and a copies folder
// (none: the system names none). `sweep` starts the background sweep of
// copies no host holds.
ShippedOrError ship(const std::expected<std::filesystem::path, std::string>& executable,
                    const std::optional<std::filesystem::path>& copies_dir, bool sweep);

// The staged program for these bytes, written again when it is missing.
std::expected<std::filesystem::path, std::string> stage(std::span<const std::byte> bytes,
                                                        const std::filesystem::path& copies_dir);

}  // namespace quibra::ui::terminal_host
