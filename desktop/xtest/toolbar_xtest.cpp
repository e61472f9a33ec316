// The toolbar in the real program: one row in a wide window, two rows with
// the overflow button in a narrow one, and the folded items in its menu.
#include <fstream>
#include <string>
#include <vector>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Resizes one running window from 1200 to 550 pixels and checks the toolbar at each width, first
// through the element dump and then against a stored picture. Each dump is awaited on a condition
// that only the new layout meets, so the later checks don't read a stale one. The narrow state is
// then kept for the last step, which opens the overflow menu and compares its rows.
TEST_F(DesktopWindow, TheToolbarWrapsAndFoldsAsTheWindowNarrows) {
  // Static, so the captureless lambdas below can call it.
  static constexpr auto has_row = [](const std::vector<Element>& all, int row) {
    return by_id(all, "toolbar-row[" + std::to_string(row) + "]") != nullptr;
  };
  // A fixed zoom of 1.25, so the widths the layout sees are the window's ÷ 1.25.
  std::ofstream(dir + "/profile/settings.json") << R"({"font": {"scale": 1.25, "adaptive": {"enabled": false}}})" << "\n";
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  ASSERT_TRUE(xdotool({"windowsize", w->xid, "1200", "700"}));
  // At zoom 1.25 the layout has 1200 / 1.25 = 960 units, so a bar wider than 1100 is measured in
  // window pixels.
  const std::vector<Element> wide = dump_when([](const std::vector<Element>& all) {
    const Element* bar = by_id(all, "toolbar");
    return bar && bar->w > 1100 && has_row(all, 0) && !has_row(all, 1);
  });
  ASSERT_FALSE(wide.empty()) << "one row at 1200 px";
  EXPECT_FALSE(by_id(wide, "toolbar-more-hit"));
  EXPECT_TRUE(by_id(wide, "toolbar-jump-explore"));
  const std::string wide_png = dir + "/toolbar-wide.png";
  ASSERT_TRUE(settled_shot(*find_window(), wide_png));
  expect_as_stored(wide_png, "toolbar_wide.png");

  ASSERT_TRUE(xdotool({"windowsize", w->xid, "550", "700"}));
  const std::vector<Element> narrow = dump_when([](const std::vector<Element>& all) {
    return has_row(all, 1) && by_id(all, "toolbar-more-hit") != nullptr;
  });
  // Reports where the toolbar's elements ended up before the assertion below ends the test.
  if (narrow.empty())
    for (const Element& e : elements())
      if (e.path.find("toolbar") != std::string::npos) ADD_FAILURE() << e.path << " " << e.x << " " << e.w << " " << e.h;
  ASSERT_FALSE(narrow.empty()) << "two rows and the overflow button at 550 px";
  EXPECT_FALSE(by_id(narrow, "app-toolbar-text"));
  EXPECT_FALSE(by_id(narrow, "app-toolbar-gutter-toggle"));
  const std::string narrow_png = dir + "/toolbar-narrow.png";
  ASSERT_TRUE(settled_shot(*find_window(), narrow_png));
  expect_as_stored(narrow_png, "toolbar_narrow.png");

  // Looked up again because `w` was taken before both resizes.
  auto placed = find_window();
  ASSERT_TRUE(placed);
  ASSERT_TRUE(press_in(*placed, "toolbar-more-hit"));
  const std::vector<Element> menu = dump_when([](const std::vector<Element>& all) {
    for (const Element& e : all)
      if (e.path.find("menu-bar-popup") != std::string::npos) return true;
    return false;
  });
  std::vector<std::string> rows;
  for (const Element& e : menu) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    const std::string last = e.path.substr(e.path.rfind('/') + 1);
    if (e.path.find("menu-bar-popup") != std::string::npos && last.starts_with("menu-row-")) rows.push_back(last);
  }
  // In toolbar order.
  EXPECT_EQ(rows, (std::vector<std::string>{"menu-row-editor.gutter.toggle", "menu-row-view.text.menu"}));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
