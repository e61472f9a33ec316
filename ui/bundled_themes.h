#pragma once
// The themes folder and the theme a window starts with. The built-in themes
// are not bundled yet: a window finds its theme in the registry, in the
// folder, or falls back to the toolkit's defaults.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_store.h"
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

// QUIBC_THEMES_DIR when set and not empty, else "themes" beside the
// settings file (the current folder when its path has no parent).
std::filesystem::path themes_dir(const std::filesystem::path& settings_path);
// The themes folder, created when it is the default one and missing.
std::filesystem::path prepare_themes_dir(const app::settings_store::SettingsStore& store);
// Every theme of the folder's theme files, in folder order; files that
// cannot be read are skipped.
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
