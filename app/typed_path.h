#pragma once
// Paths as users type them: trimmed, with a leading "~" for the home folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quibra::app::typed_path {

// "~" alone is the home folder; "~/" or "~\" and what follows (after every
// separator right behind the "~") is inside it; "~ann/x" stays as typed.
std::filesystem::path expand_home(std::string_view text, const std::optional<std::filesystem::path>& home);
// expand_home with the user's home folder.
std::filesystem::path typed_path(std::string_view text);

}  // namespace quibra::app::typed_path
