#pragma once
// The desktop application from the election's outcome to a running main
// loop: the platform handlers, the start sequence that opens the stores,
// the shell and the first window, the theme callback and the dock actions.
// Everything here runs on the interface thread.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/uri.h"
#include "ipc/server.h"
#include "toolkit/application.h"
#include "toolkit/theme/theme_registry.h"
#include "ui/shell/shell.h"

namespace quibra::ui::start {

inline constexpr const char* kGuestNote =
    "running as a guest: a Quibra that did not respond is already running; nothing this process does is remembered";
inline constexpr const char* kDockNewWindow = "menu::DockNewWindow";
inline constexpr const char* kOpenRecent = "menu::OpenRecent";

struct StartInputs {
  std::optional<app::QuibraURI> start_link;
  std::optional<std::vector<std::filesystem::path>> pick;
  // Only a primary has one.
  std::optional<ipc::server::InstanceListener> listener;
  bool guest = false;
};

// What the start sequence leaves running; the application runs as long as
// it is held.
struct Started {
  toolkit::Entity<AppShell> shell;
  std::shared_ptr<toolkit::ThemeRegistry> registry;
  std::vector<toolkit::Subscription> hooks;
  // Detaches the application from the pending paths when it goes.
  std::shared_ptr<void> attached;
};

// The steps in their order; start-up notes go to err.
Started start_sequence(toolkit::Application& app, StartInputs inputs, std::FILE* err = stderr);

// Once the registry has loaded the folder: the theme named `selected`, when
// it is there, in the kit's slot of its mode with the user's text scale, and
// every window redrawn. A name the folder lacks changes nothing.
void apply_selected_theme(toolkit::Application& app, const toolkit::ThemeRegistry& registry,
                          const std::string& selected, float font_scale);

// The platform asks a running application to reopen: a first window when
// none is open.
void reopen(toolkit::Application& app);
// Texts handed in by the platform: file URLs go to the pick window (queued
// until the start sequence attaches), links to the next frame of a window.
void open_urls(const std::vector<std::string>& texts, std::FILE* err = stderr);
// The dock menu's two actions on the shell of `app`.
void dock_new_window(toolkit::Application& app);
void open_recent(toolkit::Application& app, const std::string& link_text, std::FILE* err = stderr);

// Creates the platform application and runs it until its main loop ends.
int run_app_shell(std::optional<app::QuibraURI> start_link, std::optional<std::vector<std::filesystem::path>> pick,
                  std::optional<ipc::server::InstanceListener> listener, bool guest);

}  // namespace quibra::ui::start
