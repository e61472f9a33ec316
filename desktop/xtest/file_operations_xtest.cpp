// The compare view's file-operation menus in the real program: a right
// click on a row offers what can be done to it, a copy goes through the
// transfer dialog onto the disk, the name is renamed where it is shown,
// and a new file made in a side's empty space.
#include <fstream>

#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileOperationsWindow : public SelectionWindow {
 protected:
  std::optional<Element> file_row(const std::vector<Element>& all, size_t nth = 0) {
    for (const Element& r : header_rows(all))
      if (is_file_row(r) && nth-- == 0) return r;
    return std::nullopt;
  }
  // A right click on a point of an element: `fx` of its width, in its middle.
  bool right_click_in(const Element& e, double fx, int dy = 0) {
    if (!move(e.x + int(e.w * fx), e.y + e.h / 2 + dy)) return false;
    usleep(100000);
    const int before = dumped_frame();
    const bool ok = xdotool({"click", "3"});
    EXPECT_TRUE(frame_after(before));
    return ok;
  }
  bool type(const std::string& text) {
    const bool ok = xdotool({"type", "--delay", "40", text});
    usleep(200000);
    return ok;
  }
};

TEST_F(FileOperationsWindow, ARowsMenuCopiesItAcrossThroughTheTransferDialog) {
  start({dir + "/left", dir + "/right"});
  started();
  const std::optional<Element> notes = file_row(settled(1));
  ASSERT_TRUE(notes);
  ASSERT_TRUE(right_click_in(*notes, 0.25));
  const std::vector<Element> all = elements_with("fs-menu/copy-to-right");
  ASSERT_TRUE(by_id(all, "fs-menu/copy-to-right")) << "the selection menu is open";
  EXPECT_TRUE(by_id(all, "fs-menu/rename"));
  EXPECT_TRUE(by_id(all, "fs-menu/delete"));
  shot_as("fs_menu_selection.png");

  ASSERT_TRUE(press_in(w, "fs-menu/copy-to-right"));
  ASSERT_FALSE(elements_with("transfer-dialog-card").empty()) << "notes.txt exists on the right: the copy asks";
  EXPECT_EQ(read(dir + "/right/notes.txt"), "right\n") << "nothing copied before the confirmation";
  ASSERT_TRUE(press_in(w, "transfer-dialog-confirm"));
  EXPECT_TRUE(gone("transfer-dialog-card"));
  EXPECT_TRUE(eventually([&] { return read(dir + "/right/notes.txt") == "left\n"; })) << "copied on disk";
}

TEST_F(FileOperationsWindow, ANameIsRenamedInPlaceOnBothSidesAndANewFileMadeInEmptySpace) {
  start({dir + "/left", dir + "/right"});
  started();
  const std::vector<Element> rows = settled(1);
  const std::optional<Element> notes = file_row(rows);
  ASSERT_TRUE(notes);
  ASSERT_TRUE(right_click_in(*notes, 0.25));
  ASSERT_TRUE(press_in(w, "fs-menu/rename"));
  const std::vector<Element> open = elements_with("rename-field");
  const Element* field = by_id(open, "rename-field");
  ASSERT_TRUE(field) << "the field opens";
  EXPECT_GT(field->w, 3 * notes->h) << "wide enough for the name";
  EXPECT_LT(std::abs(field->y + field->h / 2 - (notes->y + notes->h / 2)), notes->h) << "over the row's name";
  EXPECT_LT(field->x, notes->x + notes->w / 2) << "on the left side, where the row was clicked";
  ASSERT_TRUE(move(10, w.h - 10));
  shot_as("fs_rename_field.png");
  // The stem is selected: typing replaces "notes" and keeps ".txt".
  ASSERT_TRUE(type("memo"));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/left/memo.txt") && fs::exists(dir + "/right/memo.txt"); }))
      << "renamed on both sides";
  EXPECT_FALSE(fs::exists(dir + "/left/notes.txt"));
  EXPECT_FALSE(fs::exists(dir + "/right/notes.txt"));
  EXPECT_EQ(read(dir + "/right/memo.txt"), "right\n");

  // Empty space of the left side, well below the one row.
  const std::vector<Element> again = settled(1);
  const Element* body = by_id(again, "aligned-body");
  ASSERT_TRUE(body);
  ASSERT_TRUE(move(body->x + body->w / 4, body->y + body->h - 20));
  usleep(100000);
  ASSERT_TRUE(xdotool({"click", "3"}));
  ASSERT_FALSE(elements_with("fs-menu/new-file").empty()) << "the empty space's menu";
  ASSERT_TRUE(press_in(w, "fs-menu/new-file"));
  ASSERT_FALSE(elements_with("fs-rename-input").empty()) << "the name dialog";
  ASSERT_TRUE(type("fresh.txt"));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(eventually([&] { return fs::exists(dir + "/left/fresh.txt"); })) << "created on the left";
  EXPECT_FALSE(fs::exists(dir + "/right/fresh.txt"));
  EXPECT_EQ(fs::file_size(dir + "/left/fresh.txt"), 0u);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
