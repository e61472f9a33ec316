// The bottom panel of the real program: its strip, its handle dragged with
// the layout written once after the release, and the strip's double click.
#include <sys/stat.h>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

// Fixture for tests that drive the bottom panel of a running program through jig requests or real
// pointer input, then judge the result from the element dump and from layout.json on disk.
// Geometry comes from dumped elements, and a layout write is noticed by a change in the file's
// modification time.
class BottomPanelWindow : public DesktopWindow {
 protected:
  // The comparison with its panel open on the Log view.
  std::optional<Placed> with_panel(const std::string& settings = "{}") {
    // Both files must be in place before comparison_with_jig() brings the program up. The 0.3 is
    // also the baseline the drag test compares its written fraction with.
    std::ofstream(dir + "/profile/settings.json") << settings << "\n";
    std::ofstream(dir + "/profile/layout.json") << R"({"panel_fraction": 0.3})" << "\n";
    auto w = comparison_with_jig();
    if (!w) return std::nullopt;
    // This request is a toggle, so it opens the panel only because the panel starts closed.
    jig("request log_panel_toggle_requested");
    if (elements_with("panel-strip").empty()) return std::nullopt;
    return w;
  }
  std::string layout_file() const { return dir + "/profile/layout.json"; }
  std::string layout_text() const {
    std::ifstream f(layout_file());
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  // Seconds and nanoseconds are folded into one integer, so two writes within the same second
  // still differ: 2 s and 5 ns give 2000000005. A missing file gives 0.
  int64_t layout_mtime() const {
    struct stat st {};
    if (stat(layout_file().c_str(), &st) != 0) return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
};

TEST_F(BottomPanelWindow, TheStripHoldsItsTabsAndButtons) {
  auto w = with_panel();
  ASSERT_TRUE(w);
  const auto all = elements_with("panel-close");
  for (const char* id : {"panel-strip", "panel-resize-handle", "panel-tab-log", "panel-maximize", "panel-close"})
    EXPECT_TRUE(by_id(all, id)) << id;
  EXPECT_FALSE(by_id(all, "panel-tab-debug")) << "developer tools are off";
  EXPECT_TRUE(settled_shot(*w, "/tmp/quibra-bottom-panel.png"));
  ASSERT_TRUE(press_in(*w, "panel-close"));
  EXPECT_TRUE(gone("panel-strip"));
}

TEST_F(BottomPanelWindow, ThePanelToggleRequestOpensThePanelBelowTheBodyAndASecondClosesIt) {
  std::ofstream(dir + "/profile/settings.json") << "{}\n";
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  EXPECT_TRUE(elements_with("panel-strip").empty());
  jig("request panel_toggle_requested");
  ASSERT_FALSE(elements_with("panel-strip").empty());
  ASSERT_TRUE(at_rest());
  const auto all = elements();
  const Element* panel = by_id(all, "bottom-panel");
  const Element* body = by_id(all, "body");
  ASSERT_TRUE(panel && body);
  EXPECT_GT(panel->h, 0);
  // One pixel of overlap is tolerated: a body at y 40 with height 500 accepts a panel from 539
  // down.
  EXPECT_GE(panel->y, body->y + body->h - 1) << "the panel lies below the body";
  EXPECT_TRUE(settled_shot(*w, "/tmp/quibra-panel-toggle.png"));
  jig("request panel_toggle_requested");
  EXPECT_TRUE(gone("bottom-panel"));
}

TEST_F(BottomPanelWindow, DeveloperToolsBringTheDebugTab) {
  auto w = with_panel(R"({"workbench": {"developer_tools": true}})");
  ASSERT_TRUE(w);
  EXPECT_FALSE(elements_with("panel-tab-debug").empty());
}

TEST_F(BottomPanelWindow, DraggingTheHandleUpGrowsThePanelAndOneReleaseWritesTheLayout) {
  auto w = with_panel();
  ASSERT_TRUE(w);
  ASSERT_TRUE(at_rest());
  const auto all = elements();
  const Element* handle = by_id(all, "panel-resize-handle");
  const Element* panel = by_id(all, "bottom-panel");
  const Element* body = by_id(all, "body");
  ASSERT_TRUE(handle && panel && body);
  const int before = panel->h;
  // Element positions are relative to the window, while xdotool moves in screen coordinates, hence
  // the window's own origin is added.
  const int x = w->x + handle->x + handle->w / 2, y = w->y + handle->y + handle->h / 2;
  const int64_t stamp = layout_mtime();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}));
  usleep(100000);
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  // Each target is measured from the starting y, so the five moves end 200 pixels up, the growth
  // expected below.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y - 40 * i)}));
    usleep(50000);
  }
  // Well past the layout store's quiet delay: the moves wrote nothing.
  usleep(800000);
  // The button is still down here, so an unchanged time ties the write to the release.
  EXPECT_EQ(layout_mtime(), stamp);
  // The frame number is taken before the release; taken afterwards, it could already count the
  // frame being waited for.
  const int seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(frame_after(seen));
  ASSERT_TRUE(at_rest());
  const auto after = elements();
  const Element* grown = by_id(after, "bottom-panel");
  ASSERT_TRUE(grown);
  EXPECT_NEAR(grown->h, before + 200, 2);
  // `body` still points into the dump from before the drag, so both heights belong to the same
  // layout. With 500 and 214, the limit is 571 + 2.
  EXPECT_LE(grown->h, int(0.8 * (body->h + before)) + 2) << "within 0.8 of the available height";
  ASSERT_TRUE(eventually([&] { return layout_mtime() != stamp; }));
  const int64_t written = layout_mtime();
  auto doc = base::json::parse(layout_text());
  ASSERT_TRUE(doc);
  const auto* fraction = doc->find("panel_fraction");
  ASSERT_TRUE(fraction);
  EXPECT_GT(fraction->as_f32().value_or(0), 0.3f);
  // Waiting out the quiet delay again gives a second write time to show up.
  usleep(800000);
  EXPECT_EQ(layout_mtime(), written) << "written once";
}

TEST_F(BottomPanelWindow, ADoubleClickOnTheStripMaximizesThePanel) {
  auto w = with_panel();
  ASSERT_TRUE(w);
  ASSERT_TRUE(at_rest());
  const auto all = elements();
  const Element* tabs = by_id(all, "panel-tabs");
  const Element* panel = by_id(all, "bottom-panel");
  ASSERT_TRUE(tabs && panel);
  const int before = panel->h;
  const int seen = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + tabs->x + tabs->w - 6),
                       std::to_string(w->y + tabs->y + tabs->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(frame_after(seen));
  // The new height is measured only once the view box has left the dump.
  ASSERT_TRUE(gone("view-box"));
  const auto after = elements();
  const Element* grown = by_id(after, "bottom-panel");
  ASSERT_TRUE(grown);
  EXPECT_GT(grown->h, before + 100);
  EXPECT_TRUE(by_id(after, "main-column/bottom-panel")) << "in the main column";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
