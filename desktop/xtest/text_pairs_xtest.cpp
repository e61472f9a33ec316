// Opened text pairs in the real program: two files open their pair by
// themselves, a fold band's buttons, and a log pair's scroll map.
#include <string>
#include <vector>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// The content rows of an opened text pair, top to bottom.
std::vector<Element> content_rows(const std::vector<Element>& all) {
  std::vector<Element> rows;
  for (const Element& e : all) {
    const std::string parent = "/aligned-body/";
    const auto at = e.path.rfind(parent);
    if (at == std::string::npos) continue;
    const std::string_view own = std::string_view(e.path).substr(at + parent.size());
    if (own.starts_with("content-row-") && own.find('/') == own.npos) rows.push_back(e);
  }
  std::ranges::sort(rows, {}, &Element::y);
  return rows;
}

// A text pair: syntax, a changed line with changed spans, a long matching
// run between two changes, and a CRLF line against an LF one.
void write_text_pair(const std::string& dir) {
  std::string left = "#include <stdio.h>\n\nint main(void) {\n  int count = 3;\n";
  std::string right = "#include <stdio.h>\n\nint main(void) {\n  int total = 4;\n";
  for (int i = 0; i < 30; ++i) {
    const std::string line = "  printf(\"line " + std::to_string(i) + "\\n\");\n";
    left += line;
    right += line;
  }
  left += "  return 0;\r\n}\n";
  right += "  return 1;\n}\n";
  std::ofstream(dir + "/left.c") << left;
  std::ofstream(dir + "/right.c") << right;
}

// Two files open their pair on the first ready frame: the dump lists the
// pair's rows, stacked under its header, the first one showing line 1.
TEST_F(DesktopWindow, TwoFilesOpenTheirPairAsTextInBothThemes) {
  write_text_pair(dir);
  std::vector<std::string> backgrounds;
  for (const std::string theme : {"Rarizu Razod", "Vavarovezod Uvuz"}) {
    SCOPED_TRACE(theme);
    std::ofstream(dir + "/profile/settings.json")
        << R"({"theme": {"selected": ")" << theme
        << R"("}, "editor": {"show_whitespace": true, "dim_scope": "lines_and_bytes"}})" << "\n";
    start({dir + "/left.c", dir + "/right.c"});
    auto w = find_window();
    ASSERT_TRUE(w);
    std::vector<Element> all, rows;
    for (int i = 0; i < 200 && rows.size() < 5; ++i) {
      all = elements();
      rows = content_rows(all);
      if (rows.size() < 5) usleep(50000);
    }
    ASSERT_GE(rows.size(), 5u) << "the pair opened by itself";
    EXPECT_TRUE(rows.front().path.ends_with("content-row-0-0")) << rows.front().path;
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].y, rows[i - 1].y + rows[i - 1].h) << rows[i].path;
    // A fold band stands for the matching run, with its buttons.
    bool band = false;
    for (const Element& e : all) band |= e.path.find("/aligned-fold-extend[") != std::string::npos;
    EXPECT_TRUE(band);
    const std::string png = dir + "/pair.png";
    const auto shot = settled_shot(*w, png);
    ASSERT_TRUE(shot);
    const Element* body = by_id(all, "aligned-body");
    ASSERT_TRUE(body);
    backgrounds.push_back(pixel(*shot, body->x + body->w / 4, body->y + body->h - 4));
    expect_as_stored(png, theme == "Vavarovezod Uvuz" ? "text_pair_dark.png" : "text_pair_light.png");
    program.stop();
  }
  ASSERT_EQ(backgrounds.size(), 2u);
  EXPECT_NE(backgrounds[0], backgrounds[1]);
}

// A band's down button shows ten more lines; with Shift it folds them back.
TEST_F(DesktopWindow, AFoldBandsDownButtonShowsTenMoreLinesAndShiftFoldsThemBack) {
  write_text_pair(dir);
  start({dir + "/left.c", dir + "/right.c"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all;
  const Element* down = nullptr;
  for (int i = 0; i < 200 && !down; ++i) {
    all = elements();
    for (const Element& e : all) {
      const auto at = e.path.rfind("/aligned-fold-extend[");
      if (at == std::string::npos || e.path.find("aligned-half[0]") == std::string::npos) continue;
      // Button number 2 is the down button.
      if ((std::stoull(e.path.substr(at + 21)) & 0xf) == 2) down = &e;
    }
    if (!down) usleep(50000);
  }
  ASSERT_TRUE(down) << "no down button";
  const Element button = *down;
  const size_t before = content_rows(all).size();
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "shift" : "plain");
    const int seen = dumped_frame();
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(w->x + button.x + button.w / 2),
                         std::to_string(w->y + button.y + button.h / 2)}));
    usleep(200000);
    if (shift) {
      ASSERT_TRUE(xdotool({"keydown", "shift"}));
    }
    ASSERT_TRUE(xdotool({"click", "1"}));
    if (shift) {
      ASSERT_TRUE(xdotool({"keyup", "shift"}));
    }
    ASSERT_TRUE(frame_after(seen));
    const size_t want = shift ? before : before + 10;
    size_t now = 0;
    for (int i = 0; i < 100 && now != want; ++i) {
      now = content_rows(elements()).size();
      if (now != want) usleep(50000);
    }
    EXPECT_EQ(now, want);
  }
}

// A log pair's scroll map stripes the side with the error, and the density
// sits where the change is.
TEST_F(DesktopWindow, ALogPairsScrollMapShowsItsErrorOnItsSide) {
  std::string left, right;
  for (int i = 0; i < 400; ++i) {
    const std::string line = "2026-01-01 10:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) + "\n";
    left += line;
    right += line;
    if (i == 300) left += "2026-01-01 10:05:00 ERROR disk full\n";
  }
  std::ofstream(dir + "/left.log") << left;
  std::ofstream(dir + "/right.log") << right;
  start({dir + "/left.log", dir + "/right.log"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = elements_with("scroll-map-strip");
  const Element* strip = by_id(all, "scroll-map-strip");
  ASSERT_TRUE(strip);
  const Element map = *strip;
  const std::string png = dir + "/log.png";
  std::optional<Pixels> shot;
  // The stripe comes once the highlights are in.
  bool striped = false;
  for (int i = 0; i < 50 && !striped; ++i) {
    shot = settled_shot(*w, png);
    ASSERT_TRUE(shot);
    // Buckets and the thumb are as wide as the strip or centred in it: only
    // a stripe tells its two edges apart.
    for (int y = map.y; y < map.y + map.h && !striped; ++y)
      striped = pixel(*shot, map.x, y) != pixel(*shot, map.x + map.w - 1, y);
    if (!striped) usleep(200000);
  }
  EXPECT_TRUE(striped) << "a stripe on the left edge only";
  expect_as_stored(png, "log_pair_scroll_map.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
