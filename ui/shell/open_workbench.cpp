/*
 * Opens workbench windows, applies the theme and text sizes to them, and takes in links that
 * arrive from outside. A window is opened with an empty placeholder, themed, given its root view
 * and then entered in the shell's window list. The theme has to come before the root view, because
 * the root view receives the base text sizes that theming the first window captures. The theme
 * reload observer scales from those same sizes, so they are state shared by all windows.
 */
#include "ui/shell/open_workbench.h"

#include <cstdio>
#include <cstdlib>

#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/shell/open_workbench_placed.h"
#include "ui/shell/pending_open_uri.h"
#include "ui/shell/bundled_themes.h"
#include "ui/settings_view/theme_picker.h"
#include "ui/shell/shell.h"
#include "ui/shell/window_geometry.h"

namespace quibra::ui::app_shell {

using toolkit::Entity;

namespace {

// Applies the window's theme; writes the name back when the stored one
// does not exist.
void apply_theme(toolkit::Application& app, AppShell& shell, toolkit::Window& window) {
  auto settings = shell.settings.snapshot();
  auto folder = bundled_themes::themes_dir(shell.settings.path());
  auto on_disk = bundled_themes::themes_on_disk(folder);
  const toolkit::ThemeRegistry* registry = nullptr;
  if (auto* g = app.app().global<ThemeRegistryGlobal>()) registry = g->registry.get();
  toolkit::Appearance appearance = window.platform_window().appearance();
  ThemeChoice choice = choose_theme(settings.theme.selected, appearance, registry, on_disk);
  theme_picker::seed_highlight_theme(*choice.theme, app.app());
  toolkit::theme::apply_config(app.app(), choice.theme);
  toolkit::theme::set_mode(app.app(), choice.theme->mode);
  if (choice.write_back)
    shell.settings.update([&](app::settings::Settings& s) { s.theme.selected = choice.theme->name; });

  // Captured once, from the unscaled theme of the first window, so that
  // later windows do not compound the user's zoom.
  if (!shell.base_sizes_captured) {
    // Has to run after the theme is applied and before the scaled sizes are set, or the base would
    // hold the old theme's sizes or an already zoomed value.
    const auto& active = toolkit::theme::global(app.app()).active;
    shell.base_text_size = active.font_size;
    shell.base_mono_size = active.mono_font_size;
    shell.base_sizes_captured = true;
  }
  float scale = settings.font.scale;
  // Always multiplies the stored base: with a base of 14 and a scale of 1.5, each window sets 21,
  // never 31.5 on the second.
  toolkit::theme::set_text_sizes(app.app(), shell.base_text_size * scale, shell.base_mono_size * scale);
  window.refresh();
}

}  // namespace

std::optional<Entity<UiRoot>> open_workbench(toolkit::Application& app, Entity<AppShell> shell_handle,
                                             WindowLaunch launch) {
  // Read into a local before the move, since the order in which call arguments are evaluated is
  // not fixed.
  const bool first = launch.launch;
  return open_workbench(app, shell_handle, std::move(launch), first);
}

std::optional<Entity<UiRoot>> open_workbench(toolkit::Application& app, Entity<AppShell> shell_handle,
                                             WindowLaunch launch, bool first_window) {
  AppShell& shell = shell_handle.get();
  toolkit::WindowOptions options =
      window_geometry::restore_window_options(shell.layout.get(), launch.geometry, app);
  options.title = kWindowTitle;
  std::optional<std::string> desktop = launch.geometry ? launch.geometry->window.desktop : std::nullopt;
  // Only a later window without recorded geometry is shifted, so that it does not cover the one
  // before it exactly. Recorded positions and bounds that are not windowed stay as they are.
  if (!launch.geometry && !first_window && options.bounds &&
      options.bounds->kind == toolkit::WindowBoundsKind::Windowed) {
    options.bounds->restore.origin.x += kCascadeOffset;
    options.bounds->restore.origin.y += kCascadeOffset;
  }

  // The window owns its root view through its render callback, which only
  // runs once the root view below is in place.
  auto slot = std::make_shared<std::optional<Entity<UiRoot>>>();
  auto opened = app.try_open_window(options, [slot](toolkit::Window& w) -> toolkit::AnyElement {
    // A render that comes before the slot is filled draws an empty div instead of reading an empty
    // optional.
    if (!*slot) return toolkit::into_any(toolkit::div());
    return (*slot)->get().render(w);
  });
  if (!opened) {
    std::fputs(kOpenFailed, stderr);
    std::fputc('\n', stderr);
    // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
    // flushed by hand first.
    std::fflush(stderr);
    std::_Exit(1);
  }
  toolkit::Window& window = *app.window(*opened);
  apply_theme(app, shell, window);
  // Before the root view is made: a notice it raises while it is made stays
  // in this window.
  shell.notice_window = *opened;
  // The launch data is moved away here, so nothing may read it further down.
  Entity<UiRoot> root = UiRoot::create(shell_handle, shell.settings, window, app, std::move(launch),
                                       shell.base_text_size, shell.base_mono_size);
  root->set_window_id(*opened);
  // The shell keeps only a downgraded handle; the strong one sits in the slot held by the render
  // callback, so this list does not prolong the root view's life.
  shell.windows.push_back({*opened, root.downgrade()});
  shell.active_window = *opened;
  *slot = root;
  // Asks for a new draw now that the slot is filled, replacing the placeholder.
  window.refresh();
  // Moving a window to its recorded desktop has no effect on Linux.
  (void)desktop;
  return shell.root_of(*opened);
}

void open_uri_from_outside(const app::QuibraURI& link, toolkit::Application& app) {
  auto shell = AppShell::of(app.app());
  if (!shell) return;
  if (shell->get().active_window)
    if (auto root = shell->get().root_of(*shell->get().active_window)) {
      // The link is queued rather than routed here, and pushed before the refresh so that it is
      // already waiting when the window draws again.
      pending_open_uri::push(link);
      root->get().refresh();
      return;
    }
  // Reached when no window is active and also when the active one no longer has a root. With
  // launch false the window does not count as the first, so the cascade shift can apply.
  open_workbench(app, *shell, WindowLaunch{.start = link, .geometry = std::nullopt, .launch = false});
}

// Returns an empty subscription when there is no registry to observe. The observer holds the
// registry and the shell weakly, so it keeps neither alive, but the application is a plain pointer
// and must outlive it.
toolkit::Subscription follow_theme_reloads(toolkit::Application& app, Entity<AppShell> shell_handle) {
  auto* g = app.app().global<ThemeRegistryGlobal>();
  if (!g || !g->registry) return {};
  std::weak_ptr<toolkit::ThemeRegistry> weak_registry = g->registry;
  auto weak_shell = shell_handle.downgrade();
  toolkit::Application* a = &app;
  return g->registry->observe([a, weak_registry, weak_shell] {
    auto registry = weak_registry.lock();
    auto shell = weak_shell.upgrade();
    if (!registry || !shell) return;
    // Looked up again by name to get the registry's present entry; if the name is gone, the theme
    // in use stays.
    auto theme = registry->find(toolkit::theme::global(a->app()).active_config().name);
    if (!theme) return;
    theme_picker::seed_highlight_theme(*theme, a->app());
    toolkit::theme::apply_config(a->app(), theme);
    AppShell& s = shell->get();
    const auto& active = toolkit::theme::global(a->app()).active;
    // Before a first window has captured the base sizes, those of the theme just applied stand in.
    // Afterwards the captured ones win, even if the reloaded theme has different sizes.
    float text = s.base_sizes_captured ? s.base_text_size : active.font_size;
    float mono = s.base_sizes_captured ? s.base_mono_size : active.mono_font_size;
    float scale = s.settings.snapshot().font.scale;
    toolkit::theme::set_text_sizes(a->app(), text * scale, mono * scale);
    for (const WindowEntry& entry : s.windows)
      if (toolkit::Window* w = a->window(entry.window)) w->refresh();
  });
}

}  // namespace quibra::ui::app_shell
