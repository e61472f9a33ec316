#pragma once
// The code editors found on PATH, and opening paths in them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io_error.h"

namespace quibra::app::external_apps {

// In the order menus list them.
enum class Editor : uint8_t { VsCode, Cursor, Zed };
inline constexpr std::array<Editor, 3> kAllEditors{Editor::VsCode, Editor::Cursor, Editor::Zed};

// "code"; "cursor"; "zed", then "zeditor".
std::vector<std::string_view> command_names(Editor editor);

using Installed = std::vector<std::pair<Editor, std::filesystem::path>>;

// Each editor with the first of its commands found on PATH (anything whose
// metadata reads, following links), in editor order. The answer is kept for
// five seconds: menus ask on every build.
Installed installed();
bool is_installed(Editor editor);

// Starts the editor with each path as one absolute argument (a relative one
// made absolute against the working folder, so none reads as an option);
// false when the editor is not installed. The process is reaped once it ends.
base::IoResult<bool> open(Editor editor, const std::vector<std::filesystem::path>& paths);

// Forgets the kept answer, so the next `installed` looks again.
void forget_installed();

}  // namespace quibra::app::external_apps
