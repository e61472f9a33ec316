#include "terminal/foreground.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quibra::terminal {
namespace {

TEST(ForegroundTest, DisplayNamesAreCleanAndWithoutExe) {
  const std::string seventy(70, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"vim.EXE", "vim"},
      {".exe", ".exe"},
      {"a.exe", "a"},
      {"vim.exe.bak", "vim.exe.bak"},
      {"\x1b]0;evil\x07top", "]0;eviltop"},
      {seventy, std::string(64, 'x')},
      // Dropped characters do not count; the cut is trimmed.
      {"\x1b\u202e" + std::string(63, 'y') + " " + seventy, std::string(63, 'y')},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(foreground::display_name(raw), shown) << raw;
}

TEST(ForegroundTest, ProgramNameIsTheFilesLastComponent) {
  EXPECT_EQ(foreground::program_name("/opt/tools/vim.EXE"), "vim");
  EXPECT_EQ(foreground::program_name("/usr/bin/.exe"), ".exe");
  EXPECT_EQ(foreground::program_name("/usr/bin/"), std::nullopt);
  EXPECT_EQ(foreground::program_name("/usr/bin/\x1b\x07"), std::nullopt);
  EXPECT_EQ(foreground::program_name(""), std::nullopt);
}

// A child that waits for a byte on a pipe, so the test decides when it ends.
struct Child {
  pid_t pid = -1;
  int release = -1;
  void end() {
    if (pid <= 0) return;
    ::close(release);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Child() { end(); }
};

Child start_child(const char* comm) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(fds[1]);
    ::prctl(PR_SET_NAME, comm);
    char byte;
    (void)!::read(fds[0], &byte, 1);
    ::_exit(0);
  }
  ::close(fds[0]);
  child.release = fds[1];
  return child;
}

TEST(ForegroundTest, ProcessNameReadsTheProcessTable) {
  // Our own entry: the program file's name, not a thread's name.
  EXPECT_EQ(foreground::process_name(::getpid()), "terminal_tests");

  // A child that renamed itself still runs our program file: the file wins.
  Child child = start_child("renamed");
  EXPECT_EQ(foreground::process_name(child.pid), "terminal_tests");

  // Once it ended and was reaped, its entry has gone.
  pid_t pid = child.pid;
  child.end();
  EXPECT_EQ(foreground::process_name(pid), std::nullopt);
  EXPECT_EQ(foreground::process_name(0), std::nullopt);
}

TEST(ForegroundTest, ProcessNameOfAnotherProgram) {
  // The pipe's write end closes on exec: a read of 0 says the child runs sleep.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::close(fds[1]);
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 0);
  ::close(fds[0]);
  EXPECT_EQ(foreground::process_name(pid), "sleep");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(foreground::process_name(pid), std::nullopt);
}

}  // namespace
}  // namespace quibra::terminal
