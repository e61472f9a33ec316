// Selecting in the real program: clicks, Shift-clicks and drags over header
// rows and content lines, the row keys, and the editor's word, range and
// line selections with its caret's blink.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

void selection_many_files(const std::string& dir, int n = 120) {
  for (const char* side : {"left", "right"})
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.txt", i);
      std::ofstream(dir + "/" + side + "/" + name) << side << " " << i << "\nsecond line\nthird line\n";
    }
}

// A click on a row and a Shift-click four rows down tint five rows.
TEST_F(SelectionWindow, AClickAndAShiftClickFourRowsDownSelectFiveRows) {
  examples();
  started();
  const std::vector<Element> all = settled(8);
  const std::vector<Element> rows = header_rows(all);
  ASSERT_GE(rows.size(), 7u);
  ASSERT_TRUE(click_in(rows[1], 0.3));
  ASSERT_TRUE(click_in(rows[5], 0.3, {"shift"}));
  shot_as("selection_five_rows.png");
}

// Left on an expanded folder takes its children's rows away and Right
// brings them back; Space on a file row opens its content rows.
TEST_F(SelectionWindow, LeftAndRightFoldAFolderAndSpaceOpensAFile) {
  examples();
  started();
  std::vector<Element> all = settled(8);
  std::vector<Element> rows = header_rows(all);
  const Element* folder = nullptr;
  for (const Element& r : rows)
    if (!is_file_row(r) && !folder) folder = &r;
  ASSERT_TRUE(folder) << "a folder row";
  const Element f = *folder;
  const std::set<std::string> open = paths(rows);
  ASSERT_TRUE(click_in(f, 0.3));
  ASSERT_TRUE(key("Left"));
  all = dump_when([&](const std::vector<Element>& d) { return header_rows(d).size() < open.size(); });
  ASSERT_FALSE(all.empty()) << "Left folds the folder";
  const std::set<std::string> folded = paths(header_rows(all));
  EXPECT_TRUE(folded.contains(f.path));
  ASSERT_TRUE(key("Right"));
  all = dump_when([&](const std::vector<Element>& d) { return paths(header_rows(d)) == open; });
  EXPECT_FALSE(all.empty()) << "Right brings every child row back";
  // The last file row (README.txt, the same on both sides: its pair is one
  // folded row).
  rows = header_rows(all);
  const Element* file = nullptr;
  for (const Element& r : rows)
    if (is_file_row(r)) file = &r;
  ASSERT_TRUE(file);
  ASSERT_TRUE(click_in(*file, 0.3));
  ASSERT_TRUE(key("space"));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !content_rows(d).empty(); }).empty())
      << "Space opens the pair's content rows";
}

// Page Down turns the rows by the viewport's whole content rows.
TEST_F(SelectionWindow, PageDownMovesEveryRowUpByTheViewportsWholeRows) {
  selection_many_files(dir);
  std::ofstream(dir + "/right/f000.txt") << "changed\n";
  start({dir + "/left", dir + "/right"});
  started();
  std::vector<Element> all = settled(20);
  // The content row height, from the first pair opened and closed again.
  std::vector<Element> rows = header_rows(all);
  ASSERT_TRUE(click_in(rows[0], 0.3));
  ASSERT_TRUE(key("space"));
  all = dump_when([](const std::vector<Element>& d) { return !content_rows(d).empty(); });
  ASSERT_FALSE(all.empty());
  const int row_h = content_rows(all).front().h;
  ASSERT_GT(row_h, 0);
  ASSERT_TRUE(key("space"));
  all = dump_when([](const std::vector<Element>& d) { return content_rows(d).empty(); });
  const Element body = *by_id(all, "aligned-body");
  rows = header_rows(all);
  // A focus in the middle: the page turns the rows without a reveal.
  ASSERT_TRUE(click_in(rows[rows.size() / 3], 0.3));
  const std::vector<Element> before = header_rows(elements());
  ASSERT_TRUE(key("Next"));
  const int page = body.h / row_h;
  all = dump_when([&](const std::vector<Element>& d) { return header_rows(d).front().path != before.front().path; });
  ASSERT_FALSE(all.empty()) << "the rows moved";
  int compared = 0;
  for (const Element& now : header_rows(all))
    for (const Element& was : before)
      if (was.path == now.path) {
        // The dump's heights are whole pixels: half a pixel a row either way.
        EXPECT_NEAR(was.y - now.y, page * row_h, page / 2 + 1) << now.path;
        EXPECT_LE(was.y - now.y, body.h) << now.path;
        ++compared;
      }
  EXPECT_GT(compared, 0) << "a row is on screen before and after";
}

// A drag over six rows selects them; held beyond the body's edge it keeps
// scrolling until the button is released.
TEST_F(SelectionWindow, ADragSelectsTheRowsItPassesAndScrollsBeyondTheBodysEdge) {
  selection_many_files(dir);
  start({dir + "/left", dir + "/right"});
  started();
  std::vector<Element> all = settled(20);
  const std::vector<Element> rows = header_rows(all);
  const Element body = *by_id(all, "aligned-body");
  ASSERT_TRUE(move(rows[2].x + rows[2].w / 4, rows[2].y + rows[2].h / 2));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int i = 3; i <= 7; ++i) {
    ASSERT_TRUE(move(rows[i].x + rows[i].w / 4, rows[i].y + rows[i].h / 2));
    usleep(60000);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  usleep(200000);
  shot_as("selection_drag_six_rows.png");
  // Whether the first or last header row moves twice while the pointer
  // holds still: one move could be the pointer's own.
  const auto keeps_moving = [&](bool last) {
    const auto edge = [last](const std::vector<Element>& rows) { return last ? rows.back() : rows.front(); };
    Element seen = edge(header_rows(elements()));
    int moves = 0;
    return eventually([&] {
      const std::vector<Element> rows = header_rows(elements());
      if (rows.empty()) return false;
      const Element now = edge(rows);
      if (now.path != seen.path || now.y != seen.y) ++moves;
      seen = now;
      return moves >= 2;
    });
  };
  // Held above the body's top edge, the button down: the rows keep moving.
  const int wheeled = dumped_frame();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(xdotool({"click", "5"}));
  ASSERT_TRUE(frame_after(wheeled));
  ASSERT_TRUE(at_rest());
  const std::vector<Element> scrolled = header_rows(elements());
  const Element row = scrolled[scrolled.size() / 2];
  ASSERT_TRUE(move(row.x + row.w / 4, row.y + row.h / 2));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(move(body.x + body.w / 4, body.y - 6));
  EXPECT_TRUE(keeps_moving(false)) << "the view kept scrolling";
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // Released, it stops: no frame is drawn any more.
  EXPECT_TRUE(at_rest()) << "the view stops";

  // Held below the window's bottom edge: the platform still reports the
  // moves of a held button there, and the rows keep moving.
  ASSERT_LT(w.y + w.h + 20, 900) << "room below the window";
  const std::vector<Element> now = header_rows(elements());
  const Element start_row = now[now.size() / 2];
  ASSERT_TRUE(move(start_row.x + start_row.w / 4, start_row.y + start_row.h / 2));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(move(body.x + body.w / 4, w.h + 12));
  EXPECT_TRUE(keeps_moving(true)) << "the view kept scrolling down";
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
}

// On an open pair: a click on a line and a Shift-click three lines down
// select four lines; Tab takes the focused line to the other side; Escape
// clears the selection.
TEST_F(SelectionWindow, ContentLinesSelectMoveToTheOtherSideAndClear) {
  examples();
  started();
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  const std::vector<Element> lines = content_rows(all);
  ASSERT_TRUE(click_in(lines[0], 0.2));
  ASSERT_TRUE(click_in(lines[3], 0.2, {"shift"}));
  shot_as("selection_four_lines.png");
  ASSERT_TRUE(key("Tab"));
  shot_as("selection_four_lines_tab.png");
  ASSERT_TRUE(key("Escape"));
  shot_as("selection_lines_cleared.png");
}

// The drawn text of one side of a content line.
const Element* side_text(const std::vector<Element>& all, const Element& line, int side) {
  const std::string half = line.path + "/aligned-half[" + std::to_string(side) + "]";
  for (const Element& e : all)
    if (e.path.starts_with(half + "/") && e.path.ends_with("/content-text")) return &e;
  return nullptr;
}
// The point of a side's text at the middle of character `column`, for a
// monospaced line of `length` characters.
std::pair<int, int> at_column(const Element& text, int column, int length) {
  return {text.x + int((column + 0.5) * text.w / length), text.y + text.h / 2};
}

class EditorWindow : public SelectionWindow {
 protected:
  // src/main.c opened; `all` the dump with its lines.
  void open() {
    examples();
    started();
    all = settled(8);
    ASSERT_NO_FATAL_FAILURE(open_main_c(all));
    lines = content_rows(all);
    ASSERT_GE(lines.size(), 12u);
  }
  // Presses `count` times at character `column` of the right side's line
  // `row`, of `length` characters.
  void press_at(size_t row, int column, int length, int count = 1, const std::vector<std::string>& keys = {}) {
    const Element* text = side_text(all, lines[row], 1);
    ASSERT_TRUE(text) << "no right text on " << lines[row].path;
    const auto [x, y] = at_column(*text, column, length);
    ASSERT_TRUE(move(x, y));
    for (const std::string& k : keys) ASSERT_TRUE(xdotool({"keydown", k}));
    const int before = dumped_frame();
    ASSERT_TRUE(xdotool({"click", "--repeat", std::to_string(count), "--delay", "80", "1"}));
    for (const std::string& k : keys) ASSERT_TRUE(xdotool({"keyup", k}));
    ASSERT_TRUE(frame_after(before));
  }
  // The dump once it shows (or no longer shows) a caret.
  std::vector<Element> with_caret(bool shown) {
    return dump_when([&](const std::vector<Element>& d) {
      bool caret = false;
      for (const Element& e : d) caret |= e.path.find("/content-caret[") != std::string::npos;
      return !d.empty() && caret == shown;
    });
  }
  // One capture of the window, as it is.
  std::optional<Pixels> one_shot(const std::string& png) {
    if (!x.run({"import", "-window", w.xid, "png:" + png}, 60s)) return std::nullopt;
    return load_png(png);
  }
  static std::array<int, 3> rgb_of(const Pixels& p, int x, int y) {
    const uint8_t* at = &p.rgb[(size_t(y) * p.w + x) * 3];
    return {at[0], at[1], at[2]};
  }
  // The selection bands, top to bottom.
  static std::vector<Element> bands(const std::vector<Element>& d) {
    std::vector<Element> out;
    for (const Element& e : d)
      if (e.path.find("/content-selection[") != std::string::npos) out.push_back(e);
    std::ranges::sort(out, {}, &Element::y);
    return out;
  }
  static std::optional<Element> caret_of(const std::vector<Element>& d) {
    for (const Element& e : d)
      if (e.path.find("/content-caret[") != std::string::npos) return e;
    return std::nullopt;
  }

  std::vector<Element> all, lines;
};

// Line 8 on the right reads "int main(int argc, char **argv) {": a double
// click on "main" selects the word and starts editing there. The caret then
// blinks: the shots of its two phases differ only inside its box. With
// another window active it holds still, and shows.
TEST_F(EditorWindow, ADoubleClickSelectsAWordAndTheCaretBlinksOnlyInAnActiveWindow) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(press_at(7, 5, 33, 2));
  all = dump_when([](const std::vector<Element>& d) {
    for (const Element& e : d)
      if (e.path.find("/content-selection[") != std::string::npos) return true;
    return false;
  });
  ASSERT_FALSE(all.empty()) << "no selection band";
  const Element* text = side_text(all, lines[7], 1);
  ASSERT_TRUE(text);
  const float char_w = float(text->w) / 33;
  for (const Element& e : all) {
    if (e.path.find("/content-selection[") == std::string::npos) continue;
    EXPECT_NE(e.path.find(lines[7].path + "/aligned-half[1]"), std::string::npos) << e.path;
    // "main" is characters 4 to 7.
    EXPECT_NEAR(e.x, text->x + 4 * char_w, 2);
    EXPECT_NEAR(e.w, 4 * char_w, 2);
  }
  shot_as("editor_word_selected.png");

  // The blink: shots until two differ, the one with more ink in the
  // caret's box showing it.
  const std::vector<Element> shown = with_caret(true);
  const std::optional<Element> caret = caret_of(shown);
  ASSERT_TRUE(caret) << "no caret";
  EXPECT_NEAR(caret->x, text->x + 8 * char_w, 2) << "the caret stands after the word";
  const auto ink = [&](const Pixels& p) {
    long sum = 0;
    for (int y = caret->y; y < caret->y + caret->h; ++y)
      for (int x = caret->x - 1; x <= caret->x + caret->w; ++x) {
        const auto [r, g, b] = rgb_of(p, x, y);
        sum += 765 - r - g - b;
      }
    return sum;
  };
  const std::string png = dir + "/blink.png";
  std::optional<Pixels> on = one_shot(png), off;
  ASSERT_TRUE(on);
  for (int i = 0; i < 60 && !off; ++i) {
    std::optional<Pixels> next = one_shot(png);
    ASSERT_TRUE(next);
    if (ink(*next) != ink(*on)) off = std::move(next);
  }
  ASSERT_TRUE(off) << "the caret did not blink";
  if (ink(*on) < ink(*off)) std::swap(on, off);
  const std::optional<Box> changed = difference_box(*on, *off);
  ASSERT_TRUE(changed);
  EXPECT_GE(changed->x0, caret->x - 1);
  EXPECT_LE(changed->x1, caret->x + caret->w + 1);
  EXPECT_GE(changed->y0, caret->y - 1);
  EXPECT_LE(changed->y1, caret->y + caret->h + 1);

  // Another window, beside this one, takes the activation: the caret stays
  // shown, and still. The window manager may hand it the activation as it
  // maps it.
  const int before = dumped_frame();
  Child other = x.spawn({"xmessage", "-geometry", "+" + std::to_string(w.x + w.w + 4) + "+0", "another"}, {});
  const auto found = x.run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "Xmessage"}, 60s);
  ASSERT_TRUE(found && !found->empty());
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", found->substr(0, found->find('\n'))}));
  ASSERT_TRUE(frame_after(before)) << "the window did not redraw as it lost the activation";
  std::optional<Pixels> first = settled_shot(w, png);
  ASSERT_TRUE(first);
  usleep(600000);  // more than the blink's half period
  std::optional<Pixels> second = one_shot(png);
  ASSERT_TRUE(second);
  EXPECT_FALSE(difference_box(*first, *second)) << "the caret blinked in an inactive window";
  EXPECT_GT(ink(*first), ink(*off)) << "no caret in the inactive window";
  other.stop();
}

// In edit mode, a click and a Shift-click two lines down select the range
// between them; a triple click and a drag two lines down select whole lines.
TEST_F(EditorWindow, AClickAndAShiftClickSelectARangeAndATripleClickDragSelectsLines) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(press_at(7, 5, 33, 2));
  // Lines 9 and 11 on the right: "  if (argc < 2) {" and "    return 2;".
  ASSERT_GT(lines.size(), 10u);
  ASSERT_NO_FATAL_FAILURE(press_at(8, 7, 17));
  ASSERT_NO_FATAL_FAILURE(press_at(10, 6, 13, 1, {"shift"}));
  ASSERT_TRUE(side_text(all, lines[8], 1) && side_text(all, lines[10], 1));
  const Element first = *side_text(all, lines[8], 1), last = *side_text(all, lines[10], 1);
  const float char_w = float(first.w) / 17;
  all = dump_when([](const std::vector<Element>& d) { return bands(d).size() == 3; });
  std::vector<Element> band = bands(all);
  ASSERT_EQ(band.size(), 3u) << "the range spans three lines";
  EXPECT_NEAR(band[0].x, first.x + 7 * char_w, 2) << "from the click's column";
  EXPECT_NEAR(band[2].x, last.x, 2);
  EXPECT_NEAR(band[2].x + band[2].w, last.x + 6 * char_w, 2) << "to the Shift-click's column";
  shot_as("editor_range_selected.png");

  const auto [x, y] = at_column(first, 4, 17);
  ASSERT_TRUE(move(x, y));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(80000);  // the third press of the run, as the first two came
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  const int before = dumped_frame();
  ASSERT_TRUE(move(x, lines[10].y + lines[10].h / 2));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(frame_after(before));
  all = dump_when([&](const std::vector<Element>& d) {
    const std::vector<Element> b = bands(d);
    return b.size() == 3 && std::abs(b[0].x - first.x) <= 2;
  });
  band = bands(all);
  ASSERT_EQ(band.size(), 3u) << "the lines the drag passed";
  for (const Element& b : band) EXPECT_NEAR(b.x, first.x, 2) << "whole lines, from their start";
  EXPECT_GT(band[2].x + band[2].w, last.x + last.w) << "the last line with its line break";
  shot_as("editor_lines_dragged.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
