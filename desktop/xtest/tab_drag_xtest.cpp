// Dragging tabs with the pointer in the real program: a tab dragged onto its
// own window's title bar is pinned there, and one dragged onto another
// window's strip moves there with its session.
#include <sstream>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class TabDragWindows : public DesktopWindow {
 protected:
  std::string window_showing(const std::string& part) {
    for (const auto& [xid, link] : tab_windows())
      if (link.find(part) != std::string::npos) return xid;
    return {};
  }
  // The dump of the n-th window once `ok` holds for it.
  std::vector<Element> dump_of_when(int n, const std::function<bool(const std::vector<Element>&)>& ok) {
    std::vector<Element> all;
    if (eventually([&] {
          all = fs::exists(dump_of(n)) ? elements_now(dump_of(n)) : std::vector<Element>{};
          return !all.empty() && ok(all);
        }))
      return all;
    return {};
  }
  static std::function<bool(const std::vector<Element>&)> rows_are(size_t n) {
    return [n](const std::vector<Element>& all) { return tab_rows(all).size() == n; };
  }
  bool place(const std::string& xid, int x0, int y0, int w, int h) {
    return xdotool({"windowsize", "--sync", xid, std::to_string(w), std::to_string(h)}) &&
           xdotool({"windowmove", "--sync", xid, std::to_string(x0), std::to_string(y0)});
  }
  bool pointer_to(int px, int py) { return xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py)}); }
  // Presses at `from` and moves to `to` in steps, the button held.
  // A step that would land in [gap.first, gap.second) of x lands at its end:
  // over no window the pointer tears the tab off, which is another test's.
  bool drag_to(std::pair<int, int> from, std::pair<int, int> to, std::pair<int, int> gap = {0, 0}) {
    if (!pointer_to(from.first, from.second) || !xdotool({"mousedown", "1"})) return false;
    for (int i = 1; i <= 8; ++i) {
      usleep(40000);
      int px = from.first + (to.first - from.first) * i / 8;
      if (px >= gap.first && px < gap.second) px = gap.second;
      if (!pointer_to(px, from.second + (to.second - from.second) * i / 8)) return false;
    }
    return true;
  }
  static std::pair<int, int> centre_of(const Placed& w, const Element& e) {
    return {w.x + e.x + e.w / 2, w.y + e.y + e.h / 2};
  }
  std::string third_link() { return "quibc://compare?left=" + dir + "/third-left&right=" + dir + "/third-right"; }
};

TEST_F(TabDragWindows, ATabDraggedOntoItsOwnTitleBarIsPinnedThere) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  jig("link " + third_link(), false);
  const auto two = dump_of_when(1, rows_are(2));
  ASSERT_FALSE(two.empty());
  const Element tab = *tab_rows(two)[1];
  const auto from = centre_of(*w, tab);
  ASSERT_TRUE(drag_to(from, {from.first, from.second + 30}));
  const auto during = elements_with("tab-pin-placeholder");
  ASSERT_FALSE(during.empty()) << "the empty pin area offers itself";
  const Element* area = by_id(during, "tab-pin-placeholder");
  ASSERT_TRUE(pointer_to(w->x + area->x + area->w / 2, w->y + area->y + area->h / 2));
  usleep(100000);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  const auto pinned = dump_when([](const auto& all) {
    for (const Element& e : all)
      if (e.path.find("/tab-pin[") != std::string::npos) return tab_rows(all).size() == 1;
    return false;
  });
  ASSERT_FALSE(pinned.empty()) << "the tab shows as a pill in the title bar";
  EXPECT_FALSE(by_id(pinned, "tab-pin-placeholder"));
}

TEST_F(TabDragWindows, ATabDraggedOntoAnotherWindowsStripMovesThereWithItsSession) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto a = find_window();
  ASSERT_TRUE(a);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  jig("link " + third_link(), false);
  ASSERT_FALSE(dump_of_when(1, rows_are(2)).empty());
  jig("request new_window_requested");
  ASSERT_FALSE(dump_of_when(2, rows_are(1)).empty()) << "window B draws its one tab";
  std::string b;
  ASSERT_TRUE(eventually([&] {
    auto found = x.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid), "--name", "Quibra$"});
    std::istringstream ids(found.value_or(""));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && id != a->xid) b = id;
    return !b.empty();
  }));
  ASSERT_TRUE(place(a->xid, 0, 0, 680, 640));
  ASSERT_TRUE(place(b, 700, 0, 680, 640));
  auto pa = placed(a->xid), pb = placed(b);
  ASSERT_TRUE(pa && pb);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", a->xid}));
  const auto in_a = dump_of_when(1, rows_are(2));
  const Element moved = *tab_rows(in_a)[1];
  const auto in_b = dump_of_when(2, rows_are(1));
  ASSERT_FALSE(in_b.empty());
  const Element b_tab = *tab_rows(in_b)[0];

  // Over B's strip, right of its tab: B previews the slot.
  const auto from = centre_of(*pa, moved);
  const std::pair<int, int> over{pb->x + b_tab.x + b_tab.w + 40, pb->y + b_tab.y + b_tab.h / 2};
  ASSERT_TRUE(drag_to(from, over, {pa->x + pa->w - 8, pb->x + 8}));
  ASSERT_FALSE(dump_of_when(2, [](const auto& all) { return by_id(all, "tab-placeholder") != nullptr ||
                                                          tab_rows(all).size() == 2; }).empty())
      << "B shows where the tab lands";
  usleep(300000);
  const std::string shot = "/tmp/quibra-tab-drag-between-windows.png";
  ASSERT_TRUE(x.run({"import", "-window", "root", "-crop", "1380x640+0+0", "png:" + shot}, 60s));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));

  // B holds it with its session: the same comparison, compared; A lost it.
  EXPECT_FALSE(dump_of_when(1, rows_are(1)).empty()) << "A lost the tab";
  ASSERT_FALSE(dump_of_when(2, rows_are(2)).empty()) << "B gained the tab";
  ASSERT_TRUE(eventually([&] { return window_showing("third-left") == b; })) << tabs_reported();
  EXPECT_FALSE(dump_of_when(2, [](const auto& all) { return by_id(all, "aligned-body") != nullptr; }).empty())
      << "B's compare view shows the moved comparison";
  expect_as_stored(shot, "tab-drag-between-windows.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
