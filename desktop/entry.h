#pragma once
// The quibc-desktop entry, before any window or toolkit object exists: the
// update hook, the crash log, the headless tool removal, the Wayland and
// Virtio guards, the command line, the instance election and the shell in the
// role the election gave. Every note is one line on the error stream (the
// output stream for the tool removal).
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/instance.h"
#include "app/uri.h"
#include "base/io_error.h"
#include "ipc/server.h"

namespace quibra::desktop::entry {

namespace fs = std::filesystem;

inline constexpr std::string_view kUninstallOption = "--uninstall-cli-tools";

// The environment as the process got it: "NAME=value" entries, in order.
using Environment = std::vector<std::string>;

// The value of the first entry named name.
std::optional<std::string_view> lookup(const Environment& env, std::string_view name);
Environment without(const Environment& env, std::string_view name);
// Every entry of name replaced by one with the value, at the end.
Environment with(const Environment& env, std::string_view name, std::string_view value);

// The path readlink gives for /proc/self/exe.
std::optional<fs::path> proc_self_exe();
// execve with exactly these arguments and this environment.
base::IoError exec_again(const fs::path& exe, const std::vector<std::string>& argv, const Environment& env);

struct UninstallReport {
  std::vector<fs::path> removed;
  bool removed_from_path = false;
};

// The quibc links of this user, and an AppImage's staged copy, removed.
std::expected<UninstallReport, std::string> remove_cli_tools();

using ShellRun = std::function<int(std::optional<app::QuibraURI> uri, std::optional<std::vector<fs::path>> pick,
                                   std::optional<ipc::server::InstanceListener> listener, bool guest)>;

// What the entry calls. The defaults stand in for services this build does
// not have yet; tests replace the roots and the executable.
struct Services {
  // The update framework's start-up routine, given the hook it calls when this
  // launch is the restart after an applied update.
  std::function<void(const std::function<void()>& restarted)> update_startup = [](const std::function<void()>&) {};
  std::function<void()> note_restarted_for_update = [] {};
  // Installed with the build line the crash report starts with. The program
  // gives crash_log's; by default nothing, so a test's process keeps its own
  // fatal error handling.
  std::function<void(std::string_view build_line)> install_crash_log = [](std::string_view) {};
  std::function<std::string()> build_line = [] { return std::string(); };
  std::function<std::expected<UninstallReport, std::string>()> uninstall_cli_tools = remove_cli_tools;
  // The running executable, as the system reports it.
  std::function<std::optional<fs::path>()> current_exe = proc_self_exe;
  // Replaces this process; comes back only with the reason it could not.
  std::function<base::IoError(const fs::path& exe, const std::vector<std::string>& argv, const Environment& env)>
      reexec = exec_again;
  fs::path drm_root = "/sys/class/drm";
  std::vector<fs::path> icd_folders = {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d",
                                       "/etc/vulkan/icd.d"};
  ShellRun run_app_shell = [](auto&&...) { return 0; };
  // The folder relative paths of a hand-off are joined onto.
  fs::path cwd;
  std::chrono::milliseconds election_budget = app::instance::kElectionBudget;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// argv holds the program's name first, as raw bytes. Gives the exit status;
// a guard that runs the program again does not come back.
int run(const std::vector<std::string>& argv, const Environment& env, const Services& services);

// Step 3: the removal with its report; 0 or 1.
int uninstall_cli_tools_headless(const Services& services);

// Step 4; an exit status when the start must end here.
std::optional<int> wayland_guard(const std::vector<std::string>& argv, const Environment& env,
                                 const Services& services);
// The compositor socket of a WAYLAND_DISPLAY value, none when there is none.
std::optional<fs::path> wayland_socket(std::string_view value, std::optional<std::string_view> runtime_dir);
// Whether a local stream connection to path succeeds; it is closed at once.
bool socket_answers(const fs::path& path);
// The value in double quotes, with backslash, quote, control characters and
// invalid bytes escaped.
std::string quote_value(std::string_view value);

// Step 5.
void virtio_guard(const std::vector<std::string>& argv, const Environment& env, const Services& services);
// Whether a card entry (not a connector) has a device driver named like virtio.
bool has_virtio_gpu(const fs::path& drm_root);
// The first lavapipe driver file in the folders, in their order.
std::optional<fs::path> find_lavapipe(std::span<const fs::path> folders);

// Step 6: the arguments after the program's name. Notes go to notes, one line each.
app::instance::StartupRequest read_command_line(std::span<const std::string> args, std::vector<std::string>& notes);

}  // namespace quibra::desktop::entry
