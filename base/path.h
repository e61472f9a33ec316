#pragma once
// Lexical path helpers: nothing here touches the disk.
#include <filesystem>

namespace quibra::base {

// Absolute and lexically clean; never touches the disk or resolves links. A
// trailing slash stays; ".." above the root stays at the root.
std::filesystem::path absolutize(const std::filesystem::path& cwd, const std::filesystem::path& path);

// Whether `prefix` is a leading part of `path`, compared by components
// ("/a/b" leads "/a/b" and "/a/b/c", not "/a/bc").
bool has_leading_components(const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace quibra::base
