// Opening windows: placement and cascade, text scale, theme choice.
#include "ui/shell/open_workbench.h"

#include <cstdlib>

#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/shell/shell_testing.h"
#include "ui/shell/bundled_themes.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;
namespace fs = std::filesystem;
using toolkit::Bounds;
using toolkit::WindowBounds;
using toolkit::WindowBoundsKind;

// The rows share one application and run in order, so the second row is measured from the window
// of the first: 360 + 32 = 392 and 120 + 32 = 152, the size staying 1200 by 800. Moving or
// removing the launch row changes what the second row should expect.
TEST_F(ShellTest, PlacementCascadesOnlyNewWindowsWithoutAPlacement) {
  platform.set_x11(true);
  install();
  // 1200 by 800 centred in the 1920 by 1040 visible area.
  const Bounds centred{{360, 120}, {1200, 800}};
  const Bounds given{{10, 20}, {700, 500}};
  // Read from the installed application, so this has to come after install(). The recorded
  // placements below carry this key, which ties them to the displays the test platform reports.
  const std::string key = window_geometry::current_display_config_key(*application);
  // The same rectangle as `given`, in the form the settings store it.
  auto placement = [](bool maximized) {
    app::settings::WindowSettings s;
    s.position = {10, 20};
    s.size = {700, 500};
    s.maximized = maximized;
    return s;
  };
  struct Case {
    const char* name;
    WindowLaunch launch;
    Bounds want;
    bool maximized;
  } cases[] = {
      {"launch window", {.start = {}, .geometry = {}, .launch = true}, centred, false},
      {"new window", {}, {{392, 152}, {1200, 800}}, false},
      {"windowed placement", {.start = {}, .geometry = WindowGeometry{key, placement(false)}}, given, false},
      {"maximised placement", {.start = {}, .geometry = WindowGeometry{key, placement(true)}}, given, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = open(c.launch);
    auto& w = platform_window(root.get());
    EXPECT_EQ(w.is_maximized(), c.maximized);
    // The restore rectangle is compared even for the maximised row: a maximised window still has
    // to remember 10, 20 and 700 by 500 for when it is restored.
    EXPECT_EQ(w.window_bounds().restore, c.want);
    EXPECT_EQ(w.title(), "Quibra");
  }
}

// Catches scaling that compounds. With a base of 16 each window must end at 20; scaling the
// already scaled size would give 20, then 25, then 31.25, which is why several windows are opened
// and not one.
TEST_F(ShellTest, TheUserZoomScalesEveryWindowFromTheSameBaseSizes) {
  install(R"({"font": {"scale": 1.25}})");
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    open();
    const auto& theme = toolkit::theme::global(application->app()).active;
    EXPECT_FLOAT_EQ(theme.font_size, 1.25f * shell->get().base_text_size);
    EXPECT_FLOAT_EQ(theme.mono_font_size, 1.25f * shell->get().base_mono_size);
  }
  // The stored base must still be the unscaled size after five windows, 16 when the light theme
  // sets none.
  EXPECT_FLOAT_EQ(shell->get().base_text_size, toolkit::default_light_theme()->font_size.value_or(16));
}

// Each row starts with a stored name that no theme has. The theme applied instead depends on the
// appearance and on what the themes folder holds, and its name must reach the theme in use, the
// settings in memory and the settings file.
TEST_F(ShellTest, AMissingThemeIsReplacedInTheSettingsByTheOneApplied) {
  enum class Folder { Empty, OneFallback, BuiltIn };
  struct Case {
    const char* name;
    toolkit::Appearance appearance;
    Folder folder;
    std::string want;
  } cases[] = {
      {"light, no fallback", toolkit::Appearance::Light, Folder::Empty, "Default Light"},
      {"dark, no fallback", toolkit::Appearance::Dark, Folder::Empty, "Default Dark"},
      {"light, fallback in the themes folder", toolkit::Appearance::Light, Folder::OneFallback, "Rarizu Razod"},
      {"light, the built-in themes mirrored", toolkit::Appearance::Light, Folder::BuiltIn, "Rarizu Razod"},
      {"dark, the built-in themes mirrored", toolkit::Appearance::Dark, Folder::BuiltIn, "Vavarovezod Uvuz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder outlives a row, so themes written by the row before would otherwise be found by
    // this one.
    fs::remove_all(dir / "themes");
    if (c.folder == Folder::OneFallback) {
      fs::create_directories(dir / "themes");
      std::ofstream(dir / "themes" / "set.json")
          << R"({"name": "Set", "themes": [{"name": "Rarizu Razod", "mode": "light"}]})";
    }
    if (c.folder == Folder::BuiltIn) {
      ASSERT_TRUE(bundled_themes::sync_into(dir / "themes"));
    }
    platform.set_appearance(c.appearance);
    // The themes folder and the appearance are prepared before this, so the application starts
    // with both in place.
    install(R"({"theme": {"selected": "No Such Theme"}})");
    {
      // The inner block lets go of the root view before the shell and the application are taken
      // down at the end of the row.
      auto root = open();
      EXPECT_EQ(toolkit::theme::global(application->app()).active.name, c.want);
      EXPECT_EQ(shell->get().settings.snapshot().theme.selected, c.want);
      // Writes the settings out now, so that the file read below holds the replaced name.
      ASSERT_TRUE(shell->get().settings.save_now());
    }
    std::ifstream f(dir / "settings.json");
    std::string body((std::istreambuf_iterator<char>(f)), {});
    // The quotes are part of the search, so a longer name that merely contains this one does not
    // pass.
    EXPECT_NE(body.find("\"" + c.want + "\""), std::string::npos) << body;
    // The shell is an entity of the application, so its handle is released first; the next row
    // then installs a fresh pair.
    shell.reset();
    application.reset();
  }
}

TEST_F(ShellTest, AStoredThemeThatExistsIsKept) {
  install(R"({"theme": {"selected": "Default Dark"}})");
  auto registry = std::make_shared<toolkit::ThemeRegistry>();
  registry->insert(toolkit::default_dark_theme());
  // Replaces the registry after install() and before open(), so the window looks the stored name
  // up among exactly one theme, the dark one.
  application->app().set_global(ThemeRegistryGlobal{registry});
  auto root = open();
  EXPECT_EQ(toolkit::theme::global(application->app()).active.name, "Default Dark");
  EXPECT_EQ(toolkit::theme::global(application->app()).mode, toolkit::ThemeMode::Dark);
}

// An edited theme file shows at once and keeps the user's zoom.
TEST_F(ShellTest, AReloadAppliesTheThemeInUseAgainWithTheZoom) {
  // The themes are real files here because the test edits one on disk and reloads it.
  ASSERT_TRUE(bundled_themes::sync_into(dir / "themes"));
  install(R"({"theme": {"selected": "Rarizu Razod"}, "font": {"scale": 1.5}})");
  auto registry = std::make_shared<toolkit::ThemeRegistry>(dir / "themes");
  registry->reload();
  application->app().set_global(ThemeRegistryGlobal{registry});
  auto root = open();
  auto follow = app_shell::follow_theme_reloads(*application, *shell);
  const auto& global = toolkit::theme::global(application->app());
  ASSERT_EQ(global.active.name, "Rarizu Razod");
  const float text = shell->get().base_text_size * 1.5f;

  std::ifstream in(dir / "themes" / "hybrid.json");
  std::string body((std::istreambuf_iterator<char>(in)), {});
  // The inner search finds the theme's name first, so the colour edited is the next one after it
  // and not that of an earlier theme in the file. A name that is not found makes the outer search
  // fail too, and the assertion stops the test.
  size_t at = body.find("\"background\": \"", body.find("Rarizu Razod"));
  ASSERT_NE(at, std::string::npos);
  // The searched text is 15 characters long, so at + 15 is the first character of the colour; 7
  // covers the # and six hex digits.
  body.replace(at + 15, 7, "#123456");
  std::ofstream(dir / "themes" / "hybrid.json") << body;
  registry->reload();
  EXPECT_EQ(toolkit::theme::global(application->app()).active.colors.background,
            *toolkit::parse_hex_color("#123456"));
  EXPECT_FLOAT_EQ(toolkit::theme::global(application->app()).active.font_size, text);

  // Once the theme in use is gone from the folder, it stays as it was.
  fs::remove(dir / "themes" / "hybrid.json");
  registry->reload();
  EXPECT_EQ(toolkit::theme::global(application->app()).active.name, "Rarizu Razod");
}

TEST(ThemesDir, AnEmptyOverrideIsNoOverride) {
  const fs::path settings = "/profile/settings.json";
  ::setenv("QUIBC_THEMES_DIR", "", 1);
  EXPECT_EQ(bundled_themes::themes_dir(settings), fs::path("/profile/themes"));
  ::setenv("QUIBC_THEMES_DIR", "/elsewhere/themes", 1);
  EXPECT_EQ(bundled_themes::themes_dir(settings), fs::path("/elsewhere/themes"));
  ::unsetenv("QUIBC_THEMES_DIR");
  EXPECT_EQ(bundled_themes::themes_dir(settings), fs::path("/profile/themes"));
  // A settings path without a folder part puts the themes under the current folder.
  EXPECT_EQ(bundled_themes::themes_dir("settings.json"), fs::path("./themes"));
}

TEST_F(ShellTest, APlatformThatRefusesWindowsStopsTheProgram) {
  install();
  platform.refuse_windows(true);
  // The call runs in a child process, so its exit with code 1 does not end the test run; the
  // message is matched against what the child wrote to standard error.
  EXPECT_EXIT(app_shell::open_workbench(*application, *shell, {}), ::testing::ExitedWithCode(1),
              "failed to open Quibra window");
}

}  // namespace
}  // namespace quibra::ui
