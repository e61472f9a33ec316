#pragma once
// One shell with one window in a fresh profile folder on the test platform:
// the fixture the interface benchmarks build on.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "toolkit/application.h"
#include "toolkit/test_platform.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::bench_support {

struct ShellWindow {
  explicit ShellWindow(const char* settings_json = "{}") {
    char tmpl[] = "/tmp/quibra-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::ofstream(dir / "settings.json") << settings_json;
    application.emplace(platform);
    shell = AppShell::install(*application, app::settings_store::SettingsStore::load_with_path(dir / "settings.json"));
    root = *app_shell::open_workbench(*application, *shell, {});
    platform.run_until_idle();
  }
  ~ShellWindow() { close(); }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Ends the window, the shell and the application, then removes the profile;
  // a fixture built on this one calls it before its own members go.
  void close() {
    root.reset();
    shell.reset();
    application.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    dir.clear();
  }
  UiRoot& r() { return root->get(); }

  std::filesystem::path dir;
  toolkit::TestPlatform platform{{toolkit::DisplayInfo{.id = {1},
                                                       .uuid = "bench",
                                                       .bounds = {{0, 0}, {1920, 1080}},
                                                       .visible_bounds = {{0, 0}, {1920, 1040}},
                                                       .scale_factor = 1}}};
  std::optional<toolkit::Application> application;
  std::optional<toolkit::Entity<AppShell>> shell;
  std::optional<toolkit::Entity<UiRoot>> root;
};

}  // namespace quibra::ui::bench_support
