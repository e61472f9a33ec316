// The component gallery in a real window: its look in the light and the
// dark default theme against stored images, and a session driven by
// xdotool (a menu, a submenu, typing, a dialog).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "toolkit/xtest/harness.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

// Googletest makes a new fixture for each test, so no test shares an X server or a folder with
// another. The session starts in the constructor, and SetUp turns a failed start into a test
// failure.
class GalleryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
  }
  void TearDown() override { remove_tree(dir); }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x.run(args).has_value();
  }
  // The centre of an element, in screen pixels.
  std::optional<std::pair<int, int>> where(Child& g, const Placed& win, const std::string& path) {
    // The trailing space ends the path, so an answer for "menu/level[0]" is not taken for one
    // about "menu".
    std::string prefix = "where " + path + " ";
    g.write_line("where " + path);
    auto line = g.wait_for(prefix, 10s);
    if (!line) return std::nullopt;
    std::istringstream in(line->substr(prefix.size()));
    int bx = 0, by = 0, bw = 0, bh = 0;
    if (!(in >> bx >> by >> bw >> bh)) return std::nullopt;  // "none"
    // Element bounds are relative to the window, the mouse needs screen pixels. With the window at
    // 20,20, an element at 100,40 of size 80x30 gives 20+100+40 = 160 and 20+40+15 = 75.
    return std::make_pair(win.x + bx + bw / 2, win.y + by + bh / 2);
  }
  // The click lands wherever the pointer is, so the move has to be finished first; --sync makes
  // xdotool wait for that.
  bool click(Child& g, const Placed& win, const std::string& path) {
    auto at = where(g, win, path);
    if (!at) return false;
    return xdotool({"mousemove", "--sync", std::to_string(at->first), std::to_string(at->second)}) &&
           xdotool({"click", "1"});
  }
  // Larger than the gallery, which spans 20,20 to 1000,780, so there is a free corner to park the
  // mouse in.
  XSession x{1100, 850};
  std::string dir;
};

TEST_F(GalleryWindow, LooksAsStoredInTheLightAndTheDarkTheme) {
  // The child is destroyed at the end of each pass, so the light gallery is gone before the dark
  // one starts.
  for (std::string mode : {"light", "dark"}) {
    SCOPED_TRACE(mode);
    Child g = x.spawn({self_path(), "--gallery", mode});
    auto win = parse_placed(g.wait_for("ready ", 30s), 6);
    ASSERT_TRUE(win) << "the gallery never drew";
    EXPECT_EQ(win->w, 980);
    EXPECT_EQ(win->h, 760);
    // Keep the mouse off the window, so that nothing shows hovered.
    ASSERT_TRUE(xdotool({"mousemove", "1090", "840"}));
    usleep(100000);
    std::optional<Pixels> shot, previous;
    std::string png = dir + "/gallery_" + mode + ".png";
    // The window may still be drawing. Capture until two shots in a row are identical, for at most
    // 40 tries; the first has nothing to compare with.
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(x.run({"import", "-window", win->xid, "png:" + png}, 60s)) << "import failed";
      shot = load_png(png);
      ASSERT_TRUE(shot);
      if (previous && differing_pixels(*shot, *previous, 0) == 0) break;
      previous = shot;
      usleep(100000);
    }
    std::string reference = std::string(QUIBRA_SOURCE_DIR) + "/toolkit/testdata/gallery_" + mode + ".png";
    // In this mode the capture becomes the new reference and nothing is compared for this theme.
    if (getenv("QUIBRA_UPDATE_REFERENCE")) {
      std::filesystem::copy_file(png, reference, std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    auto want = load_png(reference);
    ASSERT_TRUE(want) << "no reference image " << reference;
    ASSERT_EQ(shot->w, want->w);
    ASSERT_EQ(shot->h, want->h);
    size_t bad = differing_pixels(*shot, *want, 48);
    // A pixel counts as bad when a channel is off by more than 48, and fewer than one in 200 may
    // be. For 980x760 that is 744800 / 200 = 3724, so 3723 bad pixels still pass.
    EXPECT_LT(bad, size_t(shot->w * shot->h) / 200) << bad << " pixels differ";
    // TearDown removes dir, so a failed capture is copied out of it first. HasFailure covers the
    // whole test: a failure in the light pass also saves the dark image.
    if (HasFailure())
      std::filesystem::copy_file(png, "/tmp/quibra-gallery-" + mode + "-failed.png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
}

TEST_F(GalleryWindow, XdotoolDrivesMenusInputsAndDialogs) {
  Child g = x.spawn({self_path(), "--gallery", "light"});
  auto win = parse_placed(g.wait_for("ready ", 30s), 6);
  ASSERT_TRUE(win);
  // xdotool sends keys to the focused window, so the gallery must be active before any are typed.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", win->xid}));

  // A menu: down to "Open With", right into its submenu, down, Enter. The
  // action runs first, then the menu reports its dismissal.
  ASSERT_TRUE(click(g, *win, "open-menu"));
  auto level = where(g, *win, "menu/level[0]");
  // The click returns before the gallery has reacted to it. Until the menu is laid out the answer
  // is "none", so ask again up to 50 times.
  for (int i = 0; i < 50 && !level; ++i) {
    usleep(50000);
    level = where(g, *win, "menu/level[0]");
  }
  ASSERT_TRUE(level) << "the menu did not open";
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Down", "Down", "Right", "Down", "Return"}));
  std::vector<std::string> lines;
  // The waits must follow the order of the output: wait_for drops the lines it passes over, so
  // waiting for "dismissed" first would lose the action. The skipped lines are kept for the
  // failure message.
  auto action = g.wait_for("action ", 10s, &lines);
  ASSERT_TRUE(action) << testing::PrintToString(lines);
  EXPECT_EQ(*action, "action open-with/viewer");
  EXPECT_EQ(g.wait_for("dismissed", 10s), "dismissed picked");

  // Typing into the input: one change event per character.
  ASSERT_TRUE(click(g, *win, "name"));
  ASSERT_TRUE(xdotool({"type", "--delay", "50", "hi"}));
  EXPECT_EQ(g.wait_for("change", 10s), "change h");
  EXPECT_EQ(g.wait_for("change", 10s), "change hi");
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "BackSpace"}));
  EXPECT_EQ(g.wait_for("change", 10s), "change h");

  // A dialog closes on Escape.
  ASSERT_TRUE(click(g, *win, "open-dialog"));
  auto card = where(g, *win, "dialog/card");
  for (int i = 0; i < 50 && !card; ++i) {
    usleep(50000);
    card = where(g, *win, "dialog/card");
  }
  ASSERT_TRUE(card) << "the dialog did not open";
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Escape"}));
  EXPECT_EQ(g.wait_for("dialog", 10s), "dialog closed");
}

TEST_F(GalleryWindow, TheNativeFileChooserReturnsThePickedFile) {
  // The space in the name checks that the path comes through the chooser and the report in one
  // piece.
  std::string file = dir + "/picked file.txt";
  { FILE* f = fopen(file.c_str(), "w"); ASSERT_TRUE(f); fputs("x", f); fclose(f); }
  Child g = x.spawn({self_path(), "--gallery", "light"});
  auto win = parse_placed(g.wait_for("ready ", 30s), 6);
  ASSERT_TRUE(win);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", win->xid}));
  ASSERT_TRUE(click(g, *win, "pick-file"));
  // GTK's own chooser (no portal here): type the path into its location
  // entry and accept.
  auto chooser = x.run({"xdotool", "search", "--sync", "--name", "Choose a File"}, 60s);
  ASSERT_TRUE(chooser && !chooser->empty()) << "no chooser window";
  // The search prints one window id per line; the first one is used.
  std::string id = chooser->substr(0, chooser->find('\n'));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));
  // The chooser prints nothing to wait for, so fixed pauses give it time to take the focus and
  // open its entry.
  usleep(300000);
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+l"}));
  usleep(200000);
  ASSERT_TRUE(xdotool({"type", "--delay", "20", file}));
  usleep(200000);
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Return"}));
  EXPECT_EQ(g.wait_for("picked", 20s), "picked " + file);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
