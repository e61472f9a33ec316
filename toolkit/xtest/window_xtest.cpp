// Real windows under Xvfb with openbox: the demo's pixels, keystrokes from
// xdotool, the clipboard through xclip, and a drag between two windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>

#include "toolkit/xtest/demo.h"
#include "toolkit/xtest/elements_demo.h"
#include "toolkit/xtest/gallery_demo.h"
#include "toolkit/xtest/harness.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
  }
  void TearDown() override { remove_tree(dir); }
  Child demo(const std::string& mode) { return x.spawn({self_path(), "--demo", mode}); }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x.run(args).has_value();
  }
  XSession x;
  std::string dir;
};

TEST_F(WindowTest, DemoSceneMatchesTheStoredImage) {
  Child d = demo("scene");
  auto ready = parse_placed(d.wait_for("ready", 30s), 6);
  ASSERT_TRUE(ready) << "the demo window never drew";
  EXPECT_EQ(ready->w, 360);
  EXPECT_EQ(ready->h, 240);
  // The first frames may still be on their way to the screen: capture until
  // two captures in a row agree.
  std::optional<Pixels> shot, previous;
  std::string png = dir + "/shot.png";
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(x.run({"import", "-window", ready->xid, "png:" + png}, 60s)) << "import failed";
    shot = load_png(png);
    ASSERT_TRUE(shot);
    if (previous && differing_pixels(*shot, *previous, 0) == 0) break;
    previous = shot;
    usleep(50000);
  }
  std::string reference = std::string(QUIBRA_SOURCE_DIR) + "/toolkit/testdata/demo_scene.png";
  if (getenv("QUIBRA_UPDATE_REFERENCE")) {
    std::filesystem::copy_file(png, reference, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "stored a new reference image";
  }
  auto want = load_png(reference);
  ASSERT_TRUE(want) << "no reference image";
  ASSERT_EQ(shot->w, want->w);
  ASSERT_EQ(shot->h, want->h);
  size_t bad = differing_pixels(*shot, *want, 48);
  EXPECT_LT(bad, size_t(shot->w * shot->h) / 200)
      << bad << " pixels differ; the capture is at " << png;
  if (HasFailure()) std::filesystem::copy_file(png, "/tmp/quibra-demo-scene-failed.png",
                                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(WindowTest, XdotoolKeystrokesArriveWithNamesAndModifiers) {
  Child d = demo("keys");
  auto ready = parse_placed(d.wait_for("ready", 30s), 6);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", ready->xid}));
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+a", "Tab", "Return", "Escape", "Page_Up",
                       "F5", "shift+a", "plus", "alt+f", "ctrl+shift+k", "KP_Enter", "b"}));
  const std::vector<std::string> want = {
      "key ctrl-a",     "key tab",          "key enter",        "key escape",
      "key pageup",     "key f5",           "key shift-a char=A", "key shift-+ char=+",
      "key alt-f",      "key ctrl-shift-k", "key enter",        "key b char=b"};
  std::vector<std::string> got;
  while (got.size() < want.size()) {
    auto line = d.wait_for("key ", 10s);
    if (!line) break;
    got.push_back(*line);
  }
  EXPECT_EQ(got, want);
}

TEST_F(WindowTest, TypedTextReachesTheFieldThroughTheInputMethod) {
  Child d = demo("text");
  auto ready = parse_placed(d.wait_for("ready", 30s), 6);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", ready->xid}));
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "h", "eacute", "ctrl+s"}));
  std::vector<std::string> got;
  while (got.size() < 5) {
    auto line = d.read_line(10s);
    if (!line) break;
    got.push_back(*line);
  }
  // Typing is offered as a keystroke first, then committed as text; a
  // command never types.
  EXPECT_EQ(got, (std::vector<std::string>{"key h char=h", "commit h", "key \xc3\xa9 char=\xc3\xa9",
                                          "commit \xc3\xa9", "key ctrl-s"}));
}

TEST_F(WindowTest, PositionsAreReadAndSetThroughX11) {
  Child d = demo("geometry");
  auto ready = parse_placed(d.wait_for("ready", 30s), 6);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->x, 123);
  EXPECT_EQ(ready->y, 77);
  EXPECT_EQ(ready->w, 400);
  EXPECT_EQ(ready->h, 300);
  d.write_line("geometry");
  EXPECT_EQ(d.wait_for("bounds", 10s), "bounds 0 123 77 400 300");
  auto disp = d.wait_for("display", 10s);
  ASSERT_TRUE(disp);
  EXPECT_TRUE(disp->ends_with(" 800x600 on 1")) << *disp;
  // Moving and resizing through the connection shows up in the bounds.
  d.write_line("move");
  std::optional<std::string> bounds;
  for (int i = 0; i < 100 && bounds != "bounds 0 200 150 320 240"; ++i) {
    usleep(30000);
    d.write_line("geometry");
    bounds = d.wait_for("bounds", 10s);
  }
  EXPECT_EQ(bounds, "bounds 0 200 150 320 240");
  // Maximised, the restore rectangle is kept.
  d.write_line("maximize");
  for (int i = 0; i < 100 && !(bounds && bounds->starts_with("bounds 1 ")); ++i) {
    usleep(30000);
    d.write_line("geometry");
    bounds = d.wait_for("bounds", 10s);
  }
  EXPECT_EQ(bounds, "bounds 1 200 150 320 240");
}

TEST_F(WindowTest, ClipboardFileListsRoundTripThroughXclip) {
  Child d = demo("clipboard");
  ASSERT_TRUE(parse_placed(d.wait_for("ready", 30s), 6));
  d.write_line("write-clipboard");
  ASSERT_TRUE(d.wait_for("written", 10s));
  auto uris = x.run({"xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"});
  ASSERT_TRUE(uris);
  EXPECT_EQ(*uris, "file:///tmp/quibra%20clip/one.txt\r\nfile:///tmp/caf%C3%A9/two\r\n");
  auto gnome = x.run({"xclip", "-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-o"});
  ASSERT_TRUE(gnome);
  EXPECT_EQ(*gnome, "copy\nfile:///tmp/quibra%20clip/one.txt\nfile:///tmp/caf%C3%A9/two");

  // And back: xclip owns the clipboard, the toolkit reads the paths.
  Child owner = x.spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", "text/uri-list", "-i"});
  std::string list = "file:///srv/x%20y\r\nfile:///srv/z\r\n";
  ASSERT_EQ(write(owner.in, list.data(), list.size()), ssize_t(list.size()));
  close(std::exchange(owner.in, -1));
  std::optional<std::string> answer;
  for (int i = 0; i < 100; ++i) {  // until xclip has taken the clipboard over
    d.write_line("read-clipboard");
    answer = d.wait_for("clipboard ", 10s);
    if (answer == "clipboard /srv/x y|/srv/z") break;
    usleep(50000);
  }
  EXPECT_EQ(answer, "clipboard /srv/x y|/srv/z");
}

TEST_F(WindowTest, PathsDraggedFromAnotherWindowAreDropped) {
  Child target = demo("drop");
  Child source = demo("drag");
  auto t = parse_placed(target.wait_for("ready", 30s), 6);
  auto s = parse_placed(source.wait_for("ready", 30s), 6);
  ASSERT_TRUE(t && s);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", s->xid}));
  int sx = s->x + s->w / 2, sy = s->y + s->h / 2;
  int tx = t->x + t->w / 2, ty = t->y + t->h / 2;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(sx), std::to_string(sy)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int i = 1; i <= 12; ++i) {
    int px = sx + (tx - sx) * i / 12, py = sy + (ty - sy) * i / 12;
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(px), std::to_string(py)}));
    usleep(30000);  // pacing like a hand, not a wait for anything
  }
  ASSERT_TRUE(source.wait_for("drag-started", 10s));
  // Moves inside the target until it reported an enter and a move after it.
  // The source sends its next position only once the target answered the
  // last one: moves made while a busy target still answers show as one, and
  // a move made before the drag began shows as none. So each move waits for
  // the target's report, and a move that brings none is followed by another.
  std::vector<std::string> before;
  const auto reported = [&](const std::string& line) {
    return std::find(before.begin(), before.end(), line) != before.end();
  };
  for (int i = 0; !reported("drop-move"); ++i) {
    ASSERT_LT(i, 100) << testing::PrintToString(before);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(tx + (i % 4 + 1) * 3), std::to_string(ty + (i % 4 + 1) * 2)}));
    for (auto line = target.read_line(300ms); line; line = target.read_line(0ms)) before.push_back(*line);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  auto drop = target.wait_for("drop-drop", 15s, &before);
  ASSERT_TRUE(drop) << testing::PrintToString(before);
  EXPECT_EQ(*drop, "drop-drop /tmp/quibra drag/a b.txt|/tmp/quibra drag/c.txt");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front(), "drop-enter");
  EXPECT_TRUE(target.wait_for("drop-leave", 10s));
}

// The harness's own promise: a test that overruns its time ends failed, and
// takes its folder and what it started with it (ctest's kill would not).
TEST_F(WindowTest, ATestPastItsDeadlineEndsFailedLeavingNoFolderOrProgram) {
  Child run = x.spawn({self_path(), "--overrun", "x"}, {.env = {"QUIBRA_XTEST_DEADLINE=1"}});
  const auto ready = run.wait_for("overrun ", 10s);
  ASSERT_TRUE(ready);
  std::istringstream words(ready->substr(8));
  std::string folder;
  pid_t stray = -1;
  words >> folder >> stray;
  ASSERT_TRUE(words) << *ready;
  EXPECT_EQ(run.wait_exit(20s), 1);
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  // Killed and left to init: gone, or at most a zombie.
  std::string state;
  std::ifstream stat("/proc/" + std::to_string(stray) + "/stat");
  for (std::string word; stat >> word && word.back() != ')';) {
  }
  stat >> state;
  EXPECT_TRUE(state.empty() || state == "Z") << state;
}

}  // namespace
}  // namespace quibra::toolkit::xtest

// A test that never ends: its folder, a program started with the folder in
// its environment and not waited for, then sleep.
static int overrun() {
  const std::string folder = quibra::toolkit::xtest::temp_dir();
  const pid_t stray = fork();
  if (stray == 0) {
    const std::string hold = "QUIBRA_HOLD=" + folder;
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("300"), nullptr};
    char* const envp[] = {const_cast<char*>(hold.c_str()), nullptr};
    execve("/bin/sleep", argv, envp);
    _exit(127);
  }
  std::printf("overrun %s %d\n", folder.c_str(), int(stray));
  std::fflush(stdout);
  for (;;) pause();
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--overrun") return overrun();
  if (argc >= 3 && std::string(argv[1]) == "--demo") return quibra::toolkit::xtest::run_demo(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--gallery") return quibra::toolkit::xtest::run_gallery(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--elements") return quibra::toolkit::xtest::run_elements_demo(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
