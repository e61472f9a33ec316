// The explorer's context menu and clipboard paste in the real program: a
// right click on a file row opens its menu and Copy Path reaches the X
// clipboard; files another program holds on the clipboard as a URI list
// paste into the focused panel with Ctrl+V.
#include <algorithm>
#include <chrono>
#include <fstream>

#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

using namespace std::chrono_literals;

class ExplorerMenuWindow : public DesktopWindow {
 protected:
  void TearDown() override {
    owner.stop();
    DesktopWindow::TearDown();
  }
  // The first row of a panel in a frame that shows `count` rows there.
  std::optional<Element> row_when(int side, size_t count) {
    const std::string tree = "explorer-tree[" + std::to_string(side) + "]/";
    std::vector<Element> rows;
    dump_when([&](const std::vector<Element>& all) {
      rows.clear();
      for (const Element& e : all) {
        const size_t at = e.path.find(tree);
        if (at == std::string::npos) continue;
        const std::string_view own = std::string_view(e.path).substr(at + tree.size());
        if (own.starts_with("explorer-row[") && own.find('/') == std::string_view::npos) rows.push_back(e);
      }
      return rows.size() == count;
    });
    if (rows.size() != count) return std::nullopt;
    std::ranges::sort(rows, {}, &Element::y);
    return rows.front();
  }
  // A click low in the left panel's tree, below its rows.
  bool click_tree(const Placed& w) {
    const std::vector<Element> all = elements_with("explorer-tree[0]");
    const Element* tree = by_id(all, "explorer-tree[0]");
    if (!tree) return false;
    return xdotool({"mousemove", "--sync", std::to_string(w.x + tree->x + tree->w / 2),
                    std::to_string(w.y + tree->y + tree->h - 20)}) &&
           xdotool({"click", "1"});
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Child owner;
};

TEST_F(ExplorerMenuWindow, ARightClickOnAFileRowOpensItsMenuAndCopyPathReachesTheClipboard) {
  fs::create_directories(dir + "/left");
  std::ofstream(dir + "/left/notes.txt") << "notes\n";
  start_with_jig({"quibc://explore?left=" + dir + "/left"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::optional<Element> row = row_when(0, 1);
  ASSERT_TRUE(row);
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + row->x + row->w / 3),
                       std::to_string(w->y + row->y + row->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "3"}));
  const std::vector<Element> menu = elements_with("explorer/0/menu/explorer.copy");
  ASSERT_FALSE(menu.empty()) << "the entry menu is shown";
  EXPECT_TRUE(by_id(menu, "explorer/0/menu/explorer.open_entry"));
  EXPECT_TRUE(by_id(menu, "explorer/0/menu/treat-as"));
  ASSERT_TRUE(at_rest());
  ASSERT_TRUE(settled_shot(*w, dir + "/menu.png"));
  ASSERT_TRUE(press_in(*w, "explorer/0/menu/explorer.copy_path"));
  EXPECT_EQ(clipboard_when(dir + "/left/notes.txt"), dir + "/left/notes.txt");
  EXPECT_TRUE(eventually([&] { return !by_id(elements_once(), "explorer/0/menu/explorer.copy"); }))
      << "the menu closes after the choice";
}

TEST_F(ExplorerMenuWindow, FilesAnotherProgramHoldsAsAUriListPasteWithCtrlV) {
  fs::create_directories(dir + "/from");
  fs::create_directories(dir + "/into");
  std::ofstream(dir + "/from/one.txt") << "the first file\n";
  std::ofstream(dir + "/from/two.bin") << std::string("\x01\x02\x03 binary", 10);
  {
    std::ofstream list(dir + "/list");
    list << "file://" << dir << "/from/one.txt\r\nfile://" << dir << "/from/two.bin\r\n";
  }
  start_with_jig({"quibc://explore?left=" + dir + "/into"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("explorer-tree[0]").empty());
  ASSERT_TRUE(at_rest());
  // xclip owns the clipboard until the test ends.
  owner = x.spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list", "-i", dir + "/list"});
  ASSERT_TRUE(eventually([&] {
    return x.run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).value_or("").find("text/uri-list") !=
           std::string::npos;
  }));
  // A click in the panel's empty space gives it the keys.
  ASSERT_TRUE(click_tree(*w));
  // The window heard of the change; the key reads its answer.
  ASSERT_TRUE(eventually([&] {
    xdotool({"key", "--clearmodifiers", "ctrl+v"});
    return eventually([&] { return fs::exists(dir + "/into/two.bin"); }, 2s);
  }));
  ASSERT_TRUE(eventually([&] { return read(dir + "/into/one.txt") == read(dir + "/from/one.txt"); }));
  EXPECT_EQ(read(dir + "/into/two.bin"), read(dir + "/from/two.bin"));
  EXPECT_TRUE(fs::exists(dir + "/from/one.txt")) << "a paste copies";
  EXPECT_FALSE(row_when(0, 2) == std::nullopt) << "the panel lists both";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
