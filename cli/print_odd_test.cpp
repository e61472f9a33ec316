// Odd names, odd filters and an output that cannot be written: quibc says so
// instead of printing something misleading or reporting success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "cli/entry.h"
#include "cli/test_capture.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_zip_writer.h"

namespace quibra::cli {
namespace {

using testing::Captured;
using testing::run_captured;

class PrintOdd : public ::testing::Test {
 protected:
  core::testing::TempDir dir;

  void SetUp() override {
    dir.mkdir("l");
    dir.mkdir("r");
  }
  Captured print(std::vector<std::string> options) {
    std::vector<std::string> args{"--print"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((dir / "l").native());
    args.push_back((dir / "r").native());
    return run_captured(args, dir.path());
  }
};

// A line feed in a name once forged a whole line of the tree; escape
// sequences reached the terminal.
TEST_F(PrintOdd, NamesArePrintedWithControlCharactersEscaped) {
  const struct {
    std::string name, printed;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"forged\n  evil.txt  [identical]", "forged\\n  evil.txt  [identical]"},
      {"\x1B[31mred", "\\x1b[31mred"},
      {"back\\slash", "back\\\\slash"},
      {"a\x01" "b", "a\\x01b"},
      {"a\\x01b", "a\\\\x01b"},
      {"\xE2\x80\xAE" "fdp.exe", "\\u202efdp.exe"},
      {"tab\tand\\", "tab\\tand\\\\"},
  };
  for (const auto& c : cases) {
    dir.write("l/" + c.name, "left");
    dir.write("r/" + c.name, "right");
  }
  Captured r = print({});
  EXPECT_EQ(r.status, 0);
  for (const auto& c : cases) EXPECT_NE(r.out.find("\n  " + c.printed + "  [different]\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("evil.txt  [identical]\n"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
}

TEST_F(PrintOdd, FiltersThatCanMatchNothingAreUsageErrors) {
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--include", ""}, "qc: invalid filter: glob ``: empty pattern\n"},
      {{"--exclude", ""}, "qc: invalid filter: glob ``: empty pattern\n"},
      {{"--include", "[[:bogus:]]"}, "qc: invalid filter: glob `[[:bogus:]]`: unknown character class [:bogus:]\n"},
  };
  for (const auto& c : cases) {
    Captured r = print(c.options);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
}

// A full disk or a closed standard output is a failed run, not success.
TEST_F(PrintOdd, AnOutputThatCannotBeWrittenFails) {
  dir.write("l/a", "1");
  dir.write("r/a", "1");
  std::vector<std::string> args{"--print", (dir / "l").native(), (dir / "r").native()};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"), &std::fclose);
  ASSERT_TRUE(full);
  EXPECT_EQ(run("qc", args, dir.path(), full.get(), err.get()), 3);
  EXPECT_EQ(testing::drain(err.get()), "qc: cannot write the paired tree: No space left on device\n");

  // A pipe whose reader has gone.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  auto old_pipe_handler = std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> unread(::fdopen(ends[1], "w"), &std::fclose);
  ASSERT_TRUE(unread);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err2(std::tmpfile(), &std::fclose);
  EXPECT_EQ(run("qc", args, dir.path(), unread.get(), err2.get()), 3);
  EXPECT_EQ(testing::drain(err2.get()), "qc: cannot write the paired tree: Broken pipe\n");
  unread.reset();
  std::signal(SIGPIPE, old_pipe_handler);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full2(std::fopen("/dev/full", "w"), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err3(std::tmpfile(), &std::fclose);
  EXPECT_EQ(run("qc", {std::vector<std::string>{"--version"}}, dir.path(), full2.get(), err3.get()), 3);
  EXPECT_EQ(testing::drain(err3.get()), "qc: cannot write to standard output: No space left on device\n");
}

// Two names that differ only in bytes that are not UTF-8 were paired as one
// file; they are two, and print with those bytes spelled out.
TEST_F(PrintOdd, NamesPairByTheirBytes) {
  dir.write("l/x\xff", "1");
  dir.write("r/x\xfe", "1");
  dir.write("l/caf\xe9", "2");
  dir.write("r/caf\xe9", "2");
  Captured r = print({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "  caf\\xe9  [identical]\n"
            "  x\\xfe  [right only]\n"
            "  x\\xff  [left only]\n");
}

// Members an archive cannot show once vanished without a word and the two
// archives compared identical.
TEST_F(PrintOdd, DroppedArchiveMembersAreNamedAndNeverIdentical) {
  dir.write("a.zip", core::testing::make_zip({{.name = "same", .data = "1"}, {.name = "../evil", .data = "2"}}));
  dir.write("b.zip", core::testing::make_zip({{.name = "same", .data = "1"}, {.name = "../evil", .data = "3"}}));
  Captured r = run_captured({"--print", (dir / "a.zip").native() + "!/", (dir / "b.zip").native() + "!/"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')).ends_with("[different]"), true) << r.out;
  EXPECT_NE(r.out.find("  same  [identical]\n"), std::string::npos) << r.out;
  for (const char* archive : {"a.zip", "b.zip"})
    EXPECT_NE(r.err.find("../evil in " + (dir / archive).string() + ": its name leads outside the archive"),
              std::string::npos)
        << r.err;
}

// Two files: only what is said of those two files.
TEST_F(PrintOdd, TwoFilesWarnOnlyAboutThemselves) {
  dir.write("l/a.txt", "1");
  dir.write("r/b.txt", "1");
  dir.mkdir("l/unrelated");
  ASSERT_EQ(::symlink("loop", (dir / "l/loop").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "r/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "l/pipe").c_str(), 0600), 0);
  Captured r = run_captured({"--print", (dir / "l/a.txt").native(), (dir / "r/b.txt").native()}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("a.txt <> b.txt  [identical]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quibra::cli
