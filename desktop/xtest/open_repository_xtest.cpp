// "Open Repository" in the real program: the jig's request opens the
// system's folder chooser with that title; Escape closes it and the
// window's tabs stay as they were.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class OpenRepository : public DesktopWindow {
 protected:
  std::string tabs() {
    const std::string file = dir + "/tabs.txt";
    fs::remove(file);
    jig("tabs " + file, false);
    for (int i = 0; i < 200 && !fs::exists(file); ++i) usleep(50000);
    std::ifstream f(file);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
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

TEST_F(OpenRepository, TheRequestOpensTheFolderChooserAndEscapeLeavesTheTabs) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  const std::string before = tabs();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(choosers().empty());

  jig("request open_repository_requested");
  auto found = x.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Open Repository$"}, 30s);
  ASSERT_TRUE(found && !found->empty()) << "no folder chooser";
  const std::string chooser = found->substr(0, found->find('\n'));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", chooser}));
  ASSERT_TRUE(xdotool({"key", "--window", chooser, "Escape"}));
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = choosers().empty();
    if (!closed) usleep(50000);
  }
  EXPECT_TRUE(closed) << "Escape closes the chooser";
  EXPECT_EQ(tabs(), before) << "a cancelled chooser changes nothing";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
