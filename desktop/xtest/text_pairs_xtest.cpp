// Opened text pairs in the real program: two files open their pair by
// themselves, a fold band's buttons, a log pair's scroll map, and the wheel
// over the pair and over a menu laid on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// The content rows of an opened text pair, top to bottom.
std::vector<Element> pair_content_rows(const std::vector<Element>& all) {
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
      rows = pair_content_rows(all);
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
  const size_t before = pair_content_rows(all).size();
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
      now = pair_content_rows(elements()).size();
      if (now != want) usleep(50000);
    }
    EXPECT_EQ(now, want);
  }
}

// A Rust pair whose first two lines start nested scopes (the impl and its
// function), with a change inside them.
void write_scoped_pair(const std::string& dir) {
  const auto text = [](const char* step) {
    return std::string("impl Counter {\n    fn add(&mut self) {\n        self.n += 1;\n        self.total += ") + step +
           ";\n    }\n}\n";
  };
  std::ofstream(dir + "/left.rs") << text("2");
  std::ofstream(dir + "/right.rs") << text("3");
}

// Whether every pixel of the element's box in the shot is one colour.
bool plain(const Pixels& shot, const Element& e) {
  const auto at = [&](int x, int y) { return std::string_view(reinterpret_cast<const char*>(&shot.rgb[(y * shot.w + x) * 3]), 3); };
  for (int y = e.y; y < e.y + e.h; ++y)
    for (int x = e.x; x < e.x + e.w; ++x)
      if (at(x, y) != at(e.x, e.y)) return false;
  return true;
}

// A scope chevron shows only on its hovered row; a press on it folds the
// scope into a placeholder row, and a press on the placeholder unfolds it.
TEST_F(DesktopWindow, AScopeChevronShowsOnItsHoveredRowAndFoldsItsScope) {
  write_scoped_pair(dir);
  start({dir + "/left.rs", dir + "/right.rs"});
  auto w = find_window();
  ASSERT_TRUE(w);
  // The left side's chevrons of lines 0 and 1, once the highlights are in.
  const auto chevron_of = [](const std::vector<Element>& all, uint64_t line) -> const Element* {
    for (const Element& e : all) {
      const auto n = index_of(e.path, "aligned-scope-chevron");
      if (n && e.path.ends_with("]") && (*n & ((uint64_t(1) << 21) - 1)) == line) return &e;
    }
    return nullptr;
  };
  std::vector<Element> all = dump_when([&](const std::vector<Element>& d) { return chevron_of(d, 0) && chevron_of(d, 1); });
  ASSERT_FALSE(all.empty()) << "chevrons on the scopes' first lines";
  ASSERT_TRUE(at_rest());
  all = elements();
  const Element outer = *chevron_of(all, 0), inner = *chevron_of(all, 1);
  const size_t open = pair_content_rows(all).size();
  const auto row_of = [&](const Element& chevron) -> std::optional<Element> {
    for (const Element& r : pair_content_rows(all))
      if (chevron.path.starts_with(r.path + "/")) return r;
    return std::nullopt;
  };
  const auto row = row_of(outer);
  ASSERT_TRUE(row);
  ASSERT_TRUE(row_of(inner));
  EXPECT_NE(row->path, row_of(inner)->path);

  // Nothing hovered: no chevron drawn.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + w->w / 2), std::to_string(w->y + w->h - 4)}));
  ASSERT_TRUE(at_rest());
  const std::string png = dir + "/scope.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(plain(*shot, outer));
  EXPECT_TRUE(plain(*shot, inner));
  // The pointer on the first row, over its text: its chevron only.
  int seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + row->x + row->w / 4),
                       std::to_string(w->y + row->y + row->h / 2)}));
  ASSERT_TRUE(frame_after(seen));
  ASSERT_TRUE(at_rest());
  shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  EXPECT_FALSE(plain(*shot, outer)) << "the hovered row's chevron is drawn";
  EXPECT_TRUE(plain(*shot, inner)) << "the next row's is not";

  // Its press folds the impl: its lines give way to one placeholder row.
  seen = dumped_frame();
  ASSERT_TRUE(click(*w, outer));
  ASSERT_TRUE(frame_after(seen));
  const std::vector<Element> folded = dump_when([&](const std::vector<Element>& d) {
    return pair_content_rows(d).size() < open && by_id(d, "aligned-fold-label");
  });
  ASSERT_FALSE(folded.empty()) << "the scope folds into a placeholder";
  const Element* label = by_id(folded, "aligned-fold-label");
  ASSERT_TRUE(label);
  const Element placeholder = *label;
  // A press on the placeholder shows the lines again.
  ASSERT_TRUE(at_rest());
  seen = dumped_frame();
  ASSERT_TRUE(click(*w, placeholder));
  ASSERT_TRUE(frame_after(seen));
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& d) {
                 return pair_content_rows(d).size() == open && !by_id(d, "aligned-fold-label");
               }).empty())
      << "the placeholder unfolds the scope";
}

// A left-only file opened inline from a folder comparison: its text on the
// left, a filler on the right, in both themes.
TEST_F(DesktopWindow, ALeftOnlyFileOpensWithAFillerOnTheRightInBothThemes) {
  std::ofstream(dir + "/left/only.rs") << "fn main() {\n    let greeting = \"hello\";\n    println!(\"{greeting}\");\n}\n";
  for (const std::string theme : {"Rarizu Razod", "Vavarovezod Uvuz"}) {
    SCOPED_TRACE(theme);
    std::ofstream(dir + "/profile/settings.json") << R"({"theme": {"selected": ")" << theme << R"("}})" << "\n";
    fs::remove(dump);
    start({dir + "/left", dir + "/right"});
    auto w = find_window();
    ASSERT_TRUE(w);
    const std::vector<Element> all =
        dump_when([](const std::vector<Element>& d) { return !rows_empty_on(d, 1).empty(); });
    ASSERT_FALSE(all.empty()) << "the left-only row";
    const Element row = rows_empty_on(all, 1).front();
    std::optional<Element> chevron;
    for (const Element& e : all)
      if (e.path.starts_with(row.path + "/") && index_of(e.path, "aligned-chevron") && e.path.ends_with("]"))
        chevron = e;
    ASSERT_TRUE(chevron) << "its chevron";
    ASSERT_TRUE(click(*w, *chevron));
    const std::vector<Element> opened =
        dump_when([](const std::vector<Element>& d) { return pair_content_rows(d).size() >= 4; });
    ASSERT_FALSE(opened.empty()) << "the file's lines";
    // Away from the rows, so that no hover shows in the picture.
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + w->w / 2), std::to_string(w->y + w->h - 4)}));
    ASSERT_TRUE(at_rest());
    const std::string png = dir + "/one-sided.png";
    ASSERT_TRUE(settled_shot(*w, png));
    expect_as_stored(png, theme == "Vavarovezod Uvuz" ? "left_only_pair_dark.png" : "left_only_pair_light.png");
    program.stop();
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

// Code shows every character as the file holds it: "->", "|>", "!=" and
// "<|" stay two glyphs in text and in the hex view's text column, however
// the code font would join them.
TEST_F(DesktopWindow, ArrowsAndBarsInCodeAreDrawnAsTheirOwnCharacters) {
  struct Case {
    const char* name;
    std::string left, right;
  };
  const std::string nul(1, '\0');
  for (const Case& c : {Case{"text", "a->b != c |> d <| e\n", "a->b != c |> d <| f\n"},
                        Case{"hex", "|>->" + nul + "x", "|>->" + nul + "y"}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir + "/left.bin") << c.left;
    std::ofstream(dir + "/right.bin") << c.right;
    start({dir + "/left.bin", dir + "/right.bin"});
    auto w = find_window();
    ASSERT_TRUE(w);
    ASSERT_FALSE(elements_with(std::string(c.name) == "hex" ? "hex-gutter" : "content-text").empty());
    const std::string png = dir + "/verbatim.png";
    ASSERT_TRUE(settled_shot(*w, png));
    expect_as_stored(png, std::string("verbatim_") + c.name + ".png");
    program.stop();
  }
}

// left.txt and right.txt in `dir`: `lines` lines, every one changed.
void changed_pair(const std::string& dir, int lines) {
  std::string left, right;
  for (int i = 0; i < lines; ++i) {
    left += "left " + std::to_string(i) + "\n";
    right += "right " + std::to_string(i) + "\n";
  }
  std::ofstream(dir + "/left.txt") << left;
  std::ofstream(dir + "/right.txt") << right;
}

// A wheel notch moves three lines, as desktop programs do: ten notches over
// a pair of 300 changed lines bring row 30 to where row 0 was.
TEST_F(DesktopWindow, TenWheelNotchesMoveATextPairByThirtyLines) {
  changed_pair(dir, 300);
  start({dir + "/left.txt", dir + "/right.txt"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> rows;
  for (int i = 0; i < 200 && rows.size() < 5; ++i) {
    rows = pair_content_rows(elements());
    if (rows.size() < 5) usleep(50000);
  }
  ASSERT_GE(rows.size(), 5u);
  ASSERT_TRUE(rows.front().path.ends_with("content-row-0-0")) << rows.front().path;
  const int top = rows.front().y;
  const std::vector<Element> all = elements();
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + body->x + body->w / 2),
                       std::to_string(w->y + body->y + body->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "10", "--delay", "40", "5"}));
  ASSERT_TRUE(at_rest());
  rows = pair_content_rows(elements());
  const auto at_top = std::ranges::find(rows, top, &Element::y);
  ASSERT_NE(at_top, rows.end()) << "a row where row 0 was";
  EXPECT_TRUE(at_top->path.ends_with("content-row-0-30")) << at_top->path;
}

// The first content row drawn and where it is: the body's scroll position.
std::pair<std::string, int> body_top(const std::vector<Element>& all) {
  const std::vector<Element> rows = pair_content_rows(all);
  if (rows.empty()) return {};
  return {rows.front().path, rows.front().y};
}

// One wheel event for the jig's wheel_events: at (x, y), the content moved
// by `dy` pixels, in the gesture's phase.
std::string pixel_wheel(int x, int y, int dy, const char* phase) {
  return std::to_string(x) + "," + std::to_string(y) + ",0," + std::to_string(dy) + ",pixels," + phase + " ";
}

// A long menu laid over the compare view takes the wheel itself and the
// body under it stays put. A touchpad gesture begun on the menu keeps its
// momentum there after the pointer has moved on to the body: before the
// toolkit's scrollers took part in the window's latch, that momentum
// scrolled the body. Mouse-wheel notches are never latched: over the menu
// they move the menu, past its end too, and never the body.
TEST_F(DesktopWindow, AMenuOverTheCompareViewTakesTheWheelAndATouchpadsMomentumAndTheBodyStays) {
  changed_pair(dir, 2000);
  start_with_jig({dir + "/left.txt", dir + "/right.txt"});
  auto w = find_window();
  ASSERT_TRUE(w);
  std::vector<Element> all = dump_when([](const std::vector<Element>& d) { return pair_content_rows(d).size() >= 10; });
  ASSERT_FALSE(all.empty()) << "the pair opened by itself";
  // A line of the pair names the file the menu is for.
  const Element line = pair_content_rows(all)[8];
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + line.x + line.w / 4),
                       std::to_string(w->y + line.y + line.h / 2)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(at_rest());
  jig("request treat_as_menu_requested");
  const std::string list = "treat-as-menu/level[0]", first = list + "/treat-as-detected";
  all = elements_with(first);
  ASSERT_TRUE(by_id(all, first)) << "the treat-as menu opened";
  const Element menu = *by_id(all, list);
  const Element body = *by_id(all, "aligned-body");
  const auto menu_top = [&](const std::vector<Element>& d) {
    const Element* row = by_id(d, first);
    return row ? row->y : 0;
  };
  const int menu_start = menu_top(all);
  const std::pair<std::string, int> body_start = body_top(all);
  ASSERT_FALSE(body_start.first.empty());
  const int over_x = menu.x + menu.w / 2, over_y = menu.y + menu.h / 2;
  const int beside_x = menu.x + menu.w + 200, beside_y = over_y;
  ASSERT_LT(beside_x, body.x + body.w);

  // Fingers on the menu, lifted there, then the momentum with the pointer
  // on the body.
  std::string gesture = pixel_wheel(over_x, over_y, -30, "started");
  for (int i = 0; i < 4; ++i) gesture += pixel_wheel(over_x, over_y, -30, "moved");
  gesture += pixel_wheel(over_x, over_y, 0, "ended");
  for (int i = 0; i < 8; ++i) gesture += pixel_wheel(beside_x, beside_y, -30, "moved");
  jig("request wheel_events " + gesture);
  ASSERT_TRUE(at_rest());
  all = elements();
  const int menu_moved = menu_top(all);
  EXPECT_EQ(menu_moved, menu_start - 150) << "the fingers' five moves scroll the menu, the momentum does not";
  EXPECT_EQ(body_top(all), body_start) << "the momentum of a gesture begun on the menu leaves the body";

  // A gesture begun on the body is the body's.
  jig("request wheel_events " + pixel_wheel(beside_x, beside_y, -30, "started") +
      pixel_wheel(beside_x, beside_y, -30, "moved"));
  ASSERT_TRUE(at_rest());
  all = elements();
  const std::pair<std::string, int> body_scrolled = body_top(all);
  EXPECT_NE(body_scrolled, body_start) << "the body takes a gesture of its own";
  EXPECT_EQ(menu_top(all), menu_moved);

  // Forty notches over the menu: three lines each, far past its end.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + over_x), std::to_string(w->y + over_y)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "40", "--delay", "40", "5"}));
  ASSERT_TRUE(at_rest());
  all = elements();
  EXPECT_LT(menu_top(all), menu_moved) << "the notches scroll the menu";
  EXPECT_EQ(body_top(all), body_scrolled) << "and never the body, the menu's end reached or not";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
