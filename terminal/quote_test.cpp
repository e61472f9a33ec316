/*
 * Checks the quoting twice over: against tables of exact expected text, and by handing quoted
 * words to the shells installed on the machine and comparing what they print. find_program locates
 * those shells, and one that is absent is passed over. The round trip covers the POSIX and fish
 * kinds; PowerShell and Cmd are checked by table alone. Shell runs get a home or configuration
 * folder under the test's temporary directory, which is removed afterwards.
 */
#include "terminal/quote.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/process.h"

namespace quibra::terminal {
namespace {

namespace fs = std::filesystem;

TEST(QuoteTest, InfersTheKindFromTheProgramName) {
  // The last rows hold the edges: "fishy" shows that the whole name must match, while an empty
  // name, a trailing "/" and a bare ".exe" leave no name and count as Posix.
  const std::pair<std::optional<std::string_view>, ShellKind> cases[] = {
      {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)", ShellKind::PowerShell},
      {"/usr/bin/pwsh", ShellKind::PowerShell},
      {"CMD.EXE", ShellKind::Cmd},
      {"/bin/zsh", ShellKind::Posix},
      {"fish", ShellKind::Fish},
      {"/usr/bin/fish", ShellKind::Fish},
      {R"(C:\tools\FISH.exe)", ShellKind::Fish},
      {"fishy", ShellKind::Posix},
      {"", ShellKind::Posix},
      {"/usr/bin/", ShellKind::Posix},
      {std::nullopt, ShellKind::Posix},
      {".exe", ShellKind::Posix},
  };
  for (const auto& [program, kind] : cases)
    EXPECT_EQ(ShellKind::infer(program), kind) << program.value_or("(none)");
}

TEST(QuoteTest, QuotesEveryWordForItsKind) {
  struct Case {
    ShellKind kind;
    std::string_view word;
    std::string_view quoted;
  };
  // The same word changes with its kind: a\b stays as it is for Posix but has its backslash
  // doubled for Fish, and only PowerShell doubles the typographic single quotes. The double quote
  // U+201C is left alone there.
  const Case cases[] = {
      {ShellKind::Posix, "it's", R"('it'\''s')"},
      {ShellKind::Posix, "plain", "'plain'"},
      {ShellKind::Posix, "", "''"},
      {ShellKind::Posix, R"(a\b)", R"('a\b')"},
      {ShellKind::Fish, "it's", R"('it\'s')"},
      {ShellKind::Fish, R"(a\b)", R"('a\\b')"},
      {ShellKind::Fish, R"(x\)", R"('x\\')"},
      {ShellKind::Fish, R"(x\'; id; echo \')", R"('x\\\'; id; echo \\\'')"},
      {ShellKind::Fish, "", "''"},
      {ShellKind::PowerShell, "it's", "'it''s'"},
      {ShellKind::PowerShell, "it\u2019s", "'it\u2019\u2019s'"},
      {ShellKind::PowerShell, "\u2018\u201a\u201b", "'\u2018\u2018\u201a\u201a\u201b\u201b'"},
      {ShellKind::PowerShell, "\u201c$x`", "'\u201c$x`'"},
      {ShellKind::Cmd, "a b", "\"a b\""},
      {ShellKind::Cmd, "it's %x%", "\"it's %x%\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind.quote(c.word), c.quoted) << int(c.kind) << " " << c.word;
}

TEST(QuoteTest, CommandLinesUseTheKindsTemplates) {
  EXPECT_EQ(ShellKind(ShellKind::Posix).cd_command("/home/u/my dir"), "cd -- '/home/u/my dir'");
  EXPECT_EQ(ShellKind(ShellKind::Fish).cd_command("/home/u/it's"), R"(cd -- '/home/u/it\'s')");
  EXPECT_EQ(ShellKind(ShellKind::PowerShell).cd_command(R"(C:\x)"), R"(Set-Location -LiteralPath 'C:\x')");
  EXPECT_EQ(ShellKind(ShellKind::Cmd).cd_command(R"(C:\x y)"), R"(cd /d "C:\x y")");
  EXPECT_EQ(ShellKind(ShellKind::PowerShell).run_command(R"(C:\x\run.ps1)"), R"(& 'C:\x\run.ps1')");
  EXPECT_EQ(ShellKind(ShellKind::Posix).run_command("/home/u/run me.sh"), "'/home/u/run me.sh'");
  EXPECT_EQ(ShellKind(ShellKind::Fish).run_command("/home/u/run.fish"), "'/home/u/run.fish'");
  // A path that is not UTF-8 is typed with U+FFFD in place of the bad byte.
  EXPECT_EQ(ShellKind(ShellKind::Posix).quote_path(fs::path(std::string("/home/u/a\xff"))), "'/home/u/a\uFFFD'");
}

TEST(QuoteTest, DroppedPathsBecomeOneWord) {
  struct Case {
    DropStyle style;
    std::string path;
    std::string_view word;
  };
  // For the backslash style, a newline or tab moves the whole path into single quotes, while é
  // needs nothing. For the double-quote style, U+3000 counts as white space although it is not
  // ASCII, and a backslash alone calls for no quotes.
  const Case cases[] = {
      {DropStyle::Backslashed, "/home/u/a b(1).txt", R"(/home/u/a\ b\(1\).txt)"},
      {DropStyle::Backslashed, "/home/u/a\nb", "'/home/u/a\nb'"},
      {DropStyle::Backslashed, "/home/u/it's\t", "'/home/u/it'\\''s\t'"},
      {DropStyle::Backslashed, "/home/u/café", "/home/u/café"},
      {DropStyle::Backslashed, "/srv/%+,-.:@_x", "/srv/%+,-.:@_x"},
      {DropStyle::Backslashed, "/home/u/$x`y'\"*", R"(/home/u/\$x\`y\'\"\*)"},
      {DropStyle::DoubleQuoted, R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
      {DropStyle::DoubleQuoted, R"(C:\x\y.txt)", R"(C:\x\y.txt)"},
      {DropStyle::DoubleQuoted, "C:\\a&b", "\"C:\\a&b\""},
      {DropStyle::DoubleQuoted, "C:\\a\u3000b", "\"C:\\a\u3000b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.path(c.path), c.word) << c.path;
}

// The words a quoting fault would change: every character a shell treats
// specially, a trailing backslash and a backslash before a quote.
const std::string_view kRoundTripWords[] = {
    "two words", "it's", "say \"hi\"", R"(a\b)", R"(x\)", R"(x\'; id; echo \')", "$HOME", "${x:-y}", "`id`",
    "$(id)", "*", "{a,b}", "~", "~root", "-n", "--", "line\nbreak", "é", "tab\there", "a;b|c&d", "!!", "#x",
    "%s", "",
};

// One shell to try. The extra arguments keep the user's startup files from being read, since
// whatever they print or redefine would spoil the comparison.
struct Shell {
  const char* program;
  std::vector<std::string> args;  // before -c
  ShellKind kind;
};

// Gives the first PATH entry that holds an executable of that name, or none. An unset PATH falls
// back to the two usual folders, while an empty one finds nothing.
std::optional<fs::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    // For the last entry colon is npos, and substr then takes all that is left.
    fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // The npos case needs its own branch: npos + 1 wraps to 0, which would keep the same text and
    // loop forever.
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

TEST(QuoteTest, EveryShellReadsItsQuotedWordBackByteForByte) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path home = fs::path(::testing::TempDir()) / fmt::format("quibra-quote-{}", ::getpid());
  fs::create_directories(home);
  const Shell shells[] = {
      {"sh", {}, ShellKind::Posix},
      {"dash", {}, ShellKind::Posix},
      {"bash", {"--norc", "--noprofile"}, ShellKind::Posix},
      {"zsh", {"-f"}, ShellKind::Posix},
      {"fish", {"--no-config"}, ShellKind::Fish},
  };
  int ran = 0;
  for (const auto& shell : shells) {
    auto program = find_program(shell.program);
    if (!program) continue;
    // Ties the table to infer: the kind used for quoting below must be the one the real program
    // path leads to.
    ASSERT_EQ(ShellKind::infer(program->native()), shell.kind) << *program;
    for (std::string_view word : kRoundTripWords) {
      base::ProcessRun run;
      run.program = *program;
      run.args = shell.args;
      run.args.push_back("-c");
      // printf %s adds no newline and does not interpret its argument, so the output has to equal
      // the word exactly, even for words such as "%s" or "-n".
      run.args.push_back("printf %s " + shell.kind.quote(word));
      // The shells' own files stay out of the user's home.
      run.set_env = {{"HOME", home.string()},
                     {"XDG_CONFIG_HOME", (home / "config").string()},
                     {"XDG_DATA_HOME", (home / "data").string()},
                     {"LC_ALL", "C.UTF-8"}};
      auto outcome = base::run_process(run);
      ASSERT_TRUE(outcome) << outcome.error().message;
      // The exit status counts too: for the empty word, a shell that failed without output would
      // still match below.
      EXPECT_TRUE(outcome->succeeded()) << shell.program << " " << word << ": " << outcome->err;
      EXPECT_EQ(outcome->out, word) << shell.program << " read back " << shell.kind.quote(word);
    }
    ++ran;
  }
  fs::remove_all(home);
  // Guards against a pass in which no shell was found and nothing was compared.
  EXPECT_GE(ran, 1) << "no shell found";
}

TEST(QuoteTest, FishChangesToTheQuotedFolder) {
  auto fish = find_program("fish");
  if (!fish) GTEST_SKIP() << "fish is not installed";
  // The folder's name holds a quote, a space and a backslash, the characters on which fish and
  // POSIX quoting can part ways. Its parent belongs to this test alone, so it can be removed
  // whole.
  const fs::path dir = fs::path(::testing::TempDir()) / fmt::format("quibra-cd-{}", ::getpid()) / R"(it's a\ dir)";
  fs::create_directories(dir);
  base::ProcessRun run;
  run.program = *fish;
  // pwd runs only if cd succeeded; otherwise the output is empty and cannot match by chance.
  run.args = {"--no-config", "-c", ShellKind(ShellKind::Fish).cd_command(dir) + "; and pwd"};
  run.set_env = {{"XDG_CONFIG_HOME", dir.parent_path().string()}, {"XDG_DATA_HOME", dir.parent_path().string()}};
  auto outcome = base::run_process(run);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->out, dir.string() + "\n") << outcome->err;
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace quibra::terminal
