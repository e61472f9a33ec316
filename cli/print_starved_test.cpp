// quibc with memory or threads running out part-way: whatever allocation or
// thread start fails, the run ends as a failed run ("out of memory", status
// 3) or with the answer it gives unstarved, never by a signal or a hang.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/testdata/process.h"
#include "core/vfs/test_temp_dir.h"
#include "quibra_test_paths.h"

namespace quibra::cli {
namespace {

using testing::Finished;
using testing::Process;

class PrintStarved : public ::testing::Test {
 protected:
  core::testing::TempDir dir;

  void SetUp() override {
    // A little of everything the print does: small and hashed files, a
    // folder large enough to be listed by several threads, a move.
    for (const char* side : {"l", "r"}) {
      dir.mkdir(side);
      dir.mkdir(std::string(side) + "/many");
      dir.mkdir(std::string(side) + "/deep/er");
      for (int k = 0; k < 300; ++k)
        dir.write(std::string(side) + "/many/f" + std::to_string(k), "same " + std::to_string(k));
      dir.write(std::string(side) + "/deep/er/x.txt", std::string(side) == "l" ? "left\n" : "right\n");
      dir.write(std::string(side) + "/big", std::string(200'000, 'b'));
    }
    dir.write("l/old-name.txt", "moved content\n");
    dir.write("r/new-name.txt", "moved content\n");
  }

  // The starved quibc on the two folders; a run that takes over a minute is
  // killed and counts as a hang.
  Finished print(const testing::Env& env) {
    Process p({QUIBC_STARVED, "--print", (dir / "l").native(), (dir / "r").native()}, env, dir.path(),
              dir.path());
    const auto ended = [&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(p.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    };
    if (!testing::eventually(ended)) {
      ADD_FAILURE() << "hangs with " << (env.empty() ? "" : env.begin()->first + "=" + env.begin()->second);
      p.kill_hard();
    }
    return p.finish();
  }

  // Counts from an unstarved run: allocations and thread starts.
  std::pair<unsigned long, unsigned long> counts(const Finished& f) {
    std::smatch m;
    const std::regex re("allocations: (\\d+) threads: (\\d+)");
    EXPECT_TRUE(std::regex_search(f.err, m, re)) << f.err;
    return {std::stoul(m[1]), std::stoul(m[2])};
  }

  void expect_sound(const Finished& plain, const Finished& got, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_GE(got.status, 0) << "killed by signal " << -got.status << "\n" << got.err;
    if (got.status == 3) {
      EXPECT_NE(got.err.find("quibc: out of memory"), std::string::npos) << got.err;
    } else {
      EXPECT_EQ(got.status, plain.status) << got.err;
      EXPECT_EQ(got.out, plain.out) << got.err;
    }
  }
};

TEST_F(PrintStarved, AFailedAllocationAnywhereEndsAsAFailedRunOrTheSameAnswer) {
  const Finished plain = print({});
  ASSERT_NE(plain.out.find("[moved]"), std::string::npos) << plain.out;
  const auto [allocations, threads] = counts(plain);
  ASSERT_GT(allocations, 500u);
  // Fifty places spread over the run, as one failure or as a run of them
  // (memory stays short for a while).
  for (unsigned long k = 0; k < 50; ++k) {
    const auto at = std::to_string(1 + (allocations - 1) * k / 50 + k % 7) + (k % 2 ? "+200" : "");
    expect_sound(plain, print({{"QUIBRA_FAIL_ALLOC", at}}), "allocations " + at);
  }
}

TEST_F(PrintStarved, ThreadsThatCannotStartLeaveTheAnswerAlone) {
  const Finished plain = print({});
  const auto [allocations, threads] = counts(plain);
  ASSERT_GT(threads, 0u);
  // One start refused, or every start from there on (none at all from 1).
  for (unsigned long at = 1; at <= threads; at += 3) {
    for (const char* span : {"", "+1000000"}) {
      const auto value = std::to_string(at) + span;
      expect_sound(plain, print({{"QUIBRA_FAIL_THREAD", value}}), "thread starts " + value);
    }
  }
}

}  // namespace
}  // namespace quibra::cli
