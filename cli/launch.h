#pragma once
// Finding quibc-desktop and starting it, attached or detached.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/io_error.h"
#include "cli/args.h"

namespace quibra::cli::launch {

inline constexpr std::string_view kDesktopName = "quibc-desktop";
inline constexpr std::string_view kAppImageFile = ".appimage-path";
inline constexpr std::size_t kMaxAppImageFile = 4096;

struct LaunchError {
  struct CurrentExe {
    base::IoError error;
  };
  struct NotFound {
    std::vector<std::filesystem::path> looked_in;
  };
  struct Spawn {
    std::filesystem::path program;
    base::IoError error;
  };
  struct Wait {
    base::IoError error;
  };
  std::variant<CurrentExe, NotFound, Spawn, Wait> value;

  std::string text() const;
};

template <class T>
using LaunchResult = std::expected<T, LaunchError>;

// A started desktop process that this tool may wait for.
struct ChildProcess {
  pid_t pid = -1;
};

// Where the search looks, so tests can point it elsewhere.
struct SearchPlaces {
  std::filesystem::path tool;             // the running tool, as the system reports it
  std::optional<std::string> path_env;    // PATH, when set
};

LaunchResult<std::filesystem::path> desktop_exe_path();
LaunchResult<std::filesystem::path> desktop_exe_path(const SearchPlaces& places);

std::optional<std::filesystem::path> desktop_exe_beside(const std::filesystem::path& path);
std::optional<std::filesystem::path> appimage_beside(const std::filesystem::path& path);
std::optional<std::filesystem::path> find_on_path(std::string_view path_env, std::string_view name);
std::vector<std::filesystem::path> candidates_beside(const std::filesystem::path& folder);

// The desktop program's command line for a target (without the program).
std::vector<std::string> desktop_args(const GuiTarget& target);
// Keeps A-Z a-z 0-9 - . _ ~, every other byte becomes %XX.
std::string percent_encode(std::string_view bytes);

// Standard input on /dev/null, output and error inherited.
LaunchResult<ChildProcess> launch_attached(const std::filesystem::path& program, const GuiTarget& target);
// In a process group of its own, all three streams on /dev/null, not awaited.
LaunchResult<void> launch_detached(const std::filesystem::path& program, const GuiTarget& target);
// Inherited streams; true exactly when it exited with 0.
LaunchResult<bool> run_attached(const std::filesystem::path& program, const std::vector<std::string>& args);
// Its exit code, or 3 after a signal.
LaunchResult<int> wait_for_child(ChildProcess child);
// Its exit code (or 3 after a signal) when it has already ended; none while it runs.
std::optional<int> child_ended(ChildProcess child);

std::vector<std::string> uninstall_cli_tools_args();

}  // namespace quibra::cli::launch
