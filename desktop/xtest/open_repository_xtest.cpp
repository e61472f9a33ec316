// "Open Repository" in the real program: the jig's request opens the
// system's folder chooser with that title; Escape closes it and the
// window's tabs stay as they were.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class OpenRepository : public DesktopWindow {
 protected:
  // The visible windows titled "Open Repository", by id.
  std::vector<std::string> choosers() {
    auto found = x.run({"xdotool", "search", "--onlyvisible", "--name", "^Open Repository$"});
    std::vector<std::string> out;
    if (!found) return out;
    std::istringstream lines(*found);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) out.push_back(line);
    return out;
  }
};

// Set aside: under the jig the choosers are now answered by its pick lines,
// so the desktop's own chooser never opens here; to be driven by pick-cancel.
TEST_F(OpenRepository, DISABLED_TheRequestOpensTheFolderChooserAndEscapeLeavesTheTabs) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  const std::string before = tabs_reported();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(choosers().empty());

  jig("request open_repository_requested");
  std::vector<std::string> found;
  ASSERT_TRUE(eventually([&] { return !(found = choosers()).empty(); })) << "no folder chooser";
  const std::string chooser = found.front();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", chooser}));
  // The key goes to the focus through the X test extension. Aimed at the
  // chooser's window it is sent as a synthetic event instead whenever the
  // focus is not on that very window, and the toolkit soon moves its focus
  // to a child window and drops synthetic keys; so wait until the focus is
  // the chooser's (getwindowfocus names the chooser for either window).
  ASSERT_TRUE(eventually([&] {
    auto focus = x.run({"xdotool", "getwindowfocus"});
    return focus && focus->substr(0, focus->find('\n')) == chooser;
  })) << "the chooser takes the focus";
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(eventually([&] { return choosers().empty(); })) << "Escape closes the chooser";
  EXPECT_EQ(tabs_reported(), before) << "a cancelled chooser changes nothing";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
