#pragma once
// Everything this build put into the user's desktop, removed at once: the
// quibc link, the file-manager entries and the launcher entry, and the setting
// that would put the entries back at the next launch turned off.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_tools.h"
#include "app/file_manager.h"

namespace quibra::app::settings_store {
class SettingsStore;
}

namespace quibra::app::integration {

struct Uninstalled {
  std::vector<std::filesystem::path> removed;  // the links, then the entries
  std::optional<std::string> error;            // the first failure; the other parts still ran
};

Uninstalled uninstall_all(settings_store::SettingsStore& settings);
Uninstalled uninstall_all_in(const cli_tools::ToolsEnv& tools, const file_manager::IntegrationEnv& entries,
                             settings_store::SettingsStore& settings);

}  // namespace quibra::app::integration
