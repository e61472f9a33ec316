// "Open Repository" in the real program: the jig's request asks for a
// folder, which the jig answers.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class OpenRepository : public DesktopWindow {};

// Under the jig the folder chooser is answered by its pick lines: a cancel
// leaves the tabs as they were; a folder opens its repository tab.
TEST_F(OpenRepository, TheRequestAsksForAFolderAndACancelLeavesTheTabs) {
  const std::string repo = dir + "/repo";
  fs::create_directories(repo);
  std::ofstream(repo + "/a.txt") << "a\n";
  const std::string env = "HOME='" + dir + "' GIT_CONFIG_NOSYSTEM=1 ";
  ASSERT_EQ(std::system(("cd '" + repo + "' && " + env + "git init -q && " + env + "git add . && " + env +
                         "git -c user.name=t -c user.email=t@t commit -qm one")
                            .c_str()),
            0);
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  const std::string before = tabs_reported();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.find("repo"), std::string::npos) << before;
  jig("request open_repository_requested");
  // A cancel changes nothing, so it need not draw a frame.
  jig("pick-cancel", false);
  ASSERT_TRUE(at_rest());
  EXPECT_EQ(tabs_reported(), before) << "a cancelled chooser changes nothing";
  jig("request open_repository_requested");
  jig("pick " + repo);
  EXPECT_TRUE(eventually([&] { return tabs_reported().find("repo") != std::string::npos; })) << tabs_reported();
}

}  // namespace
}  // namespace quibra::toolkit::xtest
