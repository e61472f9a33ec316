// Files opened inline in the real program: Space on a focused text file
// shows its lines under its row; a picture opened the same way zooms about
// the pointer with Ctrl and the wheel, pans with a drag and comes back to
// its fitted size on a double click.
#include <algorithm>
#include <chrono>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

class InlineFilesWindow : public DesktopWindow {
 protected:
  bool key(const std::string& name) { return xdotool({"key", "--clearmodifiers", name}); }
  static size_t count_own(const std::vector<Element>& all, const std::string& prefix) {
    return size_t(std::ranges::count_if(all, [&](const Element& e) {
      const size_t slash = e.path.rfind('/');
      return std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with(prefix);
    }));
  }
  static const Element* own(const std::vector<Element>& all, const std::string& prefix) {
    for (const Element& e : all) {
      const size_t slash = e.path.rfind('/');
      if (std::string_view(e.path).substr(slash == std::string::npos ? 0 : slash + 1).starts_with(prefix)) return &e;
    }
    return nullptr;
  }
  bool move_to(const Placed& w, int x, int y) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + y)});
  }
  // Clicks the row and opens it with Space.
  std::vector<Element> open_with_space(const Placed& w, const std::string& row_id, const std::string& shows) {
    const auto listed = dump_when([&](const std::vector<Element>& all) { return by_id(all, row_id) != nullptr; });
    const Element* row = by_id(listed, row_id);
    if (!row) return {};
    const Element r = *row;
    if (!move_to(w, r.x + r.w / 3, r.y + r.h / 2) || !xdotool({"click", "1"})) return {};
    if (!at_rest() || !key("space")) return {};
    return dump_when([&](const std::vector<Element>& all) { return own(all, shows) != nullptr; });
  }
};

TEST_F(InlineFilesWindow, SpaceOnAFocusedTextFileShowsItsLinesUnderItsRow) {
  fs::create_directories(dir + "/inline");
  std::ofstream(dir + "/inline/a.txt") << "first line\nsecond line\nthird line\n";
  std::ofstream(dir + "/inline/b.txt") << "b\n";
  start_with_jig({"quibc://explore?left=" + dir + "/inline"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> opened = open_with_space(*w, "explorer-row[0]", "explorer-content-row[");
  ASSERT_FALSE(opened.empty()) << "no inline rows after Space";
  const Element* block = own(opened, "explorer-content[");
  ASSERT_TRUE(block);
  EXPECT_NE(block->path.find("explorer-row[0]"), std::string::npos) << block->path;
  EXPECT_EQ(count_own(opened, "explorer-content-row["), 3u) << "a row per line";
  const Element* b_row = by_id(opened, "explorer-row[1]");
  ASSERT_TRUE(b_row);
  EXPECT_GE(b_row->y, block->y + block->h) << "the next file's row moves below the block";
  ASSERT_TRUE(move_to(*w, w->w * 3 / 4, w->h / 2));
  ASSERT_TRUE(at_rest());
  auto shot = settled_shot(*w, dir + "/inline-text.png");
  ASSERT_TRUE(shot);
  expect_as_stored(dir + "/inline-text.png", "inline_text_opened.png");

  // Space again closes it.
  ASSERT_TRUE(key("space"));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& all) { return own(all, "explorer-content[") == nullptr; })
                   .empty());
}

TEST_F(InlineFilesWindow, AnInlinePictureZoomsWithCtrlAndTheWheelPansAndResets) {
  fs::create_directories(dir + "/pictures");
  fs::copy_file(std::string(QUIBRA_SOURCE_DIR) + "/desktop/testdata/inline_picture_source.png",
                dir + "/pictures/p.png");
  start_with_jig({"quibc://explore?left=" + dir + "/pictures"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> opened = open_with_space(*w, "explorer-row[0]", "explorer-picture");
  ASSERT_FALSE(opened.empty()) << "no picture after Space";
  const Element* frame_box = own(opened, "explorer-image[");
  ASSERT_TRUE(frame_box);
  const Element frame = *frame_box, fitted = *own(opened, "explorer-picture");
  EXPECT_EQ(fitted.w, frame.w);

  // Two notches with Ctrl held zoom in about the pointer.
  ASSERT_TRUE(move_to(*w, frame.x + frame.w / 2, frame.y + frame.h / 2));
  int before = dumped_frame();
  ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
  ASSERT_TRUE(xdotool({"click", "4"}));
  ASSERT_TRUE(xdotool({"click", "4"}));
  ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
  ASSERT_TRUE(frame_after(before));
  ASSERT_TRUE(at_rest());
  std::vector<Element> zoomed = elements();
  const Element* big = own(zoomed, "explorer-picture");
  ASSERT_TRUE(big);
  EXPECT_GT(big->w, frame.w);
  const Element z = *big;

  // A drag moves the zoomed picture with the pointer.
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(move_to(*w, frame.x + frame.w / 2 + 30, frame.y + frame.h / 2 + 20));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(at_rest());
  std::vector<Element> panned = elements();
  const Element* moved = own(panned, "explorer-picture");
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->x, z.x);
  EXPECT_EQ(moved->w, z.w);
  ASSERT_TRUE(move_to(*w, w->w * 3 / 4, w->h / 2));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/inline-zoomed.png"));
  expect_as_stored(dir + "/inline-zoomed.png", "inline_picture_zoomed.png");

  // A double click brings back the fitted picture.
  ASSERT_TRUE(move_to(*w, frame.x + frame.w / 2, frame.y + frame.h / 2));
  before = dumped_frame();
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(frame_after(before));
  const auto reset = dump_when([&](const std::vector<Element>& all) {
    const Element* p = own(all, "explorer-picture");
    return p && p->w == frame.w;
  });
  EXPECT_FALSE(reset.empty()) << "the picture is fitted again";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
