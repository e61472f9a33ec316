#pragma once
// The `terminal`, `repository`, `explorer` and `file_operations` sections.
// Numbers are kept as read; the limits apply where the values are used.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_enum.h"
#include "app/settings_json.h"

namespace quibra::app::settings {

enum class TerminalBell : std::uint8_t { Sound, Flash, Both, Off };
enum class TerminalColors : std::uint8_t { Theme, Dark, Light };
enum class DeleteDefault : std::uint8_t { Trash, Permanently };

template <>
struct EnumNames<TerminalBell> {
  static constexpr std::array<std::string_view, 4> names{"sound", "flash", "both", "off"};
};
template <>
struct EnumNames<TerminalColors> {
  static constexpr std::array<std::string_view, 3> names{"theme", "dark", "light"};
};
template <>
struct EnumNames<DeleteDefault> {
  static constexpr std::array<std::string_view, 2> names{"trash", "permanently"};
};

// A chosen shell. An empty (or all-blank) program means the system's shell.
struct ShellSetting {
  std::string program;
  std::vector<std::string> args;

  bool operator==(const ShellSetting&) const = default;
};

// What a terminal keeps at most, whatever the setting says.
inline constexpr std::uint32_t kMaxScrollbackLines = 100000;
// The smallest output ring of a hosted terminal, in bytes.
inline constexpr std::uint64_t kMinHostRingBytes = 262144;

struct TerminalSettings {
  std::optional<ShellSetting> shell;
  std::uint32_t scrollback_lines = 10000;
  bool option_as_meta = false;
  bool copy_on_select = false;
  TerminalBell bell = TerminalBell::Both;
  bool shell_integration = true;
  TerminalColors colors = TerminalColors::Theme;

  // The shell to start, or nothing for the system's shell (also when the
  // chosen program is empty or blank).
  std::optional<ShellSetting> chosen_shell() const;
  // Lines of history a terminal keeps above its screen.
  std::uint32_t kept_scrollback_lines() const {
    return std::min(scrollback_lines, kMaxScrollbackLines);
  }
  // Bytes of a hosted terminal's output ring: 400 per line, never below the minimum.
  std::uint64_t host_ring_bytes() const {
    return std::max<std::uint64_t>(400 * std::uint64_t{scrollback_lines}, kMinHostRingBytes);
  }

  bool operator==(const TerminalSettings&) const = default;
};

struct RepositorySettings {
  bool click_runs = true;
  std::uint32_t auto_fetch = 0;  // minutes; 0 is off
  std::uint32_t fetch_stale_minutes = 60;
  std::optional<std::string> git_path;

  // The interval a repository's keep-fetching toggle stores when turned on.
  std::uint32_t keep_fetching_minutes() const { return std::max<std::uint32_t>(auto_fetch, 5); }
  // A fetch this many seconds old counts as stale.
  bool fetch_is_stale(std::uint64_t age_seconds) const {
    return age_seconds > 60 * std::uint64_t{fetch_stale_minutes};
  }

  bool operator==(const RepositorySettings&) const = default;
};

struct ExplorerSettings {
  std::uint32_t filter = 1;  // a filter preset id

  bool operator==(const ExplorerSettings&) const = default;
};

struct FileOperationSettings {
  DeleteDefault delete_default = DeleteDefault::Trash;  // stored as "delete"

  bool operator==(const FileOperationSettings&) const = default;
};

QUIBRA_DECLARE_SETTINGS_RECORD(ShellSetting);
QUIBRA_DECLARE_SETTINGS_RECORD(TerminalSettings);
QUIBRA_DECLARE_SETTINGS_RECORD(RepositorySettings);
QUIBRA_DECLARE_SETTINGS_RECORD(ExplorerSettings);
QUIBRA_DECLARE_SETTINGS_RECORD(FileOperationSettings);

}  // namespace quibra::app::settings
