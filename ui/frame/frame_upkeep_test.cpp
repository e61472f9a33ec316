// The frame's upkeep on a real root view on the test platform, with
// stand-ins for the editor's content, the dialogs and the menus.
#include "ui/frame/frame_upkeep.h"

#include <gmock/gmock.h>

#include "ui/shell/shell_testing.h"

namespace quibra::ui {
namespace {

using namespace std::chrono_literals;
using testing::ShellTest;
using Clock = SizeTracker::Clock;

TEST(SizeTracker, OnlyASizeKeptForASettleCountsAsNormal) {
  Clock::time_point t0{};
  struct Step {
    float width;
    bool normal;
    std::chrono::milliseconds at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<float> want;  // the normal width
  } cases[] = {
      {"resized continuously", {{800, true, 0ms}, {810, true, 100ms}, {820, true, 200ms}, {830, true, 299ms}}, {}},
      {"kept for 300 ms", {{800, true, 0ms}, {810, true, 100ms}, {810, true, 400ms}}, 810},
      {"left after 300 ms", {{800, true, 0ms}, {900, true, 300ms}}, 800},
      {"maximized after settling", {{800, true, 0ms}, {1920, false, 350ms}, {1920, false, 2000ms}}, 800},
      {"maximized at once", {{800, true, 0ms}, {1920, false, 100ms}, {1920, false, 2000ms}}, {}},
      {"back from maximized", {{1920, false, 0ms}, {800, true, 500ms}, {800, true, 700ms}, {800, true, 800ms}}, 800},
  };
  for (const Case& c : cases) {
    SizeTracker tracker;
    for (const Step& s : c.steps) tracker.observe({s.width, 600}, s.normal, t0 + s.at);
    if (c.want) {
      ASSERT_TRUE(tracker.normal_size) << c.name;
      EXPECT_EQ(tracker.normal_size->width, *c.want) << c.name;
    } else {
      EXPECT_FALSE(tracker.normal_size) << c.name;
    }
  }
}

class FrameUpkeep : public ShellTest {
 protected:
  void SetUp() override { ShellTest::SetUp(); }
  void TearDown() override {
    root.reset();
    ShellTest::TearDown();
  }
  void start(const std::string& settings_json = "{}") {
    install(settings_json);
    root = open();
    platform.run_until_idle();
  }
  // Draws one frame.
  void frame() {
    root->get().refresh();
    platform.run_until_idle();
  }
  app::TabId compare_tab(const std::string& left, const std::string& right) {
    RouteOutcome o = root->get().dispatch_incoming_uri(compare(left, right));
    auto* here = std::get_if<RouteHere>(&o);
    EXPECT_TRUE(here);
    root->get().compare_tabs[here->tab];
    return here->tab;
  }
  std::optional<toolkit::Entity<UiRoot>> root;
};

TEST_F(FrameUpkeep, AnIdleFrameWritesNothingThatAsksForAnother) {
  start(R"({"font": {"scale": 1.25}})");
  int before = root->get().window().frames_drawn();
  frame();
  frame();
  EXPECT_EQ(root->get().window().frames_drawn(), before + 2);
  EXPECT_FLOAT_EQ(root->get().window().rem_size(), root->get().base_text_size * 1.25f);
}

TEST_F(FrameUpkeep, TheSweepKeepsOnlyWhatTheLastFrameDrew) {
  start();
  UiRoot& r = root->get();
  const ScrollAreaId a{"a", 0}, b{"b", 0}, c{"a", 1}, d{"d", 0};
  // The blank tab's own area, which every frame of it draws.
  const ScrollAreaId blank{"explorer-empty", 0};
  uint64_t g = 0;
  {
    auto areas = r.scroll_areas.borrow();
    g = areas->generation;
    areas->areas[a].generation = g;
    areas->areas[b].generation = g - 1;
    areas->areas[c].generation = g;
    areas->handles[a].generation = g - 1;
    areas->handles[d].generation = g;
    areas->drag = AreaDrag{b, 3};
  }
  *r.typed_text = true;
  frame();
  {
    auto areas = r.scroll_areas.borrow();
    EXPECT_THAT(areas->areas, ::testing::ElementsAre(::testing::Key(a), ::testing::Key(c), ::testing::Key(blank)));
    EXPECT_THAT(areas->handles, ::testing::ElementsAre(::testing::Key(d), ::testing::Key(blank)));
    EXPECT_FALSE(areas->drag);  // its area went
    EXPECT_EQ(areas->generation, g + 1);
    // Drawn again in this frame: kept, and so is the drag on it.
    areas->areas[a].generation = areas->generation;
    areas->drag = AreaDrag{a, 3};
  }
  EXPECT_FALSE(*r.typed_text);
  frame();
  auto areas = r.scroll_areas.borrow();
  EXPECT_THAT(areas->areas, ::testing::ElementsAre(::testing::Key(a), ::testing::Key(blank)));
  ASSERT_TRUE(areas->drag);
  EXPECT_EQ(areas->drag->id, a);
}

TEST_F(FrameUpkeep, EachCompareTabKeepsItsCaretsWhileAnotherIsActive) {
  start();
  UiRoot& r = root->get();
  app::TabId first = compare_tab("a", "b");
  app::TabId second = compare_tab("c", "d");
  ASSERT_TRUE(r.state.activate_tab(first));
  frame();
  namespace sel = view::text_cursor::selections;
  r.editor = EditorState{.text_focus = EditorFocus{first, 1, core::model::FileId{7}}, .selections = sel::Selections::caret({3, 4})};
  EditorState edited = r.editor;
  frame();
  EXPECT_EQ(r.editor, edited);  // the same tab: untouched

  ASSERT_TRUE(r.state.activate_tab(second));
  frame();
  EXPECT_EQ(r.editor, EditorState{});
  EXPECT_EQ(r.compare_tabs[first].parked_editor, edited);
  ASSERT_TRUE(r.state.activate_tab(first));
  frame();
  EXPECT_EQ(r.editor, edited);
  EXPECT_EQ(r.compare_tabs[first].parked_editor, EditorState{});
  EXPECT_EQ(r.parked_editor_tab, first);
}

TEST_F(FrameUpkeep, AFileThatLostTheFocusIsSavedOnceWhenNothingHoldsTheWindow) {
  start(R"({"editor": {"save_on_focus_loss": true}})");
  UiRoot& r = root->get();
  app::TabId tab = compare_tab("a", "b");
  std::vector<std::vector<EditorFocus>> saved;
  r.auto_save_trace = [&](const std::vector<EditorFocus>& files, bool close_after) {
    EXPECT_FALSE(close_after);
    saved.push_back(files);
  };
  EditorFocus a{tab, 0, core::model::FileId{1}};
  EditorFocus b{tab, 1, core::model::FileId{2}};
  auto focus = [&](std::optional<EditorFocus> key) {
    r.editor.text_focus = key;
    frame();
  };

  r.dialogs.unsaved_edits_question = true;
  for (int i = 0; i < 3; ++i) {
    focus(a);
    focus(std::nullopt);
  }
  EXPECT_THAT(r.auto_save_queue, ::testing::ElementsAre(a));
  focus(a);  // focused again: no longer waiting
  EXPECT_TRUE(r.auto_save_queue.empty());
  focus(b);
  focus(std::nullopt);
  EXPECT_THAT(r.auto_save_queue, ::testing::ElementsAre(a, b));

  // A named menu holds it as well; the first frame after both close runs it.
  r.panels.status_bar_menu = true;
  r.dialogs.unsaved_edits_question = false;
  frame();
  EXPECT_TRUE(saved.empty());
  r.panels.status_bar_menu = false;
  frame();
  EXPECT_THAT(saved, ::testing::ElementsAre(::testing::ElementsAre(a, b)));
  EXPECT_TRUE(r.auto_save_queue.empty());
  frame();
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(FrameUpkeep, WithoutSaveOnFocusLossNothingIsQueued) {
  start();
  UiRoot& r = root->get();
  app::TabId tab = compare_tab("a", "b");
  r.editor.text_focus = EditorFocus{tab, 0, core::model::FileId{1}};
  frame();
  r.editor.text_focus.reset();
  frame();
  EXPECT_TRUE(r.auto_save_queue.empty());
}

TEST_F(FrameUpkeep, DeveloperToolsOffTakeTheDebugViewAway) {
  start();
  UiRoot& r = root->get();
  r.workbench.view = PanelView::Debug;
  r.fps_detail = true;
  frame();
  EXPECT_EQ(r.workbench.view, PanelView::Log);
  EXPECT_FALSE(r.fps_detail);

  r.settings.update([](app::settings::Settings& s) { s.workbench.developer_tools = true; });
  r.workbench.view = PanelView::Debug;
  r.fps_detail = true;
  frame();
  EXPECT_EQ(r.workbench.view, PanelView::Debug);
  EXPECT_TRUE(r.fps_detail);
}

TEST_F(FrameUpkeep, MaximizingKeepsTheSizeBeforeItAsTheNormalSize) {
  start();
  UiRoot& r = root->get();
  Clock::time_point now{};
  r.clock = [&] { return now; };
  auto& tw = platform_window(r);
  tw.simulate_resize({900, 700}, 1);
  frame();
  now += 400ms;
  frame();
  ASSERT_TRUE(r.size_tracker.normal_size);
  EXPECT_EQ(*r.size_tracker.normal_size, (toolkit::Size{900, 700}));
  tw.toggle_maximized();
  frame();
  now += 1000ms;
  frame();
  EXPECT_EQ(*r.size_tracker.normal_size, (toolkit::Size{900, 700}));
  EXPECT_FLOAT_EQ(r.scale_factor, 1);
}

}  // namespace
}  // namespace quibra::ui
