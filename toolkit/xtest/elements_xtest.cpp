// Elements in a real window: the test finds them by id in the frame dump
// that QUIBRA_ELEMENT_DUMP asks for, and clicks and types with xdotool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "toolkit/xtest/harness.h"

namespace quibra::toolkit::xtest {
namespace {

class ElementWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
    dump = dir + "/elements.json";
    ::setenv("QUIBRA_ELEMENT_DUMP", dump.c_str(), 1);
    demo = x.spawn({self_path(), "--elements", "plain"});
    ::unsetenv("QUIBRA_ELEMENT_DUMP");
    auto line = demo.wait_for("ready", 30s);
    ASSERT_TRUE(line) << "the window never drew";
    auto placed = parse_placed(line, 6);
    ASSERT_TRUE(placed);
    win = *placed;
  }
  void TearDown() override { remove_tree(dir); }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x.run(args).has_value();
  }
  // The centre of the element whose id path is `path`, in screen pixels, as
  // the last frame's dump has it.
  std::optional<std::pair<int, int>> center(const std::string& path) {
    for (int i = 0; i < 100; ++i) {
      std::ifstream f(dump);
      std::string body((std::istreambuf_iterator<char>(f)), {});
      if (auto doc = base::json::parse(body)) {
        if (const auto* list = doc->find("elements"))
          for (const auto& e : list->items()) {
            const auto* p = e.find("path");
            if (!p || p->text() != path) continue;
            auto num = [&](const char* k) { return int(e.find(k)->as_f32().value_or(0)); };
            return std::make_pair(win.x + num("x") + num("width") / 2, win.y + num("y") + num("height") / 2);
          }
      }
      usleep(50000);
    }
    return std::nullopt;
  }
  XSession x;
  std::string dir, dump;
  Child demo;
  Placed win;
};

TEST_F(ElementWindow, ClicksFoundByIdReachTheirElementWithCounts) {
  auto at = center("panel/button[1]");
  ASSERT_TRUE(at) << "no button[1] in the dump";
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at->first), std::to_string(at->second)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(demo.wait_for("clicked 1 1", 10s));
  usleep(600000);  // out of the double-click time
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  std::vector<std::string> skipped;
  EXPECT_TRUE(demo.wait_for("clicked 1 2", 10s, &skipped)) << "no double click";
  auto other = center("panel/button[2]");
  ASSERT_TRUE(other);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(other->first), std::to_string(other->second)}));
  usleep(600000);
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(demo.wait_for("clicked 2 1", 10s));
}

// A press elsewhere just before does not join the run, nor keep the next
// two presses from making a double click.
TEST_F(ElementWindow, ADoubleClickRightAfterAClickElsewhereCountsTwo) {
  auto first = center("panel/button[2]");
  auto then = center("panel/button[1]");
  ASSERT_TRUE(first && then);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(first->first), std::to_string(first->second)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(then->first), std::to_string(then->second)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  std::vector<std::string> skipped;
  EXPECT_TRUE(demo.wait_for("clicked 1 2", 10s, &skipped)) << "no double click";
  EXPECT_NE(std::ranges::find(skipped, "clicked 1 1"), skipped.end()) << "the run began again at the new place";
}

TEST_F(ElementWindow, TabReachesTheFocusedTerminalThroughItsNoActionBinding) {
  auto at = center("panel/terminal");
  ASSERT_TRUE(at);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", win.xid}));
  // Before it has the focus, Tab is the workspace's action.
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Tab"}));
  EXPECT_TRUE(demo.wait_for("action focus_next", 10s));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at->first), std::to_string(at->second)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  usleep(200000);
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Tab", "ctrl+c"}));
  std::vector<std::string> skipped;
  EXPECT_TRUE(demo.wait_for("terminal tab", 10s, &skipped));
  EXPECT_TRUE(demo.wait_for("terminal ctrl-c", 10s, &skipped));
  for (auto& s : skipped) EXPECT_NE(s, "action focus_next") << "the binding ran inside the terminal";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
