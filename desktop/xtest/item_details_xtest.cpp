// Item details in the real program: Alt-click on the info button of a
// hovered explorer row opens the block under every row, and the choice
// reaches settings.json for tabs opened later.
#include <algorithm>
#include <chrono>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

size_t count_ending(const std::vector<Element>& all, const std::string& prefix) {
  return size_t(std::ranges::count_if(all, [&](const Element& e) {
    const size_t slash = e.path.rfind('/');
    return std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with(prefix);
  }));
}

TEST_F(DesktopWindow, AltClickOnTheInfoButtonShowsTheDetailsOfEveryRow) {
  // The window manager's own Alt-click (raise, then move) would take the
  // press.
  Child wm = window_manager_without_mouse_bindings();
  ASSERT_GT(wm.pid, 0);
  fs::create_directories(dir + "/left/docs");
  std::ofstream(dir + "/left/b.md") << "# b\n";
  start_with_jig({"quibc://explore?left=" + dir + "/left"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const auto listed = dump_when([](const std::vector<Element>& all) { return count_ending(all, "explorer-row[") == 3; });
  ASSERT_EQ(count_ending(listed, "explorer-row["), 3u);
  ASSERT_TRUE(at_rest());
  const Element* row = by_id(listed, "explorer-row[1]");
  ASSERT_TRUE(row);
  // The row under the pointer shows its button.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + row->x + row->w / 3),
                       std::to_string(w->y + row->y + row->h / 2)}));
  ASSERT_TRUE(at_rest());
  const auto hovered = elements_with("explorer-details[1]");
  const Element* button = by_id(hovered, "explorer-details[1]");
  ASSERT_TRUE(button);
  const int before = dumped_frame();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + button->x + button->w / 2),
                       std::to_string(w->y + button->y + button->h / 2)}));
  ASSERT_TRUE(xdotool({"keydown", "alt"}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"keyup", "alt"}));
  ASSERT_TRUE(frame_after(before));

  const auto opened = dump_when([](const std::vector<Element>& all) {
    return count_ending(all, "explorer-details-lines[") == count_ending(all, "explorer-row[");
  });
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(count_ending(opened, "explorer-details-lines["), 3u);
  EXPECT_TRUE(eventually([&] {
    auto doc = base::json::parse(file_text(dir + "/profile/settings.json"));
    const auto* editor = doc ? doc->find("editor") : nullptr;
    const auto* on = editor ? editor->find("item_details") : nullptr;
    return on && on->as_bool().value_or(false);
  }));
  program.stop();
  wm.stop();
}

}  // namespace
}  // namespace quibra::toolkit::xtest
