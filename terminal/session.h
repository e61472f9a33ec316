#pragma once
// One terminal of the desktop program: the emulator's grid, the link to its
// shell (a local pseudo-terminal or a terminal host that outlives us), the
// shell tracker, the route for requests to the shell and the events for the
// interface. Every operation is the interface thread's; the threads that
// feed the emulator only queue events and call the wake callback.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/io_error.h"
#include "base/unique_fd.h"
#include "ipc/endpoint.h"
#include "terminal/emulator.h"
#include "terminal/host/client.h"
#include "terminal/host/wire.h"
#include "terminal/integration.h"
#include "terminal/keys.h"
#include "terminal/marks.h"
#include "terminal/mouse.h"
#include "terminal/palette.h"
#include "terminal/quote.h"
#include "terminal/scrollback.h"
#include "terminal/snapshot.h"

namespace quibra::terminal {

struct GridSize {
  std::uint16_t columns = 80;
  std::uint16_t lines = 24;
  std::uint16_t cell_width = 8;
  std::uint16_t cell_height = 16;
  bool operator==(const GridSize&) const = default;

  // As a pseudo-terminal takes it: the pixels of the whole grid.
  pty::WindowSize window() const;
};

// Called from any thread when a session has something new for the interface.
using Wake = std::shared_ptr<const std::function<void()>>;

struct SpawnOptions {
  std::vector<std::pair<std::string, std::string>> env;
  ShellChoice shell;
  std::optional<std::filesystem::path> cwd;
  // None: the shell starts without integration.
  std::optional<std::filesystem::path> integration_dir;
  Wake wake;
  GridSize size;
  std::size_t scrollback = 10000;
};

struct HostSpawn {
  std::filesystem::path host_program;  // the staged copy
  std::string id;                      // also names the host's endpoint
  std::chrono::nanoseconds grace{0};
  host::HostKey key;
  std::uint64_t ring_bytes = 0;
};

// What the desktop program records about a hosted shell to attach again.
struct AttachedShell {
  std::string id;
  ShellChoice shell;
  std::optional<std::filesystem::path> integration_dir;
};

struct AttachOptions {
  ipc::endpoint::Endpoint endpoint;
  std::optional<AttachedShell> shell;
  Wake wake;
  host::HostKey key;
  std::size_t scrollback = 10000;
  std::optional<GridSize> size;
};

struct RequestRoute {
  enum class Kind : std::uint8_t { None, Keys, Files };
  Kind kind = Kind::None;
  std::filesystem::path dir;  // Files only
  std::string wake_keys;      // Files only
  bool operator==(const RequestRoute&) const = default;
};

// The 8 bytes that tell a fish shell to read its request folder.
inline constexpr std::string_view kFishWakeKeys = "\x1b[57770u";

struct PreparedShell {
  ShellChoice shell;
  ShellEnv env;
  RequestRoute requests;
  std::uint64_t next_request = 0;
  ShellKind shell_kind = ShellKind::Posix;
};

PreparedShell prepare(const ShellChoice& shell, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::optional<std::filesystem::path>& integration_dir, std::string_view id);

// The largest number a request file of the folder is named after; none
// without one (or without the folder).
std::optional<std::uint64_t> next_request_number(const std::filesystem::path& folder);

// The emulator's listener: queues events for the interface and wakes it.
// While `muted` (a replay being read) nothing is answered or reported.
class Listener final : public emulator::Listener {
 public:
  Listener(base::Sender<emulator::Event> events, Wake wake, std::shared_ptr<std::atomic<bool>> muted)
      : events_(std::move(events)), wake_(std::move(wake)), muted_(std::move(muted)) {}
  void send_event(emulator::Event event) override;
  const std::shared_ptr<std::atomic<bool>>& muted() const { return muted_; }

 private:
  base::Sender<emulator::Event> events_;
  Wake wake_;
  std::shared_ptr<std::atomic<bool>> muted_;
};

namespace terminal_event {
struct Bell {};
struct Title {
  std::optional<std::string> text;
};
struct ClipboardStore {
  std::string text;
};
// `reply` makes the bytes to write back from the clipboard's text.
struct ClipboardLoad {
  std::function<std::string(std::string_view)> reply;
};
struct Exited {
  std::optional<std::int32_t> code;
};
struct CommandFinished {
  CommandOutcome outcome;
};
struct StatusBlocked {};
}  // namespace terminal_event

using TerminalEvent =
    std::variant<terminal_event::Bell, terminal_event::Title, terminal_event::ClipboardStore,
                 terminal_event::ClipboardLoad, terminal_event::Exited, terminal_event::CommandFinished,
                 terminal_event::StatusBlocked>;

struct Scroll {
  enum class Kind : std::uint8_t { Delta, PageUp, PageDown, Top, Bottom };
  Kind kind = Kind::Delta;
  std::int32_t lines = 0;  // Delta: positive goes back into the history

  static Scroll delta(std::int32_t lines) { return {Kind::Delta, lines}; }
};

// A paste as the shell is to read it: line ends as carriage returns and,
// bracketed, no end marker inside that could end it early.
std::string paste_bytes(std::string_view text, bool bracketed);

// Session ids, process-wide, from 1.
extern std::atomic<std::uint64_t> NEXT_SESSION_ID;

namespace session {

// Messages to a local session's event loop.
namespace loop_message {
struct Bytes {
  std::string bytes;
};
struct Resize {
  pty::WindowSize size;
};
struct Shutdown {};
}  // namespace loop_message
using LoopMessage = std::variant<loop_message::Bytes, loop_message::Resize, loop_message::Shutdown>;

// The local event loop's input queue, with an eventfd that wakes its poll.
class LoopQueue {
 public:
  LoopQueue();
  // False once the loop has ended.
  bool post(LoopMessage message);
  std::vector<LoopMessage> take();
  void close();
  int fd() const { return eventfd_.get(); }

 private:
  std::mutex mutex_;
  std::vector<LoopMessage> queue_;
  bool closed_ = false;
  base::UniqueFd eventfd_;
};

struct LocalLink {
  std::shared_ptr<LoopQueue> queue;
};

}  // namespace session

using Link = std::variant<session::LocalLink, host::client::HostLink>;

class TerminalSession {
 public:
  // A shell on a pseudo-terminal of our own.
  static base::IoResult<TerminalSession> spawn(SpawnOptions options);
  // Starts a terminal host and attaches to it. Blocks for up to 5 s (the
  // first launch of a process waits for the scope probe): call it on a
  // background thread, never the interface's.
  static base::IoResult<TerminalSession> spawn_hosted(SpawnOptions options, const HostSpawn& host);
  // Attaches to a running host. Reads and replays the host's ring, which can
  // hold tens of megabytes: call it on a background thread.
  static base::IoResult<TerminalSession> attach(AttachOptions options);

  TerminalSession(TerminalSession&&) noexcept;
  TerminalSession& operator=(TerminalSession&&) noexcept;
  // Local: the shell is hung up. Hosted: detaches; the shell goes on.
  ~TerminalSession();

  void end();
  bool was_ended() const;
  bool end_has_left(std::chrono::milliseconds limit) const;
  // To the shell unchanged; the view, the selection and the counts stay.
  void write(std::string_view bytes);

  // Input.
  void input(std::string_view bytes);
  void send_enter();
  void inject(std::string_view text);
  void paste(std::string_view text);
  bool send_key(const KeyInput& key);
  bool send_mouse(MouseEventKind kind, std::optional<std::uint8_t> button, MouseCell cell, MouseModifiers modifiers);
  MouseModes mouse_modes() const;

  // View.
  void resize(GridSize size);
  void scroll(Scroll scroll);
  std::uint32_t scrolled_back() const;
  void begin_selection(SelectionKind kind, ViewPoint point);
  void extend_selection(ViewPoint point);
  std::optional<std::string> selection_text() const;
  void clear();

  // Requests to the shell.
  bool listens_for_requests() const;
  bool change_directory_in_place(const std::filesystem::path& folder);
  bool insert_path_in_place(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& path);
  bool run_path_in_place(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& path);

  // Events and state.
  std::vector<TerminalEvent> poll_events();
  std::optional<StatusRecord> status() const;
  bool status_seen();
  bool status_program_left();
  ShellState shell_state() const;
  std::optional<std::string> program_title() const;
  std::optional<bool> is_idle() const;
  std::optional<std::string> foreground_process() const;

  TerminalSnapshot snapshot() const;
  std::vector<std::string> lines_text() const;

  std::uint64_t id() const;
  GridSize size() const;
  std::uint64_t input_count() const;
  std::uint32_t child_pid() const;
  // The host's hello; none for a local session.
  const std::optional<host::Hello>& hosted() const;
  const RequestRoute& requests() const;
  ShellKind shell_kind() const;
  ShellExit exit() const;
  std::size_t scrollback_capacity() const;
  // The interface puts its theme's colours here.
  Palette& palette();
  const Palette& palette() const;

  struct State;

 private:
  explicit TerminalSession(std::unique_ptr<State> state);
  bool request(RequestKind kind, const std::filesystem::path& folder,
               const std::optional<std::filesystem::path>& path);
  void drop();

  std::unique_ptr<State> s_;
};

// The fields in the order they are released.
struct TerminalSession::State {
  base::Receiver<emulator::Event> events;
  Link link;
  std::optional<std::string> title;
  RequestRoute requests;
  std::atomic<std::uint64_t> next_request{0};
  ShellExit exit;
  std::shared_ptr<emulator::SharedTerminal> terminal;
  std::shared_ptr<ShellTracker> tracker;
  std::uint64_t id = 0;
  GridSize size;
  std::shared_ptr<std::atomic<std::uint64_t>> input_count;
  std::optional<host::Hello> hosted;
  base::UniqueFd pty_fd;
  std::uint32_t child_pid = 0;
  ShellKind shell_kind = ShellKind::Posix;
  Palette palette;
  bool ended = false;
  // Hosted only: when the last foreground query went out, so that a query
  // is not posted every frame while the host has not answered.
  mutable std::optional<std::chrono::steady_clock::time_point> foreground_asked;
};

}  // namespace quibra::terminal
