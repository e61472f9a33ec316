/*
 * Undoes the desktop integration in three steps, none of which stops the next: links, file-manager
 * entries, then the setting. The results gather in one Uninstalled, so a caller can receive
 * removed paths and an error together. uninstall_all only detects the environments and passes them
 * on.
 */
#include "app/integration.h"

#include "app/settings_store.h"

namespace quibra::app::integration {

using settings_store::SettingsStore;

Uninstalled uninstall_all(SettingsStore& settings) {
  return uninstall_all_in(cli_tools::ToolsEnv::detect(), file_manager::IntegrationEnv::detect(), settings);
}

Uninstalled uninstall_all_in(const cli_tools::ToolsEnv& tools, const file_manager::IntegrationEnv& entries,
                             SettingsStore& settings) {
  Uninstalled out;
  if (auto links = cli_tools::uninstall_in(tools)) {
    out.removed = std::move(links->links);
  } else {
    out.error = links.error().text();
  }
  if (auto files = file_manager::uninstall_in(entries)) {
    // Reached on failure alone; the entry error is dropped if the links already failed.
    out.removed.insert(out.removed.end(), files->files.begin(), files->files.end());
  } else if (!out.error) {
    out.error = files.error().text();
  }
  // Off, or the next launch's check would write the entries again.
  settings.update([](settings::Settings& s) { s.application.file_manager_item = false; });
  // The save stands in the initializer, so it runs even when an earlier error is held; only its
  // own message is then dropped.
  if (auto saved = settings.save_now(); !saved && !out.error) out.error = saved.error().message;
  return out;
}

}  // namespace quibra::app::integration
