// The session toolbar's popovers in the real program, opened by their
// commands' requests: the matching slider dragged to its end and put back
// by Escape, a mark's count kept by a press outside, the Text popover's
// view mode and its "100%" mark, the sort menu across two rows, and the
// popovers opened by presses on their toolbar buttons.
#include <algorithm>
#include <string>
#include <vector>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Keeps the order body_rows gives, so comparing two results with == checks both which rows there
// are and how they are sorted; the sort test rests on that.
std::vector<std::string> row_paths(const std::vector<Element>& all) {
  std::vector<std::string> out;
  for (const Element& e : body_rows(all)) out.push_back(e.path);
  return out;
}

// True if at least one body row has an "/aligned-run[" segment in its path. The slider test waits
// for this to turn false, since a smaller row count alone could be met halfway through the drag.
bool has_run_row(const std::vector<Element>& all) {
  for (const Element& e : body_rows(all))
    if (e.path.find("/aligned-run[") != std::string::npos) return true;
  return false;
}

// Pixels of a strong colour in a box of the shot: syntax colours, not the
// greys of plain text.
size_t coloured_pixels(const Pixels& shot, const Element& box) {
  size_t n = 0;
  // The box is cut to the shot on all four sides: an element may reach past the picture, and an
  // uncut index would read outside rgb.
  for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, shot.h); ++y)
    for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, shot.w); ++x) {
      // Three bytes a pixel, rows packed without padding: in a shot 100 wide, x 5 and y 2 give
      // pixel 205, byte 615.
      const uint8_t* p = &shot.rgb[size_t(y * shot.w + x) * 3];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      // Adds 1 when the strongest and weakest channel lie more than 80 apart: (200, 40, 40) has a
      // spread of 160 and counts, grey (120, 120, 120) has 0 and does not, and a spread of exactly
      // 80 does not either.
      n += hi - lo > 80;
    }
  return n;
}

class SessionToolbarWindow : public DesktopWindow {
 protected:
  // A field of `editor` as settings.json holds it once written.
  std::optional<base::json::Value> editor_field(const char* key) {
    // The file is read again on every call, so a caller can poll this through eventually until the
    // store has written.
    auto doc = base::json::parse(file_text(dir + "/profile/settings.json"));
    // Text that does not parse and a field that is absent both give nullopt, which a polling
    // caller takes as "not yet" rather than as a failure.
    if (!doc || !doc->find("editor") || !doc->find("editor")->find(key)) return std::nullopt;
    return *doc->find("editor")->find(key);
  }
  // Eight matching files and two that differ.
  void many_matching() {
    // Called before the program starts, so the first scan already finds these files. same0.txt to
    // same7.txt hold the same digit on both sides.
    for (const char* side : {"left", "right"}) {
      for (int i = 0; i < 8; ++i) std::ofstream(dir + "/" + side + "/same" + std::to_string(i) + ".txt") << i << "\n";
      // The text carries the side's name, "left z" against "right z", so this pair is sure to
      // differ.
      std::ofstream(dir + "/" + side + "/zeta.txt") << side << " z\n";
    }
  }
  // Takes x and y relative to the window and adds its origin for xdotool. A failed ASSERT leaves
  // only this helper; the calling test runs on.
  void drag(const Placed& w, int from_x, int to_x, int y) {
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w.x + from_x), std::to_string(w.y + y)}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int step = 1; step <= 4; ++step) {
      // Multiplying before dividing keeps the integer steps even: from 100 to 0 the pointer visits
      // 75, 50, 25 and 0, so the last step lands exactly on to_x.
      const int x = from_x + (to_x - from_x) * step / 4;
      ASSERT_TRUE(xdotool({"mousemove", std::to_string(w.x + x), std::to_string(w.y + y)}));
      // A pause between moves, so the program can handle them as a drag in progress and not as one
      // jump.
      usleep(30000);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
  }
  // A press low in the window's body: the backdrop takes it.
  // `font.scale` as settings.json holds it once written.
  std::optional<double> stored_scale() {
    auto doc = base::json::parse(file_text(dir + "/profile/settings.json"));
    if (!doc || !doc->find("font") || !doc->find("font")->find("scale")) return std::nullopt;
    auto v = doc->find("font")->find("scale")->as_f64();
    // A scale that is not a number also gives nullopt, which never equals the value a test waits
    // for.
    return v ? std::optional<double>(*v) : std::nullopt;
  }
  void press_outside(const Placed& w) {
    // Read before the click: a number read afterwards might already include the frame the click
    // caused, and the wait would then be for one more.
    const int before = dumped_frame();
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w.x + w.w - 60), std::to_string(w.y + w.h - 60)}));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(frame_after(before));
  }
};

TEST_F(SessionToolbarWindow, TheItemsSliderAtItsLeftEndHidesTheMatchingRowsAndEscapeBringsThemBack) {
  many_matching();
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  const std::vector<Element> before =
      dump_when([](const std::vector<Element>& all) { return body_rows(all).size() >= 3; });
  ASSERT_FALSE(before.empty());
  // The count with the popover still closed; Escape has to bring back exactly this many.
  const size_t rows_before = body_rows(before).size();

  jig("request matching_items_request 5");
  // Kept in a named vector because panel and slider point into it and are used until the drag.
  std::vector<Element> open = elements_with("matching-menu-panel");
  const Element* panel = by_id(open, "matching-menu-panel");
  ASSERT_TRUE(panel);
  EXPECT_GE(panel->x, 8) << "kept inside the window";
  EXPECT_GE(panel->y, 18);
  const Element* slider = by_id(open, "matching-menu-slider");
  ASSERT_TRUE(slider);
  const std::string png = dir + "/matching.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "matching_items_popover.png");

  // The thumb from where it stands to the left end: differences only.
  drag(*w, slider->x + slider->w / 2, slider->x - 30, slider->y + slider->h / 2);
  // All three conditions must hold in the same dump: the popover still open, fewer rows than at
  // the start, and no run row left.
  const std::vector<Element> dragged = dump_when([&](const std::vector<Element>& all) {
    return by_id(all, "matching-menu-panel") && body_rows(all).size() < rows_before && !has_run_row(all);
  });
  ASSERT_FALSE(dragged.empty()) << "the matching rows went";

  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Escape"}));
  const std::vector<Element> back = dump_when([&](const std::vector<Element>& all) {
    return !by_id(all, "matching-menu-panel") && body_rows(all).size() == rows_before;
  });
  EXPECT_FALSE(back.empty()) << "closed, with the rows back";
}

TEST_F(SessionToolbarWindow, AContentMarkSetsItsCountAndAPressOutsideKeepsIt) {
  many_matching();
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  jig("request matching_content_request 4");
  // The mark is pressed while the popover is open, and the next line expects it to stay open; only
  // the press outside closes it.
  ASSERT_TRUE(press_in(*w, "matching-label[2]"));  // 20 lines
  ASSERT_FALSE(elements_with("matching-menu-panel").empty());
  const std::string png = dir + "/twenty.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "matching_content_twenty.png");
  press_outside(*w);
  const std::vector<Element> closed =
      dump_when([](const std::vector<Element>& a) { return !by_id(a, "matching-menu-panel"); });
  ASSERT_FALSE(closed.empty()) << "a press outside closes it";
  // Polled, as the file may be written some time after the popover has closed.
  EXPECT_TRUE(eventually([&] {
    auto v = editor_field("matching_preview_lines");
    return v && v->as_u8() && *v->as_u8() == 20;
  })) << file_text(dir + "/profile/settings.json");
}

TEST_F(SessionToolbarWindow, MonochromeViewModeTakesTheSyntaxColoursOfAnOpenTextPair) {
  std::string left = "#include <stdio.h>\n\nint main(void) {\n  int count = 3;\n";
  std::string right = "#include <stdio.h>\n\nint main(void) {\n  int total = 4;\n";
  // Twelve equal lines with a string and a number each give the body plenty of syntax colour to
  // lose.
  for (int i = 0; i < 12; ++i) {
    const std::string line = "  printf(\"line %d\\n\", " + std::to_string(i) + ");\n";
    left += line;
    right += line;
  }
  std::ofstream(dir + "/left.c") << left << "  return 0;\n}\n";
  std::ofstream(dir + "/right.c") << right << "  return 1;\n}\n";
  start_with_jig({dir + "/left.c", dir + "/right.c"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = dump_when([](const std::vector<Element>& a) {
    for (const Element& e : a)
      if (e.path.ends_with("content-row-0-4")) return true;
    return false;
  });
  ASSERT_FALSE(all.empty()) << "the pair opened";
  // Measured once and used for both shots, so the two colour counts cover the same area.
  const Element body = *by_id(all, "aligned-body");
  const std::string before_png = dir + "/colour.png";
  const auto before = settled_shot(*w, before_png);
  ASSERT_TRUE(before);
  expect_as_stored(before_png, "text_menu_colour.png");

  jig("request text_menu_requested");
  ASSERT_FALSE(elements_with("text-menu-panel").empty());
  ASSERT_TRUE(press_in(*w, "text-menu-highlight-view/choice[1]"));
  const std::string open_png = dir + "/text-menu.png";
  ASSERT_TRUE(settled_shot(*w, open_png));
  expect_as_stored(open_png, "text_menu_open.png");
  // The menu is closed before the second shot so that it does not cover the body. Unlike the
  // matching slider, Escape is expected to keep the mode chosen here.
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Escape"}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& a) { return !by_id(a, "text-menu-panel"); }).empty());
  const std::string after_png = dir + "/mono.png";
  const auto after = settled_shot(*w, after_png);
  ASSERT_TRUE(after);
  expect_as_stored(after_png, "text_menu_monochrome.png");
  EXPECT_TRUE(eventually([&] {
    auto v = editor_field("highlight_view");
    return v && v->as_string() && *v->as_string() == "monochrome";
  })) << file_text(dir + "/profile/settings.json");
  // Less than a third of the colour may remain: with 3000 coloured pixels before, 999 pass and
  // 1000 fail. A ratio leaves room for colour that does not come from syntax.
  EXPECT_LT(coloured_pixels(*after, body) * 3, coloured_pixels(*before, body))
      << coloured_pixels(*after, body) << " of " << coloured_pixels(*before, body);
}

TEST_F(SessionToolbarWindow, TheSortMenuStaysOpenAcrossTwoRowsAndTheRowsReorder) {
  for (const char* side : {"left", "right"})
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"})
      std::ofstream(dir + "/" + side + "/" + name) << side << " " << name << "\n";
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> first =
      dump_when([](const std::vector<Element>& all) { return body_rows(all).size() >= 4; });
  ASSERT_FALSE(first.empty());
  const std::vector<std::string> order = row_paths(first);
  jig("request sort_request 0");
  ASSERT_FALSE(elements_with("sort-menu-panel").empty());
  ASSERT_TRUE(press_in(*w, "view.sort.descending"));
  // Waits for any change of order, not for the right one, so a wrong order fails in the comparison
  // below with both lists printed.
  const std::vector<Element> reversed = dump_when([&](const std::vector<Element>& all) {
    return row_paths(all) != order && by_id(all, "sort-menu-panel");
  });
  ASSERT_FALSE(reversed.empty()) << "reordered, the menu still open";
  std::vector<std::string> turned = order;
  std::ranges::reverse(turned);
  EXPECT_EQ(row_paths(reversed), turned);
  // The same row pressed again has to restore the first order, which shows that it toggles.
  ASSERT_TRUE(press_in(*w, "view.sort.descending"));
  const std::vector<Element> again = dump_when([&](const std::vector<Element>& all) {
    return row_paths(all) == order && by_id(all, "sort-menu-panel");
  });
  EXPECT_FALSE(again.empty()) << "ascending again, the menu still open";
}

TEST_F(SessionToolbarWindow, TheTextMenusHundredMarkPutsTheZoomBackAndTheWindowShrinksToIt) {
  // Written before the start, so the window is already drawn at this scale when the menu opens.
  std::ofstream(dir + "/profile/settings.json") << R"({"font": {"scale": 1.37, "adaptive": {"enabled": false}}})"
                                                << "\n";
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  jig("request text_menu_requested");
  const std::vector<Element> open = elements_with("zoom-reset");
  ASSERT_TRUE(by_id(open, "text-menu-panel"));
  // 34 px is the bar's height at 100 %; times 1.37 it would be about 46.6.
  EXPECT_GT(by_id(open, "title-bar")->h, 34) << "drawn at 137 %";
  const std::string png = dir + "/zoom-menu.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "text_menu_zoom_137.png");

  ASSERT_TRUE(press_in(*w, "zoom-reset"));
  const std::vector<Element> reset = dump_when([](const std::vector<Element>& all) {
    const Element* bar = by_id(all, "title-bar");
    return bar && bar->h == 34 && by_id(all, "text-menu-panel");
  });
  ASSERT_FALSE(reset.empty()) << "the title bar at 34 px, the menu still open";
  // An empty optional compares unequal to 1.0, so a file not yet readable just means another try.
  EXPECT_TRUE(eventually([&] { return stored_scale() == 1.0; })) << file_text(dir + "/profile/settings.json");
}

TEST_F(SessionToolbarWindow, ThePopoversOpenUnderTheButtonsPressedAndAPressOutsideClosesThem) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("aligned-body").empty());
  for (const auto& [button, panel] : {std::pair{"app-toolbar-text", "text-menu-panel"},
                                      std::pair{"session-toolbar-sort", "sort-menu-panel"}}) {
    // Copied out, because the vector from elements_with is gone at the end of this statement and a
    // pointer into it would dangle.
    const Element pressed = *by_id(elements_with(button), button);
    ASSERT_TRUE(press_in(*w, button)) << button;
    const std::vector<Element> shown = elements_with(panel);
    ASSERT_FALSE(shown.empty()) << panel;
    // The panel hangs under the press (the button's middle), inside its frame's padding.
    const Element* p = by_id(shown, panel);
    // For a button at y 40 and 28 high the middle is 54, so the panel's top must lie from 71 to
    // 86.
    EXPECT_GE(p->y, pressed.y + pressed.h / 2 + 17) << panel;
    EXPECT_LE(p->y, pressed.y + pressed.h / 2 + 18 + 14) << panel;
    // Closes this popover before the next round, so each button is pressed with no other popover
    // open.
    press_outside(*w);
    EXPECT_FALSE(dump_when([&](const std::vector<Element>& a) { return !by_id(a, panel); }).empty()) << panel;
  }
}

}  // namespace
}  // namespace quibra::toolkit::xtest
