#pragma once
// The themes folder: the built-in theme files mirrored into it without ever
// overwriting or removing a file the user changed, the manifest of what was
// written there, and the themes a window can start with.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_store.h"
#include "base/io_error.h"
#include "toolkit/platform.h"
#include "toolkit/theme/theme_registry.h"

namespace quibra::ui {

inline constexpr std::string_view kThemesFolderName = "themes";
inline constexpr std::string_view kThemesDirVariable = "QUIBC_THEMES_DIR";
inline constexpr std::string_view kFallbackLightTheme = "Rarizu Razod";
inline constexpr std::string_view kFallbackDarkTheme = "Vavarovezod Uvuz";

// The application's theme registry, an App global once the entry set it.
struct ThemeRegistryGlobal {
  std::shared_ptr<toolkit::ThemeRegistry> registry;
};

namespace bundled_themes {

inline constexpr std::string_view kManifestName = "bundled-themes.manifest";

struct BuiltinFile {
  std::string name;  // one plain file name
  std::string_view bytes;
};

struct SyncReport {
  std::uint32_t written = 0;
  std::uint32_t updated = 0;
  std::uint32_t retired = 0;
  bool operator==(const SyncReport&) const = default;
};

// The asset files directly under "themes/", sorted by name.
std::vector<BuiltinFile> embedded();
// BLAKE3-256 as 64 lower-case hexadecimal characters.
std::string hash(std::string_view bytes);

// The whole regular file, or nothing when no entry has that name. A link or
// any other kind of entry is refused unread.
base::IoResult<std::optional<std::string>> read_optional(const std::filesystem::path& path);
// Replaces the file through a fresh temporary in the same folder, synced
// before it is renamed over the target; links are never followed.
base::IoResult<void> write_atomically(const std::filesystem::path& path, std::string_view bytes);

// One mirroring pass of `builtin` into the folder (created when missing).
base::IoResult<SyncReport> sync_into(const std::filesystem::path& folder, std::span<const BuiltinFile> builtin);
base::IoResult<SyncReport> sync_into(const std::filesystem::path& folder);

// QUIBC_THEMES_DIR when set and not empty, else "themes" beside the
// settings file (the current folder when its path has no parent).
std::filesystem::path themes_dir(const std::filesystem::path& settings_path);
// The themes folder; the default one gets the built-in files mirrored into
// it, with what happened on standard error. Never fails.
std::filesystem::path prepare_themes_dir(const app::settings_store::SettingsStore& store);
// Every theme of the folder's *.json files, in path order; files that
// cannot be read or parsed are skipped.
std::vector<std::shared_ptr<const toolkit::ThemeConfig>> themes_on_disk(const std::filesystem::path& folder);

}  // namespace bundled_themes

struct ThemeChoice {
  std::shared_ptr<const toolkit::ThemeConfig> theme;
  // The settings named a theme that does not exist: store this one's name.
  bool write_back = false;
};

// The stored name, else the fallback name for the appearance, else the
// registry's default for the appearance. Looked up by exact name in the
// registry first, then among the folder's themes.
ThemeChoice choose_theme(std::string_view stored, toolkit::Appearance appearance,
                         const toolkit::ThemeRegistry* registry,
                         const std::vector<std::shared_ptr<const toolkit::ThemeConfig>>& on_disk);

}  // namespace quibra::ui
