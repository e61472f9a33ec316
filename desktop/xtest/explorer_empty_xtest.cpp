// The empty sides of an explorer tab in the real program: the orientation
// card beside a rooted panel with the history behind it, and the root
// picker over a temporary home and a temporary mount folder.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ExplorerEmptyWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    home = dir + "/home";
    disks = dir + "/disks";
    fs::create_directories(home + "/docs");
    fs::create_directories(disks + "/usb");
  }
  // The program on the temporary home, its picker on the temporary disks,
  // then the explorer link.
  void start_on(const std::string& link) {
    start_with_jig({}, {"HOME=" + home});
    auto found = find_window();
    ASSERT_TRUE(found);
    w = *found;
    jig("request picker_mount_folder " + disks);
    jig("link " + link);
  }
  // The slow-probe notice left up under load is not what is looked at.
  void close_explorer_notice(const std::vector<Element>& all) {
    for (const Element& e : all)
      if (e.path.find("notice-explorer") != std::string::npos && e.path.ends_with("/close")) {
        ASSERT_TRUE(click(w, e));
        ASSERT_TRUE(gone("notice-explorer"));
        return;
      }
  }
  void shot_as(const std::string& name) {
    ASSERT_TRUE(at_rest());
    const std::string png = dir + "/" + name;
    ASSERT_TRUE(settled_shot(w, png));
    expect_as_stored(png, name);
  }

  std::string home, disks;
  Placed w;
};

TEST_F(ExplorerEmptyWindow, ARootedLeftPanelHasTheOrientationCardBesideItWithTheHistoryBehind) {
  ASSERT_NO_FATAL_FAILURE(start_on("quibc://explore?left=" + dir + "/left"));
  const auto all = dump_when([](const std::vector<Element>& all) {
    return by_id(all, "explorer-orientation[1]") && by_id(all, "explorer-row[0]");
  });
  ASSERT_FALSE(all.empty()) << "the card screen beside the listed left panel";
  ASSERT_NO_FATAL_FAILURE(close_explorer_notice(all));
  ASSERT_NO_FATAL_FAILURE(shot_as("explorer_orientation.png"));

  ASSERT_TRUE(press_in(w, "explorer-orientation-history[1]"));
  const auto history = elements_with("explorer-history[1]");
  ASSERT_FALSE(history.empty());
  EXPECT_FALSE(by_id(history, "explorer-orientation[1]"));
  EXPECT_TRUE(by_id(history, "explorer-tree[0]")) << "the left panel stays";
  ASSERT_TRUE(press_in(w, "explorer-history-back[1]"));
  const auto back = elements_with("explorer-orientation[1]");
  ASSERT_FALSE(back.empty());
  EXPECT_FALSE(by_id(back, "explorer-history[1]"));
}

TEST_F(ExplorerEmptyWindow, TheLeftPickerListsTheVolumesAndHomeRootsTheLeftPanel) {
  ASSERT_NO_FATAL_FAILURE(start_on("quibc://explore?right=" + dir + "/right"));
  const auto all = dump_when([](const std::vector<Element>& all) {
    return by_id(all, "explorer-root-volume[2]") && by_id(all, "explorer-row[100000]");
  });
  ASSERT_FALSE(all.empty()) << "Home, \"/\" and the disk beside the listed right panel";
  EXPECT_FALSE(by_id(all, "explorer-root-volume[3]"));
  // The opened right root is the one recent folder of the fresh profile.
  EXPECT_TRUE(by_id(all, "explorer-root-recent[0]"));
  EXPECT_FALSE(by_id(all, "explorer-root-recent[1]"));
  ASSERT_NO_FATAL_FAILURE(close_explorer_notice(all));
  ASSERT_NO_FATAL_FAILURE(shot_as("explorer_root_picker.png"));

  ASSERT_TRUE(press_in(w, "explorer-root-volume[0]"));
  const auto rooted = dump_when([](const std::vector<Element>& all) {
    return by_id(all, "explorer-tree[0]") && by_id(all, "explorer-row[0]");
  });
  ASSERT_FALSE(rooted.empty()) << "the left panel lists the home folder";
  EXPECT_FALSE(by_id(rooted, "explorer-root-picker[0]"));
  const std::string tabs = tabs_reported();
  EXPECT_NE(tabs.find(home), std::string::npos) << tabs;
}

}  // namespace
}  // namespace quibra::toolkit::xtest
