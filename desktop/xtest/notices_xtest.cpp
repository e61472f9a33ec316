// The window's title and a toast as the real program shows them.
#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

// Each test gets its own X session and temporary folder; start() points the program's profile,
// element dump and runtime directory into that folder, so tests share no files through it.
class NoticeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
    dump = dir + "/elements.json";
    fs::create_directories(dir + "/profile");
    std::ofstream(dir + "/profile/settings.json") << "{}\n";
    for (const char* side : {"left", "right"}) {
      fs::create_directories(dir + "/" + side);
      // The same file name on both sides with different text, "left" and "right", gives the
      // comparison one differing pair.
      std::ofstream(dir + "/" + side + "/notes.txt") << side << "\n";
    }
  }
  void TearDown() override {
    // The program goes first: its profile and dump lie in the tree removed next.
    program.stop();
    remove_tree(dir);
  }
  // Starts the program and finds its window by its process id.
  std::optional<std::string> start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUIBC_DESKTOP};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::create_directories(dir + "/run");
    program = x.spawn(argv, {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "QUIBRA_ELEMENT_DUMP=" + dump,
                                     "XDG_RUNTIME_DIR=" + dir + "/run"},
                             .merge_stderr = true});
    return window_of(x, program.pid);
  }
  bool dumped(const std::string& id) {
    std::ifstream f(dump);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    auto doc = base::json::parse(body);
    if (!doc || !doc->find("elements")) return false;
    for (const auto& e : doc->find("elements")->items()) {
      std::string p = e.find("path")->text();
      if (p == id || p.ends_with("/" + id)) return true;
    }
    return false;
  }

  // Declared before the program, so it is destroyed after it and the display outlives its client.
  XSession x{1400, 900};
  std::string dir, dump;
  Child program;
};

TEST_F(NoticeWindow, TheTitleNamesTheComparison) {
  auto xid = start({dir + "/left", dir + "/right"});
  ASSERT_TRUE(xid);
  std::string name;
  // The result is dropped on purpose: name keeps the last title read, so a timeout fails below
  // with the actual title in the message.
  eventually([&] {
    // A failed call counts as an empty title and is tried again; xdotool ends its output with a
    // newline, which would spoil the comparison.
    name = x.run({"xdotool", "getwindowname", *xid}).value_or("");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name == "left ↔ right — Quibra";
  });
  EXPECT_EQ(name, "left ↔ right — Quibra");
}

class LaunchToast : public DesktopWindow {};

TEST_F(LaunchToast, AStartLinkForAMissingFolderLeavesAStickyToastThatAClickOnItsBodyLeavesInPlace) {
  start({"quibc://compare?left=" + dir + "/left&right=" + dir + "/missing"});
  auto w = find_window();
  ASSERT_TRUE(w);
  // The toast must be seen first, or its absence later could not tell closing from never opening.
  ASSERT_FALSE(elements_with("notice-launch-failure").empty()) << "no toast";
  // A plain toast's timer would have drawn the frame without it by now.
  sleep(10);
  EXPECT_TRUE(by_id(elements_once(), "notice-launch-failure")) << "gone within 10 s";

  const std::string png = dir + "/toast.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "open_failure_toast.png");

  // The body asks for the log; the toast is not its to close.
  ASSERT_TRUE(press_in(*w, "notice-launch-failure"));
  // Wait for the click's effects to be drawn, or the dump could still list a toast that the click
  // had closed.
  EXPECT_TRUE(at_rest());
  EXPECT_TRUE(by_id(elements_once(), "notice-launch-failure"));
  ASSERT_TRUE(settled_shot(*w, dir + "/clicked.png"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
