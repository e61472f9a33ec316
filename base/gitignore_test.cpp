/*
 * Checks the matcher mainly against git itself. One fixture makes a scratch repository under /tmp,
 * writes a group's patterns and probe paths into it, and compares what git check-ignore reports
 * with what Matcher::matched returns for the same lines added in the same order. The other tests
 * need no repository: they fix strict mode's error texts, case folding, the cost of patterns with
 * many stars, and the length cap.
 */
#include "base/gitignore.h"

#include <gtest/gtest.h>

#include "base/test_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quibra::base::gitignore {
namespace {

namespace fs = std::filesystem;

// The flag serves twice: it decides whether git finds a folder or a file on disk, and it is passed
// to matched(). One path cannot be both within a group, so "build" as a folder and "build" as a
// file sit in separate groups.
struct Probe {
  std::string path;
  bool is_dir;
};

struct Group {
  std::vector<std::string> lines;
  std::vector<Probe> probes;
};

std::string run(const std::string& command) { return base::testing::command_output(command); }

// What git itself says of each probe: the last matching pattern and whether
// it is a negation, read from `git check-ignore -v -n`.
std::vector<Match> ask_git(const fs::path& repo, const Group& g) {
  // The temporary stream closes at the end of this statement, so the whole list is on disk before
  // the shell command reads it.
  std::ofstream(repo / "probes") << [&] {
    std::string s;
    for (auto& p : g.probes) s += p.path + "\n";
    return s;
  }();
  // -n makes git print a line for paths that match nothing too, which keeps one result per probe
  // in the order given.
  std::string out = run("cd '" + repo.string() + "' && git check-ignore --no-index -v -n --stdin < probes");
  std::vector<Match> result;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A match reads source:line:pattern, a tab, then the path; no match leaves the three fields
    // empty. For ".gitignore:2:!keep.log" the second colon is at index 12, so the pattern is
    // "!keep.log" and the result Negated.
    auto tab = line.find('\t');
    std::string info = line.substr(0, tab);
    if (info == "::") {
      result.push_back(Match::None);
      continue;
    }
    // source:line:pattern
    auto second = info.find(':', info.find(':') + 1);
    // Only the first two colons separate fields, so a pattern with colons of its own, such as
    // "[[:digit:]]*", stays whole.
    std::string pattern = info.substr(second + 1);
    result.push_back(!pattern.empty() && pattern[0] == '!' ? Match::Negated : Match::Plain);
  }
  return result;
}

class AgainstGit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quibra-gitignore-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    ASSERT_EQ(system(("git init -q '" + root.string() + "'").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// Each group gets a fresh work tree so files and folders of one name do not clash.
TEST_F(AgainstGit, PatternsMatchExactlyAsGitDecides) {
  const Group groups[] = {
      {{"*.log", "!keep.log"},
       {{"a.log", false}, {"keep.log", false}, {"sub/x.log", false}, {"sub/keep.log", false}, {"log", false}}},
      {{"build/"}, {{"build", true}, {"src/build", true}, {"src/build.c", false}}},
      {{"build/"}, {{"build", false}, {"src/x/build", false}}},
      {{"/build"}, {{"build", true}, {"src/build", true}}},
      {{"doc/*.txt"}, {{"doc/a.txt", false}, {"doc/sub/a.txt", false}, {"a.txt", false}, {"x/doc/a.txt", false}}},
      {{"**/foo"}, {{"foo", false}, {"a/foo", false}, {"a/b/foo", true}, {"afoo", false}}},
      {{"a/**/b"}, {{"a/b", false}, {"a/x/b", false}, {"a/y/z/b", false}, {"ab", false}, {"a/xb", false}}},
      {{"abc/**"}, {{"abc/x", false}, {"abc/y/z", false}, {"abc", true}}},
      {{"a**b", "x*"}, {{"ab", false}, {"aXYb", false}, {"a/b", false}, {"xyz", false}, {"d/x1", false}}},
      {{"[abc].c", "[!x-z]?.h", "[[:digit:]]*"}, {{"a.c", false}, {"d.c", false}, {"bq.h", false}, {"yq.h", false}, {"7up", false}}},
      {{"\\#hash", "\\!bang", "trail\\ ", "sp   ", "# comment", ""},
       {{"#hash", false}, {"!bang", false}, {"trail ", false}, {"sp", false}, {"# comment", false}}},
      {{"*.o", "!/lib/*.o", "lib/x.o"}, {{"a.o", false}, {"lib/y.o", false}, {"lib/x.o", false}, {"sub/lib/y.o", false}}},
      {{"dir/", "!dir/"}, {{"dir", true}, {"a/dir", true}}},
      {{"?.md", "Make*"}, {{"a.md", false}, {"ab.md", false}, {"Makefile", false}, {"makefile", false}}},
      // A pattern with folders is tried on the last name first; what it
      // decides stays git's.
      {{"**/a/**/x*.tmp"},
       {{"a/x1.tmp", false}, {"b/a/c/x.tmp", false}, {"a/y.tmp", false}, {"x.tmp", false}, {"a/b/x.tmpl", false},
        {"a/x.tmp", true}}},
      {{"d[/]e/f", "k/[!/]*"}, {{"d/e/f", false}, {"k/z", false}}},
      {{"a/**", "!a/**/k*"}, {{"a/c", false}, {"a/k1", false}}},
      // The same pattern twice around a negation: the later copy decides.
      {{"*.tmp", "!keep*", "*.tmp", "s/*.tmp", "!s/keep*", "s/*.tmp"},
       {{"keep1.tmp", false}, {"a.tmp", false}, {"s/keep.tmp", false}, {"s/keep", false}}},
  };
  for (const auto& g : groups) {
    // This also drops the previous group's .gitignore and probe list; git init then creates the
    // folder again.
    fs::remove_all(root);
    ASSERT_EQ(system(("git init -q '" + root.string() + "'").c_str()), 0);
    std::string text;
    for (auto& l : g.lines) text += l + "\n";
    std::ofstream(root / ".gitignore") << text;
    // git tells folders from files by looking at the disk.
    for (auto& p : g.probes) {
      fs::path at = root / p.path;
      fs::create_directories(at.parent_path());
      if (p.is_dir) {
        fs::create_directories(at);
      } else if (!fs::exists(at)) {
        std::ofstream(at) << "x";
      }
    }
    // Lenient, as for an ignore file: one group has an empty line, which strict mode refuses.
    Matcher m(Options{false, false});
    for (auto& l : g.lines) ASSERT_TRUE(m.add_line(l).has_value()) << l;
    std::vector<Match> git = ask_git(root, g);
    // Without this check a short answer from git would make git[i] below read past the end.
    ASSERT_EQ(git.size(), g.probes.size()) << text;
    for (size_t i = 0; i < g.probes.size(); ++i) {
      std::string probe = g.probes[i].path;
      EXPECT_EQ(m.matched(probe, g.probes[i].is_dir), git[i])
          << "patterns:\n" << text << "probe: " << probe << (g.probes[i].is_dir ? "/" : "");
    }
  }
}

TEST(Gitignore, StrictPatternsRefuseWhatLenientOnesRead) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"x\\", "dangling '\\'"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {"[[:bogus:]]", "unknown character class [:bogus:]"},
      {"", "empty pattern"},
      {"!", "empty pattern"},
      {"/", "empty pattern"},
  };
  for (const auto& c : cases) {
    Matcher strict;
    auto r = strict.add_line(c.line);
    // Has to stop the test on failure: error() may only be called when the result holds no value.
    ASSERT_FALSE(r.has_value()) << c.line;
    EXPECT_EQ(r.error(), c.error);
    Matcher lenient(Options{false, false});
    EXPECT_TRUE(lenient.add_line(c.line).has_value());
  }
  Matcher lenient(Options{false, false});
  ASSERT_TRUE(lenient.add_line("a[b").has_value());
  EXPECT_EQ(lenient.matched("a[b", false), Match::Plain);
}

TEST(Gitignore, CaseInsensitiveAndEmptyMatchers) {
  // Folding covers literals and class ranges alike: "bX" needs b to fall in A-C and X to equal x.
  Matcher ci(Options{true, true});
  ASSERT_TRUE(ci.add_line("*.LOG").has_value());
  ASSERT_TRUE(ci.add_line("[A-C]x").has_value());
  EXPECT_EQ(ci.matched("dir/a.log", false), Match::Plain);
  EXPECT_EQ(ci.matched("bX", false), Match::Plain);
  Matcher cs;
  ASSERT_TRUE(cs.add_line("*.LOG").has_value());
  EXPECT_EQ(cs.matched("a.log", false), Match::None);
  Matcher only_comments(Options{false, false});
  ASSERT_TRUE(only_comments.add_line("# nothing").has_value());
  ASSERT_TRUE(only_comments.add_line("   ").has_value());
  EXPECT_TRUE(only_comments.empty());
}

// Without remembering failed states these take exponential time.
TEST(Gitignore, ManyStarsStayFast) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "a/";
  const struct {
    // A miss has no "b" to end on, so a matcher must rule out each way of placing the stars. In
    // the first case eight "a" can be laid on forty in 76,904,685 ways, which plain backtracking
    // would try one by one.
    std::string glob, miss, hit;
  } cases[] = {
      {"*a*a*a*a*a*a*a*a*b", std::string(40, 'a'), std::string(40, 'a') + "b"},
      {"/**/**/**/**/**/**/**/**/b", deep + "a", deep + "b"},
      {"/**/a*a*a*a*a*a*a*b", deep + std::string(40, 'a'), deep + std::string(40, 'a') + "b"},
  };
  for (const auto& c : cases) {
    Matcher m;
    ASSERT_TRUE(m.add_line(c.glob).has_value());
    EXPECT_EQ(m.matched(c.miss, false), Match::None) << c.glob;
    EXPECT_NE(m.matched(c.hit, false), Match::None) << c.glob;
  }
}

}  // namespace
}  // namespace quibra::base::gitignore

namespace quibra::base::gitignore {
namespace {

// Runs of "**/" once recursed a level each: a long run overflowed the stack.
TEST(Gitignore, FolderRunsCostNoStackAndLongPatternsAreRefused) {
  auto run_of = [](size_t n, std::string_view tail) {
    std::string g;
    for (size_t i = 0; i < n; ++i) g += "**/";
    return g + std::string(tail);
  };
  // 600,001 bytes, far over what add_line takes, so wildmatch is called directly.
  const std::string huge = run_of(200'000, "x");
  EXPECT_TRUE(wildmatch(huge, "a/b/x", false));
  EXPECT_TRUE(wildmatch(huge, "x", false));
  EXPECT_FALSE(wildmatch(huge, "a/b/y", false));
  // The folder xay fits "x*y", but "/b" is left over and a glob must cover the whole text.
  EXPECT_FALSE(wildmatch(run_of(43'689, "x*y"), "a/xay/b", false));

  Matcher m;
  // 1,300 runs and the tail make 3,901 bytes, just under the cap of 4096.
  ASSERT_TRUE(m.add_line(run_of(1'300, "x")).has_value());
  EXPECT_EQ(m.matched("a/b/c/x", false), Match::Plain);
  EXPECT_EQ(m.matched("a/b/c/xx", false), Match::None);

  // The cap holds in lenient mode too, and a refused line adds no pattern.
  for (bool strict : {true, false}) {
    Matcher capped(Options{false, strict});
    auto r = capped.add_line(run_of(43'689, "x"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "pattern longer than 4096 bytes");
    EXPECT_TRUE(capped.empty());
  }
}

}  // namespace
}  // namespace quibra::base::gitignore
