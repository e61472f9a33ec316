// The explorer's location bar in the real program: the side's up button
// re-roots the panel at its parent, and the path command puts the focused
// panel's entry on the real clipboard, read back by xclip.
#include <algorithm>
#include <chrono>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

class ExplorerLocationWindow : public DesktopWindow {
 protected:
  // The clipboard once it reads one of `wanted`, else what it read last.
  std::string clipboard_among(const std::vector<std::string>& wanted) {
    std::string seen;
    for (int i = 0; i < 40; ++i) {
      seen = clipboard();
      if (std::ranges::find(wanted, seen) != wanted.end()) break;
      usleep(100000);
    }
    return seen;
  }
};

TEST_F(ExplorerLocationWindow, UpReRootsAtTheParentAndCopyPathReachesTheClipboard) {
  fs::create_directories(dir + "/left/sub/deeper");
  start_with_jig({"quibc://explore?left=" + dir + "/left/sub"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("location-up[0]").empty());
  ASSERT_FALSE(elements_with("location-close[0]").empty());
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(press_in(*w, "location-up[0]"));
  // The parent is the panel's new root: the tab's link follows it.
  EXPECT_TRUE(eventually([&] {
    const std::string tabs = tabs_reported();
    return tabs.find("sub") == std::string::npos && tabs.find("left") != std::string::npos;
  }));
  // The side keeps its bar on the new root.
  EXPECT_FALSE(elements_with("location-up[0]").empty());

  jig("request explorer_op_request 12");
  // The focused row's path, or the root's own when no row is focused yet.
  const std::vector<std::string> wanted{dir + "/left/sub", dir + "/left/notes.txt", dir + "/left"};
  const std::string got = clipboard_among(wanted);
  EXPECT_NE(std::ranges::find(wanted, got), wanted.end()) << got;
}

}  // namespace
}  // namespace quibra::toolkit::xtest
