#pragma once
// "Quibra" in the right-click menus of the Linux file managers (Nautilus,
// Nemo, Thunar, Dolphin) and in the desktop's application menu: one entry
// file per manager under the user's XDG folders, each running this build's
// quibc with --pick. Thunar's shared uca.xml is edited in place, keeping every
// byte of the user's own actions. Blocking calls of plain values, no state
// between calls: every call looks at the disk again.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/io_error.h"

namespace quibra::app::file_manager {

namespace fs = std::filesystem;

inline constexpr std::string_view kEntryTitle = "Quibra";
inline constexpr std::string_view kMarker = "quibra file manager item";
inline constexpr std::string_view kThunarId = "quibra-pick";
inline constexpr std::string_view kNemoFile = "quibra.nemo_action";
inline constexpr std::string_view kDolphinFile = "quibra.desktop";
inline constexpr std::string_view kLauncherFile = "quibra-app.desktop";
inline constexpr std::string_view kPickOption = "--pick";

// What one detection found.
struct IntegrationEnv {
  std::optional<fs::path> cli;      // this build's quibc
  std::optional<fs::path> home;
  bool unmanaged = false;           // not an installation of the update framework
  std::optional<fs::path> desktop;  // the program the launcher entry starts
  // XDG_DATA_HOME and XDG_CONFIG_HOME as set; only absolute values count.
  std::optional<std::string> xdg_data;
  std::optional<std::string> xdg_config;

  static IntegrationEnv detect();
  bool operator==(const IntegrationEnv&) const = default;
};

// The user's data and configuration folders.
struct Folders {
  fs::path data;
  fs::path config;
  static Folders of(const fs::path& home, const std::optional<std::string>& xdg_data,
                    const std::optional<std::string>& xdg_config);
};

struct InstallPlan {
  std::vector<fs::path> files;      // in manager order, the launcher last
  std::vector<fs::path> conflicts;  // entry paths taken by files not ours
  fs::path cli;
  bool unmanaged = false;
  bool operator==(const InstallPlan&) const = default;
};

struct IntegrationFile {
  fs::path path;
  std::optional<fs::path> launcher;  // the program it runs, when it reads back
  bool operator==(const IntegrationFile&) const = default;
};

enum class UnavailableReason : uint8_t { NoProgram = 0, NoHome = 1, NoFileManager = 2 };

struct FileManagerStatus {
  struct NotInstalled {
    std::vector<fs::path> files;
    fs::path cli;
    bool unmanaged = false;
    bool operator==(const NotInstalled&) const = default;
  };
  struct UpToDate {
    std::vector<IntegrationFile> files;
    fs::path cli;
    bool unmanaged = false;
    bool operator==(const UpToDate&) const = default;
  };
  struct Stale {
    std::vector<IntegrationFile> files;
    fs::path cli;
    fs::path other;  // the first program that differs; empty when unreadable
    bool unmanaged = false;
    bool operator==(const Stale&) const = default;
  };
  struct Unavailable {
    UnavailableReason reason;
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<NotInstalled, UpToDate, Stale, Unavailable> value;
  bool operator==(const FileManagerStatus&) const = default;
};

struct Installed {
  std::vector<fs::path> files;
  bool operator==(const Installed&) const = default;
};

struct Removed {
  std::vector<fs::path> files;
  bool operator==(const Removed&) const = default;
};

struct InstallError {
  struct NoProgram {
    bool operator==(const NoProgram&) const = default;
  };
  struct NoHome {
    bool operator==(const NoHome&) const = default;
  };
  struct NoFileManager {
    bool operator==(const NoFileManager&) const = default;
  };
  struct Io {
    fs::path path;
    base::IoError source;
    bool operator==(const Io&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  std::variant<NoProgram, NoHome, NoFileManager, Io, Failed> value;

  // The words shown after "That did not work: ".
  std::string text() const;
  bool operator==(const InstallError&) const = default;
};

template <class T>
using Result = std::expected<T, InstallError>;

Result<InstallPlan> plan();
Result<InstallPlan> plan_in(const IntegrationEnv& env);
FileManagerStatus status();
FileManagerStatus status_in(const IntegrationEnv& env);
Result<Installed> install(bool replace);
// Entries in the way that are not ours are replaced only with `replace`.
Result<Installed> install_in(const IntegrationEnv& env, bool replace);
Result<Removed> uninstall();
Result<Removed> uninstall_in(const IntegrationEnv& env);

// The path with the home folder shown as "~".
std::string display_path(const fs::path& path);

// The three quotings of the program path in the entries.
std::string shell_quote(std::string_view text);
std::string desktop_quote(std::string_view text);
std::string xml_escape(std::string_view text);

// Where our Thunar action lies in uca.xml's text (with the line feed after
// it), and the text without it.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const Span&) const = default;
};
std::optional<Span> thunar_action_span(std::string_view text);
std::string thunar_without_action(std::string_view text);

}  // namespace quibra::app::file_manager

namespace quibra::app::file_manager::linux {

// The fixed order of every list of entries.
enum class Manager : uint8_t { Nautilus = 0, Nemo = 1, Thunar = 2, Dolphin = 3, Launcher = 4 };

// The entry path of a manager.
fs::path file(Manager manager, const Folders& folders);
// The manager whose entry file name `path` has.
std::optional<Manager> of_file(const fs::path& path);
// Whether the manager is installed for the user (the launcher never is by itself).
bool present(Manager manager, const Folders& folders);

// Writes the entry for `program` atomically.
Result<void> write(const fs::path& path, const fs::path& program);
// Removes our entry (Thunar: our action); false when nothing of ours was there.
Result<bool> remove(const fs::path& path);

struct Launcher {
  struct NotOurs {
    bool operator==(const NotOurs&) const = default;
  };
  struct Unreadable {
    bool operator==(const Unreadable&) const = default;
  };
  struct Runs {
    fs::path program;
    bool operator==(const Runs&) const = default;
  };
  std::variant<NotOurs, Unreadable, Runs> value;
  bool operator==(const Launcher&) const = default;
};
Launcher read_launcher(const fs::path& path);

}  // namespace quibra::app::file_manager::linux
