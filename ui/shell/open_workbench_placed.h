#pragma once
// Opening a workbench window with its placement flag given apart from the
// launch: a window opened while no other exists is placed where the saved
// settings say, not shifted from there like a further window.
#include <optional>

#include "toolkit/application.h"
#include "ui/shell/shell.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui::app_shell {

std::optional<toolkit::Entity<UiRoot>> open_workbench(toolkit::Application& app, toolkit::Entity<AppShell> shell,
                                                      WindowLaunch launch, bool first_window);

}  // namespace quibra::ui::app_shell
