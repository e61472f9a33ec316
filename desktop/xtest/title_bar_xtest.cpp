// The title bar of the real program under a window manager: its gaps move,
// maximise and restore the window, its menu bar opens the application
// menus by pointer and runs a row, and a narrow window folds the menus
// into one button.
#include <regex>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class TitleBarWindow : public DesktopWindow {
 protected:
  // The window's placement as the window manager reports it now.
  std::optional<Placed> placed() { return find_window(); }
  bool has(const std::string& id) {
    const std::vector<Element> all = elements_once();
    return by_id(all, id) != nullptr;
  }
  bool eventually_has(const std::string& id, bool want = true) {
    return eventually([&] { return has(id) == want; });
  }
  // The tabs of the tab strip in the last frame.
  size_t tab_count() {
    static const std::regex tab(".*/tab-row\\[[0-9]+\\]$");
    size_t n = 0;
    for (const Element& e : elements_once()) n += std::regex_match(e.path, tab) ? 1 : 0;
    return n;
  }
  // A double click on the second gap of the resting window, and its
  // placement once the window manager made it meet `done`.
  bool double_click_gap(const Placed& w, std::optional<Placed>& now, const std::function<bool(const Placed&)>& done) {
    if (!at_rest()) return false;
    const auto all = elements_once();
    const Element* gap = by_id(all, "title-bar-gap[1]");
    if (!gap || !mouse_to(w, *gap) || !xdotool({"click", "--repeat", "2", "--delay", "80", "1"})) return false;
    return eventually([&] {
      now = placed();
      return now && done(*now);
    }) && at_rest();
  }
  bool mouse_to(const Placed& w, const Element& e, int dx = 0) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + e.x + e.w / 2 + dx), std::to_string(w.y + e.y + e.h / 2)});
  }
};

TEST_F(TitleBarWindow, DraggingAGapMovesTheWindowAndDoubleClicksZoomIt) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  auto all = elements_with("title-bar-gap[1]");
  const Element* gap = by_id(all, "title-bar-gap[1]");
  ASSERT_TRUE(gap);
  ASSERT_TRUE(mouse_to(*w, *gap));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  // The first move hands the drag to the window manager, which carries it.
  for (int step = 1; step <= 12; ++step) {
    ASSERT_TRUE(mouse_to(*w, *gap, step * 10));
    usleep(30000);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  std::optional<Placed> moved;
  EXPECT_TRUE(eventually([&] {
    moved = placed();
    return moved && std::abs(moved->x - w->x - 120) <= 20;
  })) << "from " << w->x << " to " << (moved ? moved->x : -1);
  EXPECT_NEAR(moved ? moved->y : 0, w->y, 4);

  // A double click on a gap maximises, another restores.
  ASSERT_TRUE(moved);
  std::optional<Placed> big, back;
  ASSERT_TRUE(double_click_gap(*moved, big, [&](const Placed& p) { return p.w > moved->w + 100; })) << "not maximised";
  EXPECT_TRUE(has("window-maximize"));
  EXPECT_TRUE(double_click_gap(*big, back, [&](const Placed& p) { return std::abs(p.w - moved->w) <= 4; }))
      << "not restored";
}

TEST_F(TitleBarWindow, TheMenuBarOpensFileAndEditByPointerAndRunsARow) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  ASSERT_TRUE(press_in(*w, "menu-bar-top[0]"));
  EXPECT_TRUE(eventually_has("menu-row-tab.new"));
  EXPECT_TRUE(has("menu-row-file.save"));
  EXPECT_TRUE(has("menu-row-quit"));

  // With File open, the pointer on Edit opens Edit.
  auto all = elements_once();
  const Element* edit = by_id(all, "menu-bar-top[1]");
  ASSERT_TRUE(edit);
  ASSERT_TRUE(mouse_to(*w, *edit));
  EXPECT_TRUE(eventually_has("menu-row-menu.editor.undo"));
  EXPECT_TRUE(has("menu-sub-lines"));
  EXPECT_FALSE(has("menu-row-tab.new"));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(eventually_has("menu-row-menu.editor.undo", false));

  // File > New Tab: the strip grows by one and no menu is left open.
  ASSERT_TRUE(at_rest());
  const size_t tabs = tab_count();
  ASSERT_TRUE(press_in(*w, "menu-bar-top[0]"));
  ASSERT_TRUE(eventually_has("menu-row-tab.new"));
  ASSERT_TRUE(press_in(*w, "menu-row-tab.new"));
  EXPECT_TRUE(eventually([&] { return tab_count() == tabs + 1; })) << tabs;
  EXPECT_TRUE(eventually_has("menu-bar-popup", false));
}

TEST_F(TitleBarWindow, ANarrowWindowFoldsTheMenusIntoOneButton) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  ASSERT_TRUE(eventually_has("menu-bar-top[0]"));
  ASSERT_TRUE(xdotool({"windowsize", w->xid, "640", std::to_string(w->h)}));
  EXPECT_TRUE(eventually([&] { return has("title-bar-compact-menu") && !has("menu-bar-top[0]"); }));
  ASSERT_TRUE(press_in(*w, "title-bar-compact-menu"));
  EXPECT_TRUE(eventually_has("menu-sub-file"));
  EXPECT_TRUE(has("menu-sub-help"));
}

TEST_F(TitleBarWindow, TheBarWithTheFileMenuOpenLooksAsStored) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  ASSERT_TRUE(press_in(*w, "menu-bar-top[0]"));
  ASSERT_TRUE(eventually_has("menu-row-quit"));
  // The pointer rests off the rows, so that none is highlighted.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + w->w - 60), std::to_string(w->y + w->h - 60)}));
  ASSERT_TRUE(at_rest());
  const std::string png = "/tmp/quibra-title-bar-file-menu.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "title_bar_file_menu.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
