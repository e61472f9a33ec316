// The status bar in the real program: the summary once the scan settles,
// and the Log toggle that opens and closes the bottom panel.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class StatusBarWindow : public DesktopWindow {};

TEST_F(StatusBarWindow, ShowsTheSummaryAndTogglesTheLog) {
  std::ofstream(dir + "/left/changed.txt") << "one\n";
  std::ofstream(dir + "/right/changed.txt") << "two\n";
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  const auto settled = elements_with("status-summary");
  const Element* bar = by_id(settled, "status-bar");
  ASSERT_TRUE(bar) << "no status bar";
  EXPECT_NEAR(bar->y + bar->h, w->h, 1) << "the bar takes the window's bottom edge";
  ASSERT_TRUE(by_id(settled, "status-summary")) << "no summary once the scan settled";

  const std::string png = dir + "/status-bar.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "status_bar.png");

  EXPECT_FALSE(by_id(settled, "bottom-panel"));
  ASSERT_TRUE(press_in(*w, "status-log-toggle"));
  EXPECT_FALSE(elements_with("bottom-panel").empty()) << "the first click opens the panel";
  ASSERT_TRUE(press_in(*w, "status-log-toggle"));
  EXPECT_TRUE(gone("bottom-panel")) << "the second click closes it";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
