/*
 * Runs real programs, mostly small shell scripts, through run_process and compares the whole
 * outcome: outputs, exit code, signal and the timeout and cancel flags. Several tests also look at
 * what a run leaves behind in this process or passes on to the child, such as signal masks,
 * descriptors and surviving children.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace quibra::base {
namespace {

using namespace std::chrono_literals;

ProcessRun shell(std::string script) {
  ProcessRun run;
  run.program = "/bin/sh";
  run.args = {"-c", std::move(script)};
  return run;
}

// A failed start is recorded without stopping the test, which goes on with an empty outcome.
ProcessOutcome run_ok(const ProcessRun& run) {
  auto r = run_process(run);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : ProcessOutcome{};
}

// The letters repeat every 26 bytes, but each further 4093 bytes shift them by one: byte 4093 is
// 'a' where the plain cycle would give 'z'. Lost or swapped blocks therefore tend to show up in a
// comparison.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return s;
}

TEST(Process, ExitStatusAndBothOutputs) {
  struct Case {
    const char* script;
    std::optional<int> code;
    int signal;
    const char* out;
    const char* err;
  };
  for (const auto& c : {Case{"echo out; echo err >&2", 0, 0, "out\n", "err\n"},
                        Case{"printf 'error: x\\nfatal: y\\n' >&2; exit 1", 1, 0, "", "error: x\nfatal: y\n"},
                        Case{"kill -TERM $$", std::nullopt, SIGTERM, "", ""},
                        // Without input the program reads the null device and ends.
                        Case{"cat; echo done", 0, 0, "done\n", ""}}) {
    ProcessOutcome o = run_ok(shell(c.script));
    EXPECT_EQ(o.exit_code, c.code) << c.script;
    EXPECT_EQ(o.signal, c.signal) << c.script;
    EXPECT_EQ(o.out, c.out) << c.script;
    EXPECT_EQ(o.err, c.err) << c.script;
    EXPECT_FALSE(o.timed_out) << c.script;
    // An ending by signal has no exit code, and an empty optional never equals 0, so it counts as
    // no success.
    EXPECT_EQ(o.succeeded(), c.code == 0) << c.script;
  }
}

// Far more than a pipe holds in each direction at once: feeding and both
// drains must interleave or the two sides wait on each other for ever.
TEST(Process, LargeInputEchoedWhileErrorOutputFills) {
  // `wait` keeps the shell alive until the background pipeline has written its 3,000,000 bytes.
  ProcessRun run = shell("head -c 3000000 /dev/zero | tr '\\0' e >&2 & cat; wait");
  run.input = pattern(8u << 20);
  ProcessOutcome o = run_ok(run);
  EXPECT_EQ(o.exit_code, 0);
  // Compared as a bool so that a mismatch prints the size, not 8 MiB of text.
  EXPECT_TRUE(o.out == *run.input) << o.out.size();
  EXPECT_EQ(o.err, std::string(3000000, 'e'));
}

TEST(Process, ProgramThatStopsReadingGivesItsOwnStatusWithoutSigpipe) {
  // The default action would end this test program.
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);
  ProcessRun run = shell("head -c 10 >/dev/null; echo gone >&2; exit 7");
  // Far more than `head` and the pipe take in, so input is left over when the reader goes.
  run.input = pattern(4u << 20);
  ProcessOutcome o = run_ok(run);
  EXPECT_EQ(o.exit_code, 7);
  EXPECT_EQ(o.err, "gone\n");
  // A signal left pending, or a mask left changed, would affect whatever this thread does next.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "the mask is restored";
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(Process, DeadlineKillsTheProgramAndWhatItStarted) {
  // A pipe that only the program and its background child inherit: its end
  // of file tells that both are gone.
  int held[2];
  // Made without close-on-exec, so the shell and both sleeps inherit the write end.
  ASSERT_EQ(::pipe(held), 0);
  ProcessRun run = shell("echo started; sleep 600 & sleep 600");
  run.deadline = 300ms;
  ProcessOutcome o = run_ok(run);
  ::close(held[1]);
  EXPECT_TRUE(o.timed_out);
  EXPECT_FALSE(o.succeeded());
  EXPECT_EQ(o.signal, SIGKILL);
  EXPECT_EQ(o.out, "started\n");
  // The background sleep is the shell's child, not ours to wait for, so its end may come slightly
  // after run_process returns.
  pollfd end{held[0], POLLIN, 0};
  ASSERT_EQ(::poll(&end, 1, 60'000), 1) << "the background child outlived the deadline";
  char c;
  EXPECT_EQ(::read(held[0], &c, 1), 0);
  ::close(held[0]);
}

TEST(Process, EnvironmentIsOursWithChanges) {
  ::setenv("QUIBRA_PROCESS_KEEP", "kept", 1);
  ::setenv("QUIBRA_PROCESS_DROP", "dropped", 1);
  ::setenv("QUIBRA_PROCESS_SET", "old", 1);
  // `${NAME-unset}` prints the word only for a variable that is absent, so one merely emptied
  // would fail the test.
  ProcessRun run = shell("echo \"$QUIBRA_PROCESS_KEEP|${QUIBRA_PROCESS_DROP-unset}|$QUIBRA_PROCESS_SET\"");
  run.unset_env = {"QUIBRA_PROCESS_DROP"};
  run.set_env = {{"QUIBRA_PROCESS_SET", "new"}};
  EXPECT_EQ(run_ok(run).out, "kept|unset|new\n");
  ::unsetenv("QUIBRA_PROCESS_KEEP");
  ::unsetenv("QUIBRA_PROCESS_DROP");
  ::unsetenv("QUIBRA_PROCESS_SET");
}

TEST(Process, ArgumentWordsReachTheProgramUnchanged) {
  ProcessRun run;
  run.program = "/usr/bin/printf";
  // printf applies its format again for each further word, so the brackets show where every word
  // begins and ends.
  run.args = {"[%s]", "-x", "--help", "a b", "$(echo no)", ";", "*"};
  EXPECT_EQ(run_ok(run).out, "[-x][--help][a b][$(echo no)][;][*]");
}

TEST(Process, OnlyTheStandardDescriptorsReachTheChild) {
  // Whatever this test program itself inherited without close-on-exec goes on
  // to the child too; beyond that only 0, 1 and 2 may arrive.
  int inherited = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().native());
    int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) ++inherited;
  }
  ProcessRun run = shell("ls /proc/self/fd");
  // Input adds a third pipe, whose ends must not leak into the child either.
  run.input = "x";
  std::string out = run_ok(run).out;
  // Plus the one ls opens to read the folder.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + inherited + 1) << out;
}

TEST(Process, ErrorTailKeepsTheLastBytesAcrossReads) {
  // Sizes below, at and above the tail, and one far past a single read.
  for (size_t size : {size_t{0}, size_t{100}, size_t{4096}, size_t{4097}, size_t{300'000}}) {
    SCOPED_TRACE(size);
    std::string err = pattern(size);
    ProcessRun run = shell("cat >&2");
    run.input = err;
    run.err_tail = 4096;
    run.discard_out = true;
    ProcessOutcome out = run_ok(run);
    EXPECT_EQ(out.exit_code, 0);
    // At 4097 bytes only the first is dropped; at 100 the whole text stays.
    EXPECT_EQ(out.err, err.substr(err.size() - std::min<size_t>(err.size(), 4096)));
  }
}

TEST(Process, DiscardedOutputIsNotCollected) {
  ProcessRun run = shell("echo out; echo err >&2");
  run.discard_out = true;
  ProcessOutcome out = run_ok(run);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "err\n");
}

// The deadline stays at its default of a minute, so only the token, set after 100 ms, can end the
// sleep this early.
TEST(Process, CancelKillsTheRunBeforeItsDeadline) {
  CancellationToken cancel;
  ProcessRun run = shell("sleep 600");
  run.cancel = cancel;
  std::thread setter([cancel] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  ProcessOutcome out = run_ok(run);
  setter.join();
  EXPECT_TRUE(out.cancelled);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.exit_code, std::nullopt);
  EXPECT_EQ(out.signal, SIGKILL);
}

// A program that cannot be executed is an error with no outcome, unlike one that runs and fails.
TEST(Process, FailureToStart) {
  ProcessRun run;
  run.program = "/nonexistent/quibra-no-such-program";
  auto r = run_process(run);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::NotFound);
  EXPECT_TRUE(r.error().message.starts_with("cannot start /nonexistent/quibra-no-such-program: ")) << r.error().message;
}

}  // namespace
}  // namespace quibra::base
