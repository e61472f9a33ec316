#pragma once
// Lexical path helpers: nothing here touches the disk.
#include <filesystem>

namespace quibra::base {

// Absolute and lexically clean; never touches the disk or resolves links. A
// trailing slash stays; ".." above the root stays at the root.
std::filesystem::path absolutize(const std::filesystem::path& cwd, const std::filesystem::path& path);

}  // namespace quibra::base
