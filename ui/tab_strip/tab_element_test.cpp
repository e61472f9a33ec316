// Tabs in a real window as the user meets them: the right press that opens
// a tab's menu, the close button, the new-tab button, the hover card and
// how a tab drag changes them, and the unsaved dot's swap for the ×.
#include <gtest/gtest.h>

#include "ui/commands/registry.h"
#include "ui/shell/shell_testing.h"
#include "ui/tab_strip/tab_hover.h"

namespace quibra::ui {
namespace {

using testing::ShellTest;

// Opens a window with three compare tabs, the first one active, and records the view's trace
// lines. SetUp ends by drawing a frame, because the helpers find elements by their drawn bounds.
class TabElement : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    install();
    root.emplace(open({.start = compare("l0", "r0"), .geometry = {}, .launch = false}));
    for (int i = 1; i < 3; ++i) {
      auto link = compare("l" + std::to_string(i), "r" + std::to_string(i));
      r().state.add_tab(link, app::SessionContext::from_uri(link));
    }
    // Makes the first tab active whatever adding the others did, so the tests can tell an unwanted
    // activation from the starting state.
    r().state.activate_tab(r().state.tabs().tabs()[0].id);
    r().seam_trace = [this](std::string line) { trace.push_back(std::move(line)); };
    frame(r());
  }
  void TearDown() override {
    // Releases the view before the base fixture is torn down and while the trace vector, which its
    // callback writes to, still exists.
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }
  app::TabId id(size_t i) { return r().state.tabs().tabs().at(i).id; }
  std::string row(app::TabId tab) { return "tab-row[" + std::to_string(tab.value) + "]"; }
  // A missing element fails the expectation by name and yields the origin, so the test carries on
  // instead of dereferencing an empty optional.
  toolkit::Point centre(const std::string& element) {
    auto b = r().window().element_bounds(element);
    EXPECT_TRUE(b) << element;
    return b ? toolkit::Point{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2} : toolkit::Point{};
  }
  void hover(const std::string& element, std::chrono::milliseconds rest) {
    const toolkit::Point at = centre(element);
    platform_window(r()).simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    // The first idle run delivers the move, so a hover delay can start before the test clock
    // advances; the second runs whatever came due in that time.
    platform.run_until_idle();
    platform.advance_clock(rest);
    platform.run_until_idle();
  }
  bool drawn(const std::string& element) { return r().window().element_bounds(element).has_value(); }

  std::optional<toolkit::Entity<UiRoot>> root;
  std::vector<std::string> trace;
};

TEST_F(TabElement, ARightPressOpensTheMenuAndTheCloseButtonClosesNeitherActivatingTheTab) {
  const app::TabId second = id(1), third = id(2);
  const toolkit::Point at = centre(row(second));
  auto& w = platform_window(r());
  w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
  w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Right, at, {}, 1});
  w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Right, at, {}, 1});
  platform.run_until_idle();
  // The right press landed on the second tab, yet the first must still be active; the trace line
  // shows that the menu request carried the pressed tab's id.
  EXPECT_EQ(r().state.tabs().active_tab().id, id(0));
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(trace.back().starts_with("tab menu " + std::to_string(second.value) + " at ")) << trace.back();

  // Closes a tab that is not active. If the click also reached the row, the active tab checked
  // below could change.
  click(r(), "tab-close[" + std::to_string(third.value) + "]");
  EXPECT_EQ(trace.back(), "close " + std::to_string(third.value));
  EXPECT_FALSE(r().state.tabs().index_of(third)) << "a clean tab closes at once";
  EXPECT_EQ(r().state.tabs().active_tab().id, id(0));

  // A plain click activates.
  click(r(), row(second));
  EXPECT_EQ(r().state.tabs().active_tab().id, second);
}

TEST_F(TabElement, TheNewTabButtonRunsItsCommandOnceAndAFailingDispatcherChangesNothing) {
  const size_t before = r().state.tabs().tabs().size();
  click(r(), "tab-new");
  EXPECT_EQ(r().state.tabs().tabs().size(), before + 1);
  // active() is an index, so the old count is the position of a tab appended at the end: with
  // three tabs before, the new one is at 3.
  EXPECT_EQ(r().state.tabs().active(), before) << "the new tab is the active one";

  // A dispatcher over an empty registry has no command for the button to run. The count therefore
  // stays at the one tab added earlier, and the notice count must not grow.
  r().dispatcher = std::make_shared<ActionDispatcher>(std::make_shared<CommandRegistry>());
  const size_t notices = r().pending_notices.size();
  click(r(), "tab-new");
  EXPECT_EQ(r().state.tabs().tabs().size(), before + 1);
  EXPECT_EQ(r().pending_notices.size(), notices) << "nothing is shown";
}

TEST_F(TabElement, ARestOnATabShowsItsCardButNotWhileATabIsDragged) {
  hover(row(id(1)), std::chrono::milliseconds(600));
  EXPECT_TRUE(drawn("tab-hover-card"));
  EXPECT_TRUE(painted(r(), "\xE2\x86\x94")) << "two sides differ: their pills and the arrow";

  // Away, then a drag of the active tab begins: its slot dims, its picture is kept.
  platform_window(r()).simulate_input(toolkit::MouseMoveEvent{{600, 500}, std::nullopt, {}});
  platform.run_until_idle();
  // Places a started drag directly in the shell's shared state instead of simulating the pointer
  // path, so the next frame alone has to produce both the dimmed slot and the kept picture.
  TabDrag drag;
  drag.tab = r().state.tabs().tabs()[0].id;
  drag.origin_window = r().window_id();
  drag.started = true;
  shell->get().tab_drag = drag;
  frame(r());
  ASSERT_TRUE(r().drag_image);
  EXPECT_FLOAT_EQ(r().drag_image->second.width, 220);
  EXPECT_FLOAT_EQ(r().drag_image->second.height, 40);
  // Looks through the painted scene for the quad whose bounds equal the tab's slot. An opaque
  // background drawn at row opacity 0.35 shows up as alpha 0.35, with 0.01 allowed for rounding.
  bool dimmed = false;
  const auto slot = *r().window().element_bounds(row(drag.tab));
  for (const auto& item : platform_window(r()).last_scene().items())
    if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
      if (q->bounds == slot) dimmed = std::abs(q->background.a - 0.35f) < 0.01f;
  EXPECT_TRUE(dimmed) << "the active-looking slot is drawn at 0.35";
  // The same 600 ms rest that showed a card earlier must show none now, which proves the drag
  // suppresses it and not too short a wait.
  hover(row(id(2)), std::chrono::milliseconds(600));
  EXPECT_FALSE(drawn("tab-hover-card"));
}

}  // namespace
}  // namespace quibra::ui
