/*
 * Runs a shell's terminal either on a pseudo-terminal of this process or through a separate
 * terminal host, and hands its output to the interface as queued events. For a local shell, one
 * detached thread owns the pty: it feeds output to the emulator under the shared lock and takes
 * input, resizes and shutdown from a queue whose eventfd wakes its poll. For a hosted shell, the
 * host's stored output is replayed first with answers muted, and only then does the live link
 * start. The session object holds shared pointers to what its feeding thread uses, so dropping it
 * posts a message and does not wait.
 */
#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "terminal/host/launch.h"

namespace quibra::terminal {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::IoErrorKind;

// Relaxed increments are enough because only uniqueness matters. A local spawn draws its number
// before the shell starts, so a failed spawn leaves a gap.
std::atomic<std::uint64_t> NEXT_SESSION_ID{1};

namespace {

constexpr std::size_t kReadChunk = 65536;

// The view points into the string held by the choice, so it must not outlive that choice.
std::optional<std::string_view> program_of(const ShellChoice& shell) {
  if (!shell) return std::nullopt;
  return std::string_view(shell->program);
}

// Limits the request before the emulator is built: 250000 becomes 100000, while 10000 stays as it
// is.
std::size_t history_lines(std::size_t asked) { return std::min(asked, Scrollback::kMaxLines); }

// Only the Files route has a folder on disk. The error code overload keeps a failed removal from
// throwing, which matters because the session's destructor gets here through drop().
void remove_request_folder(const RequestRoute& route) {
  if (route.kind != RequestRoute::Kind::Files) return;
  std::error_code ec;
  fs::remove_all(route.dir, ec);
}

// The status is that of the link itself, so a symbolic link to a folder counts as no folder. A
// missing path gives false too.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// Output into the emulator under its lock; the events go out after it.
void feed_terminal(emulator::Processor& processor, emulator::SharedTerminal& shared, Listener& listener,
                   std::string_view bytes) {
  // Events are gathered under the mutex and sent once it is released, because sending runs the
  // wake callback, which must not run while this thread holds the terminal.
  std::vector<emulator::Event> events;
  {
    std::lock_guard lock(shared.mutex);
    processor.advance(shared.terminal, bytes);
    events = processor.take_events();
  }
  for (auto& e : events) listener.send_event(std::move(e));
  // A chunk held back entirely by a synchronized update brings no redraw. With 100 bytes read and
  // 100 counted as synced nothing is sent here, and end_sync() sends the WakeUp later; with 40
  // synced it goes out now.
  if (processor.synced_bytes() < bytes.size()) listener.send_event(emulator::event::WakeUp{});
}

// Gives out what a synchronized update still holds, once its deadline passes or the shell has
// ended. The WakeUp is unconditional because no further output may come to cause one.
void end_sync(emulator::Processor& processor, emulator::SharedTerminal& shared, Listener& listener) {
  std::vector<emulator::Event> events;
  {
    std::lock_guard lock(shared.mutex);
    processor.end_sync(shared.terminal);
    events = processor.take_events();
  }
  for (auto& e : events) listener.send_event(std::move(e));
  listener.send_event(emulator::event::WakeUp{});
}

// SIGHUP, and SIGKILL for a shell that outlives it by long: the loop's
// thread must end.
void hang_up(MarkedPty& pty) {
  // The pid must be positive: kill() takes 0 as the caller's own process group and negative values
  // as other groups.
  if (pty.child() > 0) {
    ::kill(pty.child(), SIGHUP);
    // The pidfd turns readable when the child ends, so a result of 1 means the hangup worked. A
    // timeout after 5 s or a failed poll leads to SIGKILL.
    pollfd p{pty.exit_fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) ::kill(pty.child(), SIGKILL);
  }
  pty.release();
}

// The local session's "PTY reader": output in, input out, resizes, and the
// child's end, watched through its pidfd so that no other child of the
// process is reaped.
void run_local_loop(MarkedPty pty, std::shared_ptr<session::LoopQueue> queue,
                    std::shared_ptr<emulator::SharedTerminal> shared, std::shared_ptr<Listener> listener) {
  emulator::Processor processor;
  std::vector<char> buffer(kReadChunk);
  // Input the pty has not accepted yet. It outlives one round of the loop because a write may take
  // only part of it.
  std::string pending;
  bool master_open = true;

  // True when it read something; the master is done once it reads the end.
  auto read_once = [&]() -> bool {
    // Zero bytes means the end and closes the master for good. An error, such as nothing to read
    // just now, also returns false but leaves master_open alone, so the caller decides what it
    // means.
    auto n = pty.read(buffer);
    if (n && *n == 0) master_open = false;
    if (!n || *n == 0) return false;
    feed_terminal(processor, *shared, *listener, std::string_view(buffer.data(), *n));
    return true;
  };

  for (;;) {
    // poll() skips a negative descriptor, so a finished master keeps its slot and the indexes 1
    // and 2 stay valid. POLLOUT is asked for only with input pending; a writable pty would
    // otherwise end every wait at once.
    pollfd fds[3] = {
        {master_open ? pty.master() : -1, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
        {queue->fd(), POLLIN, 0},
        {pty.exit_fd(), POLLIN, 0},
    };
    // With no synchronized update pending the wait has no limit. Rounding up turns 0.4 ms left
    // into 1 rather than 0, which would spin until the deadline. A deadline already past is raised
    // to 0, since a negative timeout would wait forever.
    int timeout = -1;
    if (auto deadline = processor.sync_deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = ::poll(fds, 3, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // Only a synchronized update sets a timeout, so nothing ready means its deadline came.
    if (ready == 0) {
      if (processor.sync_pending()) end_sync(processor, *shared, *listener);
      continue;
    }

    if (fds[1].revents & POLLIN) {
      // One read resets the counter however many posts were added to it. It has to come before
      // take(): a message posted in between then leaves the eventfd readable, while the other
      // order could clear the wake of a message still in the queue.
      std::uint64_t count = 0;
      (void)!::read(queue->fd(), &count, sizeof count);
      bool shut_down = false;
      // The whole batch is gone through before a shutdown takes effect. Resizes in it are still
      // applied, but bytes from it are not written, because the loop returns before the write
      // below.
      for (auto& message : queue->take()) {
        if (auto* bytes = std::get_if<session::loop_message::Bytes>(&message)) {
          pending += bytes->bytes;
        } else if (auto* resize = std::get_if<session::loop_message::Resize>(&message)) {
          (void)pty.resize(resize->size);
        } else {
          shut_down = true;
        }
      }
      if (shut_down) {
        // Closed first, because hang_up() can take 5 s and post() should return false during that
        // time.
        queue->close();
        hang_up(pty);
        return;
      }
    }

    // A short write keeps the rest in order: if 4096 of 10000 bytes are taken, 5904 stay and the
    // next poll asks for POLLOUT. A full pty keeps everything; other errors discard the input, so
    // it is not retried forever.
    if (!pending.empty() && master_open) {
      auto n = pty.write(pending);
      if (n)
        pending.erase(0, *n);
      else if (n.error().kind != IoErrorKind::WouldBlock)
        pending.clear();
    }

    // A hangup or error with nothing left to read closes the master here, or poll() would keep
    // reporting it and the loop would spin. The thread then goes on waiting for messages and the
    // child's end. If POLLIN was set, the next round tries again.
    if (master_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!read_once() && !(fds[0].revents & POLLIN)) master_open = false;
    }

    if (fds[2].revents & POLLIN) {
      // What the shell printed before it left still belongs on the screen.
      if (master_open)
        while (read_once()) {
        }
      // Held output must reach the screen before the exit event, since no later round would
      // release it.
      if (processor.sync_pending()) end_sync(processor, *shared, *listener);
      queue->close();
      auto end = pty.try_wait();
      if (end && *end) {
        // Packed as a wait status: the exit code in bits 8 to 15, or the signal in the low 7 bits.
        // Exit code 3 gives 768, signal 9 gives 9.
        const int status = (*end)->code ? ((**end).code.value() & 0xFF) << 8 : ((*end)->signal & 0x7F);
        listener->send_event(emulator::event::ChildExit{status});
      } else {
        // The child has ended but no status could be had, so the event carries none.
        listener->send_event(emulator::event::Exit{});
      }
      pty.release();
      return;
    }
  }
  // Reached only when poll() fails for a reason other than an interrupting signal.
  queue->close();
  listener->send_event(emulator::event::Exit{});
  hang_up(pty);
}

}  // namespace

// The product is computed as unsigned and then capped: 80 columns of 8 pixels give 640, and 5000
// of 16 give 65535 instead of a wrapped 14464. Even 65535 times 65535 fits 32 bits.
pty::WindowSize GridSize::window() const {
  auto pixels = [](unsigned cells, unsigned cell) { return static_cast<std::uint16_t>(std::min(cells * cell, 0xFFFFu)); };
  return {lines, columns, pixels(columns, cell_width), pixels(lines, cell_height)};
}

// Builds the program, environment and request route for a new shell. Integration is optional: each
// early return below still gives a shell that can be started, with the route left at None unless
// it was set before. The id names the request folder, so two live shells must not share one.
PreparedShell prepare(const ShellChoice& shell, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::optional<fs::path>& integration_dir, std::string_view id) {
  PreparedShell out;
  out.shell_kind = ShellKind::infer(program_of(shell));
  // A name given twice keeps its last value. The defaults below use try_emplace, so a TERM or
  // COLORTERM from the caller wins.
  for (const auto& [name, value] : env) out.env[name] = value;
  out.env.try_emplace("TERM", "xterm-256color");
  out.env.try_emplace("COLORTERM", "truecolor");
  out.shell = shell;
  if (!integration_dir || !integration::install(*integration_dir)) return out;

  const auto family = integration::family_of(shell, out.env);
  auto applied = integration::apply(shell, out.env, *integration_dir);
  out.shell = applied.shell;
  if (!applied.applied || !family || *family == ShellFamily::PowerShell) return out;
  if (*family == ShellFamily::Zsh || *family == ShellFamily::Bash) {
    out.requests.kind = RequestRoute::Kind::Keys;
    return out;
  }
  // fish reads its requests from files in a folder of its own; the folder
  // makes it run programs, so it must be ours alone.
  const fs::path dir = *integration_dir / "requests" / std::string(id);
  std::error_code ec;
  // Only the parent is made this way. The last folder is made by mkdir with mode 0700, so it never
  // exists with wider permissions. One that is already there is accepted at this point and judged
  // by the checks below.
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return out;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return out;
  // The checks run on the opened descriptor, so they concern the very folder that was opened, and
  // O_NOFOLLOW refuses a link in its place. It must belong to this user with no group or other
  // bits: 0700 passes, 0750 leaves 050 and is refused. A refusal leaves both the route and the
  // variable unset.
  base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return out;
  out.requests = {RequestRoute::Kind::Files, dir, std::string(kFishWakeKeys)};
  out.env["QUIBC_REQUESTS"] = dir.string();
  return out;
}

// Returns the highest number in use, not the next free one; attach() adds 1. The number is what
// stands before the first dot: "12.a" gives 12, while "12", ".a" and "3x.a" are skipped, as is a
// number too large for 64 bits. An error midway returns the best found so far.
std::optional<std::uint64_t> next_request_number(const fs::path& folder) {
  std::optional<std::uint64_t> best;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const auto dot = name.find('.');
    if (dot == std::string::npos) continue;
    std::string_view digits(name.data(), dot);
    // from_chars does not accept a plus sign, so "+7.a" counts as 7 only once it is removed.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) continue;
    std::uint64_t n = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err != std::errc{} || end != digits.data() + digits.size()) continue;
    if (!best || n > *best) best = n;
  }
  return best;
}

void Listener::send_event(emulator::Event event) {
  // Replayed output holds queries that were put long ago; answering them now would send the shell
  // input it does not expect. Other kinds still pass, so the interface gets the state the replay
  // leads to.
  if (muted_->load(std::memory_order_relaxed)) {
    const bool answers_or_reports =
        std::holds_alternative<emulator::event::ClipboardStore>(event) ||
        std::holds_alternative<emulator::event::ClipboardLoad>(event) ||
        std::holds_alternative<emulator::event::ColorQuery>(event) ||
        std::holds_alternative<emulator::event::WriteBack>(event) ||
        std::holds_alternative<emulator::event::SizeQuery>(event) || std::holds_alternative<emulator::event::Bell>(event);
    if (answers_or_reports) return;
  }
  (void)events_.send(std::move(event));
  // Called after the event is queued, so a woken interface finds it. Both the pointer and the
  // function in it may be empty.
  if (wake_ && *wake_) (*wake_)();
}

namespace session {

// Non-blocking, so that reading a counter of zero returns at once; close-on-exec keeps the
// descriptor out of started programs.
LoopQueue::LoopQueue() : eventfd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool LoopQueue::post(LoopMessage message) {
  {
    // The closed flag is tested under the same lock close() takes, so no message can slip in after
    // the queue was emptied. The eventfd is written after the push, so a woken loop finds the
    // message.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
  }
  const std::uint64_t one = 1;
  (void)!::write(eventfd_.get(), &one, sizeof one);
  return true;
}

std::vector<LoopMessage> LoopQueue::take() {
  std::lock_guard lock(mutex_);
  // Empties the queue in one step, so the loop handles the messages, and any slow pty call,
  // without holding up post().
  return std::exchange(queue_, {});
}

void LoopQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Messages not yet taken are discarded, even though their post() returned true.
  queue_.clear();
}

}  // namespace session

TerminalSession::TerminalSession(std::unique_ptr<State> state) : s_(std::move(state)) {}
TerminalSession::TerminalSession(TerminalSession&&) noexcept = default;
TerminalSession& TerminalSession::operator=(TerminalSession&& other) noexcept {
  // The session being replaced is let go first, as its destructor would do. Without the self test,
  // assigning a session to itself would end it.
  if (this != &other) {
    drop();
    s_ = std::move(other.s_);
  }
  return *this;
}
TerminalSession::~TerminalSession() { drop(); }

// Starts the shell, then the thread that serves it. Until the thread runs, a failure has to remove
// the request folder prepare() may have made; afterwards drop() does so.
base::IoResult<TerminalSession> TerminalSession::spawn(SpawnOptions options) {
  auto [events_tx, events_rx] = base::unbounded<emulator::Event>();
  // There is no replay for a local shell, so its queries are answered from the start.
  auto muted = std::make_shared<std::atomic<bool>>(false);
  auto listener = std::make_shared<Listener>(std::move(events_tx), options.wake, muted);
  auto shared = std::make_shared<emulator::SharedTerminal>(options.size.columns, options.size.lines,
                                                           history_lines(options.scrollback));
  const std::uint64_t id = NEXT_SESSION_ID.fetch_add(1, std::memory_order_relaxed);
  PreparedShell prepared =
      prepare(options.shell, options.env, options.integration_dir, fmt::format("{}-{}", ::getpid(), id));

  pty::Spawn spawn;
  if (prepared.shell) {
    spawn.program = prepared.shell->program;
    spawn.args = prepared.shell->args;
  }
  spawn.cwd = options.cwd;
  for (const auto& [name, value] : prepared.env) spawn.env.emplace_back(name, value);
  spawn.size = options.size.window();
  auto pty = pty::Pty::spawn(spawn);
  if (!pty) {
    remove_request_folder(prepared.requests);
    return std::unexpected(std::move(pty.error()));
  }

  auto state = std::make_unique<State>();
  // The pty itself moves to the loop's thread below. The session keeps a duplicate, which stays
  // open whenever that thread closes its own; it and the pid must be taken before the move.
  state->pty_fd = base::UniqueFd(::fcntl(pty->master(), F_DUPFD_CLOEXEC, 0));
  state->child_pid = static_cast<std::uint32_t>(pty->child());
  state->input_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto tracker = std::make_shared<ShellTracker>(marks::local_host(), state->input_count);
  auto wake = options.wake;
  MarkedPty marked(std::move(*pty), tracker, [wake] {
    if (wake && *wake) (*wake)();
  });
  auto queue = std::make_shared<session::LoopQueue>();
  // The lambda is mutable so that its captures can be moved on into the loop, which then owns the
  // pty.
  auto thread = base::start_thread("PTY reader", [marked = std::move(marked), queue, shared, listener]() mutable {
    run_local_loop(std::move(marked), std::move(queue), std::move(shared), std::move(listener));
  });
  if (!thread) {
    remove_request_folder(prepared.requests);
    return std::unexpected(std::move(thread.error()));
  }
  // Nobody joins this thread. It shares ownership of all it uses and may outlive the session while
  // hang_up() waits for the shell.
  thread->detach();

  state->events = std::move(events_rx);
  state->link = session::LocalLink{std::move(queue)};
  state->requests = prepared.requests;
  state->next_request.store(prepared.next_request, std::memory_order_relaxed);
  state->terminal = std::move(shared);
  state->tracker = std::move(tracker);
  state->id = id;
  state->size = options.size;
  state->shell_kind = prepared.shell_kind;
  return TerminalSession(std::move(state));
}

base::IoResult<TerminalSession> TerminalSession::spawn_hosted(SpawnOptions options, const HostSpawn& host) {
  // Resolved before prepare(), so that a bad id fails without leaving a request folder behind.
  auto endpoint = host::endpoint_for(host.id);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  PreparedShell prepared = prepare(options.shell, options.env, options.integration_dir, host.id);

  const std::map<std::string, std::string> env(prepared.env.begin(), prepared.env.end());
  std::string program;
  std::vector<std::string> args;
  if (prepared.shell) {
    program = prepared.shell->program;
    args = prepared.shell->args;
  }
  // The launch description points at these locals and at options, so they must stay unchanged
  // until launch() returns.
  const fs::path* cwd = options.cwd ? &*options.cwd : nullptr;
  host::launch::HostLaunch launch{.host_program = host.host_program,
                                  .id = host.id,
                                  .key = host.key,
                                  .columns = options.size.columns,
                                  .lines = options.size.lines,
                                  .ring_bytes = host.ring_bytes,
                                  .grace = host.grace,
                                  .cwd = cwd,
                                  .program = prepared.shell ? &program : nullptr,
                                  .args = args,
                                  .env = &env};
  if (auto launched = host::launch::launch(launch); !launched) {
    remove_request_folder(prepared.requests);
    return std::unexpected(std::move(launched.error()));
  }

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The new host may not be listening yet, so attaching is tried every 5 ms. No shell is passed
    // because the route is already known from prepare() and is filled in below, not worked out
    // again.
    auto session = attach(AttachOptions{.endpoint = *endpoint,
                                        .shell = std::nullopt,
                                        .wake = options.wake,
                                        .key = host.key,
                                        .scrollback = options.scrollback,
                                        .size = options.size});
    if (session) {
      session->s_->requests = prepared.requests;
      session->s_->next_request.store(0, std::memory_order_relaxed);
      session->s_->shell_kind = prepared.shell_kind;
      return session;
    }
    // This kind is taken as final; the others count as a host that is not ready and are retried
    // until 5 s have passed. The time is checked after the attempt, so at least one is made.
    if (session.error().kind == IoErrorKind::Other) {
      remove_request_folder(prepared.requests);
      return std::unexpected(std::move(session.error()));
    }
    if (std::chrono::steady_clock::now() - started >= 5s) {
      remove_request_folder(prepared.requests);
      return base::io_error(IoErrorKind::TimedOut,
                            fmt::format("the terminal host did not answer: {}", session.error().message));
    }
    std::this_thread::sleep_for(5ms);
  }
}

// The order matters: open, replay at the host's size, resize, unmute, and only then start the live
// link. Until start() no other thread knows the terminal or the tracker.
base::IoResult<TerminalSession> TerminalSession::attach(AttachOptions options) {
  auto opened = host::client::Connection::open(options.endpoint, options.key);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto state = std::make_unique<State>();

  if (options.shell) {
    const AttachedShell& shell = *options.shell;
    state->shell_kind = ShellKind::infer(program_of(shell.shell));
    if (shell.integration_dir) {
      // The environment the shell was started with is not recorded, so the family is judged from
      // the shell choice alone.
      const auto family = integration::family_of(shell.shell, ShellEnv{});
      if (family == ShellFamily::Zsh || family == ShellFamily::Bash) {
        state->requests.kind = RequestRoute::Kind::Keys;
      } else if (family == ShellFamily::Fish) {
        const fs::path dir = *shell.integration_dir / "requests" / shell.id;
        if (is_folder(dir)) {
          state->requests = {RequestRoute::Kind::Files, dir, std::string(kFishWakeKeys)};
          // Numbering goes on after the files still in the folder: with 41 as the highest the next
          // is 42, and an empty folder starts at 0.
          const auto last = next_request_number(dir);
          state->next_request.store(last ? *last + 1 : 0, std::memory_order_relaxed);
        }
      }
    }
  }

  auto [events_tx, events_rx] = base::unbounded<emulator::Event>();
  auto muted = std::make_shared<std::atomic<bool>>(true);
  auto listener = std::make_shared<Listener>(std::move(events_tx), options.wake, muted);
  const host::Hello hello = opened->hello;
  // Raises the host's size to at least 2 by 1, so a hello of 0 by 0 still gives a usable grid. The
  // 8 by 16 cell stands in until a caller gives a size.
  const GridSize hello_size{std::max<std::uint16_t>(hello.columns, 2), std::max<std::uint16_t>(hello.lines, 1), 8, 16};
  auto shared = std::make_shared<emulator::SharedTerminal>(hello_size.columns, hello_size.lines,
                                                           history_lines(options.scrollback));

  state->input_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto tracker = std::make_shared<ShellTracker>(marks::local_host(), state->input_count);
  // A view into the opened connection, so it must be used up before that is moved from to start
  // the link.
  const std::string_view replay(reinterpret_cast<const char*>(opened->replay.data()), opened->replay.size());
  // The tracker ends in the state the old output leads to; the one-time results it gathered on the
  // way are taken and thrown away.
  tracker->feed_at(replay, std::chrono::steady_clock::now());
  (void)tracker->take_finished();
  // Old output is not answered or reported again.
  (void)tracker->take_queries();
  (void)tracker->take_became_blocked();

  {
    emulator::Processor processor;
    processor.advance(shared->terminal, *listener, replay);
    // The replay may stop inside a synchronized update. This processor ends with the block, so
    // what it still holds has to be applied now.
    processor.end_sync(shared->terminal);
    for (auto& e : processor.take_events()) listener->send_event(std::move(e));
  }
  // The resize waits until the replay is done, because the stored output was laid out for the
  // host's size.
  const GridSize target = options.size.value_or(hello_size);
  const bool resized = target.columns != shared->terminal.columns() || target.lines != shared->terminal.lines();
  if (resized) shared->terminal.resize(target.columns, target.lines);
  const bool alt_screen = shared->terminal.alt_screen();
  // Must come before the link starts, or a query in the first live output would go unanswered.
  muted->store(false, std::memory_order_relaxed);

  auto link = std::move(*opened).start(shared, listener, tracker, options.wake);
  if (!link) return std::unexpected(std::move(link.error()));
  // Without a size from the caller the host keeps its own and is told nothing.
  if (options.size) {
    const host::SizeRecord record{target.columns, target.lines, target.cell_width, target.cell_height};
    link->post(host::client::outgoing::Resize{record.encode()});
  }
  // A full-screen program's replay is stale: it redraws at the same size.
  if (!resized && alt_screen) link->post(host::client::outgoing::Repaint{});

  state->events = std::move(events_rx);
  state->link = std::move(*link);
  state->terminal = std::move(shared);
  state->tracker = std::move(tracker);
  state->id = NEXT_SESSION_ID.fetch_add(1, std::memory_order_relaxed);
  state->size = target;
  state->hosted = hello;
  state->child_pid = hello.child_pid;
  return TerminalSession(std::move(state));
}

void TerminalSession::end() {
  // Remembered so that drop() removes a hosted shell's request folder even when its exit has not
  // been seen yet.
  s_->ended = true;
  if (auto* local = std::get_if<session::LocalLink>(&s_->link))
    local->queue->post(session::loop_message::Shutdown{});
  else
    std::get<host::client::HostLink>(s_->link).post(host::client::outgoing::Kill{});
}

bool TerminalSession::was_ended() const { return s_->ended; }

// Lets a caller wait until the kill message has been sent before the process leaves. True means
// that the link's writer has finished, not that the shell is gone. A local session has no such
// writer and returns at once; a limit of 0 still checks once.
bool TerminalSession::end_has_left(std::chrono::milliseconds limit) const {
  const auto* hosted = std::get_if<host::client::HostLink>(&s_->link);
  if (!hosted) return true;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (hosted->writer_finished()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
}

// Sending only queues the bytes for a local shell. Once its loop has closed the queue they are
// dropped without notice.
void TerminalSession::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (auto* local = std::get_if<session::LocalLink>(&s_->link))
    local->queue->post(session::loop_message::Bytes{std::string(bytes)});
  else
    std::get<host::client::HostLink>(s_->link).input(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// Shared by the destructor and move assignment; a moved-from session has no state and is skipped.
// For a local shell this only asks the loop to hang up, so the caller does not wait for the shell
// to end.
void TerminalSession::drop() {
  if (!s_) return;
  if (auto* local = std::get_if<session::LocalLink>(&s_->link)) {
    local->queue->post(session::loop_message::Shutdown{});
    remove_request_folder(s_->requests);
  } else {
    std::get<host::client::HostLink>(s_->link).post(host::client::outgoing::Detach{});
    // A detached shell goes on reading requests from its folder.
    if (s_->ended || !s_->exit.running()) remove_request_folder(s_->requests);
  }
  s_.reset();
}

// These accessors use the state unchecked, so they must not be called on a session that was moved
// from.
std::uint64_t TerminalSession::id() const { return s_->id; }
GridSize TerminalSession::size() const { return s_->size; }
std::uint64_t TerminalSession::input_count() const { return s_->input_count->load(std::memory_order_relaxed); }
std::uint32_t TerminalSession::child_pid() const { return s_->child_pid; }
const std::optional<host::Hello>& TerminalSession::hosted() const { return s_->hosted; }
const RequestRoute& TerminalSession::requests() const { return s_->requests; }
ShellKind TerminalSession::shell_kind() const { return s_->shell_kind; }
ShellExit TerminalSession::exit() const { return s_->exit; }
Palette& TerminalSession::palette() { return s_->palette; }
const Palette& TerminalSession::palette() const { return s_->palette; }

std::size_t TerminalSession::scrollback_capacity() const {
  // The feeding thread changes the terminal under this mutex, so even reading a size takes it.
  std::lock_guard lock(s_->terminal->mutex);
  return s_->terminal->terminal.history().capacity();
}

}  // namespace quibra::terminal
