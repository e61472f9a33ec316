#pragma once
// A pseudo-terminal with its child: the child runs in a session of its own
// with the terminal as its controlling terminal, and starts clean (empty
// signal mask, default dispositions, none of our descriptors).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "base/unique_fd.h"

namespace quibra::terminal::pty {

struct WindowSize {
  std::uint16_t rows = 24;
  std::uint16_t columns = 80;
  std::uint16_t pixel_width = 0;
  std::uint16_t pixel_height = 0;
};

struct Spawn {
  // None: the default shell. A name without "/" is looked up in PATH.
  std::optional<std::string> program;
  std::vector<std::string> args;  // after the program's own name
  std::optional<std::filesystem::path> cwd;
  // Set on top of our own environment.
  std::vector<std::pair<std::string, std::string>> env;
  WindowSize size;
};

// How the child ended: its exit code, or the signal that ended it.
struct ChildEnd {
  std::optional<int> code;
  int signal = 0;
  bool operator==(const ChildEnd&) const = default;
};

class Pty {
 public:
  // A program that cannot be found or run fails with its errno's kind
  // (not found, permission denied).
  static base::IoResult<Pty> spawn(const Spawn& spawn);

  Pty(Pty&&) noexcept;
  Pty& operator=(Pty&&) noexcept;
  ~Pty();

  // The master side, non-blocking.
  int master() const { return master_.get(); }
  pid_t child() const { return child_; }
  // Readable once the child has ended (a pidfd).
  int exit_fd() const { return pidfd_.get(); }

  base::IoResult<void> resize(const WindowSize& size);
  // The terminal's foreground process group (TIOCGPGRP).
  base::IoResult<pid_t> foreground_group() const;
  // The child's end without waiting; none while it runs. Reaps it.
  base::IoResult<std::optional<ChildEnd>> try_wait();
  // SIGHUP to the child, then waits for it and closes the master.
  void release();

 private:
  Pty() = default;
  base::UniqueFd master_;
  base::UniqueFd pidfd_;
  pid_t child_ = -1;
  bool reaped_ = false;
};

// $SHELL, else the user's shell from the password database, else /bin/sh.
std::string default_shell();

#ifndef NDEBUG
namespace testing {
// The next `count` pseudo-terminal opens fail with `err`.
void fail_next_opens(int err, int count = 1);
}  // namespace testing
#endif

}  // namespace quibra::terminal::pty
