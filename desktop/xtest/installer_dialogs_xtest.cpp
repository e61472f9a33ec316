// The installer dialogs in the real program, over a temporary home: the
// command-line tool's link and the file-manager item installed from their
// dialogs' buttons. The program runs from a folder that holds it and quibc
// side by side, as an installed copy does, so that it finds a quibc to link.
#include <sys/stat.h>

#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

class InstallerDialogs : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    home = dir + "/home";
    fs::create_directories(home);
    // Hard links on the build's own disk: the program's path is its own.
    std::string tmpl = std::string(QUIBRA_BINARY_DIR) + "/installer-xtest-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    copy = tmpl;
    std::error_code ec;
    fs::create_hard_link(QUIBC_DESKTOP, copy + "/quibc-desktop", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_hard_link(QUIBC_TOOL, copy + "/quibc", ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override {
    DesktopWindow::TearDown();
    fs::remove_all(copy);
  }
  void start_here() {
    fifo = dir + "/jig";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir + "/run");
    for (int n = 1; n <= 8; ++n) fs::remove(dump_of(n));
    program = x.spawn({copy + "/quibc-desktop", dir + "/left", dir + "/right"},
                      {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "QUIBRA_ELEMENT_DUMP=" + dump,
                               "XDG_RUNTIME_DIR=" + dir + "/run", "QUIBRA_JIG_REQUESTS=" + fifo, "HOME=" + home,
                               "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CONFIG_HOME=" + home + "/.config"},
                       .merge_stderr = true});
  }
  // The program's window once its comparison is drawn, with `request` sent.
  std::optional<Placed> window_with(const std::string& request) {
    start_here();
    auto w = find_window();
    if (!w || elements_with("aligned-body").empty()) return std::nullopt;
    jig(request);
    return w;
  }
  std::string home, copy;
};

TEST_F(InstallerDialogs, TheCommandLineToolIsLinkedFromItsDialogAndAFileInTheWayAsksToReplace) {
  auto w = window_with("request open_cli_tools_dialog");
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("cli-tools-dialog").empty());
  ASSERT_FALSE(elements_with("cli-tools-install").empty()) << "not installed, with its plan";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-cli-tools-dialog.png"));
  ASSERT_TRUE(press_in(*w, "cli-tools-install"));
  ASSERT_FALSE(elements_with("notice-cli-tools").empty()) << "the done notice";
  const fs::path link = home + "/.local/bin/quibc";
  ASSERT_TRUE(eventually([&] { return fs::is_symlink(link); }));
  EXPECT_TRUE(fs::equivalent(link, QUIBC_TOOL)) << "it runs this build's quibc";
  ASSERT_FALSE(elements_with("cli-tools-remove").empty()) << "the dialog shows the new state";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-cli-tools-installed.png"));

  // A regular file of the user's in the link's place.
  ASSERT_TRUE(press_in(*w, "cli-tools-remove"));
  ASSERT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(link)); }));
  ASSERT_FALSE(elements_with("cli-tools-install").empty());
  std::ofstream(link) << "#!/bin/sh\necho mine\n";
  jig("request open_cli_tools_dialog");
  ASSERT_FALSE(elements_with("cli-tools-conflicts").empty()) << "the file in the way is listed";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-cli-tools-replace.png"));
}

TEST_F(InstallerDialogs, TheFileManagerItemGoesIntoThunarsActionsAndOutAgain) {
  fs::create_directories(home + "/.config/xfce4");
  auto w = window_with("request open_file_manager_dialog");
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("file-manager-install").empty());
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-file-manager-dialog.png"));
  ASSERT_TRUE(press_in(*w, "file-manager-install"));
  ASSERT_FALSE(elements_with("notice-file-manager").empty()) << "the done notice";
  const std::string uca = home + "/.config/Thunar/uca.xml";
  ASSERT_TRUE(eventually([&] { return file_text(uca).find("quibra-pick") != std::string::npos; }));
  EXPECT_NE(file_text(uca).find(copy + "/quibc"), std::string::npos) << file_text(uca);
  ASSERT_FALSE(elements_with("file-manager-remove").empty()) << "the dialog shows the new state";
  ASSERT_TRUE(settled_shot(*w, "/tmp/quibra-file-manager-installed.png"));
  ASSERT_TRUE(press_in(*w, "file-manager-remove"));
  ASSERT_TRUE(eventually([&] { return file_text(uca).find("quibra-pick") == std::string::npos; }));
  ASSERT_FALSE(elements_with("file-manager-install").empty());
}

// What the file manager does with the installed script: runs it in the
// folder it shows, with the selected names as its arguments.
TEST_F(InstallerDialogs, TheNautilusScriptPicksTheSelectedFoldersIntoTheRunningProgram) {
  fs::create_directories(home + "/.local/share/nautilus");
  const std::string shown = dir + "/shown";
  for (const char* name : {"-x", "a b"}) fs::create_directories(shown + "/" + name + "/inner");
  std::ofstream(shown + "/-x/inner/f.txt") << "one\n";
  std::ofstream(shown + "/a b/inner/f.txt") << "two\n";
  auto w = window_with("request open_file_manager_dialog");
  ASSERT_TRUE(w);
  ASSERT_TRUE(press_in(*w, "file-manager-install"));
  const std::string script = home + "/.local/share/nautilus/scripts/Quibra";
  ASSERT_TRUE(eventually([&] { return ::access(script.c_str(), X_OK) == 0; })) << "no runnable script";
  auto run_script = [&](std::vector<std::string> names) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", shown, script};
    argv.insert(argv.end(), names.begin(), names.end());
    Child c = x.spawn(argv, {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "XDG_RUNTIME_DIR=" + dir + "/run",
                                     "HOME=" + home},
                             .merge_stderr = true});
    return c.wait_exit(60s) == 0;
  };
  // The link of the comparison of the two picked folders, `first` on the left.
  auto compared_pair = [&](const std::string& first) {
    for (const auto& [xid, link] : tab_windows()) {
      const size_t x_at = link.find("/shown/-x"), ab_at = link.find("/shown/a b");
      if (x_at == std::string::npos || ab_at == std::string::npos) continue;
      if ((first == "-x") == (x_at < ab_at)) return link;
    }
    return std::string();
  };

  // One name at a time fills the pick window's sides; its Compare opens them.
  ASSERT_TRUE(run_script({"-x"}));
  auto pick = pick_window();
  ASSERT_TRUE(pick) << "no pick window";
  pick_elements_when([](const std::vector<Element>& e) { return by_id(e, "pick-side[0]") != nullptr; });
  ASSERT_TRUE(run_script({"a b"}));
  auto all = pick_elements_when([](const std::vector<Element>& e) { return by_id(e, "pick-clear[1]") != nullptr; });
  ASSERT_TRUE(by_id(all, "pick-compare"));
  ASSERT_TRUE(click(*pick, *by_id(all, "pick-compare")));
  ASSERT_TRUE(pick_window_gone());
  // The whole paths, as the jig's log line shows a link.
  std::string link;
  ASSERT_TRUE(eventually([&] { return !(link = compared_pair("-x")).empty(); })) << tabs_reported();
  EXPECT_NE(link.find(shown + "/-x"), std::string::npos) << "the whole path: " << link;

  // Both names at once (the other way round, so not the same pair again):
  // compared at once, with no pick window.
  ASSERT_TRUE(run_script({"a b", "-x"}));
  ASSERT_TRUE(eventually([&] { return !compared_pair("a b").empty(); })) << tabs_reported();
  EXPECT_TRUE(pick_window_gone()) << "a pick window opened";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
