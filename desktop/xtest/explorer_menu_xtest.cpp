// The explorer's context menu and clipboard paste in the real program: a
// right click on a file row opens its menu and Copy Path reaches the X
// clipboard; files another program holds on the clipboard as a URI list
// paste into the focused panel with Ctrl+V.
#include <signal.h>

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
  ASSERT_TRUE(press_in(*w, "explorer-tree[0]"));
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

class FileManagerPasteWindow : public ExplorerMenuWindow {
 protected:
  void TearDown() override {
    // The session ends its bus only once its program ends.
    if (files.pid > 0) {
      const std::string pid = std::to_string(files.pid);
      std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
      for (pid_t child; children >> child;) kill(child, SIGTERM);
    }
    files.stop();
    ExplorerMenuWindow::TearDown();
  }
  Child files;
};

TEST_F(FileManagerPasteWindow, FilesCopiedInTheFileManagerPasteIntoAnEmptyFolder) {
  fs::create_directories(dir + "/copied");
  fs::create_directories(dir + "/into");
  fs::create_directories(dir + "/home");
  std::ofstream(dir + "/copied/alpha.txt") << "alpha\n";
  std::ofstream(dir + "/copied/beta.txt") << "beta, longer\n";
  start_with_jig({"quibc://explore?left=" + dir + "/into"});
  auto w = find_window();
  ASSERT_TRUE(w);
  ASSERT_FALSE(elements_with("explorer-tree[0]").empty());
  ASSERT_TRUE(at_rest());
  files = x.spawn({"dbus-run-session", "--", "pcmanfm", "--no-desktop", "--new-win", dir + "/copied"},
                  {.env = {"HOME=" + dir + "/home"}, .merge_stderr = true});
  std::optional<std::string> xid;
  ASSERT_TRUE(eventually([&] {
    xid = x.run({"xdotool", "search", "--onlyvisible", "--name", "^copied$"});
    return xid && !xid->empty();
  }));
  const std::string fm = xid->substr(0, xid->find('\n'));
  // Both files selected and copied; the file manager then owns the clipboard.
  ASSERT_TRUE(eventually([&] {
    xdotool({"windowactivate", "--sync", fm});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"key", "--clearmodifiers", "ctrl+c"});
    const std::string targets = x.run({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).value_or("");
    return targets.find("text/uri-list") != std::string::npos &&
           x.run({"xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"}).value_or("").find("beta.txt") !=
               std::string::npos;
  }));
  xdotool({"windowactivate", "--sync", w->xid});
  ASSERT_TRUE(press_in(*w, "explorer-tree[0]"));
  ASSERT_TRUE(eventually([&] {
    xdotool({"key", "--clearmodifiers", "ctrl+v"});
    return eventually([&] { return fs::exists(dir + "/into/beta.txt"); }, 2s);
  }));
  ASSERT_TRUE(eventually([&] { return read(dir + "/into/alpha.txt") == "alpha\n"; }));
  EXPECT_EQ(read(dir + "/into/beta.txt"), read(dir + "/copied/beta.txt"));
  EXPECT_TRUE(fs::exists(dir + "/copied/alpha.txt")) << "a paste copies, whatever the file manager meant";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
