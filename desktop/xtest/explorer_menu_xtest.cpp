// The explorer's context menu and clipboard paste in the real program: a
// right click on a file row opens its menu and Copy Path reaches the X
// clipboard; files another program holds on the clipboard as a URI list,
// or that the desktop file manager copied, paste into the focused panel
// with Ctrl+V.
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
    stop_session(files);
    DesktopWindow::TearDown();
  }
  // The file manager on `folder`, in a home of its own; its window.
  std::optional<std::string> file_manager(const std::string& folder) {
    fs::create_directories(dir + "/home");
    files = x.spawn({"dbus-run-session", "--", "pcmanfm", "--no-desktop", "--new-win", folder},
                    {.env = {"HOME=" + dir + "/home"}, .merge_stderr = true});
    const std::string title = "^" + fs::path(folder).filename().string() + "$";
    std::optional<std::string> xid;
    eventually([&] {
      xid = x.run({"xdotool", "search", "--onlyvisible", "--name", title});
      return xid && !xid->empty();
    });
    if (!xid || xid->empty()) return std::nullopt;
    return xid->substr(0, xid->find('\n'));
  }
  // Ctrl+V in the panel that has the keys until a paste begins: the window
  // reads the clipboard when it changes and when it gains the focus, and a
  // key before that answer finds no files and goes on. Once files come in,
  // the key is not pressed again, so no second paste collides.
  bool paste_into(const std::string& folder) {
    return eventually([&] {
      xdotool({"key", "--clearmodifiers", "ctrl+v"});
      return eventually([&] { return !fs::is_empty(folder); }, 5s);
    });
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
  Child files;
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
  ASSERT_TRUE(paste_into(dir + "/into"));
  ASSERT_TRUE(eventually([&] { return read(dir + "/into/one.txt") == read(dir + "/from/one.txt"); }));
  EXPECT_EQ(read(dir + "/into/two.bin"), read(dir + "/from/two.bin"));
  EXPECT_TRUE(fs::exists(dir + "/from/one.txt")) << "a paste copies";
  EXPECT_FALSE(row_when(0, 2) == std::nullopt) << "the panel lists both";
}

TEST_F(ExplorerMenuWindow, TwoFilesCopiedInTheFileManagerPasteWithCtrlVEqualToTheirSources) {
  fs::create_directories(dir + "/from");
  fs::create_directories(dir + "/into");
  std::ofstream(dir + "/from/one.txt") << "the first file\n";
  std::ofstream(dir + "/from/two.bin") << std::string("\x01\x02\x03\0 binary", 11);
  start_with_jig({"quibc://explore?left=" + dir + "/into"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("explorer-tree[0]").empty());
  ASSERT_TRUE(at_rest());
  const std::optional<std::string> fm = file_manager(dir + "/from");
  ASSERT_TRUE(fm) << "the file manager shows its window";
  // Select all and copy until the file manager owns a list of both: its
  // window maps before its folder is read.
  const std::string one = "file://" + dir + "/from/one.txt", two = "file://" + dir + "/from/two.bin";
  ASSERT_TRUE(eventually([&] {
    xdotool({"windowactivate", "--sync", *fm});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"key", "--clearmodifiers", "ctrl+c"});
    return eventually([&] {
      const std::string list = x.run({"xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"}).value_or("");
      return list.find(one) != std::string::npos && list.find(two) != std::string::npos;
    }, 2s);
  })) << "the file manager copied both files";
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", w->xid}));
  ASSERT_TRUE(click_tree(*w));
  ASSERT_TRUE(paste_into(dir + "/into"));
  ASSERT_TRUE(eventually([&] {
    return read(dir + "/into/one.txt") == read(dir + "/from/one.txt") &&
           read(dir + "/into/two.bin") == read(dir + "/from/two.bin");
  })) << "both files arrive equal to their sources";
  EXPECT_TRUE(x.run({"cmp", dir + "/from/two.bin", dir + "/into/two.bin"})) << "the binary file too";
  EXPECT_TRUE(fs::exists(dir + "/from/one.txt") && fs::exists(dir + "/from/two.bin")) << "a paste copies";
  EXPECT_FALSE(row_when(0, 2) == std::nullopt) << "the panel lists both";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
