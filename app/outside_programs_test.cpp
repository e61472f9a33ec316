// Shells, outside terminals and editors, with fake programs first on PATH
// that record their arguments and working folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/external_apps.h"
#include "app/external_terminal.h"
#include "app/shells.h"
#include "core/vfs/test_temp_dir.h"

// Its own namespace: the test programs compile several files as one.
namespace quibra::app::outside_programs_test {
namespace {

namespace fs = std::filesystem;
using core::testing::slurp;
using core::testing::TempDir;

// Sets (or, with nothing, unsets) a variable for one test.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer getenv
  // returned.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Nothing means the variable was unset, which the destructor restores as such rather than as an
  // empty value.
  std::optional<std::string> old_;
};

// With an empty body the script does nothing and succeeds, which is enough where a program only
// has to exist.
fs::path executable(const TempDir& d, const std::string& rel, const std::string& body) {
  fs::path p = d.write(rel, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// A program that writes its folder and then each argument, one a line, into `log`.
fs::path recorder(const TempDir& d, const std::string& rel, const fs::path& log) {
  // The record is written under a ".part" name and then moved, so a log that exists is already
  // complete. The script finds `mv` through PATH, which is why tests that run a recorder keep
  // /usr/bin and /bin on it. The log's path stands in single quotes and must not contain one.
  return executable(d, rel, "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" + log.string() + ".part'\nmv '" +
                                log.string() + ".part' '" + log.string() + "'\n");
}

// Waits for a started program's record: it runs on its own, after the start.
std::string record_of(const fs::path& log) {
  // Waits at most about ten seconds, 2000 rounds of 5 ms. Existence is enough to wait for because
  // the recorder moves its finished log into place.
  for (int i = 0; i < 2000 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return slurp(log);
}

// --- Shells ---

struct ShellCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::optional<std::string> shell;  // SHELL's value; nothing: unset
  std::string file;                  // the list, "{d}" for the test folder; empty: no file
  std::vector<std::string> labels;
  std::vector<std::string> programs;
};

class ShellList : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellList, GivesTheSystemShellThenTheListedOnesThatExistOncePerKey) {
  const ShellCase& c = GetParam();
  TempDir d;
  // The listed shells that count as existing; "{d}/missing" in the cases is deliberately not among
  // them.
  for (const char* shell : {"bin/bash", "usr/bin/bash", "usr/bin/fish", "usr/bin/zsh"}) executable(d, shell, "");
  auto subst = [&](std::string s) {
    // Starts over after each replacement, which ends only because the folder's path does not
    // itself contain "{d}".
    for (size_t at; (at = s.find("{d}")) != std::string::npos;) s.replace(at, 3, d.path().string());
    return s;
  };
  const fs::path file = d / "shells";
  // An empty text leaves the list file missing instead of creating an empty one.
  if (!c.file.empty()) d.write("shells", subst(c.file));
  // Kept in a local because the call below receives only a view of it.
  const std::optional<std::string> shell = c.shell ? std::optional(subst(*c.shell)) : std::nullopt;
  const auto shells = shells::available_shells_in(file, shell ? std::optional<std::string_view>(*shell) : std::nullopt);
  std::vector<std::string> labels, programs;
  for (const ShellEntry& e : shells) {
    labels.push_back(e.label);
    programs.push_back(e.program);
    EXPECT_TRUE(e.args.empty());
  }
  EXPECT_EQ(labels, c.labels);
  std::vector<std::string> want;
  for (const auto& p : c.programs) want.push_back(subst(p));
  EXPECT_EQ(programs, want);
}

// An unset, empty or non-text SHELL gives /bin/sh. Where keys repeat, the earlier entry stays:
// SHELL's fish beats the listed one, and of {d}/bin/bash and {d}/usr/bin/bash only the first
// remains. A single byte that is not text discards the whole list, even the valid zsh line before
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellList,
    ::testing::Values(
        ShellCase{"Unset", std::nullopt, "", {"sh"}, {"/bin/sh"}},
        ShellCase{"Empty", "", "", {"sh"}, {"/bin/sh"}},
        ShellCase{"NotText", "/bin/\xff", "", {"sh"}, {"/bin/sh"}},
        ShellCase{"SystemShellWinsOverTheListsSameKey", "/usr/local/bin/fish", "{d}/usr/bin/fish\n", {"fish"},
                  {"/usr/local/bin/fish"}},
        ShellCase{"TrimmedCommentsAndMissingSkipped", "/bin/sh",
                  "# a comment\n  {d}/usr/bin/zsh\t\r\n\n{d}/missing\n   # indented comment\n", {"sh", "zsh"},
                  {"/bin/sh", "{d}/usr/bin/zsh"}},
        ShellCase{"TheFirstOfOneKeyWins", "/bin/sh", "{d}/bin/bash\n{d}/usr/bin/bash\n", {"sh", "bash"},
                  {"/bin/sh", "{d}/bin/bash"}},
        ShellCase{"ListNotTextIsIgnored", "/bin/sh", "{d}/usr/bin/zsh\n\xff\n", {"sh"}, {"/bin/sh"}}),
    [](const auto& info) { return info.param.name; });

TEST(ShellList, NoFileGivesOnlyTheSystemShell) {
  TempDir d;
  const auto shells = shells::available_shells_in(d / "none", "/bin/zsh");
  ASSERT_EQ(shells.size(), 1u);
  EXPECT_EQ(shells[0], (ShellEntry{"zsh", "/bin/zsh", {}}));
}

TEST(ShellList, LabelsKeysAndMatches) {
  // The label is what follows the last slash or backslash, less an ".exe" in either letter case.
  // "/opt/x/" and ".exe" thus leave nothing. PWSH.EXE comes out in lower case, while a plain Bash
  // keeps its capital.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"/usr/bin/zsh", "zsh"}, {"C:\\tools\\PWSH.EXE", "pwsh"}, {"/opt/x/", ""}, {"sh", "sh"},
      {".exe", ""},            {"a.exe", "a"},                  {"Bash", "Bash"}};
  for (const auto& [program, label] : labels) EXPECT_EQ(shells::shell_label(program), label) << program;
  // Unlike the label, the key is in lower case, so Bash and bash count as the same shell.
  EXPECT_EQ(shells::program_key("/usr/bin/Bash"), "bash");

  const ShellEntry zsh{"zsh", "/usr/bin/zsh", {}};
  // Programs are compared by key and not by path, so zsh in /usr/bin matches zsh in /bin. The
  // arguments must be equal as well, as the next check shows.
  EXPECT_TRUE(ShellEntry::matches(zsh, {"/bin/zsh", {}}));
  EXPECT_FALSE(ShellEntry::matches(zsh, {"/bin/zsh", {"-l"}}));
  EXPECT_FALSE(ShellEntry::matches(zsh, {"/bin/bash", {}}));
  EXPECT_TRUE(ShellEntry::matches(ShellEntry{"zsh", "/bin/zsh", {"-l"}}, {"/bin/zsh", {"-l"}}));
  // The setting keeps the program and its arguments; the label is left out.
  EXPECT_EQ(ShellEntry::setting(ShellEntry{"zsh", "/bin/zsh", {"-l"}}), (settings::ShellSetting{"/bin/zsh", {"-l"}}));
}

// --- Terminals ---

TEST(Terminal, KnownArgumentsAndResolvingThroughLinks) {
  EXPECT_EQ(known_terminal_args("gnome-terminal.wrapper", "/w"), (std::vector<std::string>{"--working-directory=/w"}));
  // The folder is an argument of its own, so its space needs no quoting.
  EXPECT_EQ(known_terminal_args("konsole", "/w x"), (std::vector<std::string>{"--workdir", "/w x"}));
  EXPECT_EQ(known_terminal_args("ptyxis", "/w"), (std::vector<std::string>{"--new-window", "--working-directory=/w"}));
  EXPECT_EQ(known_terminal_args("kitty", "/w"), (std::vector<std::string>{"--directory", "/w"}));
  // An unknown terminal gives no value at all, which differs from a known one with an empty list.
  EXPECT_FALSE(known_terminal_args("xterm", "/w"));

  TempDir d;
  executable(d, "real/gnome-terminal.wrapper", "");
  fs::create_directories(d / "bin");
  fs::create_symlink(d / "real/gnome-terminal.wrapper", d / "alternatives");
  // Two links lead from x-terminal-emulator through `alternatives` to the wrapper, and the
  // arguments follow the name at the end of the chain.
  fs::create_symlink(d / "alternatives", d / "bin/x-terminal-emulator");
  // The first folder does not exist, so the lookup has to go on to the second.
  ScopedEnv path("PATH", (d / "nothing").string() + ":" + (d / "bin").string());
  EXPECT_EQ(resolved_terminal_args("x-terminal-emulator", "/w"), (std::vector<std::string>{"--working-directory=/w"}));
  EXPECT_EQ(resolved_terminal_args((d / "bin/x-terminal-emulator").string(), "/w"),
            (std::vector<std::string>{"--working-directory=/w"}));
  EXPECT_TRUE(resolved_terminal_args("missing", "/w").empty());
}

class OutsideTerminal : public ::testing::Test {
 protected:
  TempDir d;
  // The space shows that the folder reaches a terminal in one piece. `d` must be declared before
  // it.
  fs::path folder = d / "work place";
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(OutsideTerminal, TerminalNamingAProgramStartsFirstWithTheArgumentsOfWhatItResolvesTo) {
  const fs::path log = d / "log";
  recorder(d, "real/konsole", log);
  fs::create_directories(d / "bin");
  fs::create_symlink(d / "real/konsole", d / "bin/myterm");
  // A decoy with a log of its own: if it were started instead of or besides the program in
  // TERMINAL, `not-this` could appear.
  recorder(d, "bin/x-terminal-emulator", d / "not-this");
  ScopedEnv path("PATH", (d / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv terminal("TERMINAL", "myterm");
  ASSERT_TRUE(external_terminal::open(folder).has_value());
  // The first line is the working folder, the other two are the arguments for konsole, the name
  // `myterm` resolves to.
  EXPECT_EQ(record_of(log), folder.string() + "\n--workdir\n" + folder.string() + "\n");
  EXPECT_FALSE(fs::exists(d / "not-this"));
}

TEST_F(OutsideTerminal, AnUnknownTerminalGetsNoArgumentsAndOneWithASpaceIsSkipped) {
  const fs::path log = d / "log";
  recorder(d, "bin/x-terminal-emulator", log);
  ScopedEnv path("PATH", (d / "bin").string() + ":/usr/bin:/bin");
  // The value is not split into a program and an option. It is passed over, and the plain
  // x-terminal-emulator starts as a later candidate.
  ScopedEnv terminal("TERMINAL", "x-terminal-emulator -e");
  ASSERT_TRUE(external_terminal::open(folder).has_value());
  // One line means no arguments, not even "-e"; the terminal learns the folder only from its
  // working directory.
  EXPECT_EQ(record_of(log), folder.string() + "\n");
}

TEST_F(OutsideTerminal, WithNoTerminalAtAllTheLastCandidateIsNamed) {
  // A folder that does not exist, with the system folders left out so that no installed terminal
  // can be found.
  ScopedEnv path("PATH", (d / "empty").string());
  ScopedEnv terminal("TERMINAL", std::nullopt);
  auto opened = external_terminal::open(folder);
  ASSERT_FALSE(opened.has_value());
  // Several candidates fail, but only the last one, xterm, is reported, and the error's kind
  // survives the added text.
  EXPECT_EQ(opened.error().message, "could not start xterm: no such file or directory");
  EXPECT_EQ(opened.error().kind, base::IoErrorKind::NotFound);
}

// --- Editors ---

class Editors : public ::testing::Test {
 protected:
  TempDir d;
  // The editors found are remembered between calls, so a result from an earlier test's PATH must
  // go before this test looks.
  void SetUp() override { external_apps::forget_installed(); }
  // By now the test's PATH is restored, and what was remembered points into a folder about to be
  // removed.
  void TearDown() override { external_apps::forget_installed(); }
};

TEST_F(Editors, FoundOnPathInEditorOrderKeptForFiveSeconds) {
  fs::create_directories(d / "a");
  fs::create_symlink(d / "nowhere", d / "a/code");  // dangling: not installed
  fs::create_directories(d / "b/cursor");           // a folder counts: its metadata reads
  executable(d, "b/zeditor", "");
  executable(d, "c/zed", "");
  // The empty entry between b and c must not end the search. Zed is expected at c/zed although
  // b/zeditor comes earlier on PATH.
  ScopedEnv path("PATH", (d / "a").string() + ":" + (d / "b").string() + "::" + (d / "c").string());
  const external_apps::Installed want = {{external_apps::Editor::Cursor, d / "b/cursor"},
                                         {external_apps::Editor::Zed, d / "c/zed"}};
  EXPECT_EQ(external_apps::installed(), want);
  EXPECT_FALSE(external_apps::is_installed(external_apps::Editor::VsCode));
  // Replaces the dangling link with one to a real program. A new search would now find VsCode, so
  // the unchanged result below can only be the remembered one.
  executable(d, "a/real-code", "");
  fs::remove(d / "a/code");
  fs::create_symlink(d / "a/real-code", d / "a/code");
  EXPECT_EQ(external_apps::installed(), want) << "a second look within five seconds";
  // Drops the remembered result, so the next call searches at once instead of after the five
  // seconds.
  external_apps::forget_installed();
  EXPECT_TRUE(external_apps::is_installed(external_apps::Editor::VsCode));
}

TEST_F(Editors, OpenPassesEachPathAsOneAbsoluteArgument) {
  const fs::path log = d / "log";
  recorder(d, "bin/code", log);
  ScopedEnv path("PATH", (d / "bin").string() + ":/usr/bin:/bin");
  const fs::path here = fs::current_path();
  // The first path is relative and starts with a dash. Made absolute, it begins with "/" and
  // cannot be taken for options.
  auto opened = external_apps::open(external_apps::Editor::VsCode, {"-rf x", d / "two words"});
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(*opened);
  // The editor runs in the test's own working folder, and each path stays on one line despite its
  // space.
  EXPECT_EQ(record_of(log), here.string() + "\n" + (here / "-rf x").string() + "\n" + (d / "two words").string() + "\n");
  // An editor that is not installed is no error: the call succeeds with false.
  auto absent = external_apps::open(external_apps::Editor::Zed, {d / "x"});
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(*absent);
}

// --- Reaping ---

// Children of this process that have ended and not been waited for.
int zombie_children() {
  int zombies = 0;
  const std::string me = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  // If /proc cannot be opened the loop is not entered and the count is 0.
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // Passes over entries without a readable stat file, among them processes that ended since the
    // folder was read.
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid ...: the name may hold spaces, so read after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // For "12 (a b) Z 34" the text after the last ")" gives state Z and parent 34. Only children
    // of this process count, as other programs may have zombies of their own.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' &&
        std::to_string(ppid) == me)
      ++zombies;
  }
  if (proc) ::closedir(proc);
  return zombies;
}

TEST(OutsidePrograms, AreReapedOnceTheyEnd) {
  TempDir d;
  fs::create_directories(d / "w");
  recorder(d, "bin/x-terminal-emulator", d / "terminal-log");
  recorder(d, "bin/code", d / "editor-log");
  ScopedEnv path("PATH", (d / "bin").string() + ":/usr/bin:/bin");
  ScopedEnv terminal("TERMINAL", std::nullopt);
  // This test does not use the Editors fixture, so it has to clear the remembered editors itself,
  // here and at its end.
  external_apps::forget_installed();
  ASSERT_TRUE(external_terminal::open(d / "w").has_value());
  // `value_or(false)` makes a failed start and an editor not found both stop the test.
  ASSERT_TRUE(external_apps::open(external_apps::Editor::VsCode, {d / "w"}).value_or(false));
  // Both records are awaited first, so that a count of 0 cannot come from programs that never ran.
  record_of(d / "terminal-log");
  record_of(d / "editor-log");
  // The waiters run on their own threads: give them the moment they need.
  int zombies = 0;
  // Ends at the first count of 0, or after about ten seconds with the zombies still there.
  for (int i = 0; i < 2000 && (zombies = zombie_children()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(zombies, 0);
  external_apps::forget_installed();
}

}  // namespace
}  // namespace quibra::app::outside_programs_test
