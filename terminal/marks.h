#pragma once
// Shell marks: prompts, commands, exit statuses, the working folder, titles
// and program status, watched for in a terminal's output. The emulator still
// gets every byte; marks are only observed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.h"
#include "terminal/pty.h"
#include "terminal/shell_state.h"
#include "terminal/status.h"

namespace quibra::terminal {

struct Mark {
  enum Kind : std::uint8_t {
    PromptStart,        // OSC 133;A
    PromptEnd,          // OSC 133;B
    OutputStart,        // OSC 133;C
    CommandEnd,         // OSC 133;D, with the exit status when it reads
    Folder,             // OSC 7, the URL in `text`
    RequestsAnnounced,  // "quibc=requests" in an OSC 133;A
    Title,              // OSC 0 or 2, one line in `text`
    Status,             // OSC 7501
    Progress,           // OSC 9;4
    Reset,              // ESC c
  };
  Kind kind = PromptStart;
  std::optional<std::int32_t> exit_status;
  std::string text;
  std::optional<StatusReport> report;
  std::optional<terminal::Progress> progress;

  bool operator==(const Mark&) const = default;
};

class MarkScanner {
 public:
  static constexpr std::size_t max_osc = 4096;
  static constexpr std::size_t max_capture = 4096;
  // Captures no tracker has claimed yet; older ones drop.
  static constexpr std::size_t max_outputs = 4;

  void feed(std::string_view bytes, std::vector<Mark>& marks);
  // The oldest captured output as at most 16 non-blank lines; empty when
  // nothing was captured.
  std::vector<std::string> take_output();
  std::size_t footprint() const;

 private:
  enum class State : std::uint8_t { Ground, Escape, Osc, OscEscape };
  void finish_osc(std::vector<Mark>& marks);
  void after_escape(char byte, std::vector<Mark>& marks);

  State state_ = State::Ground;
  std::string osc_buffer_;
  std::optional<std::string> capture_;
  std::deque<std::string> outputs_;
};

// The shell state of one terminal, fed from the thread that reads its
// output and read by the interface; one lock around all of it.
class ShellTracker {
 public:
  static constexpr std::size_t max_finished = 64;

  // `input_count` is the session's count of the user's inputs; without it
  // nothing counts as typed.
  explicit ShellTracker(std::optional<std::string> host_name,
                        std::shared_ptr<const std::atomic<std::uint64_t>> input_count = nullptr);

  // Scans one chunk and applies its marks; whether anything shown may differ.
  bool feed_at(std::string_view bytes, std::chrono::steady_clock::time_point now);

  ShellState state() const;
  std::optional<std::string> title() const;
  std::optional<StatusRecord> status() const;
  std::vector<CommandOutcome> take_finished();
  // The program in the terminal left: settle its status; whether a record went.
  bool status_program_left();
  // The user saw the terminal's status: done and error records turn idle.
  bool status_seen();

  std::uint32_t take_queries();
  bool take_became_blocked();
  bool requests_word() const;
  bool integrated() const;
  bool at_prompt() const;

  const std::optional<std::string>& host_name() const { return host_name_; }
  // Bytes held, roughly: bounded whatever the terminal is fed.
  std::size_t footprint() const;

  struct Tracker {
    MarkScanner scanner;
    std::deque<CommandOutcome> finished;
    StatusStore statuses;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> title;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    std::uint64_t finished_count = 0;
    std::uint64_t prompt_count = 0;
    std::uint32_t queries = 0;
    std::uint64_t input_at_prompt = 0;
    bool integrated = false;
    bool requests_word = false;
    bool command_begun = false;
    bool running = false;
    bool in_prompt = false;
    bool became_blocked = false;
    bool at_prompt = false;

    void close_command(std::optional<std::int32_t> exit, std::chrono::steady_clock::time_point now);
  };

 private:
  bool apply(const Mark& mark, std::chrono::steady_clock::time_point now);
  // Returns whether at_prompt was clear before.
  bool enter_prompt();
  std::uint64_t inputs() const;

  const std::optional<std::string> host_name_;
  const std::shared_ptr<const std::atomic<std::uint64_t>> input_count_;
  mutable std::mutex mutex_;
  Tracker tracker_;
};

namespace marks {

// The path of an OSC 7 "file://host/path" URL, when the host is this machine.
std::optional<std::filesystem::path> parse_file_url(std::string_view url, const std::optional<std::string>& host);
// This machine's node name.
std::optional<std::string> local_host();
// Output with every escape sequence and carriage return removed, as text.
std::string strip_escapes(std::string_view bytes);

}  // namespace marks

// A pseudo-terminal whose output passes through a shell tracker on its way
// to the emulator.
class MarkedPty {
 public:
  MarkedPty(pty::Pty pty, std::shared_ptr<ShellTracker> tracker, std::function<void()> on_change);

  // One chunk from the master: its bytes fed to the tracker with the
  // monotonic time, `on_change` called when it reports a change. 0 at the end.
  base::IoResult<std::size_t> read(std::span<char> buffer);
  base::IoResult<std::size_t> write(std::string_view bytes);

  int master() const { return pty_.master(); }
  pid_t child() const { return pty_.child(); }
  int exit_fd() const { return pty_.exit_fd(); }
  base::IoResult<void> resize(const pty::WindowSize& size) { return pty_.resize(size); }
  base::IoResult<pid_t> foreground_group() const { return pty_.foreground_group(); }
  base::IoResult<std::optional<pty::ChildEnd>> try_wait() { return pty_.try_wait(); }
  void release() { pty_.release(); }
  const std::shared_ptr<ShellTracker>& tracker() const { return tracker_; }

 private:
  pty::Pty pty_;
  std::shared_ptr<ShellTracker> tracker_;
  std::function<void()> on_change_;
};

}  // namespace quibra::terminal
