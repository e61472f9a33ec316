// quibc-desktop: the entry's steps, then the toolkit on the display, the
// application shell and the first window.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "desktop/entry.h"
#include "ipc/server.h"
#include "toolkit/application.h"
#include "toolkit/gtk_platform.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/app_shell/jig.h"
#include "ui/app_shell/open_workbench.h"
#include "ui/app_shell/shell.h"
#include "ui/assets.h"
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

// Until the shell takes requests from other processes, a primary refuses
// them at once, so those starts open as guests instead of waiting.
ipc::server::ServerHandle refuse_requests(ipc::server::InstanceListener listener) {
  return ipc::server::serve(std::move(listener), [](ipc::protocol::RequestFrame,
                                                    base::ReplySender<ipc::server::Dispatch> answer) {
    std::move(answer).send(ipc::server::Reject{ipc::protocol::reason::kCannot, "this instance does not take requests yet"});
    return true;
  });
}

int run_app_shell(std::optional<app::QuibraURI> uri, std::optional<std::vector<std::filesystem::path>>,
                  std::optional<ipc::server::InstanceListener> listener, bool guest) {
  // Paths for the pick window open a plain start until that window exists.
  std::optional<ipc::server::ServerHandle> server;
  if (listener) server.emplace(refuse_requests(std::move(*listener)));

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
    toolkit::Subscription theme_reloads;
    (*platform)->run([&] {
      application.app().set_global(toolkit::AssetsGlobal{std::make_shared<ui::Assets>()});
      // A guest reads the settings and never writes or watches them.
      auto store = guest ? app::settings_store::SettingsStore::load_default_read_only()
                         : app::settings_store::SettingsStore::load_default();
      if (!guest) store.watch_file();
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
      shell->get().guest = guest;
      theme_reloads = ui::app_shell::follow_theme_reloads(application, *shell);
      trace("settings-and-themes");
      auto root = ui::app_shell::open_workbench(
          application, *shell, ui::WindowLaunch{.start = uri, .geometry = std::nullopt, .launch = true});
      trace("window-opened");
      if (root) trace_first_frame(**platform, application, root->get().window_id());
      jig = ui::jig::start(application);
    });
    jig.reset();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  trace("main");
  desktop::entry::Environment env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  desktop::entry::Services services;
  std::error_code ec;
  services.cwd = std::filesystem::current_path(ec);
  services.run_app_shell = run_app_shell;
  return desktop::entry::run(std::vector<std::string>(argv, argv + argc), env, services);
}
