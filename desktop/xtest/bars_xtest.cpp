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
    // The pointer stays on the screen; the press's grab follows it
    // outside the window.
    to_x = std::clamp(w.x + to_x, 1, 1398) - w.x;
    to_y = std::clamp(w.y + to_y, 1, 898) - w.y;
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
    ASSERT_TRUE(at_rest());
  }
  // The dump once `ready` holds for it; the last one read when it never does.
  std::vector<Element> elements_until(const std::function<bool(const std::vector<Element>&)>& ready) {
    std::vector<Element> all;
    eventually([&] {
      all = elements();
      return ready(all);
    });
    return all;
  }
};

TEST_F(Bars, DraggingTheHorizontalThumbScrollsTheTextSidewaysPinnedAtBothEnds) {
  std::ofstream(dir + "/left.txt") << std::string(300, 'a') << "\nshort\n";
  std::ofstream(dir + "/right.txt") << std::string(300, 'b') << "\nshort\n";
  std::ofstream(dir + "/profile/settings.json") << R"({"editor": {"soft_wrap": false}})" << "\n";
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

// The body's rows by the file pairing they show: each row's id is three
// times the pairing's index plus one, and the scan numbers the root's files
// in name order.
std::vector<int> shown_files(const std::vector<Element>& all) {
  std::vector<int> out;
  for (const Element& e : body_rows(all)) {
    const auto at = e.path.rfind("aligned-row[");
    const int id = std::atoi(e.path.c_str() + at + 12);
    if (id % 3 == 1) out.push_back(id / 3);
  }
  return out;
}

// A profile whose rows show every item, matching or not.
void show_everything(const std::string& dir) {
  std::ofstream(dir + "/profile/settings.json")
      << R"({"profiles": [{"id": 100, "name": "all", "matching_items": "show"}], "default_profile": 100})" << "\n";
}

TEST_F(Bars, DraggingTheScrollMapsThumbToTheMiddlePutsTheMiddleInView) {
  for (const char* side : {"/many-left", "/many-right"}) {
    fs::create_directories(dir + side);
    for (int i = 0; i < 400; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%03d.txt", i);
      std::ofstream(dir + side + name) << i << side << "\n";
    }
  }
  show_everything(dir);
  start_with_jig({dir + "/many-left", dir + "/many-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  // All 400 rows: the map's middle is the list's once the scan is done.
  ASSERT_TRUE(compared());
  std::vector<Element> all = elements_until([](const auto& a) { return shown_files(a).size() > 10; });
  const Element* strip_found = by_id(all, "scroll-map-strip");
  ASSERT_TRUE(strip_found);
  const Element strip = *strip_found;
  std::vector<int> files = shown_files(all);
  ASSERT_GT(files.size(), 10u);
  ASSERT_EQ(files.front(), 0);
  ASSERT_LT(files.size(), 200u) << "the list is longer than the view";
  // The thumb starts at the top, as tall as the view's share of the strip.
  const int thumb = std::max(strip.h * int(files.size()) / 400, 14);
  const int x = strip.x + strip.w / 2;
  drag(*w, x, strip.y + 2, x, strip.y + 2 + (strip.h - thumb) / 2);
  files = shown_files(elements());
  ASSERT_FALSE(files.empty());
  // The middle of the 400 files sits in the middle of the view.
  const int middle = files[files.size() / 2];
  EXPECT_NEAR(middle, 200, 6) << files.front() << " to " << files.back();
  const std::string png = dir + "/map.png";
  ASSERT_TRUE(settled_shot(*w, png));
  fs::copy_file(png, "/tmp/quibra-cv6-map.png", fs::copy_options::overwrite_existing);
}

// Forty folders of one small matching file each, then a large matching
// file two folders down, then forty small files: the large file's band
// fills most of the map.
void deep_tree(const std::string& dir) {
  for (const char* side : {"/ov-left", "/ov-right"}) {
    fs::create_directories(dir + side + "/zz/deep");
    for (int i = 0; i < 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/a%02d", i);
      fs::create_directories(dir + side + name);
      std::ofstream(dir + side + name + "/s.txt") << i << "\n";
      std::snprintf(name, sizeof name, "/f%02d.txt", i);
      std::ofstream(dir + side + name) << i << side << "\n";
    }
    std::ofstream(dir + side + "/zz/deep/big.txt") << std::string(60000, 'a');
  }
}

TEST_F(Bars, ClickingTheOverviewOnAFilesBandOpensItsFoldersAndCentresIt) {
  deep_tree(dir);
  show_everything(dir);
  start_with_jig({dir + "/ov-left", dir + "/ov-right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  // The map's bands stand for the whole tree once the scan is done.
  ASSERT_TRUE(compared());
  std::vector<Element> all = elements_until([](const auto& a) { return body_rows(a).size() > 20; });
  const Element* map_found = by_id(all, "overview-map-canvas");
  ASSERT_TRUE(map_found);
  const Element map = *map_found;
  const Element* label = by_id(all, "overview-unit-label");
  ASSERT_TRUE(label) << "the map's scale";
  EXPECT_EQ(label->y + label->h, map.y + map.h);
  const Element body = *by_id(all, "aligned-body");
  const std::string shot_before = dir + "/overview.png";
  ASSERT_TRUE(settled_shot(*w, shot_before));
  fs::copy_file(shot_before, "/tmp/quibra-cv6-overview.png", fs::copy_options::overwrite_existing);
  // The rows once the picture stopped changing.
  const std::vector<Element> before = body_rows(elements());

  // A click below the last band changes nothing.
  int seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + map.x + map.w / 2),
                       std::to_string(w->y + map.y + map.h * 9 / 10)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(at_rest());
  std::vector<Element> after = body_rows(elements());
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].path, before[i].path);
    EXPECT_EQ(after[i].y, before[i].y);
  }

  // On the large file's band: its folders open and its row sits in the
  // middle of the body.
  seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + map.x + map.w / 2),
                       std::to_string(w->y + map.y + map.h * 3 / 10)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(frame_after(seen));
  ASSERT_TRUE(at_rest()) << "the glide to the band's row ends";
  all = elements();
  after = body_rows(all);
  // The rows now shown that were not: the two folders' children.
  std::vector<std::string> fresh;
  for (const Element& e : after)
    if (std::none_of(before.begin(), before.end(), [&](const Element& b) { return b.path == e.path; }))
      fresh.push_back(e.path);
  EXPECT_FALSE(fresh.empty());
  bool centred = false;
  for (const Element& e : after)
    centred |= std::abs((e.y + e.h / 2) - (body.y + body.h / 2)) <= e.h &&
               std::find(fresh.begin(), fresh.end(), e.path) != fresh.end();
  EXPECT_TRUE(centred) << "a newly shown row in the middle of the body";
  const std::string png = dir + "/overview_open.png";
  ASSERT_TRUE(settled_shot(*w, png));
  fs::copy_file(png, "/tmp/quibra-cv6-overview-open.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
