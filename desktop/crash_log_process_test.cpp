// The real quibc-desktop leaves its crash entry: started with a profile
// folder of its own and told (a test-only variable) to fail once the log is
// installed, before any window exists.
#include <signal.h>

#include <gtest/gtest.h>

#include "cli/testdata/process.h"
#include "quibra_test_paths.h"

namespace quibra::desktop {
namespace {

using namespace cli::testing;

TEST(DesktopCrashLog, TheProgramWritesItsEntryAndEndsAsBefore) {
  struct Case {
    std::string how, message, stderr_text;
  };
  for (const Case& c : {Case{"invariant", "failing on request", "invariant: failing on request"},
                        Case{"segv", "fatal signal 11 (SIGSEGV)", ""}}) {
    SCOPED_TRACE(c.how);
    fs::path tmp = make_temp(fs::temp_directory_path(), "qcrash");
    fs::path profile = tmp / "profile";
    Env env{{"QUIBC_PROFILE_DIR", profile.native()}, {"QUIBRA_TEST_CRASH", c.how}, {"HOME", tmp.native()},
            {"XDG_RUNTIME_DIR", tmp.native()}, {"PATH", "/usr/bin:/bin"}};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = asan;
    Process p({QUIBC_DESKTOP}, env, tmp, tmp);
    Finished f = p.finish();
    std::string log = slurp(profile / "crash.log");
    std::error_code ec;
    fs::remove_all(tmp, ec);

    if (c.how == "invariant") EXPECT_EQ(f.status, -SIGABRT) << f.err;
    // A sanitizer may report the fault its own way; the program still fails.
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.err.find(c.stderr_text), std::string::npos) << f.err;
    EXPECT_TRUE(log.starts_with("=== ")) << log;
    EXPECT_NE(log.find(" \u00b7 Quibra 0.1.77 \u00b7 linux "), std::string::npos) << log;
    EXPECT_NE(log.find("\n" + c.message + "\nstack backtrace:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("fail_for_test"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("\n\n")) << log;
  }
}

}  // namespace
}  // namespace quibra::desktop
