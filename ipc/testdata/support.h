/*
 * Gives tests a scratch folder that lasts as long as its object, a builder for raw frames and a
 * child process driven line by line. The builder appends fields in call order and checks nothing,
 * so malformed frames can be made as well. Child starts its program in the constructor, buffers
 * the output until a newline is found, and kills and collects the process in the destructor unless
 * wait has already done so.
 */
#pragma once
// Helpers shared by the ipc tests: temporary folders, raw frames and a child
// process driven through pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quibra::ipc::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "qipc-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // With ec, a failed removal is not thrown out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Builds frames field by field, little-endian.
class Bytes {
 public:
  Bytes& raw(std::string_view s) {
    data_.append(s);
    return *this;
  }
  template <class T>
  Bytes& u(std::uint64_t v) {
    // T sets only the width, and higher bits of v are dropped: u<std::uint16_t>(0x0102) appends 02
    // 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return *this;
  }
  Bytes& header(std::uint16_t version = 1) { return raw("QUIB").u<std::uint16_t>(version); }
  // The count is written as given, not derived from the arg calls, so the two may disagree.
  Bytes& request(std::uint8_t verb, std::uint8_t flags, std::uint32_t count) {
    return u<std::uint8_t>(verb).u<std::uint8_t>(flags).u<std::uint32_t>(count);
  }
  // The length goes first as four bytes: arg("ab") appends 02 00 00 00 and then the two letters.
  Bytes& arg(std::string_view s) { return u<std::uint32_t>(s.size()).raw(s); }
  const std::string& str() const { return data_; }
  operator std::string_view() const { return data_; }

 private:
  std::string data_;
};

// A child process with its standard input and output on pipes.
class Child {
 public:
  // argv[0] is an absolute path.
  explicit Child(std::vector<std::string> argv) {
    // Built before fork: the child may only make async-signal-safe calls.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int in[2], out[2];
    // The copies that dup2 makes on 0 and 1 survive exec, while the originals close. Without the
    // flag the child would keep its own write end of stdin and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  Child(const Child&) = delete;
  ~Child() {
    // A stored status means the process was collected, and its pid may by now belong to another
    // one.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (stdin_ >= 0) ::close(stdin_);
    ::close(stdout_);
  }

  // One line of output without its newline; nothing on time-out or end.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // Fixed once, so output that trickles in cannot stretch the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The buffer is searched before polling: if one read brought two lines, the next call
      // returns the second at once.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void send(const std::string& text) {
    std::string l = text + "\n";
    [[maybe_unused]] auto n = ::write(stdin_, l.data(), l.size());
  }
  void close_stdin() {
    ::close(stdin_);
    stdin_ = -1;
  }
  void kill_hard() { ::kill(pid_, SIGKILL); }

  // The exit status, or -signal.
  int wait() {
    // waitpid can collect a child only once, so later calls return the stored status.
    if (!status_) {
      int st = 0;
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      // An exit with code 3 gives 3; a death by SIGKILL gives -9.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
    return *status_;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace quibra::ipc::testing
