// The question a tab's close asks, as a user meets it in the real program:
// asked through the jig, seen, and answered with a click.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class CloseQuestion : public DesktopWindow {
 protected:
  // Every window's tabs as the jig reports them, one line each.
  std::string tabs() {
    const std::string file = dir + "/tabs.txt";
    fs::remove(file);
    jig("tabs " + file, false);
    for (int i = 0; i < 200 && !fs::exists(file); ++i) usleep(50000);
    std::ifstream f(file);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  // The dump once `id` has gone from it, within about 10 s.
  bool gone(const std::string& id) {
    for (int i = 0; i < 200; ++i) {
      std::vector<Element> all = elements();
      if (!all.empty() && !by_id(all, id)) return true;
      usleep(50000);
    }
    return false;
  }
};

TEST_F(CloseQuestion, TheCloseRequestAsksAndCancelLeavesTheTab) {
  start_with_jig({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  // The comparison has its rows before the question goes over it.
  ASSERT_FALSE(elements_with("aligned-body").empty());
  const std::string before = tabs();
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
  EXPECT_EQ(tabs(), before) << "and the tab is still there";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
