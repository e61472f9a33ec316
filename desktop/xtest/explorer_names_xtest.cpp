// Names typed in the explorer in the real program: F2 opens the name dialog
// over the focused file with its name selected, typing replaces it and Enter
// renames the file on disk; F7 names a new folder the same way; Shift+F4
// makes a new file that opens inline, ready for typing.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

class ExplorerNamesWindow : public DesktopWindow {
 protected:
  bool key(const std::string& name) { return xdotool({"key", "--clearmodifiers", name}); }
  // Whether `path` comes to exist within a few seconds.
  static bool appears(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
  // The explorer on `folder` beside an empty right side, the keys handed
  // to the left with Tab (the right side, opened last, holds them).
  auto open_left(const std::string& folder) {
    start_with_jig({"quibc://explore?left=" + folder + "&right=" + dir + "/right"});
    auto w = find_window();
    const bool shown = w && !dump_when([](const std::vector<Element>& all) {
                               return by_id(all, "explorer-panel[0]") && by_id(all, "explorer-panel[1]");
                             }).empty();
    if (!shown || !at_rest() || !key("Tab") || !at_rest()) w.reset();
    return w;
  }
};

TEST_F(ExplorerNamesWindow, F2RenamesTheFocusedFileAndF7MakesAFolder) {
  std::filesystem::create_directories(dir + "/names");
  std::ofstream(dir + "/names/readme.txt") << "read me\n";
  auto w = open_left(dir + "/names");
  ASSERT_TRUE(w);
  ASSERT_TRUE(key("F2"));
  std::vector<Element> all = elements_with("fs-rename-dialog");
  const Element* card = by_id(all, "fs-rename-dialog");
  ASSERT_TRUE(card) << "no name dialog";
  EXPECT_EQ(card->w, 400);
  ASSERT_TRUE(by_id(all, "fs-rename-input"));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + 10), std::to_string(w->y + w->h - 10)}));
  ASSERT_TRUE(settled_shot(*w, dir + "/rename-dialog.png"));
  // The whole name is selected: what is typed replaces it.
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "notes.md"}));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("fs-rename-dialog"));
  EXPECT_TRUE(appears(dir + "/names/notes.md"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/names/readme.txt"));

  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(key("F7"));
  ASSERT_FALSE(elements_with("fs-rename-dialog").empty());
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "made"}));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("fs-rename-dialog"));
  EXPECT_TRUE(appears(dir + "/names/made"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/names/made"));
}

TEST_F(ExplorerNamesWindow, ANewFileOpensInlineAndTakesWhatIsTypedNext) {
  std::filesystem::create_directories(dir + "/fresh");
  std::ofstream(dir + "/fresh/a.txt") << "a\n";
  auto w = open_left(dir + "/fresh");
  ASSERT_TRUE(w);
  ASSERT_TRUE(key("shift+F4"));
  ASSERT_FALSE(elements_with("fs-rename-dialog").empty());
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "typed.txt"}));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("fs-rename-dialog"));
  ASSERT_TRUE(appears(dir + "/fresh/typed.txt"));
  // Its rows are drawn once its content is there, in the frame whose
  // start began the edit.
  ASSERT_FALSE(dump_when([](const std::vector<Element>& all) {
                 for (const Element& e : all)
                   if (std::string_view(e.path).substr(e.path.rfind('/') + 1).starts_with("explorer-content-row["))
                     return true;
                 return false;
               }).empty())
      << "the new file is not open inline";
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "hello"}));
  ASSERT_TRUE(key("ctrl+s"));
  std::string text;
  for (int i = 0; i < 200 && text != "hello"; ++i) {
    std::this_thread::sleep_for(25ms);
    std::ifstream in(dir + "/fresh/typed.txt");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(text, "hello");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
