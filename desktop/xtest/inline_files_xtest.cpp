// Files opened inline in the real program: Space on a focused text file
// shows its lines under its row; a picture opened the same way zooms about
// the pointer with Ctrl and the wheel, pans with a drag and comes back to
// its fitted size on a double click; a double click edits an inline file,
// and its content menu saves it and copies its paths; a right click on the
// hex caret's bytes opens the read-only menu.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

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
  // A right click at (x, y) of the window, and the dump once the content
  // menu shows its row `id`.
  std::vector<Element> content_menu_at(const Placed& w, int x_px, int y_px, const std::string& id) {
    if (!move_to(w, x_px + 1, y_px + 1) || !move_to(w, x_px, y_px) || !xdotool({"click", "3"})) return {};
    return elements_with("explorer-content-menu/level[0]/" + id);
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

// sub/a.txt opened inline: a double click on its long first word starts
// editing with the word selected, typed text replaces it, and Ctrl+A and
// Ctrl+C hand the edited text to another program. Out of edit mode a right
// click shows the content menu with its two separators; its "save" writes
// the file, after which the menu has no "save"; "copy-relative-path" copies
// the path below the panel's root.
TEST_F(InlineFilesWindow, ADoubleClickEditsTheFileAndTheContentMenuSavesItAndCopiesItsRelativePath) {
  const std::string word = "replacethislongwordbydoubleclickingit";
  fs::create_directories(dir + "/edit/sub");
  std::ofstream(dir + "/edit/sub/a.txt") << word << "\nsecond line\n";
  start_with_jig({"quibc://explore?left=" + dir + "/edit"});
  auto w = find_window();
  ASSERT_TRUE(w);
  // The folder row, opened with Right; the file below it with Space.
  const auto listed = elements_with("explorer-row[0]");
  const Element* folder = by_id(listed, "explorer-row[0]");
  ASSERT_TRUE(folder);
  ASSERT_TRUE(move_to(*w, folder->x + folder->w / 3, folder->y + folder->h / 2) && xdotool({"click", "1"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(key("Right"));
  ASSERT_FALSE(elements_with("explorer-row[1]").empty()) << "the folder opened";
  ASSERT_TRUE(at_rest());
  std::vector<Element> opened = open_with_space(*w, "explorer-row[1]", "explorer-content-row[");
  ASSERT_FALSE(opened.empty()) << "no inline rows after Space";
  const Element first = *own(opened, "explorer-content-row[0]");
  const Element* second_row = own(opened, "explorer-content-row[1]");
  ASSERT_TRUE(second_row);
  const Element second = *second_row;

  // Well inside the long word, past the gutter.
  ASSERT_TRUE(move_to(*w, first.x + 140, first.y + first.h / 2));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  usleep(300000);
  ASSERT_TRUE(xdotool({"type", "--delay", "60", "abc"}));
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return own(d, "explorer-unsaved[") != nullptr; }).empty())
      << "the file's row shows the unsaved mark";
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(key("ctrl+c"));
  EXPECT_EQ(clipboard_when("abc\nsecond line\n"), "abc\nsecond line\n");
  EXPECT_EQ(file_text(dir + "/edit/sub/a.txt"), word + "\nsecond line\n") << "nothing saved yet";

  // Escape leaves edit mode; the right click then opens the content menu.
  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(at_rest());
  std::vector<Element> menu = content_menu_at(*w, second.x + 100, second.y + second.h / 2, "save");
  ASSERT_FALSE(menu.empty()) << "the content menu with its save";
  for (const char* id : {"copy-lines", "copy-path", "copy-relative-path", "copy-name", "save", "discard"})
    EXPECT_TRUE(by_id(menu, std::string("explorer-content-menu/level[0]/") + id)) << id;
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/inline-menu.png"));
  expect_as_stored(dir + "/inline-menu.png", "inline_content_menu.png");

  ASSERT_TRUE(press_in(*w, "explorer-content-menu/level[0]/save"));
  EXPECT_TRUE(eventually([&] { return file_text(dir + "/edit/sub/a.txt") == "abc\nsecond line\n"; }))
      << file_text(dir + "/edit/sub/a.txt");
  ASSERT_FALSE(dump_when([](const std::vector<Element>& d) { return own(d, "explorer-unsaved[") == nullptr; }).empty())
      << "the unsaved mark goes";

  menu = content_menu_at(*w, second.x + 100, second.y + second.h / 2, "copy-relative-path");
  ASSERT_FALSE(menu.empty()) << "the content menu again";
  EXPECT_FALSE(by_id(menu, "explorer-content-menu/level[0]/save")) << "nothing left to save";
  EXPECT_FALSE(by_id(menu, "explorer-content-menu/level[0]/discard"));
  ASSERT_TRUE(press_in(*w, "explorer-content-menu/level[0]/copy-relative-path"));
  EXPECT_EQ(clipboard_when("sub/a.txt"), "sub/a.txt");
}

// A binary file opened inline shows hex rows; a double click on a byte puts
// the hex caret there with its group of eight selected, and a right click
// inside the group opens the read-only menu: Copy and Select All and no
// editing rows. Select All and then Copy put every byte on the clipboard.
TEST_F(InlineFilesWindow, ARightClickOnTheHexCaretsBytesOpensTheReadOnlyMenu) {
  fs::create_directories(dir + "/hex");
  std::string bytes;
  for (int i = 0; i < 48; ++i) bytes += char(i * 5);
  std::ofstream(dir + "/hex/a.bin", std::ios::binary) << bytes;
  start_with_jig({"quibc://explore?left=" + dir + "/hex"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::vector<Element> opened = open_with_space(*w, "explorer-row[0]", "explorer-hex-row[");
  ASSERT_FALSE(opened.empty()) << "no hex rows after Space";
  EXPECT_EQ(count_own(opened, "explorer-hex-row["), 3u) << "16 bytes a row";
  const Element first = *own(opened, "explorer-hex-row[0]");
  // Past the offsets, among the first group's bytes.
  const int x = first.x + 150, y = first.y + first.h / 2;
  ASSERT_TRUE(move_to(*w, x, y));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(move_to(*w, x + 1, y + 1) && move_to(*w, x, y) && xdotool({"click", "3"}));
  std::vector<Element> menu = elements_with("aligned-menu");
  ASSERT_FALSE(menu.empty()) << "no menu after the right click";
  const auto row_of = [&](const std::vector<Element>& all, const std::string& id) -> const Element* {
    for (const Element& e : all)
      if (e.path.find("aligned-menu") != std::string::npos && e.path.ends_with("/" + id)) return &e;
    return nullptr;
  };
  EXPECT_TRUE(row_of(menu, "copy"));
  EXPECT_TRUE(row_of(menu, "select-all"));
  for (const char* id : {"cut", "paste", "undo", "redo", "save", "discard"}) EXPECT_FALSE(row_of(menu, id)) << id;
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/inline-hex-menu.png"));
  expect_as_stored(dir + "/inline-hex-menu.png", "inline_hex_menu.png");

  const Element* all_row = row_of(menu, "select-all");
  ASSERT_TRUE(all_row);
  ASSERT_TRUE(click(*w, *all_row));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !by_id(d, "aligned-menu"); }).empty())
      << "the menu closed";
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(move_to(*w, x + 1, y + 1) && move_to(*w, x, y) && xdotool({"click", "3"}));
  menu = elements_with("aligned-menu");
  const Element* copy_row = row_of(menu, "copy");
  ASSERT_TRUE(copy_row);
  ASSERT_TRUE(click(*w, *copy_row));
  std::string want;
  for (unsigned char c : bytes) want += fmt::format("{}{:02x}", want.empty() ? "" : " ", c);
  EXPECT_EQ(clipboard_when(want), want);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
