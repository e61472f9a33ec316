/*
 * Gives each test its own temporary folder and the means to run a shell in it. A test calls
 * `install` first and then `open`, since `open` uses the application and shell that `install`
 * creates. The helpers that look up elements read the window's debug dump, so they see what the
 * last frame held.
 */
#pragma once
// The real shell on the toolkit's test platform, in a fresh profile folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "toolkit/window.h"
#include "ui/app_shell/open_workbench.h"
#include "ui/app_shell/shell.h"
#include "ui/app_shell/ui_root.h"

namespace quibra::ui::testing {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quibra-shell-XXXXXX";
    // mkdtemp writes the final name into `tmpl`, so it must be a writable array. `dir` is set only
    // after that succeeds.
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir = tmpl;
    ::unsetenv("QUIBC_THEMES_DIR");
  }
  void TearDown() override {
    // The shell handle goes before the application it was installed in, and the folder last.
    shell.reset();
    application.reset();
    fs::remove_all(dir);
  }
  // Installs the shell over a settings file holding `settings_json`.
  void install(const std::string& settings_json = "{}") {
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // they are loaded below.
    std::ofstream(dir / "settings.json") << settings_json;
    application.emplace(platform);
    shell = AppShell::install(*application, app::settings_store::SettingsStore::load_with_path(dir / "settings.json"));
  }
  toolkit::Entity<UiRoot> open(WindowLaunch launch = {}) {
    auto root = app_shell::open_workbench(*application, *shell, std::move(launch));
    EXPECT_TRUE(root);
    return *root;
  }
  toolkit::TestWindow& platform_window(const UiRoot& root) {
    return static_cast<toolkit::TestWindow&>(root.window().platform_window());
  }
  fs::path folder(const std::string& name) {
    fs::create_directories(dir / name);
    return dir / name;
  }
  app::QuibraURI compare(const std::string& left, const std::string& right) {
    return app::QuibraURI{app::QuibraURI::Compare{folder(left), folder(right)}};
  }
  // The id paths of the last frame's elements, in tree order.
  std::vector<std::string> dump_paths(const UiRoot& root) {
    std::vector<std::string> out;
    auto doc = base::json::parse(root.window().debug_dump_json());
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; hence
    // the separate return on a failed parse.
    EXPECT_TRUE(doc);
    if (!doc) return out;
    for (const auto& e : doc->find("elements")->items()) out.push_back(e.find("path")->text());
    return out;
  }
  // The ids of the children of `parent` in the last frame, in order.
  std::vector<std::string> children_of(const UiRoot& root, const std::string& parent) {
    std::vector<std::string> out;
    // For parent "a", the path "a/b" gives "b", while "a/b/c" is dropped for its further slash and
    // "ab/c" for lacking the prefix "a/".
    for (const std::string& p : dump_paths(root))
      if (p.starts_with(parent + "/") && p.find('/', parent.size() + 1) == std::string::npos)
        out.push_back(p.substr(parent.size() + 1));
    return out;
  }

  fs::path dir;
  // Declared before `application`, which is built on it, so it is destroyed after it.
  toolkit::TestPlatform platform{{toolkit::DisplayInfo{.id = {1},
                                                       .uuid = "test",
                                                       .bounds = {{0, 0}, {1920, 1080}},
                                                       .visible_bounds = {{0, 0}, {1920, 1040}},
                                                       .scale_factor = 1}}};
  std::optional<toolkit::Application> application;
  std::optional<toolkit::Entity<AppShell>> shell;
};

}  // namespace quibra::ui::testing
