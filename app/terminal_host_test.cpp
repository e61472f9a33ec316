/*
 * Checks the shape and variety of the generated identities, then the two path lookups. The folder
 * test changes environment variables under an EnvGuard, and the lookup test builds a small tree in
 * the temporary folder and removes it afterwards.
 */
#include "app/terminal_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <fmt/format.h>

namespace quibra::app::terminal_host {
namespace {

namespace fs = std::filesystem;

TEST(TerminalHostIds, AreSixteenLowerCaseHexDigitsOfAVersionFourUuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_id();
    ASSERT_EQ(id.size(), 16u) << id;
    for (char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    // Digit 12 is the upper half of byte 6, where a UUID keeps its version.
    ASSERT_EQ(id[12], '4') << id;
    seen.insert(id);
  }
  // A set drops duplicates, so 200 entries mean that no identity came twice.
  EXPECT_EQ(seen.size(), 200u);
  auto a = new_key(), b = new_key();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes[6] >> 4, 4);  // the version
  EXPECT_EQ(a.bytes[8] >> 6, 2);  // the variant
}

// Remembers the named variables on construction and restores them on destruction, so a test may
// change them freely and even leave early. saved_ runs parallel to names_, and nullopt marks a
// variable that was unset and must be unset again.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (auto& n : names_) {
      const char* v = std::getenv(n.c_str());
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i])
        ::setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
      else
        ::unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> saved_;
};

TEST(TerminalHostCopies, LiveInTheLocalDataFolder) {
  EnvGuard guard({"XDG_DATA_HOME", "HOME"});
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/data/here", 1);
  EXPECT_EQ(copies_dir(), fs::path("/data/here/quibra/terminal-host"));
  // A relative data folder is not one.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(copies_dir(), fs::path("/home/someone/.local/share/quibra/terminal-host"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(copies_dir(), fs::path("/home/someone/.local/share/quibra/terminal-host"));
  // Working out the path must not create the folder.
  EXPECT_FALSE(fs::exists("/home/someone/.local/share/quibra"));
}

TEST(TerminalHostCopies, TheShippedProgramIsTheOneBesideTheExecutable) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / fmt::format("quibra-shipped-{}", ::getpid());
  fs::create_directories(dir / "empty");
  // A folder bearing the program's name, to show that existence alone is not enough.
  fs::create_directories(dir / "folder" / "quibc-terminal");
  std::ofstream(dir / "quibc-terminal") << "x";
  EXPECT_EQ(shipped_beside(dir / "quibc-desktop"), dir / "quibc-terminal");
  EXPECT_EQ(shipped_beside(dir / "empty" / "quibc-desktop"), std::nullopt);
  EXPECT_EQ(shipped_beside(dir / "folder" / "quibc-desktop"), std::nullopt);
  EXPECT_EQ(shipped_beside("quibc-desktop"), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quibra::app::terminal_host
