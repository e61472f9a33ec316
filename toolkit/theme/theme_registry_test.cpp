#include "toolkit/theme/theme_registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "toolkit/test_platform.h"

namespace quibra::toolkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string theme_file(const std::string& set, std::initializer_list<std::pair<std::string, std::string>> themes) {
  std::string s = R"({"name": ")" + set + R"(", "themes": [)";
  bool first = true;
  for (auto& [name, background] : themes) {
    if (!first) s += ",";
    first = false;
    s += R"({"name": ")" + name + R"(", "mode": "dark", "colors": {"background": ")" + background + R"("}})";
  }
  return s + "]}";
}

class ThemeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "quibra-themes-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(t.data()));
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Saves the way careful editors do: a sibling renamed over the file.
  void write_by_rename(const std::string& name, const std::string& bytes) {
    write(name + ".tmp", bytes);
    fs::rename(dir / (name + ".tmp"), dir / name);
  }
  // Runs the main loop until `done` holds; false after a few seconds.
  bool pump_until(TestPlatform& p, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      p.run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  fs::path dir;
};

std::string background(const ThemeRegistry& r, const std::string& name) {
  auto t = r.find(name);
  if (!t) return "<none>";
  auto c = t->color("background");
  return c ? *c : "<no colour>";
}

TEST_F(ThemeFolder, LoadsJsonFilesInPathOrderAndSkipsTheRest) {
  write("b.json", theme_file("B", {{"Shared", "#222222"}, {"Bee", "#bbbbbb"}}));
  write("a.json", theme_file("A", {{"Shared", "#111111"}, {"Ay", "#aaaaaa"}}));
  write("notes.txt", theme_file("N", {{"Notes", "#000000"}}));
  write("UPPER.JSON", theme_file("U", {{"Upper", "#000000"}}));
  write("broken.json", "{ not json");
  fs::create_directory(dir / "c.json");
  fs::create_symlink(dir / "a.json", dir / "link.json");

  ThemeRegistry r(dir);
  auto problems = r.reload();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file.filename(), "broken.json");
  std::vector<std::string> names;
  for (auto& [name, t] : r.themes()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ay", "Bee", "Shared"}));
  // b.json comes after a.json, and link.json (a copy of a.json) after both.
  EXPECT_EQ(background(r, "Shared"), "#111111");
  EXPECT_EQ(r.find("Notes"), nullptr);
  EXPECT_EQ(r.find("Upper"), nullptr);
}

TEST_F(ThemeFolder, AFileLargerThanAnyThemeSetIsSkippedNotRead) {
  // Sparse: sizes without the bytes. Just past the limit, and 3 GB.
  write("a.json", theme_file("A", {{"Ay", "#aaaaaa"}}));
  for (const auto& [name, size] : {std::pair<const char*, off_t>{"huge.json", off_t{3} << 30},
                                   std::pair<const char*, off_t>{"over.json", (off_t{16} << 20) + 1}}) {
    write(name, "");
    ASSERT_EQ(::truncate((dir / name).c_str(), size), 0);
  }
  ThemeRegistry r(dir);
  const auto problems = r.reload();
  ASSERT_EQ(problems.size(), 2u);
  for (const auto& p : problems) EXPECT_NE(p.error.message.find("is too large"), std::string::npos) << p.error.message;
  EXPECT_EQ(background(r, "Ay"), "#aaaaaa");
}

TEST_F(ThemeFolder, AMissingFolderGivesAnEmptyRegistry) {
  ThemeRegistry r(dir / "nowhere");
  EXPECT_TRUE(r.reload().empty());
  EXPECT_TRUE(r.themes().empty());
  TestPlatform p;
  EXPECT_FALSE(r.watch(p));
}

TEST_F(ThemeFolder, EditingAWatchedFileReloadsAndTellsObservers) {
  write("one.json", theme_file("One", {{"Night", "#101010"}}));
  ThemeRegistry r(dir);
  r.reload();
  ASSERT_EQ(background(r, "Night"), "#101010");

  TestPlatform p;
  int told = 0;
  auto sub = r.observe([&] { ++told; });
  ASSERT_TRUE(r.watch(p));

  // Rewritten in place.
  write("one.json", theme_file("One", {{"Night", "#202020"}}));
  ASSERT_TRUE(pump_until(p, [&] { return background(r, "Night") == "#202020"; }))
      << "the edit never reached the registry";
  EXPECT_GE(told, 1);

  // Saved through a renamed sibling.
  int before = told;
  write_by_rename("one.json", theme_file("One", {{"Night", "#303030"}}));
  ASSERT_TRUE(pump_until(p, [&] { return background(r, "Night") == "#303030"; }));
  EXPECT_GT(told, before);

  // A new file adds its themes; deleting it takes them away again.
  write("two.json", theme_file("Two", {{"Dawn", "#404040"}}));
  ASSERT_TRUE(pump_until(p, [&] { return r.find("Dawn") != nullptr; }));
  fs::remove(dir / "two.json");
  ASSERT_TRUE(pump_until(p, [&] { return r.find("Dawn") == nullptr; }));

  // A file that is not a theme file changes nothing and tells nobody.
  p.run_until_idle();
  std::this_thread::sleep_for(150ms);
  p.run_until_idle();
  before = told;
  write("readme.txt", "hello");
  std::this_thread::sleep_for(200ms);
  p.run_until_idle();
  EXPECT_EQ(told, before);

  // After the subscription ends, reloads go on without it.
  sub.reset();
  before = told;
  write("one.json", theme_file("One", {{"Night", "#505050"}}));
  ASSERT_TRUE(pump_until(p, [&] { return background(r, "Night") == "#505050"; }));
  EXPECT_EQ(told, before);
}

TEST_F(ThemeFolder, AReloadAfterTheRegistryIsGoneDoesNothing) {
  write("one.json", theme_file("One", {{"Night", "#101010"}}));
  TestPlatform p;
  {
    ThemeRegistry r(dir);
    r.reload();
    ASSERT_TRUE(r.watch(p));
    write("one.json", theme_file("One", {{"Night", "#202020"}}));
    std::this_thread::sleep_for(300ms);  // the watch has posted its reload by now
  }
  p.run_until_idle();  // runs the stale task: it must find nothing to do
  SUCCEED();
}

}  // namespace
}  // namespace quibra::toolkit
