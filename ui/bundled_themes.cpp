/*
 * Finds the folder of theme files, loads the themes in it and picks one by name. The folder from
 * prepare_themes_dir can be read by themes_on_disk, whose list choose_theme searches after the
 * registry. Nothing is cached here: each call looks at the environment or the disk again.
 */
#include "ui/bundled_themes.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fstream>
#include <sstream>

namespace quibra::ui {

namespace fs = std::filesystem;

namespace bundled_themes {

fs::path themes_dir(const fs::path& settings_path) {
  if (const char* v = std::getenv(std::string(kThemesDirVariable).c_str()); v && *v) return fs::path(v);
  // "conf/settings.json" leads to "conf/themes"; a bare "settings.json" has an empty parent and
  // leads to "./themes".
  fs::path parent = settings_path.parent_path();
  return (parent.empty() ? fs::path(".") : parent) / kThemesFolderName;
}

fs::path prepare_themes_dir(const app::settings_store::SettingsStore& store) {
  fs::path dir = themes_dir(store.path());
  const char* v = std::getenv(std::string(kThemesDirVariable).c_str());
  // A folder named by the variable is not created. A failure to create the default one is dropped;
  // themes_on_disk gives an empty list for a folder it cannot open.
  if (!(v && *v)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
  return dir;
}

std::vector<std::shared_ptr<const toolkit::ThemeConfig>> themes_on_disk(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error-code overloads keep a missing folder from throwing; an error while stepping ends the
  // walk with the files found so far. Subfolders are not entered.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
  // Directory order is unspecified. Sorting settles which theme choose_theme takes when two files
  // use the same name.
  std::sort(files.begin(), files.end());
  std::vector<std::shared_ptr<const toolkit::ThemeConfig>> out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto set = toolkit::parse_theme_set(bytes.str());
    if (!set) continue;
    for (auto& t : set->themes) out.push_back(std::make_shared<const toolkit::ThemeConfig>(std::move(t)));
  }
  return out;
}

}  // namespace bundled_themes

ThemeChoice choose_theme(std::string_view stored, toolkit::Appearance appearance,
                         const toolkit::ThemeRegistry* registry,
                         const std::vector<std::shared_ptr<const toolkit::ThemeConfig>>& on_disk) {
  auto find = [&](std::string_view name) -> std::shared_ptr<const toolkit::ThemeConfig> {
    if (registry)
      if (auto t = registry->find(name)) return t;
    for (auto& t : on_disk)
      if (t->name == name) return t;
    return nullptr;
  };
  if (auto t = find(stored)) return {t, false};
  bool dark = appearance == toolkit::Appearance::Dark;
  // From here on the stored name was not found, so write_back is true.
  if (auto t = find(dark ? kFallbackDarkTheme : kFallbackLightTheme)) return {t, true};
  // Needs neither registry nor folder, so a null registry and an empty list still give a choice.
  return {dark ? toolkit::default_dark_theme() : toolkit::default_light_theme(), true};
}

}  // namespace quibra::ui
