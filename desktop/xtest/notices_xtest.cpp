// The window's title and a toast as the real program shows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "toolkit/xtest/harness.h"

namespace quibra::toolkit::xtest {
namespace {

namespace fs = std::filesystem;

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
      std::ofstream(dir + "/" + side + "/notes.txt") << side << "\n";
    }
  }
  void TearDown() override {
    program.stop();
    fs::remove_all(dir);
  }
  // Starts the program and finds its window by its process id.
  std::optional<std::string> start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUIBC_DESKTOP};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::create_directories(dir + "/run");
    program = x.spawn(argv, {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "QUIBRA_ELEMENT_DUMP=" + dump,
                                     "XDG_RUNTIME_DIR=" + dir + "/run"},
                             .merge_stderr = true});
    auto found = x.run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(program.pid),
                        "--name", "Quibra$"},
                       10s);
    if (!found || found->empty()) return std::nullopt;
    return found->substr(0, found->find('\n'));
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

  XSession x{1400, 900};
  std::string dir, dump;
  Child program;
};

TEST_F(NoticeWindow, TheTitleNamesTheComparison) {
  auto xid = start({dir + "/left", dir + "/right"});
  ASSERT_TRUE(xid);
  std::string name;
  for (int i = 0; i < 100 && name != "left ↔ right — Quibra"; ++i) {
    name = x.run({"xdotool", "getwindowname", *xid}).value_or("");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name != "left ↔ right — Quibra") usleep(50000);
  }
  EXPECT_EQ(name, "left ↔ right — Quibra");
}

TEST_F(NoticeWindow, AStartLinkForAMissingFolderLeavesAStickyToast) {
  auto xid = start({"quibc://compare?left=" + dir + "/left&right=" + dir + "/missing"});
  ASSERT_TRUE(xid);
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = dumped("notice-open-failure");
    if (!shown) usleep(50000);
  }
  ASSERT_TRUE(shown) << "no toast";
  sleep(10);
  // A frame after the wait shows whether the toast is still there.
  x.run({"xdotool", "mousemove", "--window", *xid, "600", "400"});
  usleep(300000);
  EXPECT_TRUE(dumped("notice-open-failure")) << "gone within 10 s";

  std::string png = dir + "/toast.png";
  std::optional<Pixels> shot, previous;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(x.run({"import", "-window", *xid, "png:" + png}, 15s));
    shot = load_png(png);
    ASSERT_TRUE(shot);
    if (previous && differing_pixels(*shot, *previous, 0) == 0) break;
    previous = shot;
    usleep(100000);
  }
  std::string reference = std::string(QUIBRA_SOURCE_DIR) + "/desktop/testdata/open_failure_toast.png";
  if (getenv("QUIBRA_UPDATE_REFERENCE")) {
    fs::copy_file(png, reference, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "stored a new reference image";
  }
  auto want = load_png(reference);
  ASSERT_TRUE(want) << "no reference image";
  ASSERT_EQ(shot->w, want->w);
  ASSERT_EQ(shot->h, want->h);
  size_t bad = differing_pixels(*shot, *want, 48);
  EXPECT_LT(bad, size_t(shot->w * shot->h) / 200) << bad << " pixels differ";
  if (HasFailure()) fs::copy_file(png, "/tmp/quibra-toast-failed.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
