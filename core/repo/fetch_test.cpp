/*
 * Drives `fetch::run` and `fetch::fetch` with real child processes. Some tests write a small shell
 * script named git and check the exit code, the kept standard error, the deadline, the cancel or
 * the environment it sees; others find the real git and work on repositories in a temporary
 * folder. `ScopedEnv` changes the environment of the test process itself, so tests that use it
 * cannot run at the same time in one process.
 */
#include "core/repo/fetch.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/repo/test_repo.h"

namespace quibra::core::repo {
namespace {

using namespace std::chrono_literals;
using testing::git_init;
using testing::run_in;
using testing::TempDir;
namespace fs = std::filesystem;

// `body` is an argument of the format, not part of it, so braces such as those in ${GIT_DIR-unset}
// reach the shell untouched. Loops over cases write the same name again and rely on the old script
// being replaced.
fs::path script(const TempDir& tmp, std::string_view name, std::string_view body) {
  auto p = tmp.write(name, fmt::format("#!/bin/sh\n{}\n", body));
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
  return p;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets (or with none removes) one variable of our environment for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // A variable that was unset before is unset again, so nested scopes unwind to the state each one
  // found.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const base::CancellationToken kNever;

TEST(FetchRun, OutcomeFollowsHowTheChildEnded) {
  struct Case {
    const char* body;
    std::optional<int32_t> code;
    const char* err;
  };
  // A child killed by a signal has no code, yet it did not time out. The octal 377 is the byte
  // 0xFF, which UTF-8 never uses, and comes back as the three bytes of U+FFFD. That literal is
  // split because b is a hex digit and would join the escape before it.
  const Case cases[] = {
      {"exit 0", 0, ""},
      {"echo 'fatal: no such remote' >&2; exit 128", 128, "fatal: no such remote\n"},
      // Standard output is not part of the outcome.
      {"echo out; echo err >&2; exit 3", 3, "err\n"},
      {"echo dying >&2; kill -KILL $$", std::nullopt, "dying\n"},
      // Invalid bytes come back replaced.
      {"printf 'a\\377b' >&2; exit 1", 1, "a\xEF\xBF\xBD" "b"},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto git = script(tmp, "git", c.body);
    FetchOutcome out = fetch::run(git, tmp.path(), {}, 10s, kNever);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.stderr, c.err);
    EXPECT_FALSE(out.timed_out);
  }
}

TEST(FetchRun, DeadlineKillsTheChild) {
  TempDir tmp;
  // exec turns the shell itself into the sleep, so the process started by the run is the one that
  // sleeps, with no second one holding standard error open.
  auto git = script(tmp, "git", "echo started >&2; exec sleep 30");
  FetchOutcome out = fetch::run(git, tmp.path(), {}, 300ms, kNever);
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.code, std::nullopt);
  EXPECT_GE(out.elapsed, 300ms);
  // Killed at the deadline, not when the sleep would have ended.
  EXPECT_LT(out.elapsed, 10s);
  EXPECT_EQ(out.stderr, "started\n");
}

TEST(FetchRun, CancelEndsTheRunWithoutTimingOut) {
  TempDir tmp;
  auto git = script(tmp, "git", "exec sleep 30");
  base::CancellationToken cancel;
  // The thread cancels its own copy of the token, so the run ends early only if copies share one
  // flag. The 10 s limit below lies under both the 30 s sleep and the 60 s deadline.
  std::jthread setter([cancel] {
    std::this_thread::sleep_for(200ms);
    cancel.cancel();
  });
  FetchOutcome out = fetch::run(git, tmp.path(), {}, 60s, cancel);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.code, std::nullopt);
  EXPECT_LT(out.elapsed, 10s);
}

TEST(FetchRun, ProgramThatCannotStart) {
  TempDir tmp;
  auto plain = tmp.write("not-executable", "#!/bin/sh\nexit 0\n");
  const fs::path programs[] = {tmp / "missing", plain, tmp.path()};
  for (const fs::path& git : programs) {
    SCOPED_TRACE(git);
    FetchOutcome out = fetch::run(git, tmp.path(), {}, 10s, kNever);
    EXPECT_TRUE(out.stderr.starts_with(fmt::format("could not start {}: ", git.string()))) << out.stderr;
    EXPECT_GT(out.stderr.size(), fmt::format("could not start {}: ", git.string()).size());
    EXPECT_EQ(out.code, std::nullopt);
    EXPECT_FALSE(out.timed_out);
  }
}

TEST(FetchRun, KeepsTheLastBytesOfStandardError) {
  TempDir tmp;
  std::string err;
  // The lines are numbered, so a tail taken from the wrong place would differ. The expected one
  // starts at byte 10,000 - 4,096 = 5,904.
  for (int i = 0; err.size() < 10'000; ++i) err += fmt::format("line {}\n", i);
  err.resize(10'000);
  auto file = tmp.write("err", err);
  auto git = script(tmp, "git", fmt::format("cat '{}' >&2", file.string()));
  FetchOutcome out = fetch::run(git, tmp.path(), {}, 10s, kNever);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.stderr, err.substr(10'000 - 4096));
}

// ru_maxrss is a high-water mark that never falls, in KiB on Linux, so the difference of two
// readings is the growth of the peak between them.
long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(FetchRun, FloodOfStandardErrorCostsOnlyTheTail) {
  TempDir tmp;
  auto git = script(tmp, "git", "head -c 200000000 /dev/zero | tr '\\0' x >&2; echo end >&2");
  // A first small run settles what any run costs once (the sanitizers'
  // stacks among it), so that the figure below is the flood's alone.
  auto small = script(tmp, "small", "head -c 1000000 /dev/zero | tr '\\0' x >&2");
  ASSERT_EQ(fetch::run(small, tmp.path(), {}, 60s, kNever).code, 0);
  long before = peak_kib();
  FetchOutcome out = fetch::run(git, tmp.path(), {}, 60s, kNever);
  // Keeping all 200,000,000 bytes would add about 195,000 KiB, far over the limit of 16,384 below.
  long grown = peak_kib() - before;
  EXPECT_EQ(out.code, 0);
  // ASSERT ends the test here on a short text, since `substr(4091)` throws when the string is
  // shorter than that.
  ASSERT_EQ(out.stderr.size(), 4096u);
  EXPECT_EQ(out.stderr.substr(4096 - 5), "xend\n");
  // 200 MB kept whole would grow it by as much; a few pages of slack.
  EXPECT_LT(grown, 16 * 1024) << "KiB";
}

TEST(FetchRun, FolderAndWordsReachGitAsTheyAre) {
  TempDir tmp;
  // The name holds a blank, a command substitution and other characters that a shell would act on,
  // so a shell in between would change the path.
  auto folder = git_init(tmp, "a b;$(echo x)*&");
  auto other = git_init(tmp, "other");
  auto git = script(tmp, "git",
                    "for a in \"$@\"; do echo \"arg=$a\" >&2; done\n"
                    "echo \"ssh=$GIT_SSH_COMMAND\" >&2\n"
                    "echo \"dir=${GIT_DIR-unset} tree=${GIT_WORK_TREE-unset} cfg=${GIT_CONFIG_PARAMETERS-unset}\" >&2\n"
                    "echo \"prompt=$GIT_TERMINAL_PROMPT lc=$LC_ALL\" >&2\n"
                    "read line && echo \"stdin=$line\" >&2\n"
                    "exit 0");
  ScopedEnv dir("GIT_DIR", (other / ".git").string());
  ScopedEnv tree("GIT_WORK_TREE", other.string());
  ScopedEnv params("GIT_CONFIG_PARAMETERS", "'core.sshcommand=evil'");
  const std::string words[] = {"log", "--format=%H $HOME", "-- *"};
  struct Case {
    std::optional<std::string> configured;
    std::string ssh;
  };
  // The order matters: the setting written for the second case stays in the folder, so the case
  // without one has to run first.
  const Case cases[] = {{std::nullopt, "ssh -o BatchMode=yes"}, {"ssh -i /k", "ssh -i /k -o BatchMode=yes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ssh);
    if (c.configured) {
      // Lifted only while git config runs; otherwise it would write to the other repository, which
      // GIT_DIR names.
      ScopedEnv none("GIT_DIR", std::nullopt);
      ScopedEnv no_tree("GIT_WORK_TREE", std::nullopt);
      ScopedEnv no_params("GIT_CONFIG_PARAMETERS", std::nullopt);
      run_in(folder, fmt::format("git config core.sshCommand '{}'", *c.configured));
    }
    FetchOutcome out = fetch::run(git, folder, words, 10s, kNever);
    EXPECT_EQ(out.code, 0);
    // No "stdin=" line is expected: the script's read has to meet the end of its input.
    EXPECT_EQ(out.stderr, fmt::format("arg=-C\narg={}\narg=log\narg=--format=%H $HOME\narg=-- *\n"
                                      "ssh={}\ndir=unset tree=unset cfg=unset\nprompt=0 lc=C\n",
                                      folder.string(), c.ssh));
  }
}

TEST(FetchRun, GitDirOfTheEnvironmentDoesNotRedirectTheRun) {
  TempDir tmp;
  auto folder = testing::one_commit(tmp, "here");
  // The branch exists only in `here`, so rev-parse finds it and exits with 0 only when the run
  // works on that folder.
  run_in(folder, "git branch only-here");
  auto other = testing::one_commit(tmp, "other");
  auto git = fetch::find_git(std::nullopt);
  ASSERT_TRUE(git);
  ScopedEnv dir("GIT_DIR", (other / ".git").string());
  ScopedEnv index("GIT_INDEX_FILE", (other / ".git" / "index").string());
  const std::string words[] = {"rev-parse", "--verify", "--quiet", "refs/heads/only-here"};
  FetchOutcome out = fetch::run(*git, folder, words, 30s, kNever);
  EXPECT_EQ(out.code, 0) << out.stderr;
}

TEST(FetchRun, PasswordPromptingHostFailsInBatchMode) {
  TempDir tmp;
  auto remote = tmp / "remote.git";
  run_in(tmp.path(), "git init -q --bare remote.git");
  auto folder = git_init(tmp, "clone");
  run_in(folder, "git remote add origin ssh://git.example.invalid/remote.git");
  auto args_log = tmp / "ssh-args";
  // A host that asks for a password: without batch mode it waits for an answer.
  auto bin = tmp.mkdir("bin");
  auto ssh = bin / "ssh";
  {
    // Blanks around the words let the pattern match BatchMode=yes as a whole word at any position.
    // Without that option the script sleeps 30 s, longer than the 20 s deadline, so its absence
    // shows as a timeout. The temporary stream closes at the end of the statement, before the
    // script is run.
    std::ofstream(ssh) << fmt::format(
        "#!/bin/sh\necho \"$*\" >> '{}'\n"
        "case \" $* \" in *\" BatchMode=yes \"*)\n"
        "  echo 'git@git.example.invalid: Permission denied (publickey,password).' >&2; exit 255;;\n"
        "esac\nprintf 'password: ' >&2\nexec sleep 30\n",
        args_log.string());
  }
  fs::permissions(ssh, fs::perms::owner_all, fs::perm_options::add);
  auto git = fetch::find_git(std::nullopt);
  ASSERT_TRUE(git);
  ScopedEnv path("PATH", bin.string() + ":" + (::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin"));
  FetchOutcome out = fetch::fetch(*git, folder, 20s, kNever);
  EXPECT_FALSE(out.timed_out) << out.stderr;
  ASSERT_TRUE(out.code);
  EXPECT_NE(*out.code, 0);
  // The refusal from ssh comes first in the output but has no prefix, so git's own "fatal:" line
  // after it is the one chosen.
  auto line = out.first_error_line();
  ASSERT_TRUE(line) << out.stderr;
  EXPECT_TRUE(line->starts_with("fatal:")) << *line;
  EXPECT_EQ(out.stderr.find("password:"), std::string::npos);
  EXPECT_NE(slurp(args_log).find("-o BatchMode=yes"), std::string::npos) << slurp(args_log);
  (void)remote;
}

TEST(FetchRun, FetchFromALocalBareRemote) {
  TempDir tmp;
  auto source = testing::one_commit(tmp, "source");
  run_in(tmp.path(), fmt::format("git clone -q --bare '{}' remote.git", source.string()));
  auto folder = git_init(tmp, "clone");
  run_in(folder, fmt::format("git remote add origin '{}'", (tmp / "remote.git").string()));
  auto git = fetch::find_git(std::nullopt);
  ASSERT_TRUE(git);
  FetchOutcome out = fetch::fetch(*git, folder, 30s, kNever);
  EXPECT_EQ(out.code, 0) << out.stderr;
  // origin/main does not exist in the new repository until the fetch creates it, so equal ids show
  // that the commit arrived.
  EXPECT_EQ(run_in(folder, "git rev-parse origin/main"), run_in(source, "git rev-parse main"));
}

TEST(FetchOutcome, FirstErrorLine) {
  struct Case {
    const char* err;
    std::optional<std::string_view> line;
  };
  // The first case has both prefixes and the earlier line wins, not the "fatal:" one. In
  // "fatal\nerror:\n" the first line lacks its colon, so it is only a fallback and the later line
  // wins.
  const Case cases[] = {
      {"Fetching origin\n  error: cannot lock ref 'x'\nfatal: the remote end hung up\n",
       "error: cannot lock ref 'x'"},
      {"remote: Counting\r\nfatal: repository not found\r\n", "fatal: repository not found"},
      {"\n  \n\t\n", std::nullopt},
      {"", std::nullopt},
      {"\n   warning: slow   \n", "warning: slow"},
      {"fatal\nerror:\n", "error:"},
      {"no final newline", "no final newline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    FetchOutcome out;
    out.stderr = c.err;
    EXPECT_EQ(out.first_error_line(), c.line);
  }
}

}  // namespace
}  // namespace quibra::core::repo
