// Removing everything at once: the quibc link, the entries, and the setting
// that would bring the entries back.
#include "app/integration.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/settings_store.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::app::integration {
namespace {

using core::testing::slurp;
using core::testing::TempDir;
namespace fs = std::filesystem;

// Installs with the real functions into a temporary folder, then removes through the same two
// environments, so the removal has to find just what the installation wrote.
TEST(UninstallAll, RemovesLinkEntriesAndTurnsTheSettingOff) {
  TempDir d;
  const fs::path cli = d.write("build/quibc", "#!/bin/sh\n");
  ::chmod(cli.c_str(), 0755);
  const fs::path desktop = d.write("build/quibc-desktop", "#!/bin/sh\n");
  const fs::path bin = d / "home/.local/bin";
  const cli_tools::ToolsEnv tools{bin.native(), cli, bin, false};
  const file_manager::IntegrationEnv entries{cli, d / "home", false, desktop, std::nullopt, std::nullopt};
  d.mkdir("home/.config/Thunar");
  d.mkdir("home/.local/share/nemo");
  ASSERT_TRUE(cli_tools::install_in(tools, false));
  const auto installed = file_manager::install_in(entries, false);
  // ASSERT, because the list of installed files is read through this result below.
  ASSERT_TRUE(installed);
  auto settings = settings_store::SettingsStore::load_with_path(d / "profile/settings.json");

  const Uninstalled done = uninstall_all_in(tools, entries, settings);
  EXPECT_EQ(done.error, std::nullopt);
  // The expected list starts with the link and then follows the order in which the installation
  // reported its files; a different order fails too.
  std::vector<fs::path> want{bin / "quibc"};
  want.insert(want.end(), installed->files.begin(), installed->files.end());
  EXPECT_EQ(done.removed, want);
  // symlink_status looks at the link itself. Plain exists would follow it and report a leftover
  // link with a missing target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "quibc")));
  EXPECT_FALSE(fs::exists(d / "home/.local/share/nemo/actions/quibra.nemo_action"));
  EXPECT_FALSE(settings.snapshot().application.file_manager_item);
  // The snapshot shows the value in memory; this shows that it was also on disk by the time the
  // call returned.
  EXPECT_NE(slurp(d / "profile/settings.json").find("\"file_manager_item\": false"), std::string::npos);

  // Again: nothing left to remove, and no error.
  const Uninstalled again = uninstall_all_in(tools, entries, settings);
  EXPECT_EQ(again.error, std::nullopt);
  EXPECT_TRUE(again.removed.empty());
}

}  // namespace
}  // namespace quibra::app::integration
