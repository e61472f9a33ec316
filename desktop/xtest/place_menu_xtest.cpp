// A place's line menu in the real program: the jig opens the lines of a
// folder at the window's centre (the menus that carry them have no element
// of their own yet); a click on "Copy Name" puts the folder's name on the
// real clipboard, which xclip reads, and Escape closes the menu with
// nothing copied.
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

class PlaceMenuWindow : public SelectionWindow {
 protected:
  // Puts `text` on the clipboard from another program.
  bool put_on_clipboard(const std::string& text) {
    return x.run({"sh", "-c", "printf %s '" + text + "' | xclip -selection clipboard >/dev/null 2>&1"}, 60s)
        .has_value();
  }
};

TEST_F(PlaceMenuWindow, APlacesMenuCopiesItsNameByThePointerAndEscapeClosesIt) {
  const std::string place = dir + "/places/docs";
  fs::create_directories(place);
  start_with_jig({});
  ASSERT_NO_FATAL_FAILURE(started());
  ASSERT_FALSE(elements().empty());

  jig("request place_menu " + place);
  const std::vector<Element> all = elements_with("place-menu/copy-path");
  for (const char* id : {"place-menu/copy-path", "place-menu/copy-name", "place-menu/reveal", "place-menu/open-in-terminal"})
    EXPECT_TRUE(by_id(all, id)) << id;
  const Element* name = by_id(all, "place-menu/copy-name");
  ASSERT_TRUE(name);
  // Opened at the window's centre.
  EXPECT_NEAR(by_id(all, "place-menu/copy-path")->y, w.h / 2, 12);
  shot_as("place_menu.png");

  ASSERT_TRUE(press_in(w, "place-menu/copy-name"));
  EXPECT_EQ(clipboard_when("docs"), "docs");
  EXPECT_TRUE(gone("place-menu/copy-name")) << "the menu closed after the pick";

  ASSERT_TRUE(put_on_clipboard("untouched"));
  ASSERT_EQ(clipboard_when("untouched"), "untouched");
  jig("request place_menu " + place);
  ASSERT_FALSE(elements_with("place-menu/copy-name").empty());
  ASSERT_TRUE(key("Escape"));
  EXPECT_TRUE(gone("place-menu/copy-name")) << "Escape closed it";
  EXPECT_EQ(clipboard(), "untouched");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
