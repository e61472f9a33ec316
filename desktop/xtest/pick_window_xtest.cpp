// The pick window as a user meets it: quibc-desktop started with one path,
// the window dragged by its header, closed with Escape, reopened by a later
// run of quibc, and its comparison opened in the main window.
#include <gtest/gtest.h>

#include <sstream>

#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

class PickWindowX : public DesktopWindow {
 protected:
  bool quibc_pick(const std::string& path) {
    Child c = x.spawn({QUIBC_TOOL, "--pick", path},
                      {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "XDG_RUNTIME_DIR=" + dir + "/run"},
                       .merge_stderr = true});
    return c.wait_exit(60s) == 0;
  }
};

TEST_F(PickWindowX, OpensAtTheCornerMovesByItsHeaderAndComparesInTheMainWindow) {
  start({dir + "/left"});
  ASSERT_TRUE(find_window());
  auto pick = pick_window();
  ASSERT_TRUE(pick) << "no pick window";
  // The default place: the panel 16 pixels from the display's top right.
  EXPECT_EQ(pick->x, 1400 - 500 + 4);
  // 4 pixels above the screen, unless the window manager keeps it on.
  EXPECT_GE(pick->y, -4);
  EXPECT_LE(pick->y, 0);
  auto all = pick_elements_when([](const std::vector<Element>& e) { return by_id(e, "pick-explore") != nullptr; });
  ASSERT_TRUE(by_id(all, "pick-side[0]"));
  EXPECT_TRUE(by_id(all, "pick-compare"));
  EXPECT_FALSE(by_id(all, "pick-repository")) << "the fixture's folders are in no repository";
  const std::string shot = "/tmp/quibra-pick-window.png";
  ASSERT_TRUE(still_shot(*pick, shot));

  // A drag on the header moves it.
  const Element* header = by_id(all, "pick-header");
  ASSERT_TRUE(header);
  const int hx = pick->x + header->x + header->w / 4, hy = pick->y + header->y + header->h / 2;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(hx), std::to_string(hy)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  usleep(100000);
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(hx - 40 * step), std::to_string(hy + 30 * step)}));
    usleep(30000);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  std::optional<Placed> moved;
  ASSERT_TRUE(eventually([&] {
    moved = pick_window();
    return moved && moved->x < pick->x - 200 && moved->y > pick->y + 150;
  })) << "the window did not move";

  // Escape closes it; the next pick reopens it where it was left.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", moved->xid}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(pick_window_gone());
  ASSERT_TRUE(quibc_pick(dir + "/left"));
  auto again = pick_window();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->x, moved->x);
  EXPECT_EQ(again->y, moved->y);

  // Another run fills the right side; Compare opens the comparison.
  ASSERT_TRUE(quibc_pick(dir + "/right"));
  all = pick_elements_when([](const std::vector<Element>& e) { return by_id(e, "pick-clear[1]") != nullptr; });
  ASSERT_TRUE(by_id(all, "pick-compare"));
  EXPECT_FALSE(by_id(all, "pick-explore"));
  ASSERT_TRUE(click(*again, *by_id(all, "pick-compare")));
  ASSERT_TRUE(pick_window_gone());
  EXPECT_FALSE(elements_with("aligned-body").empty()) << "the main window shows the comparison";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
