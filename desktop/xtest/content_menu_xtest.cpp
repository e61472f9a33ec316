// The content menu and the selection's requests in the real program, on
// copies of the example folders: a right click on a line opens the menu,
// its rows copy a difference across, copy lines to the real clipboard, hide
// lines and show them again; a compare request opens two selected files;
// Edit enters edit mode anywhere in a large C pair.
#include <random>

#include "base/test_c_releases.h"
#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ContentMenuWindow : public SelectionWindow {
 protected:
  // Small type, so that every row of src/main.c is on screen and in the dump.
  void small_type() { std::ofstream(dir + "/profile/settings.json") << R"({"font": {"scale": 0.6}})" << "\n"; }
  // The content row `row` of the open pair.
  static std::optional<Element> line(const std::vector<Element>& all, uint32_t row) {
    for (const Element& e : content_rows(all))
      if (e.path.ends_with("-" + std::to_string(row))) return e;
    return std::nullopt;
  }
  // A right click on a line's side, and the dump once its menu is there.
  // The pointer moves a little first: a move to where it already is never
  // ends.
  std::vector<Element> menu_on(const Element& row, double fx) {
    if (!move(row.x + int(row.w * fx) + 3, row.y + row.h / 2 + 2)) return {};
    usleep(100000);
    if (!xdotool({"click", "3"})) return {};
    return elements_with("aligned-menu");
  }
  // A left click on the menu's row of that id.
  bool choose(const std::vector<Element>& all, const std::string& id) {
    const Element* item = nullptr;
    for (const Element& e : all)
      if (e.path.find("aligned-menu") != std::string::npos && e.path.ends_with("/" + id)) item = &e;
    if (!item) return false;
    const int seen = dumped_frame();
    const bool ok = click_in(*item, 0.5);
    return ok && frame_after(seen);
  }
};

// A right click on a line of the left side's changed region: the menu
// offers "copy-to-right"; choosing it copies the region into the right
// file as an edit.
TEST_F(ContentMenuWindow, CopyToRightFromTheMenuCopiesTheRegionIntoTheRightFile) {
  small_type();
  examples(true);
  started();
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  // Row 24 is inside the left side's usage check, which the right file
  // makes first instead of last.
  const std::optional<Element> row = line(all, 24);
  ASSERT_TRUE(row);
  std::vector<Element> menu = menu_on(*row, 0.25);
  ASSERT_TRUE(by_id(menu, "copy-to-right")) << "the menu offers the copy";
  shot_as("content_menu_copy_to_right.png");
  ASSERT_TRUE(choose(menu, "copy-to-right"));
  EXPECT_FALSE(dump_when([](const std::vector<Element>& d) { return !by_id(d, "aligned-menu"); }).empty())
      << "the menu closed";

  // The copy is an edit of the right file: the usage check stands on both
  // sides now, and the lines around it fold away as matching.
  const size_t before = content_rows(all).size();
  const std::vector<Element> copied =
      dump_when([&](const std::vector<Element>& d) { return content_rows(d).size() < before; });
  EXPECT_FALSE(copied.empty()) << "the region is no longer a difference";
  shot_as("content_menu_copied_to_right.png");
}

// Two lines selected and copied from the menu: another program reads both
// with their endings.
TEST_F(ContentMenuWindow, CopyLinesPutsTheSelectedLinesOnTheClipboard) {
  examples(true);
  started();
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  const std::optional<Element> first = line(all, 1);
  const std::optional<Element> second = line(all, 2);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(click_in(*first, 0.25));
  ASSERT_TRUE(click_in(*second, 0.25, {"shift"}));
  const std::vector<Element> menu = menu_on(*second, 0.25);
  ASSERT_TRUE(choose(menu, "copy-lines"));
  EXPECT_EQ(clipboard_when("#include <stdio.h>\n#include <stdlib.h>\n"), "#include <stdio.h>\n#include <stdlib.h>\n");
}

// Hide from View takes the selected lines' rows away; Show Hidden Lines
// brings them back.
TEST_F(ContentMenuWindow, HideFromViewAndShowHiddenLines) {
  small_type();
  examples(true);
  started();
  std::vector<Element> all = settled(8);
  ASSERT_NO_FATAL_FAILURE(open_main_c(all));
  const size_t rows = content_rows(all).size();
  const std::optional<Element> first = line(all, 1);
  const std::optional<Element> middle = line(all, 2);
  const std::optional<Element> second = line(all, 3);
  ASSERT_TRUE(first && middle && second);
  // Lines 2 to 4 of both sides.
  ASSERT_TRUE(click_in(*first, 0.25));
  ASSERT_TRUE(click_in(*second, 0.25, {"shift"}));
  for (const Element& e : {*first, *middle, *second}) ASSERT_TRUE(click_in(e, 0.75, {"ctrl"}));
  std::vector<Element> menu = menu_on(*second, 0.75);
  ASSERT_TRUE(choose(menu, "dismiss"));
  std::vector<Element> hidden =
      dump_when([&](const std::vector<Element>& d) { return content_rows(d).size() < rows; });
  ASSERT_FALSE(hidden.empty()) << "the lines' rows left the dump";
  EXPECT_EQ(content_rows(hidden).size(), rows - 3);
  shot_as("content_menu_hidden_lines.png");

  const std::optional<Element> still = line(hidden, 0);
  ASSERT_TRUE(still);
  ASSERT_TRUE(click_in(*still, 0.25));
  menu = menu_on(*still, 0.25);
  ASSERT_TRUE(choose(menu, "show-hidden"));
  const std::vector<Element> back =
      dump_when([&](const std::vector<Element>& d) { return content_rows(d).size() == rows; });
  EXPECT_FALSE(back.empty()) << "every line is back";
}

// only-left.txt selected on the left and only-right.txt Ctrl-clicked on the
// right; the compare request opens them as a second tab.
TEST_F(ContentMenuWindow, CompareInNewTabOpensTheTwoSelectedFiles) {
  examples(true);
  started();
  const std::vector<Element> all = settled(8);
  const std::vector<Element> rows = header_rows(all);
  ASSERT_GE(rows.size(), 2u);
  // The last rows: only-left.txt, only-right.txt, then README.txt (names
  // sort without regard to case).
  ASSERT_GE(rows.size(), 3u);
  const Element& only_left = rows[rows.size() - 3];
  const Element& only_right = rows[rows.size() - 2];
  ASSERT_TRUE(is_file_row(only_left) && is_file_row(only_right));
  ASSERT_TRUE(click_in(only_left, 0.25));
  ASSERT_TRUE(click_in(only_right, 0.75, {"ctrl"}));
  ASSERT_EQ(tab_rows(all).size(), 1u);
  jig("request selection_action_request 14");
  const std::vector<Element> opened = dump_when([](const std::vector<Element>& d) {
    return tab_rows(d).size() == 2 && !header_rows(d).empty();
  });
  ASSERT_FALSE(opened.empty()) << "a second tab with its rows";
  shot_as("content_menu_compare_in_new_tab.png");
}

// One program run for each wrap setting: both in one test ran past ctest's
// time on a loaded machine.
class ContentMenuLargePair : public ContentMenuWindow, public ::testing::WithParamInterface<bool> {};

// "Edit" from a line's menu in a large C pair with many changes, at the top
// and after scrolling down, with soft wrap on or off: the program stays,
// edit mode takes the typed keys, and the file shows as unsaved. A
// disagreement of the view's layers used to abort here and take every
// unsaved edit with it.
TEST_P(ContentMenuLargePair, EditFromTheMenuOfALargeChangedCPairKeepsTheProgramAndTakesKeys) {
  std::mt19937 rng(20261230);
  const auto [left, right] = base::testing::c_releases(rng, 400);
  fs::create_directories(dir + "/L");
  fs::create_directories(dir + "/R");
  std::ofstream(dir + "/L/diff.c") << left;
  std::ofstream(dir + "/R/diff.c") << right;
  const bool wrap = GetParam();
  std::ofstream(dir + "/profile/settings.json")
      << R"({"font": {"scale": 0.8}, "editor": {"soft_wrap": )" << (wrap ? "true" : "false") << "}}\n";
  start({dir + "/L/diff.c", dir + "/R/diff.c"});
  started();
  const std::vector<Element> all = dump_when([](const std::vector<Element>& d) { return content_rows(d).size() >= 8; });
  ASSERT_FALSE(all.empty()) << "diff.c opened";
  const Element* body = by_id(all, "aligned-body");
  ASSERT_TRUE(body);
  for (int place = 0; place < 3; ++place) {
    SCOPED_TRACE("place " + std::to_string(place));
    if (place > 0) {
      // Out of the last place's edit mode, where a right click opens the
      // editor's own menu.
      ASSERT_TRUE(key("Escape"));
      ASSERT_TRUE(move(body->x + body->w / 4, body->y + body->h / 2));
      ASSERT_TRUE(xdotool({"click", "--repeat", std::to_string(40 * place), "--delay", "10", "5"}));
      // The caret blinks in edit mode: the view never rests; the eased
      // scroll ends well within this.
      usleep(1500000);
    }
    const std::vector<Element> lines =
        content_rows(dump_when([](const std::vector<Element>& d) { return content_rows(d).size() >= 4; }));
    ASSERT_GE(lines.size(), 4u);
    // A folded run's placeholder has a menu of its own: the next line then.
    std::vector<Element> menu;
    for (size_t at = lines.size() / 2; at < lines.size() && !by_id(menu, "edit"); ++at) {
      if (!menu.empty()) ASSERT_TRUE(key("Escape"));
      menu = menu_on(lines[at], 0.25);
    }
    ASSERT_TRUE(by_id(menu, "edit")) << "the menu offers Edit";
    ASSERT_TRUE(choose(menu, "edit"));
    usleep(300000);
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "x"}));
    ASSERT_TRUE(key("Return"));
    std::optional<int> status;
    const std::string out = output_until_exit(status, 500ms);
    ASSERT_FALSE(status) << "the program ended: " << out;
    EXPECT_EQ(out.find("invariant"), std::string::npos) << out;
  }
  const auto unsaved = [](const Element& e) { return e.path.find("/aligned-unsaved[") != std::string::npos; };
  EXPECT_FALSE(dump_when([&](const std::vector<Element>& d) { return std::ranges::any_of(d, unsaved); }).empty())
      << "the typed keys are unsaved edits";
  program.stop();
}

INSTANTIATE_TEST_SUITE_P(SoftWrap, ContentMenuLargePair, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Wrapped" : "Unwrapped"; });

}  // namespace
}  // namespace quibra::toolkit::xtest
