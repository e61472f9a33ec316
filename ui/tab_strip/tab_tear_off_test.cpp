// The parts of a tear-off that do not need a window manager: who may tear
// off again after a dock, where a pointer docks, where the grab point lies
// once painted, how a home is written, and ticks of the wrong generation or
// without an X11 pointer. The moves themselves are window tests.
#include "ui/tab_strip/tab_tear_off.h"

#include <gmock/gmock.h>

#include <fstream>

#include "ui/shell/shell_testing.h"
#include "ui/tab_strip/x11/connection.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using toolkit::Bounds;
using toolkit::Point;

std::string tear_trace_of(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class TearOffTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Set after the base SetUp(), because dir belongs to the base fixture.
    trace_file = dir / "trace.log";
    ::setenv("QUIBC_TAB_DRAG_TRACE", trace_file.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUIBC_TAB_DRAG_TRACE");
    ShellTest::TearDown();
  }
  // Gives a tear-off a window that keeps one tab when the other leaves. The frame at the end
  // paints it, so that the layout exists.
  toolkit::Entity<UiRoot> window_with_two() {
    auto root = open({.start = compare("l0", "r0"), .geometry = {}, .launch = false});
    auto link = compare("l1", "r1");
    root->state.add_tab(link, app::SessionContext::from_uri(link));
    frame(root.get());
    return root;
  }
  // A record in the Moving phase that names the same window as both the torn one and its home.
  // That is enough for ticks that stop before they look at the phase.
  TearOff record(UiRoot& root, uint64_t generation) {
    return TearOff{
        .phase = TearOff::Moving{.window = root.window_id(), .root = root.weak_self, .home_window = root.window_id()},
        .generation = generation};
  }
  fs::path trace_file;
};

TEST_F(TearOffTest, AResumedDragTearsOffAgainOnlyTwentyFourPixelsFromWhereItResumed) {
  install();
  auto root = window_with_two();
  auto other = open({.start = compare("l2", "r2"), .geometry = {}, .launch = false});
  struct Case {
    const char* name;
    std::optional<bool> here;  // resumed in this window, another, or none
    Point pointer;
    bool allowed;
    bool record_kept;
  };
  // The resume point is (100, 100). Straight down, 123.9 is 23.9 px away and refused, 124 is
  // exactly 24 and allowed. The diagonal moves just 18 px on each axis but hypot(18, 18) is about
  // 25.5, so the distance is measured directly and not per axis.
  const Case cases[] = {
      {"nothing resumed", std::nullopt, {100, 100}, true, false},
      {"resumed elsewhere", false, {100, 100}, true, true},
      {"23.9 px away", true, {100, 123.9f}, false, true},
      {"24 px away", true, {100, 124}, true, false},
      {"on a diagonal past 24 px", true, {118, 118}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a resume record, since an allowed tear-off may have dropped it and
    // a refused one keeps it.
    shell->get().tear_resume.reset();
    if (c.here) shell->get().tear_resume = TearResume{*c.here ? root->window_id() : other->window_id(), {100, 100}};
    TabDrag drag;
    drag.pointer_at = c.pointer;
    EXPECT_EQ(root->tear_off_allowed(drag), c.allowed);
    // The record goes once the pointer has got far enough away in the same window; a record for
    // another window is left alone.
    EXPECT_EQ(shell->get().tear_resume.has_value(), c.record_kept);
  }
}

TEST_F(TearOffTest, APointerDocksEightPixelsAboveOrBelowAStripOrPinAreaAndNotBeyondItsEnds) {
  // Right and bottom edges follow from origin plus size: the strip spans x 100 to 400 and y 40 to
  // 70, the pin area x 500 to 580 and y 4 to 30.
  const std::optional<Bounds> strip = Bounds{{100, 40}, {300, 30}};
  const std::optional<Bounds> pins = Bounds{{500, 4}, {80, 26}};
  struct Case {
    const char* name;
    Point at;
    bool docks;
  };
  // With a reach of 8 the strip takes y 32 to 78, so 31 and 79 fall outside. The pin area takes y
  // -4 to 38, which is why (540, 0) docks although it lies above the area.
  const Case cases[] = {
      {"inside the strip", {200, 55}, true},
      {"8 px above", {200, 32}, true},
      {"9 px above", {200, 31}, false},
      {"8 px below", {200, 78}, true},
      {"9 px below", {200, 79}, false},
      {"on the left edge", {100, 55}, true},
      {"left of the strip", {99.5f, 55}, false},
      {"on the right edge", {400, 55}, true},
      {"right of the strip", {400.5f, 55}, false},
      {"over the pin area", {540, 0}, true},
      {"between the two", {450, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tab_tear_off::step::over_dock_area(strip, pins, c.at), c.docks);
  }
  EXPECT_FALSE(tab_tear_off::step::over_dock_area(std::nullopt, std::nullopt, {200, 55})) << "nothing laid out";
}

TEST_F(TearOffTest, ThePaintedGrabIsTheActiveTabsOriginPlusTheGrabOffsetOnceLaidOut) {
  install();
  auto root = window_with_two();
  const app::TabId active = root->state.tabs().active_tab().id;
  TabLayout& layout = *root->tab_layout;
  // Clears what the frame painted, so the entries below are the only ones.
  layout = TabLayout{};
  EXPECT_FALSE(tab_tear_off::painted_grab(root.get(), {5, 6})) << "not drawn yet";
  // With the tab among the pins alone, the grab is (300 + 5, 2 + 6) = (305, 8).
  layout.pins.push_back({active, Bounds{{300, 2}, {60, 24}}});
  auto grab = tab_tear_off::painted_grab(root.get(), {5, 6});
  ASSERT_TRUE(grab);
  EXPECT_EQ(*grab, (std::pair<double, double>{305, 8})) << "a pill when the tab is pinned";
  // An entry of another tab comes first in the strip, so taking the first entry instead of
  // matching the id would give (5, 46).
  layout.tabs.push_back({app::TabId{active.value + 1000}, Bounds{{0, 40}, {120, 30}}});
  // The active tab is now in both lists; the expected (120 + 5, 40 + 6) = (125, 46) shows that the
  // strip wins over the pin left in place.
  layout.tabs.push_back({active, Bounds{{120, 40}, {120, 30}}});
  grab = tab_tear_off::painted_grab(root.get(), {5, 6});
  ASSERT_TRUE(grab);
  EXPECT_EQ(*grab, (std::pair<double, double>{125, 46})) << "the strip's entry first";
}

TEST_F(TearOffTest, AHomeIsWrittenAsTheTraceShowsIt) {
  using Home = TearOff::Home;
  EXPECT_EQ(tab_tear_off::home_text(std::nullopt), "None");
  EXPECT_EQ(tab_tear_off::home_text(Home{Home::Tab{true, 2}}), "Some(Tab { pinned: true, slot: 2 })");
  // Whole numbers keep one decimal: -12 is written as -12.0.
  EXPECT_EQ(tab_tear_off::home_text(Home{Home::Window{{-12, 40.5}}}), "Some(Window { top_left: (-12.0, 40.5) })");
}

TEST_F(TearOffTest, ATickOfAnotherGenerationStopsSilentlyAndLeavesTheNewerRecord) {
  install();
  auto root = window_with_two();
  shell->get().tear_off_generation = 2;
  shell->get().tear_off = record(root.get(), 2);
  EXPECT_FALSE(tab_tear_off::step::step(*application, 1));
  ASSERT_TRUE(shell->get().tear_off);
  EXPECT_EQ(shell->get().tear_off->generation, 2u);
  // Ending a tear-off writes a trace line, so the absence of the file shows that the stale tick
  // returned before it touched anything.
  EXPECT_FALSE(fs::exists(trace_file)) << tear_trace_of(trace_file);
  EXPECT_FALSE(tab_tear_off::step::step(*application, 3)) << "nor a generation not begun";
}

// Without an X11 connection of the program's own no pointer can be asked.
TEST_F(TearOffTest, WithoutAnX11PointerATickEndsAndAStartLeavesTheTabWhereItIs) {
  if (tab_x11::x()) GTEST_SKIP() << "an X11 display is reachable";
  install();
  auto root = window_with_two();
  // Counter and record agree, so the tick gets past the generation check and takes the record out
  // before the pointer query fails.
  shell->get().tear_off_generation = 4;
  shell->get().tear_off = record(root.get(), 4);
  EXPECT_FALSE(tab_tear_off::step::step(*application, 4));
  EXPECT_FALSE(shell->get().tear_off) << "an ended tear-off is not put back";
  // The pattern has to match the whole file, so this one line is all that was traced.
  EXPECT_THAT(tear_trace_of(trace_file), ::testing::MatchesRegex("t=[0-9]+ ev=tear-end generation=4 ms=[0-9]+\n"));

  shell->get().tear_resume = TearResume{root->window_id(), {1, 1}};
  TabDrag drag;
  drag.tab = root->state.tabs().tabs()[1].id;
  drag.origin_window = root->window_id();
  root->tear_off_start(drag);
  // The counter moves on even though the start comes to nothing, so ticks of generation 4 are
  // stale from here.
  EXPECT_EQ(shell->get().tear_off_generation, 5u);
  EXPECT_FALSE(shell->get().tear_resume) << "a start forgets the resume";
  frame(root.get());
  EXPECT_EQ(root->state.tabs().tabs().size(), 2u);
  EXPECT_EQ(shell->get().windows.size(), 1u) << "no window opened";
  EXPECT_THAT(tear_trace_of(trace_file), ::testing::Not(::testing::HasSubstr("tear-start")));
}

}  // namespace
}  // namespace quibra::ui
