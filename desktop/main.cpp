// quibc-desktop: reads the command line, starts the toolkit on the display,
// installs the application shell and opens the first window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "desktop/command_line.h"
#include "toolkit/application.h"
#include "toolkit/gtk_platform.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/app_shell/jig.h"
#include "ui/app_shell/open_workbench.h"
#include "ui/app_shell/shell.h"
#include "ui/bundled_themes.h"

using namespace quibra;

namespace {

// With QUIBRA_START_TRACE set, the start-up's stages on standard error, on
// the monotonic clock that a launcher shares.
void trace(const char* stage) {
  static const bool on = std::getenv("QUIBRA_START_TRACE") != nullptr;
  if (!on) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  std::fprintf(stderr, "start-trace %s %lld\n", stage, static_cast<long long>(ns.count()));
}

// Reports the first frame's own time (build, layout and paint) once drawn.
void trace_first_frame(toolkit::Platform& platform, toolkit::Application& app, toolkit::WindowId id) {
  if (!std::getenv("QUIBRA_START_TRACE")) return;
  platform.post_after(std::chrono::milliseconds(5), [&platform, &app, id] {
    toolkit::Window* w = app.window(id);
    if (!w) return;
    if (w->frames_drawn() == 0) return trace_first_frame(platform, app, id);
    std::fprintf(stderr, "start-trace first-frame-ms %.2f\n", w->frame_stats().max_ms);
  });
}

}  // namespace

int main(int argc, char** argv) {
  trace("main");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> notes;
  desktop::StartupRequest request = desktop::read_command_line(args, notes);
  for (const std::string& n : notes) std::fprintf(stderr, "%s\n", n.c_str());
  // Paths for the pick window open a plain start until that window exists.

  auto platform = toolkit::create_gtk_platform("org.quibra.Quibra");
  if (!platform) {
    std::fprintf(stderr, "%s\n", platform.error().message.c_str());
    return 1;
  }
  trace("platform");
  std::unique_ptr<ui::jig::Jig> jig;
  {
    toolkit::Application application(**platform);
    std::optional<toolkit::Entity<ui::AppShell>> shell;
    (*platform)->run([&] {
      auto store = app::settings_store::SettingsStore::load_default();
      store.watch_file();
      auto registry = std::make_shared<toolkit::ThemeRegistry>(ui::bundled_themes::prepare_themes_dir(store));
      registry->reload();
      // A watch that cannot start leaves the themes as first read.
      (void)registry->watch(**platform);
      // The selected theme, when the folder has it, before any window opens.
      auto settings = store.snapshot();
      if (auto theme = registry->find(settings.theme.selected)) {
        toolkit::theme::apply_config(application.app(), theme);
        toolkit::theme::set_mode(application.app(), theme->mode);
        const auto& active = toolkit::theme::global(application.app()).active;
        toolkit::theme::set_text_sizes(application.app(), active.font_size * settings.font.scale,
                                       active.mono_font_size * settings.font.scale);
      }
      application.app().set_global(ui::ThemeRegistryGlobal{registry});
      shell = ui::AppShell::install(application, std::move(store));
      trace("settings-and-themes");
      auto root = ui::app_shell::open_workbench(
          application, *shell, ui::WindowLaunch{.start = request.uri, .geometry = std::nullopt, .launch = true});
      trace("window-opened");
      if (root) trace_first_frame(**platform, application, root->get().window_id());
      jig = ui::jig::start(application);
    });
    jig.reset();
  }
  return 0;
}
