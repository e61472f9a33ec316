#pragma once
// The theme registry: every theme of the theme files in one folder, kept up
// to date by an inotify watch of that folder. And the application-wide
// theme: one definition per mode, the current mode, the syntax theme, and
// the resolved theme that components draw with.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "toolkit/entity.h"
#include "toolkit/platform.h"
#include "toolkit/theme/theme.h"

namespace quibra::toolkit {

struct ThemeLoadProblem {
  std::filesystem::path file;
  base::IoError error;
};

class ThemeRegistry {
 public:
  using Map = std::map<std::string, std::shared_ptr<const ThemeConfig>, std::less<>>;

  ThemeRegistry();
  explicit ThemeRegistry(std::filesystem::path folder);
  ~ThemeRegistry();
  ThemeRegistry(const ThemeRegistry&) = delete;
  ThemeRegistry& operator=(const ThemeRegistry&) = delete;

  const std::filesystem::path& folder() const;
  // Reads every regular file (or link to one) named *.json in the folder,
  // in path order, and replaces the registry's themes with theirs; a name
  // defined twice keeps the later file's theme. Files that cannot be read or
  // parsed are skipped and reported. Tells the observers.
  std::vector<ThemeLoadProblem> reload();
  // Adds or replaces one definition (themes that come from elsewhere).
  void insert(std::shared_ptr<const ThemeConfig> theme);

  const Map& themes() const;
  std::shared_ptr<const ThemeConfig> find(std::string_view name) const;
  // Counts reloads, so views can tell a new set of themes.
  uint64_t generation() const;
  const std::vector<ThemeLoadProblem>& problems() const;

  // Watches the folder; a change to a theme file reloads the registry on the
  // platform's main loop and tells the observers. The folder must exist.
  base::IoResult<void> watch(Platform& platform);
  void unwatch();
  // Runs after every reload, on the main loop.
  Subscription observe(std::function<void()> callback);

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

// The application-wide theme, kept as a global of the App.
struct GlobalTheme {
  std::shared_ptr<const ThemeConfig> light = default_light_theme();
  std::shared_ptr<const ThemeConfig> dark = default_dark_theme();
  ThemeMode mode = ThemeMode::Light;
  std::shared_ptr<const SyntaxTheme> syntax = SyntaxTheme::default_light();
  // Resolved from the slot of the current mode; its text sizes may have been
  // set apart from the definition's (the user's zoom).
  Theme active = Theme::from_config(*default_light_theme());

  const ThemeConfig& active_config() const { return mode == ThemeMode::Dark ? *dark : *light; }
};

namespace theme {

// The App's theme; installs the light default on first use. The reference
// holds until the theme next changes.
const GlobalTheme& global(App& app);
// Stores the definition in the slot of its mode and switches to that mode.
// A definition with a highlight section also becomes the syntax theme.
void apply_config(App& app, std::shared_ptr<const ThemeConfig> config);
void set_mode(App& app, ThemeMode mode);
void set_syntax(App& app, std::shared_ptr<const SyntaxTheme> syntax);
// Sets the active theme's text sizes; returns whether anything changed.
bool set_text_sizes(App& app, float text_size, float mono_text_size);
// The mode that matches a window's appearance.
ThemeMode mode_for(Appearance appearance);

}  // namespace theme

}  // namespace quibra::toolkit
