#pragma once
// What the installer dialogs keep: per window, the open dialog's state; for
// the application, the service calls behind them (tests give their own).
#include <functional>
#include <optional>
#include <string>

#include "app/cli_tools.h"

namespace quibra::ui {

// Present exactly while the command-line tool dialog is open in a window.
struct CliToolsDialog {
  std::optional<std::string> error;  // "That did not work: {}"
  std::optional<app::cli_tools::InstallPlan> plan;
};

// The blocking calls of the command-line tool service; they run on the
// background executor and must hold no interface state.
struct CliToolsService {
  std::function<app::cli_tools::CliToolsStatus()> status = [] { return app::cli_tools::status(); };
  std::function<app::cli_tools::Result<app::cli_tools::InstallPlan>()> plan = [] { return app::cli_tools::plan(); };
  std::function<app::cli_tools::Result<app::cli_tools::Installed>(bool replace)> install = [](bool replace) {
    return app::cli_tools::install_in(app::cli_tools::ToolsEnv::detect(), replace);
  };
  std::function<app::cli_tools::Result<app::cli_tools::Removed>()> uninstall = [] {
    return app::cli_tools::uninstall();
  };
};

}  // namespace quibra::ui
