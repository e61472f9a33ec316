#pragma once
// The `quibc` command on the user's PATH: a link in ~/.local/bin to the quibc
// program shipped beside this one (copied out of an AppImage's mount first,
// so that the link outlives it). Blocking calls of plain values; callers run
// them off the interface thread. No shell line and no elevation: a link the
// user may not remove is reported, never handed to a prompt.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/io_error.h"

namespace quibra::app::cli_tools {

namespace fs = std::filesystem;

inline constexpr std::string_view kProgram = "quibc";

// What detection reads of the process and its environment; tests give their own.
struct Host {
  std::optional<fs::path> program;     // the running program
  std::optional<std::string> appimage;  // APPIMAGE
  std::optional<std::string> appdir;    // APPDIR
  std::string path;                     // PATH, empty when unset
  std::optional<fs::path> home;
  std::optional<fs::path> data;         // the user's data folder
  std::string version;
  bool unmanaged = false;               // no installation holds the running program

  static Host current();
};

struct PathAction {
  enum class Kind : uint8_t { Unchanged, AlreadyOnPath, AddToPath };
  Kind kind = Kind::Unchanged;
  fs::path dir;  // AddToPath: the folder the user still has to put on PATH

  bool operator==(const PathAction&) const = default;
};

struct ToolsEnv {
  std::string path;
  std::optional<fs::path> cli;
  std::optional<fs::path> user_dir;
  bool unmanaged = false;

  static ToolsEnv detect();
  static ToolsEnv detect_in(const Host& host);
  bool operator==(const ToolsEnv&) const = default;
};

struct InstallPlan {
  fs::path dir;
  std::vector<fs::path> links;
  std::vector<fs::path> conflicts;  // links in the way that are not links
  fs::path cli;
  PathAction path;
  bool unmanaged = false;
  bool operator==(const InstallPlan&) const = default;
};

struct Installed {
  fs::path dir;
  std::vector<fs::path> links;
  PathAction path;
  bool operator==(const Installed&) const = default;
};

struct Removed {
  std::vector<fs::path> links;
  PathAction path;
  bool operator==(const Removed&) const = default;
};

struct ToolPaths {
  fs::path dir;
  fs::path cli;
  bool unmanaged = false;
  bool operator==(const ToolPaths&) const = default;
};

enum class UnavailableReason : uint8_t { NoProgram = 0, NoFolder = 1 };

struct CliToolsStatus {
  struct NotInstalled {
    ToolPaths paths;
    bool needs_path = false;
    bool operator==(const NotInstalled&) const = default;
  };
  struct Installed {
    ToolPaths paths;
    bool operator==(const Installed&) const = default;
  };
  struct NotOnPath {
    ToolPaths paths;
    bool operator==(const NotOnPath&) const = default;
  };
  struct OtherBuild {
    ToolPaths paths;
    fs::path target;
    bool operator==(const OtherBuild&) const = default;
  };
  struct Shadowed {
    ToolPaths paths;
    fs::path first;
    bool operator==(const Shadowed&) const = default;
  };
  struct Unavailable {
    UnavailableReason reason;
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<NotInstalled, Installed, NotOnPath, OtherBuild, Shadowed, Unavailable> value;
  bool operator==(const CliToolsStatus&) const = default;
};

struct InstallError {
  struct NoProgram {
    bool operator==(const NoProgram&) const = default;
  };
  struct NoFolder {
    bool operator==(const NoFolder&) const = default;
  };
  struct Io {
    fs::path path;
    base::IoError source;
    bool operator==(const Io&) const = default;
  };
  struct Occupied {
    fs::path path;
    bool operator==(const Occupied&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  std::variant<NoProgram, NoFolder, Io, Occupied, Failed> value;

  // What callers show.
  std::string text() const;
  bool operator==(const InstallError&) const = default;
};

template <class T>
using Result = std::expected<T, InstallError>;

Result<InstallPlan> plan();
Result<InstallPlan> plan_in(const ToolsEnv& env);
CliToolsStatus status();
CliToolsStatus status_in(const ToolsEnv& env);
Result<Installed> install_in(const ToolsEnv& env, bool replace);
Result<Installed> install_with(const ToolsEnv& env, bool replace, const Host& host);
Result<Removed> uninstall();
Result<Removed> uninstall_in(const ToolsEnv& env);
Result<Removed> uninstall_with(const ToolsEnv& env, const Host& host);

// Copies quibc out of the AppImage's mount into the stable folder when `cli`
// is the staged copy and that copy is not from this AppImage yet.
Result<void> stage_appimage_cli_if_needed(const fs::path& cli);
Result<void> stage_appimage_cli_with(const fs::path& cli, const Host& host);

// <data>/quibra/appimage-cli/<version>; nothing without a data or home folder.
std::optional<fs::path> appimage_stable_dir(const Host& host);

// The path with the home folder as "~" (to show) or as "$HOME" (in command
// lines the user copies).
std::string display_path(const fs::path& p);
std::string shell_path(const fs::path& p);
std::string abbreviate(const fs::path& p, const std::optional<fs::path>& home, std::string_view prefix);

fs::path link_path(const fs::path& dir);
// As texts, trailing separators cut, byte for byte: no link is followed.
bool same_path(const fs::path& a, const fs::path& b);
// Whether a non-empty absolute entry of the PATH value names the folder.
bool path_contains_dir(std::string_view path_value, const fs::path& dir);
// The first absolute entry of the PATH value holding `name` that passes the test.
std::optional<fs::path> resolve_on_path(std::string_view path_value, std::string_view name,
                                        bool (*test)(const fs::path&));
// quibc beside the program, when it is a file (following links).
std::optional<fs::path> cli_exe_beside(const fs::path& program);

}  // namespace quibra::app::cli_tools

namespace quibra::app::cli_tools::unix {

std::optional<fs::path> default_user_bin_dir();
std::optional<fs::path> default_user_bin_dir_of(const std::optional<fs::path>& home);
// The target of `p` when `p` itself is a symbolic link.
std::optional<fs::path> link_target(const fs::path& p);
// A regular file (following links) with an execute bit.
bool is_executable(const fs::path& p);
Result<std::vector<fs::path>> install_links(const fs::path& folder, const fs::path& cli, bool replace);
// Removes our quibc link from the folder: one to `cli`, or to any program named quibc.
Result<std::vector<fs::path>> remove_links(const fs::path& folder, const std::optional<fs::path>& cli);

}  // namespace quibra::app::cli_tools::unix
