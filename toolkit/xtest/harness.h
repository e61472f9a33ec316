#pragma once
// Real windows for tests: a private Xvfb with openbox, child processes with
// line-based pipes, and commands run with a deadline. Every wait is bounded.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quibra::toolkit::xtest {

using namespace std::chrono_literals;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int in = -1;   // its stdin
  std::string buffer;

  // The next line of output, or none when `timeout` passes or it exits.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Lines until one starts with `prefix` (returned), or none on timeout.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::milliseconds timeout,
                                      std::vector<std::string>* skipped = nullptr);
  void write_line(const std::string& line);
  // Waits for the child to end by itself: its exit status (128 + the signal
  // when a signal ended it), or none when `timeout` passes first.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  void stop();

  Child() = default;
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept {
    if (this != &o) {
      stop();
      pid = std::exchange(o.pid, -1);
      out = std::exchange(o.out, -1);
      in = std::exchange(o.in, -1);
      buffer = std::move(o.buffer);
    }
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }
};

struct SpawnOptions {
  // "NAME=value" entries added to (or replacing in) the environment.
  std::vector<std::string> env;
  // Standard error into the stdout pipe, so its lines can be read.
  bool merge_stderr = false;
};

class XSession {
 public:
  // Starts Xvfb on a free display (it picks it itself) and openbox on it.
  XSession(int width = 800, int height = 600);
  ~XSession();
  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

  // Starts a program with DISPLAY set; stdout and stdin are pipes.
  Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});
  // Runs a command to its end (killed after `timeout`); its stdout, or none
  // when it failed.
  std::optional<std::string> run(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds timeout = 30s,
                                 const std::string& input = {});

 private:
  bool wait_for_window_manager(std::chrono::milliseconds timeout);
  bool ok_ = false;
  std::string display_;
  std::string error_;
  Child xvfb_;
  Child wm_;
};

// This test program, to start its demo modes.
std::string self_path();
// A new folder, removed at the program's end if its fixture left it.
std::string temp_dir();
// Kills every other process whose environment names the folder or a path
// inside it: what a test started without being its parent.
void stop_strays(const std::string& dir);
// Stops the folder's strays and removes it, trying again for up to three seconds while something
// still writes into it; never fails the test.
void remove_tree(const std::string& dir);

// A window as a demo announces it: "<word> <xid> <x> <y> <w> <h>".
struct Placed {
  std::string xid;
  int x = 0, y = 0, w = 0, h = 0;
};
// Reads the announcement after its first `skip` characters; no window (a
// missing line, a short one or xid 0) gives nothing.
std::optional<Placed> parse_placed(const std::optional<std::string>& line, size_t skip);

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
std::optional<Pixels> load_png(const std::string& path);
// Pixels whose channels differ by more than `tolerance` anywhere; all of
// them when the sizes differ.
size_t differing_pixels(const Pixels& a, const Pixels& b, int tolerance);

}  // namespace quibra::toolkit::xtest
