#include "ui/shell/start_sequence.h"

#include <chrono>
#include <cstdlib>

#include "app/feedback.h"
#include "app/history.h"
#include "app/session.h"
#include "app/settings_store.h"
#include "app/workbench_restore.h"
#include "base/utf8.h"
#include "core/vfs/git_program.h"
#include "fmt/format.h"
#include "toolkit/native/native_services.h"
#include "toolkit/gtk_platform.h"
#include "toolkit/keymap.h"
#include "toolkit/window.h"
#include "ui/shell/jig.h"
#include "ui/shell/instance_service.h"
#include "ui/shell/open_workbench.h"
#include "ui/shell/open_workbench_placed.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/shell/pick_panel.h"
#include "ui/shell/assets.h"
#include "ui/shell/bundled_themes.h"
#include "ui/chrome/log_lines.h"
#include "ui/dialogs/feedback_dialog.h"
#include "ui/editing/selection_elsewhere.h"
#include "ui/terminal_view/terminal_view.h"

namespace quibra::ui::start {

using toolkit::Application;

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
void trace_first_frame(toolkit::Platform& platform, Application& app, toolkit::WindowId id) {
  if (!std::getenv("QUIBRA_START_TRACE")) return;
  platform.post_after(std::chrono::milliseconds(5), [&platform, &app, id] {
    toolkit::Window* w = app.window(id);
    if (!w) return;
    if (w->frames_drawn() == 0) return trace_first_frame(platform, app, id);
    std::fprintf(stderr, "start-trace first-frame-ms %.2f\n", w->frame_stats().max_ms);
  });
}

void note(std::FILE* err, const std::string& line) {
  std::fputs(line.c_str(), err);
  std::fputc('\n', err);
  std::fflush(err);
}

toolkit::Keymap& keymap(toolkit::App& app) {
  if (auto* km = app.global<toolkit::Keymap>()) return *km;
  app.set_global(toolkit::Keymap{});
  return *app.global<toolkit::Keymap>();
}

// The git program a repository's index edits run: the configured one when
// it is usable, else the one on PATH.
void use_configured_git(const app::settings::Settings& settings) {
  std::optional<std::filesystem::path> configured;
  if (settings.repository.git_path) configured = *settings.repository.git_path;
  core::vfs::git::set_git_binary(core::vfs::git::find_git(configured));
}

// Only the first window's place is taken from the record here; the window's
// root view restores the rest.
std::optional<WindowGeometry> recorded_first_placement(const AppShell& shell) {
  if (shell.guest || shell.settings.snapshot().workbench.on_launch != app::settings::OnLaunch::Restore)
    return std::nullopt;
  auto loaded = app::workbench_restore::WorkbenchRestore::load(app::workbench_restore::workbench_restore_path(shell.settings));
  if (!loaded) return std::nullopt;
  loaded->record.adopt_for(std::nullopt);
  if (loaded->record.windows.empty()) return std::nullopt;
  return loaded->record.windows.front().geometry;
}

}  // namespace

void apply_selected_theme(Application& application, const toolkit::ThemeRegistry& registry,
                          const std::string& selected, float font_scale) {
  auto theme = registry.find(selected);
  if (!theme) return;
  toolkit::App& app = application.app();
  // A theme without a highlight section draws code with its mode's default.
  toolkit::theme::apply_config(app, theme);
  toolkit::theme::set_mode(app, theme->mode);
  // Scaled from the unscaled sizes, so that a second run does not compound.
  auto shell = AppShell::of(app);
  const auto& active = toolkit::theme::global(app).active;
  float text = active.font_size, mono = active.mono_font_size;
  if (shell && shell->get().base_sizes_captured) {
    text = shell->get().base_text_size;
    mono = shell->get().base_mono_size;
  }
  toolkit::theme::set_text_sizes(app, text * font_scale, mono * font_scale);
  for (toolkit::WindowId id : application.windows())
    if (toolkit::Window* w = application.window(id)) w->refresh();
}

void reopen(Application& app) {
  auto shell = AppShell::of(app.app());
  if (!shell || !app.windows().empty()) return;
  app_shell::open_workbench(app, *shell, WindowLaunch{}, true);
}

void open_urls(const std::vector<std::string>& texts, std::FILE* err) {
  pending_open_uri::PathList batch;
  bool links = false;
  for (const std::string& text : texts) {
    if (auto path = app::path_from_file_url(text)) {
      batch.push_back(std::move(*path));
      continue;
    }
    auto link = app::QuibraURI::parse(text);
    if (!link) {
      note(err, fmt::format("ignoring invalid quibc:// URL {}: {}", text, link.error().message()));
      continue;
    }
    pending_open_uri::push(std::move(*link));
    links = true;
  }
  // A queued link waits for a frame: the active window is asked for one.
  if (links)
    if (Application* app = pending_open_uri::attached_app())
      if (auto shell = AppShell::of(app->app()); shell && shell->get().active_window)
        if (toolkit::Window* w = app->window(*shell->get().active_window)) w->refresh();
  if (!batch.empty()) pending_open_uri::push_picks(std::move(batch));
}

void dock_new_window(Application& app) {
  auto shell = AppShell::of(app.app());
  if (!shell) return;
  app_shell::open_workbench(app, *shell, WindowLaunch{}, app.windows().empty());
}

void open_recent(Application& app, const std::string& link_text, std::FILE* err) {
  auto link = app::QuibraURI::parse(link_text);
  if (!link) return note(err, fmt::format("ignoring Dock recent {}: {}", link_text, link.error().message()));
  app_shell::open_uri_from_outside(*link, app);
}

Started start_sequence(Application& application, StartInputs in, std::FILE* err) {
  toolkit::App& app = application.app();
  // 1. The displays as they are now (a window placement reads them).
  (void)application.platform().displays();
  // 2. The kit's assets.
  app.set_global(toolkit::AssetsGlobal{std::make_shared<ui::Assets>()});
  // 3. A filters form takes space and enter itself.
  toolkit::Keymap& keys = keymap(app);
  keys.add("space", std::nullopt, "FiltersForm");
  keys.add("enter", std::nullopt, "FiltersForm");
  // 4. The terminal takes tab, shift-tab and ctrl-q itself.
  terminal_view::init(app);
  // 5. An editor takes tab and shift-tab itself.
  keys.add("tab", std::nullopt, "Editor");
  keys.add("shift-tab", std::nullopt, "Editor");

  // 6. A guest reads the settings and never writes or follows them.
  auto store = in.guest ? app::settings_store::SettingsStore::load_default_read_only()
                        : app::settings_store::SettingsStore::load_default();
  if (!in.guest) store.watch_file();
  // 7.
  const std::string selected = store.snapshot().theme.selected;
  const float font_scale = store.snapshot().font.scale;
  // The program index edits run, before any repository is opened.
  use_configured_git(store.snapshot());
  // 8. A guest writes nothing into the profile folder, not even the
  // mirrored themes: it reads the folder as it is.
  std::filesystem::path themes = in.guest ? bundled_themes::themes_dir(store.path())
                                          : bundled_themes::prepare_themes_dir(store);
  // 9. Read now, so the first window opens in its theme; the theme callback
  // runs once the start sequence has ended. A watch that cannot start is
  // the kit's to report; the themes stay as first read.
  auto registry = std::make_shared<toolkit::ThemeRegistry>(themes);
  registry->reload();
  app.set_global(ThemeRegistryGlobal{registry});
  (void)registry->watch(application.platform());
  application.platform().post([&application, weak = std::weak_ptr(registry), selected, font_scale] {
    if (auto registry = weak.lock()) apply_selected_theme(application, *registry, selected, font_scale);
  });
  trace("settings-and-themes");

  // 10.
  Started started{.shell = AppShell::install(application, std::move(store)), .registry = registry, .hooks = {}, .attached = {}};
  AppShell& shell = started.shell.get();
  started.hooks.push_back(app_shell::follow_theme_reloads(application, started.shell));
  // The git program follows its setting, outside edits of the file included.
  started.hooks.push_back(app.observe_global<SettingsRevision>([weak = started.shell.downgrade()] {
    if (auto sh = weak.upgrade()) use_configured_git(sh->get().settings.snapshot());
  }));
  // So does the theme: a name chosen in the file while the program runs
  // shows at once, in every window.
  started.hooks.push_back(app.observe_global<SettingsRevision>(
      [&application, weak = started.shell.downgrade(), weak_registry = std::weak_ptr(registry), last = selected]() mutable {
        auto sh = weak.upgrade();
        auto registry = weak_registry.lock();
        if (!sh || !registry) return;
        const auto snapshot = sh->get().settings.snapshot();
        if (snapshot.theme.selected == last) return;
        last = snapshot.theme.selected;
        apply_selected_theme(application, *registry, last, snapshot.font.scale);
      }));
  // 11.
  auto& hooks = toolkit::KeyHooks::of(app);
  started.hooks.push_back(hooks.on_action(kDockNewWindow, [&application](toolkit::Window&) { dock_new_window(application); }));
  started.hooks.push_back(hooks.on_action(kOpenRecent, [&application](toolkit::Window& w) {
    if (const std::string* text = w.action_data<std::string>()) open_recent(application, *text);
  }));
  // 12.
  shell.refresh_dock_menu();
  // 13. Nothing a guest does reaches the profile folder.
  if (in.guest) {
    note(err, kGuestNote);
    shell.guest = true;
    shell.history->set_read_only(true);
  }
#ifndef NDEBUG
  // Window tests send feedback to their own loopback server.
  if (const char* file = std::getenv("QUIBRA_TEST_FEEDBACK"))
    shell.feedback_service = feedback_dialog::service_from_test_file(file);
#endif
  // 14. From here on other processes' requests are answered.
  if (in.listener) serve_instance_requests(shell, std::move(*in.listener));
  else if (!in.guest) shell.no_endpoint = true;
  // 15. The launch header of the application log. No updater restarts
  // this build, so a start never follows one.
  {
    log_lines::Launch launch{.build_line = app::Feedback::build_line(),
#ifndef NDEBUG
                             .debug_build = true,
#endif
                             .guest = in.guest,
                             .profile = base::to_valid_utf8(shell.settings.path().parent_path().native()),
                             .start_link_line = in.start_link ? std::optional(log_lines::uri_line(*in.start_link))
                                                              : std::nullopt,
                             .start_paths = in.pick.value_or(std::vector<std::filesystem::path>{})};
    for (std::string& line : log_lines::launch_header(launch)) shell.log.record(NoticeLevel::Info, std::move(line));
  }

  // 16, 17.
  auto root = app_shell::open_workbench(application, started.shell,
                                        WindowLaunch{.start = in.start_link,
                                                     .geometry = recorded_first_placement(shell),
                                                     .launch = true});
  trace("window-opened");
  if (root) trace_first_frame(application.platform(), application, root->get().window_id());

  started.attached = std::shared_ptr<void>(nullptr, [&application](void*) { pending_open_uri::detach(application); });
  // 18, 19. After this update: the batches the platform handed in before
  // (attach opens them), then the command line's own pick paths.
  application.platform().post([&application, pick = std::move(in.pick)]() mutable {
    pending_open_uri::attach(application, [&application](pending_open_uri::PathList paths) {
      pick_panel::open(std::move(paths), application);
    });
    if (pick) pick_panel::open(std::move(*pick), application);
  });
  return started;
}

int run_app_shell(std::optional<app::QuibraURI> start_link, std::optional<std::vector<std::filesystem::path>> pick,
                  std::optional<ipc::server::InstanceListener> listener, bool guest) {
  auto platform = toolkit::create_gtk_platform("org.quibra.Quibra");
  if (!platform) {
    std::fprintf(stderr, "%s\n", platform.error().message.c_str());
    return 1;
  }
  trace("platform");
  set_default_native_services(jig::native_services_over(toolkit::create_gtk_native_services()));
  std::unique_ptr<jig::Jig> jig;
  {
    // 1. The platform application.
    Application application(**platform);
    // 2. Linux desktops never ask a running application to reopen; reopen()
    // is there for a platform that does.
    // 3.
    toolkit::Subscription urls = application.on_open_urls(
        [](const std::vector<std::string>& texts, Application&) { open_urls(texts); });
    std::optional<Started> started;
    StartInputs inputs{std::move(start_link), std::move(pick), std::move(listener), guest};
    // 4.
    (*platform)->run([&] {
      started.emplace(start_sequence(application, std::move(inputs)));
      started->shell->native_services = jig::native_services_over(toolkit::create_gtk_native_services());
      jig = jig::start(application);
    });
    jig.reset();
    started.reset();
  }
  set_default_native_services(nullptr);
  return 0;
}

}  // namespace quibra::ui::start
