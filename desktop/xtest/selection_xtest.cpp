// Selecting in the real program: clicks, Shift-clicks and drags over header
// rows and content lines, the row keys, and the editor's word, range and
// line selections with its caret's blink.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

void many_files(const std::string& dir, int n = 120) {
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
  many_files(dir);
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
  many_files(dir);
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
  // Held above the body's top edge, the button down: the rows keep moving.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(xdotool({"click", "5"}));
  usleep(400000);
  const std::vector<Element> scrolled = header_rows(elements());
  const Element row = scrolled[scrolled.size() / 2];
  ASSERT_TRUE(move(row.x + row.w / 4, row.y + row.h / 2));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(move(body.x + body.w / 4, body.y - 6));
  usleep(300000);
  const Element first = header_rows(elements()).front();
  usleep(500000);
  const Element later = header_rows(elements()).front();
  EXPECT_TRUE(later.path != first.path || later.y != first.y) << "the view kept scrolling";
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // Released, it stops.
  usleep(300000);
  const Element still = header_rows(elements()).front();
  usleep(500000);
  const Element after = header_rows(elements()).front();
  EXPECT_EQ(after.path, still.path);
  EXPECT_EQ(after.y, still.y);

  // Held below the window's bottom edge: the platform still reports the
  // moves of a held button there, and the rows keep moving.
  ASSERT_LT(w.y + w.h + 20, 900) << "room below the window";
  const std::vector<Element> now = header_rows(elements());
  const Element start_row = now[now.size() / 2];
  ASSERT_TRUE(move(start_row.x + start_row.w / 4, start_row.y + start_row.h / 2));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(move(body.x + body.w / 4, w.h + 12));
  usleep(300000);
  const Element low = header_rows(elements()).back();
  usleep(500000);
  const Element lower = header_rows(elements()).back();
  EXPECT_TRUE(lower.path != low.path || lower.y != low.y) << "the view kept scrolling down";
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

}  // namespace
}  // namespace quibra::toolkit::xtest
