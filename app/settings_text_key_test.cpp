/*
 * Tests what a typed text does to the settings, first directly on a `Settings` and then through a
 * `SettingsStore` to a file. The direct test runs a table of texts with the shell and git path
 * before and after each write. The store test writes program and arguments in one update, waits
 * for the file and checks both its text and the record loaded from it.
 */
#include "app/settings_text_key.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/settings_store.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::app::settings {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Builds the expected shell; without `args` it has an empty list, which is different from having
// no shell at all (`nullopt`).
ShellSetting shell(std::string program, Args args = {}) { return {std::move(program), std::move(args)}; }

// A case that must change nothing has equal before and after values. The git columns default to
// unset, so the shell cases also show that the git path stays untouched.
TEST(TextKeyWrite, EachRowChangesItsSettingOrNothing) {
  struct Case {
    const char* name;
    TextKey::Which key;
    std::string_view text;
    std::optional<ShellSetting> shell_before;
    std::optional<ShellSetting> shell_after;
    std::optional<std::string> git_before = std::nullopt;
    std::optional<std::string> git_after = std::nullopt;
  };
  using std::nullopt;
  // The NUL case needs its explicit length of 5: built from the literal alone, the view would end
  // at the NUL and hold just "git". The line break in "-l\n-i" is white space too, yet the text is
  // refused before it could be split there.
  const Case cases[] = {
      {"program keeps the arguments", TextKey::ShellProgram, "  /bin/zsh  ", shell("/bin/bash", {"-l"}),
       shell("/bin/zsh", {"-l"})},
      {"program without a shell before", TextKey::ShellProgram, "  /bin/zsh  ", nullopt, shell("/bin/zsh")},
      {"empty program", TextKey::ShellProgram, "", shell("/bin/zsh", {"-l"}), nullopt},
      {"blank program", TextKey::ShellProgram, " \u00a0 ", shell("/bin/zsh"), nullopt},
      {"inner space kept", TextKey::ShellProgram, "/opt/my tools/sh", nullopt, shell("/opt/my tools/sh")},
      {"line break", TextKey::ShellProgram, "/bin/zsh\n-x", shell("/bin/sh"), shell("/bin/sh")},
      {"delete character", TextKey::ShellProgram, "zsh\x7f", nullopt, nullopt},
      {"inner tab is no control", TextKey::ShellProgram, "a\tb", nullopt, shell("a\tb")},
      {"invalid bytes replaced", TextKey::ShellProgram, "sh\xff", nullopt, shell("sh\uFFFD")},
      {"arguments without a shell", TextKey::ShellArguments, "-l", nullopt, nullopt},
      {"arguments at tabs and spaces", TextKey::ShellArguments, "-l \t -i", shell("zsh"),
       shell("zsh", {"-l", "-i"})},
      {"arguments at wide spaces", TextKey::ShellArguments, "\u2003-l\u2003", shell("zsh", {"-x"}),
       shell("zsh", {"-l"})},
      {"no words", TextKey::ShellArguments, "   ", shell("zsh", {"-x"}), shell("zsh")},
      {"arguments with a line break", TextKey::ShellArguments, "-l\n-i", shell("zsh", {"-x"}),
       shell("zsh", {"-x"})},
      {"git path trimmed", TextKey::GitPath, "  /usr/bin/git ", nullopt, nullopt, nullopt, "/usr/bin/git"},
      {"empty git path", TextKey::GitPath, "", nullopt, nullopt, "/usr/bin/git", nullopt},
      {"NUL", TextKey::GitPath, std::string_view("git\0x", 5), nullopt, nullopt, "/usr/bin/git",
       "/usr/bin/git"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.terminal.shell = c.shell_before;
    s.repository.git_path = c.git_before;
    // `want` is copied after the starting values are set and differs from `s` only in the two
    // expected fields. The full comparison at the end therefore catches a write to an unrelated
    // setting.
    Settings want = s;
    want.terminal.shell = c.shell_after;
    want.repository.git_path = c.git_after;
    TextKey::write(c.key, s, c.text);
    EXPECT_EQ(s.terminal.shell, want.terminal.shell);
    EXPECT_EQ(s.repository.git_path, want.repository.git_path);
    EXPECT_TRUE(s == want) << "another setting changed";
  }
}

// Shows that the shell typed in two rows ends up in the file as one object with a program and a
// list of arguments.
TEST(TextKeyWrite, ThroughTheStoreTheShellIsSavedAsAnObject) {
  core::testing::TempDir dir;
  auto path = dir / "settings.json";
  auto store = settings_store::SettingsStore::load_with_path(path, 20ms);
  store.update([](Settings& s) {
    TextKey::write(TextKey::ShellProgram, s, " /bin/zsh ");
    // Must follow the program: on a fresh record there is no shell yet, and the arguments would be
    // lost.
    TextKey::write(TextKey::ShellArguments, s, "-l");
  });
  std::string text;
  // The file is polled every 2 ms, since it need not exist when `update` returns. A missing file
  // reads as empty text and the loop goes on. After 60 seconds it gives up, and the empty text
  // fails the search below.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    std::ifstream in(path);
    std::stringstream body;
    body << in.rdbuf();
    text = body.str();
    if (!text.empty()) break;
    std::this_thread::sleep_for(2ms);
  }
  // The match includes the indentation and the line breaks, so it also pins `args` to a list with
  // one entry per argument, not one joined string.
  EXPECT_NE(text.find(R"(  "terminal": {
    "shell": {
      "program": "/bin/zsh",
      "args": [
        "-l"
      ]
    },
)"),
            std::string::npos)
      << text;
  auto back = settings_store::load_settings_from_disk(path);
  // Asserted because the next lines dereference `back`.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->settings.terminal.shell, shell("/bin/zsh", {"-l"}));
  EXPECT_TRUE(back->settings == store.snapshot());
}

}  // namespace
}  // namespace quibra::app::settings
