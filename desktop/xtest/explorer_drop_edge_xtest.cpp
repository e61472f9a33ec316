// A row drag held at the bottom edge of a long explorer panel in the real
// program: the panel scrolls by itself while the pointer rests, and the
// drag let go outside the panels moves nothing.
#include <algorithm>
#include <chrono>
#include <random>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

class ExplorerDropEdgeWindow : public DesktopWindow {
 protected:
  // The widths of the names of the rows the left panel shows, top to
  // bottom: the names differ in length, so the rows in view tell where the
  // list stands.
  static std::vector<int> shown_names(const std::vector<Element>& all) {
    const std::string tree = "explorer-tree[0]/";
    std::vector<std::pair<int, int>> rows;  // (y, width)
    for (const Element& e : all) {
      const size_t at = e.path.find(tree);
      if (at == std::string::npos || !e.path.ends_with("/name-text")) continue;
      const std::string_view own = std::string_view(e.path).substr(at + tree.size());
      if (own.starts_with("explorer-row[")) rows.emplace_back(e.y, e.w);
    }
    std::ranges::sort(rows);
    std::vector<int> out;
    for (const auto& [y, w] : rows) out.push_back(w);
    return out;
  }
  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
};

TEST_F(ExplorerDropEdgeWindow, ARowDragHeldAtTheBottomEdgeScrollsThePanelAndLetGoOutsideMovesNothing) {
  // Three hundred files whose names run in their listed order, each with a
  // tail of its own length.
  const std::string folder = dir + "/long";
  fs::create_directories(folder);
  std::minstd_rand tails(7);
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%03d-", i);
    std::ofstream(folder + "/" + name + std::string(tails() % 9, 'm') + ".txt") << i << "\n";
  }
  const std::vector<std::string> before = names_in(folder);

  start_with_jig({"quibc://explore?left=" + folder});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> listed = dump_when([](const std::vector<Element>& all) {
    return by_id(all, "explorer-tree[0]") && shown_names(all).size() >= 10;
  });
  ASSERT_FALSE(listed.empty()) << "the panel never showed its rows";
  const Element tree = *by_id(listed, "explorer-tree[0]");
  const std::vector<int> at_start = shown_names(listed);

  // A press on a row a third of the way down, then paced moves past the
  // drag threshold to 6 px above the panel's bottom edge.
  const int x0 = w->x + tree.x + tree.w / 3, y0 = w->y + tree.y + tree.h / 3;
  const int y1 = w->y + tree.y + tree.h - 6;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)}));
  usleep(200000);
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  usleep(100000);
  constexpr int kSteps = 15;
  for (int i = 1; i <= kSteps; ++i) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x0), std::to_string(y0 + (y1 - y0) * i / kSteps)}));
    usleep(30000);
  }
  // Held there without a move for about a second.
  usleep(600000);
  const std::string mid = dir + "/mid-scroll.png";
  EXPECT_TRUE(x.run({"import", "-window", w->xid, "png:" + mid}, 60s));
  usleep(400000);
  const std::vector<Element> scrolled = dump_when([&](const std::vector<Element>& all) {
    const std::vector<int> now = shown_names(all);
    return now.size() >= 10 && now != at_start;
  });
  EXPECT_FALSE(scrolled.empty()) << "the rows in view never changed";

  // Let go above the panel, outside both panels: no drop.
  const int out_y = w->y + tree.y - 20;
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x0), std::to_string(y1 + (out_y - y1) * i / 5)}));
    usleep(30000);
  }
  const int seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(frame_after(seen));
  ASSERT_TRUE(at_rest());
  // Still and dragless, the rows stay where the scrolling left them.
  const std::vector<int> after = shown_names(elements());
  EXPECT_NE(after, at_start);
  EXPECT_EQ(names_in(folder), before) << "nothing moved";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
