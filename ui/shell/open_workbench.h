#pragma once
// Opening a workbench window: placement, theme, text scale, the root view
// and the shell's record of it. Every window of the program opens here.
#include <optional>

#include "app/uri.h"
#include "toolkit/application.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::app_shell {

// A new window without a recorded placement moves this far from the last.
inline constexpr float kCascadeOffset = 32;
inline constexpr const char* kWindowTitle = "Quibra";
inline constexpr const char* kOpenFailed = "failed to open Quibra window";

// The new window's root view; none when the shell has no live entry for
// it. Stops the process when the platform cannot open a window.
std::optional<toolkit::Entity<UiRoot>> open_workbench(toolkit::Application& app, toolkit::Entity<AppShell> shell,
                                                      WindowLaunch launch);

// A link from the operating system: to the active window's next frame, or
// to a new window when none is open.
void open_uri_from_outside(const app::QuibraURI& link, toolkit::Application& app);

// After each reload of the theme registry the theme in use is looked up
// again by name and applied with the user's text scale, so an edited theme
// file shows at once. Nothing happens once the subscription is dropped.
toolkit::Subscription follow_theme_reloads(toolkit::Application& app, toolkit::Entity<AppShell> shell);

}  // namespace quibra::ui::app_shell
