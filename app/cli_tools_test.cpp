// The quibc link: status over given environments, install, removal, the
// AppImage's staged copy and the managed installation, on real folders.
#include "app/cli_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/installation.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::app::cli_tools {
namespace {

using core::testing::slurp;
using core::testing::TempDir;
using S = CliToolsStatus;

// The mode is set with chmod after writing, so the umask has no say in it. Pass 0644 for a file
// that must count as not runnable.
fs::path executable(const TempDir& d, const std::string& rel, mode_t mode = 0755) {
  fs::path p = d.write(rel, "#!/bin/sh\n");
  ::chmod(p.c_str(), mode);
  return p;
}

// Leftovers of ours: temporary names carry the process id.
std::vector<std::string> temporaries(const fs::path& folder) {
  // A name counts when the process id appears anywhere in it. A folder that cannot be opened gives
  // an empty list, because the error code ends the loop instead of an exception.
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().native().find(std::to_string(::getpid())) != std::string::npos)
      out.push_back(it->path().filename());
  return out;
}

// The members are built in order: `d` must come first, because the others place their paths in it.
// The program exists from the start, but `bin` does not until `link` or an install creates it, so
// tests can tell whether a refused install touched the disk.
class Tools : public ::testing::Test {
 protected:
  TempDir d;
  fs::path bin = d / "home/.local/bin";
  fs::path cli = executable(d, "app/quibc");
  ToolsEnv env{(d / "home/.local/bin").native() + ":/usr/bin", cli, d / "home/.local/bin", false};
  ToolPaths paths{bin, cli, false};
  // The target need not exist, and a dangling link is made just the same. An existing entry makes
  // create_symlink throw, so tests remove the old link before they link again.
  void link(const fs::path& target) {
    fs::create_directories(bin);
    fs::create_symlink(target, bin / "quibc");
  }
};

TEST_F(Tools, StatusOverGivenEnvironments) {
  EXPECT_EQ(status_in(ToolsEnv{"", std::nullopt, bin, false}), (S{S::Unavailable{UnavailableReason::NoProgram}}));
  EXPECT_EQ(status_in(ToolsEnv{"", cli, std::nullopt, false}), (S{S::Unavailable{UnavailableReason::NoFolder}}));
  EXPECT_EQ(status_in(env), (S{S::NotInstalled{paths, false}}));
  EXPECT_EQ(status_in(ToolsEnv{"/usr/bin", cli, bin, false}), (S{S::NotInstalled{paths, true}}));

  // Nothing is ever written at other/quibc, so this link dangles. The status still reports the
  // target as stored in the link.
  link(d / "other/quibc");
  EXPECT_EQ(status_in(env), (S{S::OtherBuild{paths, d / "other/quibc"}}));
  fs::remove(bin / "quibc");
  link(cli);
  EXPECT_EQ(status_in(env), (S{S::Installed{paths}}));
  EXPECT_EQ(status_in(ToolsEnv{"/usr/bin", cli, bin, false}), (S{S::NotOnPath{paths}}));
  EXPECT_EQ(status_in(ToolsEnv{bin.native() + "/", cli, bin, false}), (S{S::Installed{paths}})) << "a trailing /";
  fs::create_directory_symlink(bin, d / "bin-link");
  EXPECT_EQ(status_in(ToolsEnv{(d / "bin-link").native(), cli, bin, false}), (S{S::NotOnPath{paths}}))
      << "a folder reached through a link is not the folder";

  // Both folders stay off PATH until an environment below names them, so each check sees just one
  // of them ahead of `bin`.
  executable(d, "first/quibc");
  executable(d, "plain/quibc", 0644);
  EXPECT_EQ(status_in(ToolsEnv{(d / "plain").native() + ":" + bin.native(), cli, bin, false}), (S{S::Installed{paths}}))
      << "a file that cannot run is skipped";
  // The link in `bin` is right, yet a terminal would run first/quibc, because its folder comes
  // earlier. The status names the file that wins.
  EXPECT_EQ(status_in(ToolsEnv{(d / "first").native() + ":" + bin.native(), cli, bin, false}),
            (S{S::Shadowed{paths, d / "first/quibc"}}));
  EXPECT_EQ(status_in(ToolsEnv{"first:" + bin.native(), cli, bin, false}), (S{S::Installed{paths}}))
      << "a relative entry depends on where a terminal stands";
}

TEST_F(Tools, NoProgramOrNoFolderRefusesPlanAndInstall) {
  EXPECT_EQ(plan_in(ToolsEnv{"", cli, std::nullopt, false}).error().text(),
            "no directory to install into on this platform");
  EXPECT_EQ(plan_in(ToolsEnv{"", std::nullopt, bin, false}).error().text(), "no quibc executable to link to");
  EXPECT_EQ(install_with(ToolsEnv{"", std::nullopt, bin, false}, true, Host{}).error().text(),
            "no quibc executable to link to");
  // Even with replace set, the refusal comes before the folder is created.
  EXPECT_FALSE(fs::exists(bin));
}

TEST_F(Tools, InstallReplacesLinksAndOnlyOnRequestAFile) {
  // The content "mine" lets the test see below that a refused install left the file as it was.
  d.write("home/.local/bin/quibc", "mine");
  auto planned = plan_in(env);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->links, std::vector<fs::path>{bin / "quibc"});
  // The same path stands in both lists: `links` says what would be made, `conflicts` what is in
  // the way there.
  EXPECT_EQ(planned->conflicts, std::vector<fs::path>{bin / "quibc"});
  EXPECT_EQ(planned->path, (PathAction{PathAction::Kind::AlreadyOnPath, {}}));
  // An empty Host has no data or home folder, hence no stable folder that `cli` could lie in, and
  // nothing is staged.
  auto refused = install_with(env, false, Host{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<InstallError::Occupied>(refused.error().value).path, bin / "quibc");
  EXPECT_EQ(slurp(bin / "quibc"), "mine");

  // This PATH lacks `bin`, so the result has to carry the folder the user must still add.
  auto replaced = install_with(ToolsEnv{"/usr/bin", cli, bin, false}, true, Host{});
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(*replaced, (Installed{bin, {bin / "quibc"}, {PathAction::Kind::AddToPath, bin}}));
  EXPECT_EQ(fs::read_symlink(bin / "quibc"), cli);

  fs::remove(bin / "quibc");
  link(d / "other/quibc");  // another build, and a dangling link: neither is a conflict
  EXPECT_TRUE(plan_in(env)->conflicts.empty());
  // Replace is false here and still enough, since it is needed for a file in the way but not for a
  // link.
  ASSERT_TRUE(install_with(env, false, Host{}));
  EXPECT_EQ(fs::read_symlink(bin / "quibc"), cli);
  EXPECT_TRUE(temporaries(bin).empty());

  // This folder is empty, unlike the one in the next test, and must be refused all the same.
  fs::remove(bin / "quibc");
  fs::create_directories(bin / "quibc");
  EXPECT_FALSE(install_with(env, true, Host{})) << "a folder is never replaced";
  EXPECT_TRUE(temporaries(bin).empty());
}

TEST_F(Tools, AFailedRenameLeavesNoTemporaryLink) {
  // A folder with an entry in it cannot be renamed over by a link.
  fs::create_directories(bin / "quibc" / "inside");
  // Called directly, without a plan before it, so the refusal has to come from install_links
  // itself.
  auto failed = unix::install_links(bin, cli, true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::holds_alternative<InstallError::Occupied>(failed.error().value));
  EXPECT_TRUE(temporaries(bin).empty());
}

// Three targets are tried: a dangling one named quibc, one with another name, and `cli` itself.
// The second is left in place and the call still succeeds, with an empty list.
TEST_F(Tools, RemovalTakesOnlyOurLinks) {
  link(d / "somewhere/quibc");
  EXPECT_EQ(uninstall_with(env, Host{})->links, std::vector<fs::path>{bin / "quibc"}) << "named quibc";
  link(d / "somewhere/other");
  EXPECT_TRUE(uninstall_with(env, Host{})->links.empty());
  EXPECT_TRUE(fs::is_symlink(bin / "quibc"));
  fs::remove(bin / "quibc");
  link(cli);
  EXPECT_EQ(uninstall_with(env, Host{})->links, std::vector<fs::path>{bin / "quibc"});
}

// The removal runs in a child process that exits with 0 for the expected error, 1 for any other
// outcome and 2 when it cannot give up root. The group is dropped before the user, because without
// root the change of group would fail.
TEST_F(Tools, ARefusedRemovalNamesTheLink) {
  link(cli);
  // The child may run as nobody, who must be able to pass through the temporary folder to reach
  // `bin`.
  fs::permissions(d.path(), fs::perms(0755));
  // Removing a link needs write permission on the folder that holds it, not on the link, so this
  // is what makes the removal fail.
  fs::permissions(bin, fs::perms(0555));
  const std::string want = (bin / "quibc").native() + ": permission denied";
  // Root may remove from any folder: the removal runs as nobody then.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        auto refused = uninstall_with(env, Host{});
        ::_exit(!refused && refused.error().text() == want ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_symlink(bin / "quibc"));
  // Write permission is given back so that the temporary folder can be cleaned up.
  fs::permissions(bin, fs::perms::owner_all);
}

TEST(ToolPathsText, HomeAsTildeOrHome) {
  const std::optional<fs::path> home = fs::path("/home/u");
  EXPECT_EQ(abbreviate("/home/u", home, "~"), "~");
  EXPECT_EQ(abbreviate("/home/u/.local/bin", home, "~"), "~/.local/bin");
  EXPECT_EQ(abbreviate("/home/u/.local/bin", home, "$HOME"), "$HOME/.local/bin");
  // The home folder matches by whole path parts: "/home/user2" starts with the text "/home/u" but
  // lies outside it.
  EXPECT_EQ(abbreviate("/home/user2/x", home, "~"), "/home/user2/x");
  EXPECT_EQ(abbreviate("/opt/q", std::nullopt, "~"), "/opt/q");
  EXPECT_TRUE(same_path("/a/b//", "/a/b"));
  EXPECT_FALSE(same_path("/a/B", "/a/b"));
}

// A fake AppImage: its mount holds quibc beside the program.
class AppImage : public ::testing::Test {
 protected:
  TempDir d;
  fs::path mount = d / "mount";
  Host host;
  // PATH names a folder inside the mount first and the user's own folder second, so detection has
  // something to drop and something to keep.
  void SetUp() override {
    executable(d, "mount/quibc-desktop");
    executable(d, "mount/quibc");
    d.write("one.AppImage", "");
    host.program = mount / "quibc-desktop";
    host.appimage = (d / "one.AppImage").native();
    host.appdir = mount.native();
    host.path = mount.native() + "/usr/bin:" + (d / "home/.local/bin").native();
    host.home = d / "home";
    host.data = d / "data";
    host.version = "0.1.77";
    host.unmanaged = true;
  }
  // The version in the path comes from `host.version`, so the two must change together.
  fs::path staged() const { return d / "data/quibra/appimage-cli/0.1.77/quibc"; }
  // Lies beside the staged copy and holds the path of the AppImage it was copied from.
  fs::path marker() const { return d / "data/quibra/appimage-cli/0.1.77/.appimage-path"; }
};

TEST_F(AppImage, LinksTheStagedCopyAndLeavesTheMountOffPath) {
  const ToolsEnv env = ToolsEnv::detect_in(host);
  // The program is the path in the stable folder, not mount/quibc, so a link to it still works
  // once the mount is gone.
  EXPECT_EQ(env.cli, staged());
  EXPECT_EQ(env.path, (d / "home/.local/bin").native()) << "entries below APPDIR are left out";
  EXPECT_TRUE(env.unmanaged);
  ASSERT_TRUE(install_with(env, false, host));
  EXPECT_EQ(fs::read_symlink(d / "home/.local/bin/quibc"), staged());
  EXPECT_EQ(slurp(marker()), host.appimage);
  EXPECT_EQ(fs::status(staged()).permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(AppImage, CopiesOncePerAppImageAndSweepsOlderVersions) {
  d.write("data/quibra/appimage-cli/0.1.70/quibc", "old");
  ASSERT_TRUE(stage_appimage_cli_with(staged(), host));
  EXPECT_FALSE(fs::exists(d / "data/quibra/appimage-cli/0.1.70"));
  // The marker's time stands for the copy: a second copy would write the marker anew. The pause of
  // 20 ms makes such a write show as a later time.
  const auto first = fs::last_write_time(marker());
  ::usleep(20000);
  ASSERT_TRUE(stage_appimage_cli_with(staged(), host));
  EXPECT_EQ(fs::last_write_time(marker()), first) << "the same AppImage is not copied again";

  // Version and staged path stay the same here. Only the AppImage's path differs from the one in
  // the marker, and that alone must cause a new copy.
  d.write("two.AppImage", "");
  host.appimage = (d / "two.AppImage").native();
  ASSERT_TRUE(stage_appimage_cli_with(staged(), host));
  EXPECT_EQ(slurp(marker()), host.appimage);
  EXPECT_TRUE(temporaries(staged().parent_path()).empty());

  // Without an AppImage there is nothing to copy from, which is reported as a missing program.
  host.appimage.reset();
  EXPECT_EQ(stage_appimage_cli_with(staged(), host).error().text(), "no quibc executable to link to");
}

TEST_F(AppImage, UninstallWithTheStagedCopyRemovesEveryVersion) {
  const ToolsEnv env = ToolsEnv::detect_in(host);
  ASSERT_TRUE(install_with(env, false, host));
  // Written after the install, because staging sweeps older versions and would have removed it
  // already.
  d.write("data/quibra/appimage-cli/0.1.70/quibc", "old");
  auto removed = uninstall_with(env, host);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->links, std::vector<fs::path>{d / "home/.local/bin/quibc"});
  EXPECT_FALSE(fs::exists(d / "data/quibra/appimage-cli"));
}

TEST(ManagedInstallation, LinksThroughCurrentAndElsewhereIsUnmanaged) {
  TempDir d;
  const fs::path r = d / "install";
  executable(d, "install/versions/0.1.77/quibc-desktop");
  executable(d, "install/versions/0.1.77/quibc");
  d.write("install/install.json", R"({"channel":"stable"})");
  // The target is relative to the folder holding the link, so it resolves to
  // install/versions/0.1.77.
  fs::create_directory_symlink("versions/0.1.77", r / "current");
  const fs::path program = r / "versions/0.1.77/quibc-desktop";
  EXPECT_EQ(Installation::locate_from(program).value(), (std::optional<Installation>(Installation{r, "0.1.77"})));
  // Starting through `current` gives the same root and the real version number, not the name of
  // the link.
  EXPECT_EQ(Installation::locate_from(r / "current/quibc-desktop").value(),
            (std::optional<Installation>(Installation{r, "0.1.77"})));

  Host host;
  host.program = program;
  host.home = d / "home";
  host.version = "0.1.77";
  const ToolsEnv env = ToolsEnv::detect_in(host);
  // The link goes through `current` instead of the version folder, so it follows when `current` is
  // pointed at another version.
  EXPECT_EQ(env.cli, r / "current/quibc");
  ASSERT_TRUE(install_with(env, false, host));
  EXPECT_EQ(fs::read_symlink(d / "home/.local/bin/quibc"), r / "current/quibc");

  executable(d, "loose/quibc-desktop");
  executable(d, "loose/quibc");
  EXPECT_EQ(Installation::locate_from(d / "loose/quibc-desktop").value(), std::optional<Installation>());
  // The folders are unchanged; without install.json they no longer count as an installation.
  fs::remove(r / "install.json");
  EXPECT_EQ(Installation::locate_from(program).value(), std::optional<Installation>());
}

}  // namespace
}  // namespace quibra::app::cli_tools
