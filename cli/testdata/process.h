#pragma once
// quibc and its stand-in desktop as real processes in a private install folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quibra::cli::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::string>;

inline fs::path make_temp(const fs::path& under, const char* stem) {
  fs::create_directories(under);
  std::string templ = (under / (std::string(stem) + "-XXXXXX")).string();
  return fs::path(::mkdtemp(templ.data()));
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Hard link when the folders share a file system, else a copy: never a
// symbolic link, which would lead back to the shared build folder.
inline void place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

struct Finished {
  int status = -1;  // exit code, or -signal
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
};

// A started process; its output and error go to files read at the end.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd, const fs::path& scratch) {
    out_ = scratch / ("out-" + std::to_string(counter()));
    err_ = scratch / ("err-" + std::to_string(counter()));
    std::vector<std::string> args = argv, envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> a, e;
    for (auto& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    start_ = Clock::now();
    if (::posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  Process(const Process&) = delete;
  ~Process() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      (void)finish();
    }
  }
  pid_t pid() const { return pid_; }
  // What it has written so far.
  std::string out_so_far() const { return slurp(out_); }
  std::string err_so_far() const { return slurp(err_); }
  void kill_hard() const { ::kill(pid_, SIGKILL); }

  Finished finish() {
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
    Finished f;
    f.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
    f.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    f.out = slurp(out_);
    f.err = slurp(err_);
    return f;
  }

 private:
  static int counter() {
    static int n = 0;
    return n++;
  }
  pid_t pid_ = -1;
  bool done_ = false;
  Clock::time_point start_;
  fs::path out_, err_;
};

// Polls until the condition holds or the limit passes; the condition is what
// another process writes to a file, so there is no signal to wait on.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (cond()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quibra::cli::testing
