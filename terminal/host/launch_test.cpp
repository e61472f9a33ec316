#include "terminal/host/launch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/unique_fd.h"

namespace quibra::terminal::host::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const HostKey kKey{{0xde, 0xad, 0xbe, 0xef, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xff}};

// Records its words, its folder and its standard input, then says "done"
// on the fifo the test listens on.
constexpr std::string_view kStandIn = R"(#!/bin/sh
pwd > "$STANDIN_OUT/cwd"
printf '%s\0' "$0" "$@" > "$STANDIN_OUT/argv"
cat > "$STANDIN_OUT/stdin"
echo done > "$STANDIN_OUT/fifo"
)";

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::path(::testing::TempDir()) / fmt::format("quibra-launch-{}-{}", ::getpid(), counter++);
    out_ = root_ / "out";
    program_ = root_ / "copies" / "0-0000000000000000" / "quibc-terminal";
    fs::create_directories(out_);
    fs::create_directories(program_.parent_path());
    for (auto p : {root_ / "copies", program_.parent_path()}) ::chmod(p.c_str(), 0700);
    std::ofstream(program_) << kStandIn;
    ::chmod(program_.c_str(), 0700);
    ASSERT_EQ(::mkfifo((out_ / "fifo").c_str(), 0600), 0);
    // Read and write, so the open waits for no writer and the read for the
    // stand-in's line.
    fifo_ = base::UniqueFd(::open((out_ / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(fifo_);
    env_ = {{"STANDIN_OUT", out_.string()}};
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // True once the stand-in has recorded everything.
  bool stand_in_done(std::chrono::milliseconds within = 20000ms) {
    pollfd p{fifo_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return false;
    char buf[16];
    return ::read(fifo_.get(), buf, sizeof buf) > 0;
  }
  std::vector<std::string> recorded_words() {
    std::vector<std::string> words;
    std::string all = read_all(out_ / "argv");
    std::size_t from = 0;
    for (std::size_t nul; (nul = all.find('\0', from)) != std::string::npos; from = nul + 1)
      words.push_back(all.substr(from, nul - from));
    return words;
  }
  HostLaunch host() {
    return HostLaunch{.host_program = program_, .id = id_, .key = kKey, .columns = 132, .lines = 43,
                      .ring_bytes = 1u << 20, .grace = 600900ms, .env = &env_};
  }

  fs::path root_, out_, program_;
  // Tests side by side get scope units of their own where systemd makes them.
  std::string id_ = fmt::format("l{}-{}", ::getpid(), counter_++);
  static inline int counter_ = 0;
  base::UniqueFd fifo_;
  std::map<std::string, std::string> env_;
};

TEST_F(LaunchTest, TheStandInGetsItsWordsTheKeyAndTheProgramsFolder) {
  const fs::path cwd = "/some folder/with 'quotes' and \"more\"";
  const std::string program = "/bin/echo";
  const std::vector<std::string> args{"two words", "$HOME", "`x`", ""};
  // The host's own PATH comes from the environment given, over ours.
  std::map<std::string, std::string> env = env_;
  env["PATH"] = "/usr/bin:/bin";
  auto h = host();
  h.env = &env;
  h.cwd = &cwd;
  h.program = &program;
  h.args = args;
  // In a child of its own, so that the once-only probe sees a PATH without
  // systemd-run (and a relative entry that must not count).
  fs::create_directories(root_ / "rel");
  ::symlink("/bin/true", (root_ / "rel" / "systemd-run").c_str());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::chdir(root_.c_str());
    ::setenv("PATH", "rel:/nonexistent", 1);
    auto r = launch(h);
    ::_exit(r ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(stand_in_done());
  std::vector<std::string> want{program_.string(), "--id", id_, "--columns", "132", "--lines", "43",
                                "--ring-bytes", "1048576", "--grace-secs", "600", "--cwd", cwd.string(), "--",
                                program};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(recorded_words(), want);
  EXPECT_EQ(read_all(out_ / "stdin"), "deadbeef0405060708090a0b0c0d0eff\n");
  EXPECT_EQ(fs::canonical(read_all(out_ / "cwd").substr(0, read_all(out_ / "cwd").size() - 1)),
            fs::canonical(program_.parent_path()));
}

TEST_F(LaunchTest, WithoutAProgramNothingFollowsTheOptions) {
  ASSERT_TRUE(launch(host()));
  ASSERT_TRUE(stand_in_done());
  auto words = recorded_words();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "600");
  EXPECT_EQ(read_all(out_ / "stdin"), "deadbeef0405060708090a0b0c0d0eff\n");
  EXPECT_EQ(std::count(words.begin(), words.end(), "--"), 0);
  EXPECT_EQ(std::count(words.begin(), words.end(), "--cwd"), 0);
}

TEST_F(LaunchTest, ARelativeProgramPathStillNamesTheProgramInItsFolder) {
  const fs::path relative = fs::relative(program_, root_);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::chdir(root_.c_str());
    auto h = host();
    HostLaunch from_here{.host_program = relative, .id = h.id, .key = h.key, .env = h.env};
    ::_exit(launch(from_here) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(stand_in_done());
  auto words = recorded_words();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(fs::path(words[0]), program_);
}

TEST_F(LaunchTest, AMissingProgramOrAFolderIsNoHost) {
  for (const fs::path& p : {root_ / "copies", root_ / "copies" / "0-0000000000000000" / "missing"}) {
    auto h = host();
    HostLaunch bad{.host_program = p, .id = h.id, .key = h.key};
    auto r = launch(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, base::IoErrorKind::NotFound);
    EXPECT_EQ(r.error().message, fmt::format("no terminal host at {}", p.string()));
  }
}

TEST_F(LaunchTest, AnythingOthersCouldWriteStartsNothing) {
  struct Case {
    fs::path path;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {root_ / "copies", 0770}, {root_ / "copies", 0702}, {program_.parent_path(), 0720}, {program_, 0720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {:o}", c.path.string(), c.mode));
    struct stat before{};
    ASSERT_EQ(::stat(c.path.c_str(), &before), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    auto r = launch(host());
    ::chmod(c.path.c_str(), before.st_mode & 07777);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, base::IoErrorKind::PermissionDenied);
    EXPECT_EQ(r.error().message,
              fmt::format("the staged terminal host {} is not private to this user", program_.string()));
  }
  // A link in place of the staged folder is not a private folder either.
  fs::rename(program_.parent_path(), root_ / "real");
  fs::create_directory_symlink(root_ / "real", program_.parent_path());
  EXPECT_FALSE(launch(host()));
  EXPECT_FALSE(stand_in_done(0ms));
  EXPECT_FALSE(fs::exists(out_ / "argv"));
}

TEST(LaunchWords, AScopeOfItsOwnIsNamedAfterTheId) {
  const fs::path program = "/copies/x/quibc-terminal";
  HostLaunch h{.host_program = program, .id = "0123abcd", .key = kKey, .grace = 2999ms};
  auto words = starter_words(h, fs::path("/usr/bin/systemd-run"));
  std::vector<std::string> want{"-c", std::string(kStarter), "/usr/bin/systemd-run", "--user", "--scope",
                                "--quiet", "--collect", "--unit=quibc-terminal-0123abcd.scope", "--",
                                program.string(), "--id", "0123abcd", "--columns", "80", "--lines", "24",
                                "--ring-bytes", "0", "--grace-secs", "2"};
  EXPECT_EQ(words, want);
  EXPECT_EQ(kStarter, R"(exec 3<&0; "$0" "$@" <&3 3<&- >/dev/null 2>&1 &)");
}

TEST_F(LaunchTest, InsideAScopeWhereTheMachineHasOne) {
  if (!own_scope_available()) GTEST_SKIP() << "no systemd user scope here";
  ASSERT_TRUE(launch(host()));
  ASSERT_TRUE(stand_in_done());
  EXPECT_EQ(read_all(out_ / "stdin"), "deadbeef0405060708090a0b0c0d0eff\n");
}

}  // namespace
}  // namespace quibra::terminal::host::launch
