// The application menu's Copy on a label's selected text, as a user meets
// it: a triple click selects a blank tab's message line, the menu's copy row
// (through the jig) puts it on the real clipboard, which xclip reads.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

class MenuCopy : public SelectionWindow {};

TEST_F(MenuCopy, ATripleClickedTabMessageIsWhatTheMenusCopyPutsOnTheClipboard) {
  // A blank tab: its message line is the tab's title, "Explorer".
  start_with_jig({"quibc://start"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> all = elements_with("tab-message");
  const Element* message = by_id(all, "tab-message");
  ASSERT_TRUE(message);
  const std::string before_png = dir + "/before.png", after_png = dir + "/after.png";
  auto before = settled_shot(*w, before_png);
  ASSERT_TRUE(before);

  const int cx = message->x + message->w / 2, cy = message->y + message->h / 2;
  int seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + cx), std::to_string(w->y + cy)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "3", "--delay", "80", "1"}));
  ASSERT_TRUE(frame_after(seen));
  auto after = settled_shot(*w, after_png);
  ASSERT_TRUE(after);
  // The selection is painted behind the line: the middle band of the view
  // changed, and nothing far from it.
  size_t band = 0, elsewhere = 0;
  for (int y = 0; y < after->h; ++y)
    for (int x0 = 0; x0 < after->w; ++x0)
      if (pixel(*after, x0, y) != pixel(*before, x0, y)) ++(std::abs(y - cy) <= 14 ? band : elsewhere);
  EXPECT_GT(band, 200u) << "the selected line is highlighted";
  EXPECT_LT(elsewhere, 50u);

  jig("request queued_menu_command menu.editor.copy");
  EXPECT_EQ(clipboard_when("Explorer"), "Explorer");

  // A press elsewhere ends the selection: the line is drawn as before.
  seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + cx), std::to_string(w->y + message->y + 10)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(frame_after(seen));
  auto cleared = settled_shot(*w, after_png);
  ASSERT_TRUE(cleared);
  size_t still = 0;
  for (int y = cy - 14; y <= cy + 14; ++y)
    for (int x0 = 0; x0 < cleared->w; ++x0) still += pixel(*cleared, x0, y) != pixel(*before, x0, y);
  EXPECT_LT(still, 20u) << "no highlight left";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
