#pragma once
// What the installer dialogs keep: per window, the open dialog's state; for
// the application, the service calls behind them (tests give their own).
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/build_settings.h"
#include "app/cli_tools.h"
#include "app/feedback.h"
#include "app/file_manager.h"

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

// Present exactly while the file-manager dialog is open in a window.
struct FileManagerDialog {
  std::optional<app::file_manager::InstallPlan> plan;
  // Per plan file, whether it is on disk already (read with the plan).
  std::vector<bool> existing;
  std::optional<std::string> error;  // "That did not work: {}"
};

// The blocking calls of the file-manager service, as for the command-line tool.
struct FileManagerService {
  std::function<app::file_manager::FileManagerStatus()> status = [] { return app::file_manager::status(); };
  std::function<app::file_manager::Result<app::file_manager::InstallPlan>()> plan = [] {
    return app::file_manager::plan();
  };
  std::function<app::file_manager::Result<app::file_manager::Installed>(bool replace)> install = [](bool replace) {
    return app::file_manager::install(replace);
  };
  std::function<app::file_manager::Result<app::file_manager::Removed>()> uninstall = [] {
    return app::file_manager::uninstall();
  };
  // The same calls over a fixed environment instead of the detected one.
  static FileManagerService over(app::file_manager::IntegrationEnv env) {
    return {.status = [env] { return app::file_manager::status_in(env); },
            .plan = [env] { return app::file_manager::plan_in(env); },
            .install = [env](bool replace) { return app::file_manager::install_in(env, replace); },
            .uninstall = [env] { return app::file_manager::uninstall_in(env); }};
  }
};

// Present exactly while the feedback dialog is open in a window; its two
// fields are the window's `feedback_inputs`.
struct FeedbackDialog {
  struct Editing {};
  struct Sending {};
  struct Failed {
    app::SendError error;
  };
  std::variant<Editing, Sending, Failed> status;
};

// The fields' texts as the dialog was closed, until a send succeeds. Kept
// in memory only, one per window.
struct SavedFeedback {
  std::string email;
  std::string message;
  bool operator==(const SavedFeedback&) const = default;
};

// The feedback service as the dialog uses it; tests send to their own server.
struct FeedbackService {
  std::function<std::expected<void, app::SendError>(const app::Feedback&)> send = [](const app::Feedback& f) {
    return app::feedback::send_blocking(app::feedback::endpoint(), f);
  };
  std::string support_email = std::string(app::build_settings::support_email());
};

// The maker's addresses and legal lines the about card shows; empty ones
// are left out.
struct MakerDetails {
  std::string website, support, privacy, terms;
  std::vector<std::string> lines;
  static MakerDetails of_build() {
    namespace bs = app::build_settings;
    MakerDetails m{std::string(bs::website_url()), std::string(bs::support_url()), std::string(bs::privacy_url()),
                   std::string(bs::terms_url()), {}};
    for (std::string_view line : bs::maker_lines()) m.lines.emplace_back(line);
    return m;
  }
};

// The about card's selectable fields that keep their selection between
// frames, by field id; an opening replaces them.
struct AboutSelections {
  std::vector<std::string> field_ids;
  uint64_t opening = 0;
};

// The notice lines of the open-source notices dialog, loaded at its first
// opening in a window and shared by every frame after.
using NoticeLines = std::shared_ptr<const std::vector<std::string>>;

}  // namespace quibra::ui
