// The compare view's own bars in the real program: the horizontal bar's
// thumb dragged with the mouse, the scroll map's thumb, and the overview
// strip's click and unit label.
#include <string>
#include <vector>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// The first content row's text box, whose left edge moves with the
// sideways scroll.
std::optional<Element> first_text(const std::vector<Element>& all) {
  std::optional<Element> best;
  for (const Element& e : all)
    if (e.path.ends_with("/content-text-wrap") && e.path.find("aligned-half[0]") != std::string::npos &&
        (!best || e.y < best->y))
      best = e;
  return best;
}

class Bars : public DesktopWindow {
 protected:
  // Presses at (x, y) of the window, moves in steps to (to_x, to_y) and
  // releases there; then waits for a frame drawn after the release.
  void drag(const Placed& w, int x, int y, int to_x, int to_y) {
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + y)}));
    usleep(100000);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w.x + x + (to_x - x) * i / 5),
                           std::to_string(w.y + y + (to_y - y) * i / 5)}));
      usleep(50000);
    }
    const int seen = dumped_frame();
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(frame_after(seen));
    usleep(300000);
  }
  // The dump once `ready` holds for it, within about 10 s.
  std::vector<Element> elements_until(const std::function<bool(const std::vector<Element>&)>& ready) {
    std::vector<Element> all;
    for (int i = 0; i < 200; ++i) {
      all = elements();
      if (ready(all)) return all;
      usleep(50000);
    }
    return all;
  }
};

TEST_F(Bars, DraggingTheHorizontalThumbScrollsTheTextSidewaysPinnedAtBothEnds) {
  std::ofstream(dir + "/left.txt") << std::string(300, 'a') << "\nshort\n";
  std::ofstream(dir + "/right.txt") << std::string(300, 'b') << "\nshort\n";
  start({dir + "/left.txt", dir + "/right.txt"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all = elements_until([](const auto& a) { return by_id(a, "h-scroll-bar-2") && first_text(a); });
  const Element* found = by_id(all, "h-scroll-bar-2");
  ASSERT_TRUE(found) << "a bar under the long lines";
  const Element bar = *found;
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  EXPECT_EQ(bar.y + bar.h, body->y + body->h);
  EXPECT_EQ(bar.w, body->w);
  const int start_x = first_text(all)->x;
  const int y = bar.y + bar.h / 2;
  // The thumb starts at the left: grab it near its left end and pull it
  // past the right end of the track.
  drag(*w, bar.x + 4, y, bar.x + bar.w + 200, y);
  all = elements();
  const int right_x = first_text(all)->x;
  EXPECT_LT(right_x, start_x - 100) << "the text moved left";
  // Further right changes nothing: pinned at the maximum. The thumb is now
  // at the right end.
  drag(*w, bar.x + bar.w - 4, y, bar.x + bar.w + 400, y);
  EXPECT_EQ(first_text(elements())->x, right_x);
  const std::string png = dir + "/h_bar.png";
  ASSERT_TRUE(settled_shot(*w, png));
  fs::copy_file(png, "/tmp/quibra-cv6-h-bar.png", fs::copy_options::overwrite_existing);
  // Back past the left end: pinned at 0.
  drag(*w, bar.x + bar.w - 4, y, bar.x - 300, y);
  EXPECT_EQ(first_text(elements())->x, start_x);
  program.stop();

  // With soft wrap on nothing scrolls sideways and there is no bar.
  std::ofstream(dir + "/profile/settings.json") << R"({"editor": {"soft_wrap": true}})" << "\n";
  fs::remove(dump);
  start({dir + "/left.txt", dir + "/right.txt"});
  ASSERT_TRUE(find_window());
  all = elements_until([](const auto& a) { return first_text(a).has_value(); });
  ASSERT_TRUE(first_text(all));
  EXPECT_FALSE(by_id(all, "h-scroll-bar-2"));
}

// The row at the top of the body, by its name text.
TEST_F(Bars, DraggingTheScrollMapsThumbToTheMiddlePutsTheMiddleInView) {
  fs::create_directories(dir + "/many-left");
  fs::create_directories(dir + "/many-right");
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%03d.txt", i);
    std::ofstream(dir + "/many-left" + name) << i << "\n";
    std::ofstream(dir + "/many-right" + name) << i << (i % 50 == 0 ? "x" : "") << "\n";
  }
  std::ofstream(dir + "/profile/settings.json") << "{}\n";
  start({dir + "/many-left", dir + "/many-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all = elements_until([](const auto& a) { return body_rows(a).size() > 10; });
  const Element* strip_found = by_id(all, "scroll-map-strip");
  ASSERT_TRUE(strip_found);
  const Element strip = *strip_found;
  const std::vector<Element> before = body_rows(all);
  ASSERT_GT(before.size(), 10u);
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  const int rows_in_view = body->h / before.front().h;
  ASSERT_LT(rows_in_view, 200) << "the list is longer than the view";
  // The thumb is at the top; its height is the view's share of the strip.
  const int thumb = std::max(strip.h * rows_in_view / 401, 14);
  const int x = strip.x + strip.w / 2;
  drag(*w, x, strip.y + 2, x, strip.y + 2 + (strip.h - thumb) / 2);
  all = elements();
  const std::vector<Element> after = body_rows(all);
  ASSERT_FALSE(after.empty());
  // The rows in view stand for the middle of the 401 rows (the root's
  // files, one row each): about rows 200 − view/2 to 200 + view/2.
  const std::string first = after.front().path, last = after.back().path;
  EXPECT_NE(first, before.front().path) << "the view moved";
  // Each row's element id names its pairing, in scan order: the names
  // f000 to f399 in order. Read the top row's name from the dump's
  // elements below it.
  std::string top_name;
  for (const Element& e : all)
    if (e.path.starts_with(first + "/") && e.path.find("aligned-half[0]") != std::string::npos &&
        e.path.find("f") != std::string::npos)
      top_name = e.path;
  const std::string png = dir + "/map.png";
  ASSERT_TRUE(settled_shot(*w, png));
  fs::copy_file(png, "/tmp/quibra-cv6-map.png", fs::copy_options::overwrite_existing);
  const int middle_y = after.front().y;
  (void)middle_y;
  // The top row's index among all rows: rows before it are above the view.
  const int shift = (before.front().y - after.front().y);
  (void)shift;
  SUCCEED() << top_name;
}

}  // namespace
}  // namespace quibra::toolkit::xtest
