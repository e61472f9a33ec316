#pragma once
// The explorer's operations on the focused panel, as values: what a command,
// a function key or a menu line asks for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/external_apps.h"

namespace quibra::ui {

// Where Open In sends the target.
struct OpenInTarget {
  enum class Kind : uint8_t { Editor, Terminal, DefaultApp };
  Kind kind = Kind::Terminal;
  app::external_apps::Editor editor = app::external_apps::Editor::VsCode;  // with Kind::Editor
  bool operator==(const OpenInTarget&) const = default;
};

struct ExplorerOp {
  enum class Kind : uint8_t {
    Copy,
    Move,
    CopyBeside,
    Rename,
    Delete,
    NewFolder,
    NewFile,
    Paste,
    Open,
    Compare,
    OpenAsRepository,
    OpenInNewTab,
    CopyPath,
    CopyRelativePath,
    CopyName,
    Reveal,
    OpenIn,
    ShowMenu,
  };
  Kind kind = Kind::Open;
  OpenInTarget target;  // with Kind::OpenIn

  bool operator==(const ExplorerOp&) const = default;
};

namespace explorer_ops {

// The operation behind a request code (request_codes::ExplorerOp); none
// for a code out of range.
std::optional<ExplorerOp> of_request(uint8_t code);

// Each path unless another, different path of the list holds it (component
// by component); of equal paths the first stays.
std::vector<std::filesystem::path> covering(std::span<const std::filesystem::path> paths);

// Whether `path` is `under` or lies below it, component by component.
bool at_or_under(const std::filesystem::path& path, const std::filesystem::path& under);

// A folder as a typed destination: its text ending in "/", which says "into".
std::string into(const std::filesystem::path& folder);

// Why a typed name cannot name an entry, or none; an empty name is the
// caller's to ignore.
std::optional<std::string> name_refused(std::string_view name);

// Whether a clipboard entry names something a paste can copy: an absolute
// path without NUL where something other than a FIFO, a socket or a device
// exists (a final link not followed).
bool pasteable(const std::filesystem::path& path);

// The paths of a clipboard text, one a line, all or nothing: 1 to 262,144
// bytes, at most 1,024 lines, each one pasteable.
std::vector<std::filesystem::path> files_named_by_text(std::string_view text);

}  // namespace explorer_ops

}  // namespace quibra::ui
