/*
 * Runs command lines inside the test process and checks the exit status with the text of both
 * streams. The expected texts show the program name qc and the working folder /w.
 */
#include "cli/entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/args.h"
#include "cli/test_capture.h"

namespace quibra::cli {
namespace {

using testing::Captured;

Captured run_with(std::vector<std::string> args) { return testing::run_captured(args); }

TEST(Entry, HelpAndVersionOnStandardOutput) {
  const std::string usage(kUsage);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--help"}, usage + "\n"},
      {{"-h", "--bogus"}, usage + "\n"},
      {{"-V"}, "qc 0.1.77\n"},
  };
  for (const auto& c : cases) {
    Captured r = run_with(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, UsageErrorNamesTheProgramAndRepeatsTheUsage) {
  Captured r = run_with({"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qc: unknown option --bogus\n" + std::string(kUsage) + "\n");
}

TEST(Entry, FilterThatDoesNotCompileIsAUsageFailure) {
  // Neither folder exists, yet the status is 2 and not 3: the filter is compiled before the
  // folders are read.
  Captured r = run_with({"--print", "--max-depth", "0", "/nonexistent-a", "/nonexistent-b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qc: invalid filter: max_depth must be at least 1 (the roots' children)\n");
}

TEST(Entry, MissingComparedPathFailsBeforeAnythingElse) {
  // The message holds the absolute path, and the left side is reported first though both are
  // missing.
  Captured r = run_with({"a", "b"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qc: no such file or directory: /w/a\n");
}

}  // namespace
}  // namespace quibra::cli
