// The bottom panel's Log and Debug views in the real program beside a
// running comparison: the log shows what the program logged, the Debug
// view's Log page fills with the session's events, a category chip hides its
// rows, and "Copy visible" reaches the X clipboard.
#include <algorithm>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class DebugPanelWindow : public DesktopWindow {
 protected:
  // Whether a row of the Debug log carries the category cell `cell`.
  static bool has_row(const std::vector<Element>& all, const std::string& cell) {
    for (const Element& e : all)
      if (e.path.find("debug-log-list/") != std::string::npos && e.path.ends_with("/" + cell)) return true;
    return false;
  }
};

TEST_F(DebugPanelWindow, TheLogViewShowsTheComparisonsLogLinesNewestLast) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  jig("request log_panel_toggle_requested");
  const auto all = elements_with("panel-log-list");
  ASSERT_FALSE(all.empty());
  std::vector<const Element*> rows;
  for (const Element& e : all)
    if (e.path.substr(e.path.rfind('/') + 1).starts_with("log-row[")) rows.push_back(&e);
  ASSERT_FALSE(rows.empty()) << "the comparison was logged as it opened";
  EXPECT_FALSE(by_id(all, "log-empty"));
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i]->y, rows[i - 1]->y) << "oldest at the top";
  EXPECT_TRUE(settled_shot(*w, "/tmp/quibra-log-view.png"));
}

TEST_F(DebugPanelWindow, AToastsBodyOpensTheLogOnItsNoticeWhichCopyAllCopiesLast) {
  start({"quibc://compare?left=" + dir + "/left&right=" + dir + "/missing"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("notice-launch-failure").empty()) << "no toast";
  ASSERT_TRUE(press_in(*w, "notice-launch-failure"));
  const auto all = elements_with("panel-log-list");
  const Element* list = by_id(all, "panel-log");
  ASSERT_TRUE(list);
  EXPECT_TRUE(settled_shot(*w, "/tmp/quibra-log-notice.png"));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + list->x + list->w / 2),
                       std::to_string(w->y + list->y + list->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "3"}));
  ASSERT_TRUE(press_in(*w, "panel-log-copy-all"));
  std::string copied;
  eventually([&] {
    copied = x.run({"xclip", "-o", "-selection", "clipboard"}).value_or("");
    return copied.find("Could not open") != std::string::npos;
  });
  const std::string last = copied.substr(copied.rfind('\n') == std::string::npos ? 0 : copied.rfind('\n') + 1);
  EXPECT_NE(last.find("  error    Could not open"), std::string::npos) << copied;
}

TEST_F(DebugPanelWindow, TheLogPageFillsFromTheSessionAChipHidesItsRowsAndCopyVisibleCopiesTheRest) {
  std::ofstream(dir + "/profile/settings.json") << R"({"workbench": {"developer_tools": true}})" << "\n";
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  jig("request debug_panel_toggle_requested");
  // The Debug view opens on its Realtime page: one group for the comparison.
  const auto realtime = elements_with("debug-realtime");
  ASSERT_FALSE(realtime.empty());
  EXPECT_TRUE(std::ranges::any_of(realtime, [](const Element& e) {
    return e.path.find("debug-realtime/debug-session[") != std::string::npos && e.path.ends_with("/debug-session-body");
  }));
  EXPECT_TRUE(settled_shot(*w, "/tmp/quibra-debug-realtime.png"));
  ASSERT_TRUE(press_in(*w, "debug-sub-log"));
  // A swap is a command the session records once its recording is on.
  jig("request swap_requested");
  auto all = dump_when([](const std::vector<Element>& e) { return has_row(e, "cat-cmd") && has_row(e, "cat-publish"); });
  ASSERT_FALSE(all.empty()) << "cmd and publish rows";

  ASSERT_TRUE(press_in(*w, "debug-cat[3]"));
  all = dump_when([](const std::vector<Element>& e) { return !has_row(e, "cat-cmd") && has_row(e, "cat-publish"); });
  ASSERT_FALSE(all.empty()) << "the cmd chip hides the cmd rows";
  EXPECT_TRUE(settled_shot(*w, "/tmp/quibra-debug-log.png"));

  ASSERT_TRUE(press_in(*w, "debug-log-copy[0]"));
  std::string copied;
  eventually([&] {
    copied = x.run({"xclip", "-o", "-selection", "clipboard"}).value_or("");
    return copied.find("debug recording started") != std::string::npos;
  });
  EXPECT_NE(copied.find(" publish  debug recording started"), std::string::npos) << copied;
  EXPECT_EQ(copied.find(" cmd      "), std::string::npos) << "hidden rows are not copied";
  EXPECT_FALSE(copied.ends_with("\n"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
