// The test jig's lines, carried out on the active window.
#include "ui/shell/jig.h"

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

// The window opened last is the active one, so the lines act on root while first keeps its single
// tab.
TEST_F(ShellTest, JigLinesActOnTheActiveWindow) {
  install();
  auto first = open();
  auto root = open();
  app::QuibraURI link = compare("l", "r");
  jig::run_line(*application, "link " + link.to_uri_string());
  EXPECT_EQ(root->state.tabs().active_tab().link, link);
  EXPECT_EQ(first->state.tabs().tabs().size(), 1u);

  ::testing::internal::CaptureStderr();
  jig::run_line(*application, "bogus words");
  jig::run_line(*application, "link not-a-link");
  jig::run_line(*application, "request no_such_request 3");
  std::string err = ::testing::internal::GetCapturedStderr();
  // Three refusals, one report: an unknown verb, a link that does not parse and an unregistered
  // name each come back as the whole line.
  EXPECT_EQ(err, "jig: bogus words\njig: link not-a-link\njig: request no_such_request 3\n");

  // A registered request gets its value, "active" standing for the active tab.
  std::optional<app::TabId> got;
  jig::requests()["test_tab"] = [&](UiRoot& r, std::optional<std::string_view> value) {
    if (!value) return false;
    got = jig::parse_tab_id(r, *value);
    return got.has_value();
  };
  jig::run_line(*application, "request test_tab active");
  EXPECT_EQ(got, root->state.tabs().active_tab().id);
  jig::run_line(*application, "request test_tab 41");
  EXPECT_EQ(got, app::TabId{41});
  ::testing::internal::CaptureStderr();
  // The trailing letter makes parse_tab_id give none rather than 4; the setter then returns false
  // and the line is reported.
  jig::run_line(*application, "request test_tab 4x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "jig: request test_tab 4x\n");
  // The setter holds references to locals of this test, so it must leave the shared map before
  // they go.
  jig::requests().erase("test_tab");

  jig::run_line(*application, "close");
  EXPECT_TRUE(platform_window(root.get()).closed());
  // The next window becomes the active one once the queued work of the close has run.
  platform.run_until_idle();
  EXPECT_EQ(shell->get().active_window, first->window_id());
  jig::run_line(*application, "quit");
  EXPECT_TRUE(platform.quit_requested());
}

}  // namespace
}  // namespace quibra::ui
