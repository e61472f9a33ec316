// The frame's window requests: each taken once and cleared, in the fixed
// order, the openings still to come traced once per request.
#include <gmock/gmock.h>

#include "ui/compare_tabs/panel_testing.h"

namespace quibra::ui::window_requests_test {
namespace {

using ::testing::ElementsAre;

class WindowRequests : public testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    start();
    r().seam_trace = [this](std::string call) { traces.push_back(std::move(call)); };
  }
  std::vector<std::string> traces;
};

TEST_F(WindowRequests, EachOpeningStillToComeIsTracedOnceAndItsFlagCleared) {
  struct Case {
    bool UiRoot::*flag;
    const char* trace;
  };
  const Case cases[] = {
      {&UiRoot::update_check_requested, "start_update_check asked_for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    traces.clear();
    r().*c.flag = true;
    frame();
    EXPECT_FALSE(r().*c.flag);
    frame();
    EXPECT_THAT(traces, ElementsAre(c.trace));
  }
}

TEST_F(WindowRequests, RequestsOfOneFrameAreAppliedInTheirFixedOrder) {
  r().file_manager_dialog_requested = true;
  r().update_check_requested = true;
  r().about_requested = true;
  r().feedback_requested = true;
  r().theme_picker_requested = true;
  frame();
  // The theme picker, first, is landed: it opens rather than tracing.
  EXPECT_TRUE(r().panels.theme_picker);
  EXPECT_FALSE(r().theme_picker_requested);
  EXPECT_THAT(traces, ElementsAre("start_update_check asked_for"));
  EXPECT_TRUE(r().feedback_form);
  EXPECT_TRUE(r().dialogs.about);
  EXPECT_TRUE(r().file_manager_dialog);
}

TEST_F(WindowRequests, ThePanelRequestsOfOneFrameFollowEachOther) {
  struct Case {
    const char* name;
    bool toggle, log, maximize;
    bool open, maximized;
  };
  // Closed on the Log view at the start of each case.
  const Case cases[] = {
      {"the toggle opens it", true, false, false, true, false},
      {"the toggle, then the log view closes it", true, true, false, false, false},
      // Maximizing comes last: it opens the panel whatever came before.
      {"all three", true, true, true, true, true},
      {"maximize alone", false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r().workbench.open = false;
    r().workbench.maximized = false;
    r().workbench.view = PanelView::Log;
    r().panel_toggle_requested = c.toggle;
    r().log_panel_toggle_requested = c.log;
    r().panel_maximize_requested = c.maximize;
    frame();
    EXPECT_EQ(r().workbench.open, c.open);
    EXPECT_EQ(r().workbench.open && r().workbench.maximized, c.maximized);
    EXPECT_FALSE(r().panel_toggle_requested || r().log_panel_toggle_requested || r().panel_maximize_requested);
  }
}

}  // namespace
}  // namespace quibra::ui::window_requests_test
