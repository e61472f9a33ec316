#pragma once
// The built host program run as a child of the test, and the test's side of
// a connection to it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "ipc/client.h"
#include "terminal/host/test_client.h"
#include "terminal/host/wire.h"

extern char** environ;

namespace quibra::terminal::host::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run of a program with its standard input and error on pipes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args) {
    int in[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(err[1]);
    input_.reset(in[1]);
    errors_.reset(err[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void write(std::string_view text) { EXPECT_EQ(::write(input_.get(), text.data(), text.size()), ssize_t(text.size())); }
  void close_input() { input_.reset(); }
  pid_t pid() const { return pid_; }

  // Exit status (100 + signal when killed) and standard error; -1 when it
  // runs on past the time given.
  std::pair<int, std::string> wait(std::chrono::seconds within = 20s) {
    base::UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    pollfd p{ended.get(), POLLIN, 0};
    if (!ended || ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(within).count())) != 1) return {-1, ""};
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string err;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(errors_.get(), buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status), err};
  }

 private:
  pid_t pid_ = -1;
  base::UniqueFd input_, errors_;
};

// Connects to the host of `id` once it listens; none if it never does.
inline std::optional<base::UniqueFd> connect_to(std::string_view id, std::chrono::seconds within = 10s) {
  auto ep = endpoint_for(id);
  if (!ep) return std::nullopt;
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (auto fd = ipc::client::connect(*ep)) return std::move(*fd);
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

}  // namespace quibra::terminal::host::testing
