// The question a tab's close asks, as a user meets it in the real program:
// asked through the jig, seen, and answered with a click.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using CloseQuestion = DesktopWindow;

TEST_F(CloseQuestion, TheCloseRequestAsksAndCancelLeavesTheTab) {
  // The comparison has its rows before the question goes over it.
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  const std::string before = tabs_reported();
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 1) << before;

  jig("request close_tab_request active");
  std::vector<Element> all = elements_with("close-question");
  const Element* card = by_id(all, "close-question");
  ASSERT_TRUE(card) << "no close question";
  EXPECT_EQ(card->w, 380);
  for (const char* id : {"close-cancel", "close-discard", "close-save"}) {
    const Element* b = by_id(all, id);
    ASSERT_TRUE(b) << id;
    EXPECT_GE(b->x, card->x) << id;
    EXPECT_LE(b->x + b->w, card->x + card->w) << id;
  }
  const std::string png = dir + "/close-question.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "close-question.png");

  ASSERT_TRUE(click(*w, *by_id(all, "close-cancel")));
  EXPECT_TRUE(gone("close-question")) << "Cancel takes the question away";
  EXPECT_EQ(tabs_reported(), before) << "and the tab is still there";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
