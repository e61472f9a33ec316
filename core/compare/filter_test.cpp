/*
 * Tests the compiled filter, the byte-size texts, the stack of ignore files and relative_below.
 * The filter tests run tables of configs through FileFilter::compile and ask about single paths,
 * with metadata made up in memory. The ignore-file tests write real files into temporary folders
 * and redirect HOME and git's configuration variables, which the fixture puts back afterwards.
 * Since the environment belongs to the whole process, those tests must not run in parallel threads
 * of one process. One test runs the installed git and compares its verdicts with the stack's.
 */
#include "core/compare/filter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/test_command.h"
#include "core/compare/git_config.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/vfs/local_fs.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::filter {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// For configs expected to compile. A refusal is recorded as a failure and the empty filter stands
// in, so the caller can go on without touching a missing value.
FileFilter compiled(const FileFilterConfig& c) {
  auto f = FileFilter::compile(c);
  EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().message);
  return f ? std::move(*f) : FileFilter::empty();
}

// Unless told otherwise, a file of 10 bytes whose modification time is unknown.
vfs::VfsMetadata file_meta(uint64_t size = 10, std::optional<vfs::SystemTime> modified = std::nullopt) {
  vfs::VfsMetadata m;
  m.size = size;
  m.modified = modified;
  return m;
}

// The part after the last slash: "a/b.tmp" gives "b.tmp", and a path without a slash is its own
// name.
std::string last_name(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// file_filtered takes path and name separately; deriving one from the other keeps them in
// agreement.
bool file_out(const FileFilter& f, std::string_view path, const vfs::VfsMetadata& m = file_meta()) {
  return f.file_filtered(path, last_name(path), m);
}

bool folder_out(const FileFilter& f, std::string_view path) {
  // The roots' children are at depth 1, so the depth is the number of slashes plus one: "a/b" is
  // at 2.
  auto depth = static_cast<uint64_t>(std::count(path.begin(), path.end(), '/') + 1);
  vfs::VfsMetadata m;
  m.kind = vfs::EntryKind::Folder;
  return f.folder_pruned(path, last_name(path), m, depth);
}

TEST(FileFilterCompile, ChecksGiveTheirExactMessages) {
  auto now = std::chrono::system_clock::now();
  struct Case {
    const char* what;
    FileFilterConfig config;
    std::string message;
  };
  // Applies an edit to a default config and returns it, so that a table row can name just the
  // fields it is about.
  auto with = [](auto edit) {
    FileFilterConfig c;
    edit(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"depth 0", with([](auto& c) { c.max_depth = 0; }), "max_depth must be at least 1 (the roots' children)"},
      {"size start = end", with([](auto& c) { c.size_range = Range<uint64_t>{5, 5}; }), "size range is empty"},
      {"size start > end", with([](auto& c) { c.size_range = Range<uint64_t>{6, 5}; }), "size range is empty"},
      {"dates equal", with([&](auto& c) { c.modified_range = Range<vfs::SystemTime>{now, now}; }),
       "modified-date range is empty"},
      {"within 0", with([](auto& c) { c.modified_within_days = 0; }), "modified-date days must be at least 1"},
      {"older 0", with([](auto& c) { c.modified_older_than_days = 0; }), "modified-date days must be at least 1"},
      {"window 7/7",
       with([](auto& c) {
         // With equal limits the two cutoffs coincide, and no time lies between them.
         c.modified_within_days = 7;
         c.modified_older_than_days = 7;
       }),
       "modified-date window is empty (within must exceed older-than)"},
      // The first failed check decides.
      {"depth before size",
       with([](auto& c) {
         c.max_depth = 0;
         c.size_range = Range<uint64_t>{1, 0};
       }),
       "max_depth must be at least 1 (the roots' children)"},
      {"unclosed bracket", with([](auto& c) { c.include = {"*.rs", "[ab"}; }), "glob `[ab`: "},
      {"exclude glob shown without the added !", with([](auto& c) { c.exclude = {"x[y"}; }), "glob `x[y`: "},
  };
  for (const auto& c : cases) {
    auto f = FileFilter::compile(c.config);
    ASSERT_FALSE(f.has_value()) << c.what;
    // A message ending in ": " stands for a prefix, since the glob engine's own words follow it.
    // The size check makes sure that some do.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(f.error().message.starts_with(c.message)) << c.what << ": " << f.error().message;
      EXPECT_GT(f.error().message.size(), c.message.size()) << c.what;
    } else {
      EXPECT_EQ(f.error().message, c.message) << c.what;
    }
  }
  auto depth = FileFilter::compile(with([](auto& c) { c.max_depth = 0; }));
  EXPECT_EQ(depth.error().display(), "invalid filter: max_depth must be at least 1 (the roots' children)");
  EXPECT_EQ(depth.error().debug(), "FilterError(\"max_depth must be at least 1 (the roots' children)\")");
}

TEST(FileFilterCompile, RegexFaultsAreTheEnginesOwnText) {
  FileFilterConfig c;
  // The first expression is valid, so the error has to come from the second: one bad entry refuses
  // the whole config.
  c.exclude_regex = {"ok", "(unclosed"};
  auto f = FileFilter::compile(c);
  ASSERT_FALSE(f.has_value());
  EXPECT_NE(f.error().message.find("missing )"), std::string::npos) << f.error().message;
  // Glob faults carry a prefix naming the glob; expression faults go without one.
  EXPECT_FALSE(f.error().message.starts_with("glob"));
}

TEST(FileFilterCompile, NamedGroupsInTheCommonSpellingAreAccepted) {
  FileFilterConfig c;
  // The first is a named group. In the second the parenthesis is escaped, so it is no group: an
  // optional "(" followed by the text "<x". Handling of the group spelling must leave it alone, or
  // "(<x" would no longer match.
  c.exclude_regex = {R"((?<ext>\.tmp)$)", R"(\(?<x)"};
  auto f = compiled(c);
  EXPECT_TRUE(file_out(f, "a/b.tmp"));
  EXPECT_TRUE(file_out(f, "(<x"));
  EXPECT_FALSE(file_out(f, "a/b.txt"));
}

TEST(FileFilter, EmptyLeavesNothingOut) {
  const auto& f = FileFilter::empty();
  EXPECT_FALSE(file_out(f, ".hidden"));
  // Five slashes put this folder at depth 6, which an unset limit has to let through.
  EXPECT_FALSE(folder_out(f, "a/b/c/d/e/f"));
  EXPECT_FALSE(f.ignore_vcs());
}

// One question to a filter: whether the path, taken as a folder or as a file, is left out. The
// kind is stated because the same path can get different answers.
struct Probe {
  std::string path;
  bool is_dir;
  bool out;
};

struct FilterCase {
  const char* what;
  FileFilterConfig config;
  std::vector<Probe> probes;
};

TEST(FileFilter, PatternsAndSwitchesDecideAsDocumented) {
  auto cfg = [](auto edit) {
    FileFilterConfig c;
    edit(c);
    return c;
  };
  // Some rows ask about one path twice, as folder and as file: "build/" applies to the folder
  // alone, while "/build" takes either but just at the root. In an include list a later "!main.rs"
  // takes back what "*.rs" let in, whereas in an exclude list a leading "!" or "#" is part of the
  // name.
  const std::vector<FilterCase> cases = {
      {"depth 1 prunes the roots' folders",
       cfg([](auto& c) { c.max_depth = 1; }),
       {{"a", true, true}, {"f.txt", false, false}}},
      {"depth 2 keeps them, prunes their subfolders",
       cfg([](auto& c) { c.max_depth = 2; }),
       {{"a", true, false}, {"a/b", true, true}, {"a/f", false, false}}},
      {"exclude build/ prunes folders at any depth, not files",
       cfg([](auto& c) { c.exclude = {"build/"}; }),
       {{"build", true, true}, {"x/y/build", true, true}, {"build", false, false}, {"x/build", false, false}}},
      {"exclude /build anchors at the root",
       cfg([](auto& c) { c.exclude = {"/build"}; }),
       {{"build", true, true}, {"x/build", true, false}, {"build", false, true}}},
      {"exclude *.log",
       cfg([](auto& c) { c.exclude = {"*.log"}; }),
       {{"a/b/x.log", false, true}, {"x.log", true, true}, {"x.txt", false, false}}},
      {"exclude_folders *.log leaves files alone",
       cfg([](auto& c) { c.exclude_folders = {"*.log"}; }),
       {{"x.log", true, true}, {"a/x.log", false, false}}},
      {"include *.rs keeps folders",
       cfg([](auto& c) { c.include = {"*.rs"}; }),
       {{"src/a.rs", false, false}, {"src/a.c", false, true}, {"src", true, false}}},
      {"include glob and include expression form a union",
       cfg([](auto& c) {
         // A file stays when either list matches. The expression is tied to the start of the
         // relative path, so docs/x.md stays, and sub/docs/x.md, which neither list matches, goes.
         c.include = {"*.rs"};
         c.include_regex = {"^docs/"};
       }),
       {{"a.rs", false, false}, {"docs/x.md", false, false}, {"x.md", false, true}, {"sub/docs/x.md", false, true}}},
      {"include negation",
       cfg([](auto& c) { c.include = {"*.rs", "!main.rs"}; }),
       {{"src/main.rs", false, true}, {"main.rs", false, true}, {"lib.rs", false, false}}},
      {"include with only comments matches nothing",
       cfg([](auto& c) { c.include = {"# nothing"}; }),
       {{"a.rs", false, true}}},
      {"exclude entry !x is an ordinary name",
       cfg([](auto& c) { c.exclude = {"!x", "#y"}; }),
       {{"!x", false, true}, {"x", false, false}, {"#y", false, true}, {"y", false, false}}},
      {"exclude wins over include",
       cfg([](auto& c) {
         // gen_a.rs matches both lists and is left out; a.rs matches the include list alone and
         // stays.
         c.include = {"*.rs"};
         c.exclude = {"gen_*"};
       }),
       {{"gen_a.rs", false, true}, {"a.rs", false, false}}},
      {"case-insensitive exclude",
       cfg([](auto& c) {
         c.exclude = {"*.LOG"};
         c.case_insensitive = true;
       }),
       {{"a.log", false, true}}},
      {"case-sensitive by default",
       cfg([](auto& c) { c.exclude = {"*.LOG"}; }),
       {{"a.log", false, false}, {"a.LOG", false, true}}},
      {"case-insensitive expression",
       cfg([](auto& c) {
         // The switch covers expressions as well as globs, and the match may lie anywhere in the
         // path: TMP is found in src/tmp_a.c.
         c.exclude_regex = {"TMP"};
         c.case_insensitive = true;
       }),
       {{"src/tmp_a.c", false, true}}},
      {"exclude expression never prunes a folder",
       cfg([](auto& c) { c.exclude_regex = {"tmp"}; }),
       {{"src/tmp_a.c", false, true}, {"tmp", true, false}, {"tmp/x", false, true}}},
      {"hidden names",
       cfg([](auto& c) { c.ignore_hidden = true; }),
       {{".git", true, true}, {"a/.env", false, true}, {"a.b", false, false}}},
  };
  for (const auto& c : cases) {
    auto f = compiled(c.config);
    for (const auto& p : c.probes) {
      // Files and folders are asked through different methods, and a rule may count for one of
      // them alone: the expression "tmp" keeps the folder tmp, yet leaves out the file tmp/x by
      // its own path.
      bool out = p.is_dir ? folder_out(f, p.path) : file_out(f, p.path);
      EXPECT_EQ(out, p.out) << c.what << ": " << p.path << (p.is_dir ? "/" : "");
    }
  }
}

TEST(FileFilter, InvalidUtf8PathsReachExpressionsRepaired) {
  FileFilterConfig c;
  // The bytes EF BF BD are U+FFFD, the replacement character, which has to take the place of the
  // stray byte FF in the path below. The literals are split before the b because a hex escape
  // would otherwise read it as one more digit.
  c.exclude_regex = {"^a\xEF\xBF\xBD" "b$"};
  auto f = compiled(c);
  EXPECT_TRUE(file_out(f, "a\xFF" "b"));
}

TEST(FileFilter, SizeAndDateLimits) {
  auto now = std::chrono::system_clock::now();
  // A day is 86400 seconds. The cast back to the clock's own unit is needed because subtracting
  // floating-point seconds directly would give a time point of another type.
  auto days_ago = [&](double d) {
    return now - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(d * 86400));
  };
  FileFilterConfig sized;
  // The start counts and the end does not: 0 and 1023 stay, 1024 goes.
  sized.size_range = Range<uint64_t>{0, 1024};
  auto s = compiled(sized);
  EXPECT_FALSE(file_out(s, "a", file_meta(0)));
  EXPECT_FALSE(file_out(s, "a", file_meta(1023)));
  EXPECT_TRUE(file_out(s, "a", file_meta(1024)));
  EXPECT_FALSE(folder_out(s, "a")) << "size limits never prune folders";

  FileFilterConfig window;
  // Keeps ages between 3 and 7 days: 8 is too old, 1 too new, 5 lies inside. The cutoffs are fixed
  // when the filter is compiled, slightly after now was read, so the probes stay at least a day
  // away from them.
  window.modified_within_days = 7;
  window.modified_older_than_days = 3;
  auto w = compiled(window);
  EXPECT_TRUE(file_out(w, "a", file_meta(1, days_ago(8))));
  EXPECT_FALSE(file_out(w, "a", file_meta(1, days_ago(5))));
  EXPECT_TRUE(file_out(w, "a", file_meta(1, days_ago(1))));
  EXPECT_FALSE(file_out(w, "a", file_meta(1, std::nullopt))) << "unknown times pass every date test";

  FileFilterConfig ranged;
  // These bounds are fixed times rather than ages, so the edges can be probed exactly: the start
  // belongs to the range, the end does not.
  ranged.modified_range = Range<vfs::SystemTime>{days_ago(2), days_ago(1)};
  auto r = compiled(ranged);
  EXPECT_TRUE(file_out(r, "a", file_meta(1, days_ago(3))));
  EXPECT_FALSE(file_out(r, "a", file_meta(1, days_ago(2))));
  EXPECT_TRUE(file_out(r, "a", file_meta(1, days_ago(1))));
  EXPECT_FALSE(file_out(r, "a", file_meta(1, std::nullopt)));

  // A cutoff before 1970 clamps to the epoch instead of wrapping around.
  FileFilterConfig ancient;
  // About eleven million years, far more than a signed 64-bit count of nanoseconds can hold.
  ancient.modified_within_days = 4'000'000'000u;
  auto a = compiled(ancient);
  // The file is dated at the epoch itself, which the clamped cutoff must still let through.
  EXPECT_FALSE(file_out(a, "a", file_meta(1, vfs::SystemTime{})));
}

TEST(ByteSize, ParseAcceptsUnitsAndRejectsWithOneMessage) {
  // Each unit is a power of 1024 in any spelling: "300 kB" is 300 × 1024 = 307200. Fractions are
  // rounded: 2.4 gives 2 and 0.5 gives 1. "16777216T" is 2^24 × 2^40 = 2^64, one more than the
  // type holds, and is expected to give the largest value; one T more is refused.
  const std::vector<std::pair<std::string, uint64_t>> good = {
      {"10M", 10485760},       {"1.5k", 1536},    {"300 kB", 307200}, {"2GiB", 2147483648}, {"12b", 12},
      {"0.5", 1},              {"1e3", 1000},     {"  7 ", 7},        {"1T", 1099511627776}, {"-0", 0},
      {".5k", 512},            {"3.KiB", 3072},   {"2.4", 2},         {"16777216T", UINT64_MAX},
  };
  for (const auto& [text, want] : good) {
    auto got = parse_byte_size(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    EXPECT_EQ(*got, want) << text;
  }
  // The second text is the input as the message shows it, with outer spaces trimmed and special
  // characters escaped. "inf", "nan" and "0x10" are spellings that a general number parser may
  // accept, but they are no sizes.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "\"\""},       {"-1", "\"-1\""},   {"k", "\"k\""},         {"10x", "\"10x\""},
      {"inf", "\"inf\""}, {"nan", "\"nan\""}, {" 1 2 ", "\"1 2\""},  {"16777217T", "\"16777217T\""},
      {"a\"b\\", "\"a\\\"b\\\\\""},            {"x\ty", "\"x\\ty\""}, {"0x10", "\"0x10\""},
  };
  for (const auto& [text, quoted] : bad) {
    auto got = parse_byte_size(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error(), "not a size: " + quoted + " (try 500k, 10M, 2G)");
  }
}

TEST(ByteSize, FormatIsShortestExactAndRoundTrips) {
  // The largest unit that divides the number without a remainder is used. 1536 stays in bytes, as
  // it is one and a half k, and 1049600 is 1025 × 1024 but no multiple of 1M. T is the last unit,
  // hence "1024T".
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0"},          {1023, "1023"},         {1024, "1k"},          {1536, "1536"},
      {1049600, "1025k"}, {1048576, "1M"},       {3221225472, "3G"},    {1099511627776, "1T"},
      {1125899906842624, "1024T"},
  };
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(format_byte_size(n), text);
    EXPECT_EQ(parse_byte_size(text).value(), n) << text;
  }
}

// ---- Ignore files

class VcsStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Point git's configuration at the test's own folders.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM"}) {
      const char* old = std::getenv(v);
      // Copied at once, because a later setenv may invalidate the pointer. An unset variable is
      // kept as nullopt, distinct from an empty one, so that TearDown can unset it again.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", home_.path().c_str(), 1);
    // With these two unset, the lookup falls back to the usual places below the temporary HOME.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("GIT_CONFIG_GLOBAL");
    // Names a file that does not exist, so the machine's own system configuration has no part in
    // the results.
    setenv("GIT_CONFIG_SYSTEM", (home_ / "no-system-config").c_str(), 1);
  }
  // Runs after a fatal failure in a test body as well, so tests may change the four saved
  // variables and stop halfway.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // The entry need not exist on disk: the stack judges by the path and the kind it is given.
  bool ignored(const VcsIgnoreStack& s, std::string_view rel, bool is_dir = false) {
    return s.ignored(root_ / rel, is_dir);
  }

  // home_ stands in for the user's home and root_ is the scanned tree. They are separate folders,
  // so a file written for one is not found as an ignore file of the other.
  TempDir home_;
  TempDir root_;
  vfs::LocalFs fs_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(VcsStackTest, DeeperFilesAndDotIgnoreOutrank) {
  root_.write(".gitignore", "*.log\n");
  root_.write("sub/.gitignore", "!keep.log\n");
  auto s = VcsIgnoreStack::for_dir_under_root(fs_, root_.path(), root_ / "sub");
  // One frame for the root and one for sub. The deeper file has the first say, so its "!keep.log"
  // lifts the root's "*.log"; other.log matches nothing there and falls through to the root's
  // rule.
  EXPECT_EQ(s.depth(), 2u);
  EXPECT_FALSE(ignored(s, "sub/keep.log"));
  EXPECT_TRUE(ignored(s, "sub/other.log"));
  EXPECT_TRUE(ignored(s, "top.log"));

  root_.write(".ignore", "keep.log\n");
  // A new stack, because the first one read its files when it was built. The root's .ignore now
  // beats even the deeper .gitignore, so the negation in sub no longer helps keep.log.
  auto again = VcsIgnoreStack::for_dir_under_root(fs_, root_.path(), root_ / "sub");
  EXPECT_TRUE(ignored(again, "sub/keep.log"));

  // Leaving the folder drops its frame.
  again.pop();
  EXPECT_EQ(again.depth(), 1u);
}

TEST_F(VcsStackTest, PatternsAreRelativeToTheirOwnFolder) {
  // A slash at the start or in the middle ties a pattern to the folder of its file: "/only"
  // matches a/only but not a/x/only, and "b/deep" means a/b/deep.
  root_.write("a/.gitignore", "/only\nb/deep\n");
  auto s = VcsIgnoreStack::for_root(fs_, root_.path());
  s.push_dir(fs_, root_ / "a");
  EXPECT_TRUE(ignored(s, "a/only"));
  EXPECT_FALSE(ignored(s, "only"));
  EXPECT_FALSE(ignored(s, "a/x/only"));
  EXPECT_TRUE(ignored(s, "a/b/deep"));
  // A folder outside the root gets the root's stack only.
  auto outside = VcsIgnoreStack::for_dir_under_root(fs_, root_ / "a", root_.path());
  EXPECT_EQ(outside.depth(), 1u);
}

TEST_F(VcsStackTest, IgnoreFilesAreReadLeniently) {
  // Each row holds a file's content and the verdicts expected for some names. A fault in one line
  // must not cost the rules before it: after the invalid byte "a" still holds, while "c" is lost.
  // An unclosed bracket, which FileFilter::compile refuses, is taken literally here.
  const std::vector<std::tuple<const char*, std::string, std::vector<std::pair<const char*, bool>>>> cases = {
      {"byte-order mark on the first line", "\xEF\xBB\xBF" "first\nsecond\n", {{"first", true}, {"second", true}}},
      {"CRLF line ends", "a\r\nb\r\n", {{"a", true}, {"b", true}}},
      {"no final newline", "a\nb", {{"a", true}, {"b", true}}},
      {"stops at invalid UTF-8", "a\nb\xFF\nc\n", {{"a", true}, {"b\xFF", false}, {"c", false}}},
      {"unclosed bracket is an ordinary character", "x[y\nz\n", {{"x[y", true}, {"z", true}}},
      {"case-sensitive whatever the filter", "*.LOG\n", {{"a.log", false}, {"a.LOG", true}}},
  };
  for (const auto& [what, content, probes] : cases) {
    root_.write(".gitignore", content);
    auto s = VcsIgnoreStack::for_root(fs_, root_.path());
    for (const auto& [name, want] : probes) EXPECT_EQ(ignored(s, name), want) << what << ": " << name;
  }
}

TEST_F(VcsStackTest, LongFilesAreReadAcrossBufferBoundaries) {
  std::string content;
  // Gives 28,890 bytes in lines of 7 to 10 bytes, so a reader working in smaller blocks meets
  // lines split between two of them.
  for (int i = 0; i < 3000; ++i) content += "name_" + std::to_string(i) + "\n";
  root_.write(".gitignore", content);
  auto s = VcsIgnoreStack::for_root(fs_, root_.path());
  for (int i : {0, 1000, 1499, 2999}) EXPECT_TRUE(ignored(s, "name_" + std::to_string(i))) << i;
  // The file does contain name_300, but a pattern has to match the whole name and not just its
  // beginning.
  EXPECT_FALSE(ignored(s, "name_3000"));
}

TEST_F(VcsStackTest, AFolderNamedGitignoreIsNoIgnoreFile) {
  root_.mkdir(".gitignore");
  auto s = VcsIgnoreStack::for_root(fs_, root_.path());
  EXPECT_FALSE(ignored(s, "anything"));
}

TEST_F(VcsStackTest, InfoExcludeAndTheGlobalFileRankLast) {
  // No repository is set up here; a .git folder holding this one file is enough for it to be read.
  root_.write(".git/info/exclude", "secret*\n");
  // The default place of the global file, used because no configuration names another.
  home_.write(".config/git/ignore", "*.bak\n!keep.tmp\n");
  root_.write(".gitignore", "*.tmp\n");
  auto s = VcsIgnoreStack::for_root(fs_, root_.path());
  EXPECT_TRUE(ignored(s, "secret.txt"));
  EXPECT_TRUE(ignored(s, "x/a.bak"));
  EXPECT_TRUE(ignored(s, "keep.tmp")) << "the work tree's own file outranks the global one";
  EXPECT_FALSE(ignored(s, "a.txt"));
}

TEST_F(VcsStackTest, GlobalFileComesFromGitConfig) {
  struct Case {
    const char* what;
    std::string config_rel;  // below home
    std::string config;
    // The configuration is named by GIT_CONFIG_GLOBAL instead of being found at a usual place.
    bool via_env;
    std::string expect;  // relative to home
  };
  // Section and key names are matched without regard to case, "~" stands for HOME, an unquoted
  // value may contain spaces, and a comment after a quoted value is dropped. A subsection such as
  // [core "x"] is not [core], so the last row ends at the default path.
  const std::vector<Case> cases = {
      {"~/.gitconfig with ~", ".gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my ignore\n", false,
       "my ignore"},
      {"quoted with comment", ".gitconfig", "[Core]\n  excludesfile = \"~/q.txt\" ; note\n", false, "q.txt"},
      {"last in a file wins", ".gitconfig", "[core]\nexcludesfile=~/one\nexcludesfile=~/two\n", false, "two"},
      {"GIT_CONFIG_GLOBAL first", "elsewhere/cfg", "[core]\nexcludesfile = ~/from-env\n", true, "from-env"},
      {"XDG git config", ".config/git/config", "[core]\nexcludesfile = ~/xdg\n", false, "xdg"},
      {"other sections do not count", ".gitconfig", "[core \"x\"]\nexcludesfile = ~/no\n", false,
       ".config/git/ignore"},
  };
  for (const auto& c : cases) {
    // A fresh home for each row, so that a configuration file from an earlier row cannot decide a
    // later one.
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    home.write(c.config_rel, c.config);
    if (c.via_env) {
      // A rival setting in the usual place, which must not count while GIT_CONFIG_GLOBAL is set.
      home.write(".gitconfig", "[core]\nexcludesfile = ~/not-this\n");
      setenv("GIT_CONFIG_GLOBAL", (home / c.config_rel).c_str(), 1);
    } else {
      unsetenv("GIT_CONFIG_GLOBAL");
    }
    EXPECT_EQ(global_git_ignore_path(), home / c.expect) << c.what;
  }
  unsetenv("GIT_CONFIG_GLOBAL");
  // With this variable set, the default is git/ignore directly below it, without ".config" in
  // between.
  setenv("XDG_CONFIG_HOME", (home_ / "xdg").c_str(), 1);
  setenv("HOME", home_.path().c_str(), 1);
  EXPECT_EQ(global_git_ignore_path(), home_ / "xdg/git/ignore");
}

// A FIFO (or a folder) where a git configuration file belongs is never
// opened, which would wait for a writer forever: each is named among the
// problems and the next file is read.
TEST_F(VcsStackTest, AGitConfigurationThatIsAFifoIsNamedAndPassedOver) {
  struct Case {
    const char* what;
    std::string odd;  // below home
    bool via_env;
  };
  const Case cases[] = {
      {"GIT_CONFIG_GLOBAL", "elsewhere/cfg", true},
      {"~/.gitconfig", ".gitconfig", false},
      {"XDG git config", ".config/git/config", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tries a FIFO first and then a folder in the same place, each time in a new home.
    for (const bool fifo : {true, false}) {
      TempDir home;
      setenv("HOME", home.path().c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      std::filesystem::create_directories((home / c.odd).parent_path());
      if (fifo)
        ASSERT_EQ(::mkfifo((home / c.odd).c_str(), 0600), 0);
      else
        std::filesystem::create_directories(home / c.odd);
      if (c.via_env)
        setenv("GIT_CONFIG_GLOBAL", (home / c.odd).c_str(), 1);
      else
        unsetenv("GIT_CONFIG_GLOBAL");
      // The system file still counts.
      home.write("system", "[core]\nexcludesfile = ~/from-system\n");
      setenv("GIT_CONFIG_SYSTEM", (home / "system").c_str(), 1);
      EXPECT_EQ(global_git_ignore_path(), home / "from-system");
      // Just the odd entry is listed: global configuration files that do not exist are no problem.
      const std::vector<std::string> problems = unreadable_git_configs();
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_NE(problems[0].find((home / c.odd).native()), std::string::npos) << problems[0];
      root_.write(".gitignore", "*.log\n");
      // Building a stack looks up the global file too, so it must neither wait on the FIFO nor
      // lose the tree's own rules.
      EXPECT_TRUE(ignored(VcsIgnoreStack::for_root(fs_, root_.path()), "a.log"));
    }
  }
  unsetenv("GIT_CONFIG_GLOBAL");
  setenv("GIT_CONFIG_SYSTEM", (home_ / "no-system-config").c_str(), 1);
  setenv("HOME", home_.path().c_str(), 1);
}

std::string run(const std::string& command) { return base::testing::command_output(command); }

TEST_F(VcsStackTest, AgreesWithGitOnNestedIgnoreFiles) {
  ASSERT_EQ(system(("git init -q '" + root_.path().string() + "'").c_str()), 0);
  root_.write(".gitignore", "*.log\n/top_only\nbuild/\n\\#hash\ndocs/**/*.tmp\n!important.log\n");
  // The negation lifts the root's "*.log" throughout a, until a/b/.gitignore sets the rule again
  // one level down.
  root_.write("a/.gitignore", "!*.log\nlocal\n/anchored\n");
  root_.write("a/b/.gitignore", "*.log\n!a/b/x\n**/deep\n");
  root_.write(".git/info/exclude", "excluded*\n");
  // Git is given this list in one run and answers in the same order, so an output line belongs to
  // the probe at the same position.
  const std::vector<std::pair<std::string, bool>> probes = {
      {"x.log", false},        {"important.log", false}, {"top_only", false},     {"a/top_only", false},
      {"build", true},         {"a/build", true},        {"c/build", false},      {"#hash", false},
      {"docs/x/y/z.tmp", false}, {"docs/z.tmp", false},  {"a/x.log", false},      {"a/local", false},
      {"a/b/local", false},    {"a/anchored", false},    {"a/b/anchored", false}, {"a/b/x.log", false},
      {"a/b/c/deep", false},   {"a/deep", false},        {"excluded.txt", false}, {"a/b/important.log", false},
  };
  std::string input;
  for (const auto& [p, dir] : probes) input += p + (dir ? "/" : "") + "\n";
  // Kept inside .git so that the list adds nothing to the work tree.
  root_.write(".git/probes", input);
  // Git gets the same empty home and no system configuration, so both sides judge by the same
  // ignore files.
  std::string env = "HOME='" + home_.path().string() + "' XDG_CONFIG_HOME='" + home_.path().string() +
                    "' GIT_CONFIG_NOSYSTEM=1 ";
  // Folders must exist for git to treat "name/" probes as folders.
  root_.mkdir("build");
  root_.mkdir("a/build");
  // With --no-index git goes by the rules alone and not by what is tracked, -v names the deciding
  // rule, and -n prints a line for paths without one too.
  std::string out = run("cd '" + root_.path().string() + "' && " + env +
                        "git check-ignore --no-index -v -n --stdin < .git/probes");
  std::istringstream lines(out);
  std::string line;
  size_t i = 0;
  while (std::getline(lines, line) && i < probes.size()) {
    // The rule comes before the tab as source, line and pattern joined by colons; "::" means that
    // no rule matched.
    auto tab = line.find('\t');
    std::string info = line.substr(0, tab);
    bool git_ignored = false;
    if (info != "::") {
      // The pattern starts after the second colon. One beginning with "!" lifts an ignore, so a
      // match does not always mean ignored: ".gitignore:6:!important.log" gives false.
      auto second = info.find(':', info.find(':') + 1);
      git_ignored = info.substr(second + 1).rfind('!', 0) != 0;
    }
    const auto& [rel, is_dir] = probes[i++];
    // The stack is built down to the probe's parent, as a scan would hold it on meeting the entry.
    // Parents such as docs/x/y do not exist on disk and add no rules.
    vfs::Path parent = (root_ / rel).parent_path();
    auto s = VcsIgnoreStack::for_dir_under_root(fs_, root_.path(), parent);
    EXPECT_EQ(s.ignored(root_ / rel, is_dir), git_ignored) << rel << (is_dir ? "/" : "");
  }
  // Without this check, a git run that printed too few lines, or none, would pass with probes left
  // uncompared.
  EXPECT_EQ(i, probes.size()) << out;
}


TEST(RelativeBelow, PathsBelowARootAndNothingElse) {
  struct Case {
    const char *root, *full;
    std::optional<std::string> rel;
  };
  // A trailing separator on either path makes no difference. The root must end at a separator
  // within the full path: /rx/a begins with the same letters as /r but is not below it.
  const Case cases[] = {
      {"/r", "/r/a", "a"},
      {"/r/", "/r/a/b", "a/b"},
      {"/r", "/r/a/", "a"},
      {"/", "/a/b", "a/b"},
      {"/r", "/r", std::nullopt},
      {"/r", "/r/", std::nullopt},
      {"/r", "/rx/a", std::nullopt},
      {"/r/a", "/r", std::nullopt},
      {"/r", "/other", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_below(c.root, c.full), c.rel) << c.root << " " << c.full;
}

}  // namespace
}  // namespace quibra::core::filter
