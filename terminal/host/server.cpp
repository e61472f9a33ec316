/*
 * Runs a program on a pty and serves it to one client at a time, keeping recent output so that a
 * new client can catch up. run_host sets up signals, socket, poller and pty, then loops in
 * Serving::run. Connection threads and the signal thread leave that state alone: they queue a
 * Request through Post and wake the loop. Output goes into the ring and the client's queue; input
 * goes the other way through pending_input_. The loop ends on a Kill, after the exit was
 * delivered, or when the grace time passes without a client.
 */
#include "terminal/host/server.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "ipc/server.h"
#include "terminal/foreground.h"
#include "terminal/host/ring.h"
#include "terminal/pty.h"

namespace quibra::terminal::host {

using base::IoErrorKind;
using base::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMasterKey = 0;
constexpr std::uint64_t kChildKey = 1;
constexpr std::uint64_t kWakeKey = 2;
constexpr std::uint64_t kClientKey = 3;
constexpr std::size_t kReadBuffer = 65536;
constexpr int kPtyAttempts = 6;
constexpr std::chrono::milliseconds kPtyRetryPause{20};
constexpr std::chrono::seconds kNoPtyWait{10};
constexpr std::chrono::seconds kCloseWait{2};

std::span<const std::byte> as_bytes(std::string_view s) {
  return std::span(reinterpret_cast<const std::byte*>(s.data()), s.size());
}

base::IoResult<void> epoll_set(int epoll, int op, int fd, std::uint32_t events, std::uint64_t key) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  if (::epoll_ctl(epoll, op, fd, op == EPOLL_CTL_DEL ? nullptr : &ev) != 0) return base::errno_error("register with the poller");
  return {};
}

// Frames for one client, written as its socket takes them.
struct Client {
  std::shared_ptr<Connection> connection;
  ClientId id = 0;
  std::string queue;
  std::size_t sent = 0;  // of queue
  // Raised by send_replay, so that a large replay does not by itself count as falling behind.
  std::size_t backlog_limit = kClientBacklog;
  Clock::time_point last_progress = Clock::now();
  bool watching_writable = false;

  std::size_t waiting() const { return queue.size() - sent; }
};

// Collects the frames a failed attempt would have written whole.
class QueueSink final : public FrameSink {
 public:
  explicit QueueSink(std::string& queue) : queue_(queue) {}
  base::IoResult<void> write_all(std::span<const std::byte> bytes) override {
    queue_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }

 private:
  std::string& queue_;
};

// Runs on the thread that calls run(), so its members need no lock. It borrows the poller, the
// wake-up descriptor and the request queue, which must outlive it.
class Serving {
 public:
  Serving(const HostOptions& options, pty::Pty pty, int epoll, UniqueFd& wake, base::Receiver<Request>& requests)
      : ring_(options.ring_bytes),
        pty_(std::move(pty)),
        grace_(options.grace),
        idle_since_(Clock::now()),
        key_(options.key),
        columns_(options.columns),
        lines_(options.lines),
        child_pid_(pty_.child()),
        epoll_(epoll),
        wake_(wake),
        requests_(requests) {}

  base::IoResult<void> run();
  void read_output(std::vector<char>& buffer);
  void stop_reading();
  void pause_reading(bool pause);
  bool send(FrameKind kind, std::span<const std::byte> payload);
  bool send_replay();
  pty::Pty take_pty() { return std::move(pty_); }
  void drop_client();

 private:
  void drop_lagging_client();
  std::chrono::milliseconds timeout() const;
  void take(Request& request);
  Foreground foreground() const;
  void apply_size(std::uint16_t rows);
  void write_input();
  std::uint32_t master_events() const;
  base::IoResult<void> update_interest();
  void look_for_exit(std::vector<char>& buffer);
  // Writes what the socket takes now; false when the client had to go.
  bool flush_client();
  void watch_client(bool writable);
  bool should_end() const;

  Ring ring_;
  std::deque<char> pending_input_;
  pty::Pty pty_;
  std::chrono::seconds grace_;
  // Starts set, so that a host nobody attaches to ends after the grace time as well; Attach clears
  // it.
  std::optional<Clock::time_point> idle_since_;
  std::optional<Clock::time_point> exit_sent_at_;
  // The mask last given to the poller for the master. Its first value must match the registration
  // in run_host, or update_interest would skip a needed change.
  std::uint32_t master_events_ = EPOLLIN;
  HostKey key_;
  std::optional<Client> client_;
  std::optional<ExitRecord> exit_;
  std::optional<ExitRecord> reaped_;
  std::uint16_t columns_, lines_, cell_width_ = 0, cell_height_ = 0;
  // Read from pty_ during construction, so it has to stay declared after pty_.
  pid_t child_pid_;
  bool reading_ = true;
  bool paused_ = false;
  bool child_watched_ = true;
  int epoll_;
  UniqueFd& wake_;
  base::Receiver<Request>& requests_;
};

std::chrono::milliseconds left_of(std::chrono::milliseconds span, Clock::time_point since, Clock::time_point now) {
  // Rounding down here rounds the wait up: 999.6 ms of 1000 count as 999 and leave 1 ms, not a run
  // of zero waits.
  auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
  return passed >= span ? std::chrono::milliseconds(0) : span - passed;
}

std::chrono::milliseconds Serving::timeout() const {
  auto now = Clock::now();
  std::chrono::milliseconds t{1000};
  if (idle_since_) t = std::min(t, left_of(grace_, *idle_since_, now));
  if (exit_sent_at_) t = std::min(t, left_of(kAfterExit, *exit_sent_at_, now));
  if (client_ && client_->waiting() > 0) t = std::min(t, left_of(kClientStall, client_->last_progress, now));
  return t;
}

void Serving::watch_client(bool writable) {
  // Registered only while bytes wait: an idle socket is nearly always writable and would wake the
  // loop without end.
  if (!client_ || client_->watching_writable == writable) return;
  int fd = client_->connection->fd.get();
  if (writable)
    (void)epoll_set(epoll_, EPOLL_CTL_ADD, fd, EPOLLOUT, kClientKey);
  else
    (void)epoll_set(epoll_, EPOLL_CTL_DEL, fd, 0, kClientKey);
  client_->watching_writable = writable;
}

// The socket leaves the poller first, because the connection thread may still hold the descriptor
// open. Reading resumes, as without a client there is no backlog to wait for. idle_since_ is left
// to the caller: an Attach that replaces a client starts no idle time.
void Serving::drop_client() {
  if (!client_) return;
  watch_client(false);
  client_.reset();
  pause_reading(false);
}

// A client that could not keep up is told so: its socket is shut, so that
// its side reads the end instead of waiting on a host that stopped writing.
void Serving::drop_lagging_client() {
  if (!client_) return;
  ::shutdown(client_->connection->fd.get(), SHUT_RDWR);
  drop_client();
  idle_since_ = Clock::now();
}

// Sends what the socket takes without blocking, then judges the client: it goes when a send fails,
// when nothing has moved for kClientStall, or when more than backlog_limit waits. After false,
// references into client_ are dead.
bool Serving::flush_client() {
  if (!client_) return false;
  Client& c = *client_;
  while (c.waiting() > 0) {
    ssize_t n = ::send(c.connection->fd.get(), c.queue.data() + c.sent, c.waiting(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      c.last_progress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    drop_lagging_client();
    return false;
  }
  if (c.waiting() == 0) {
    c.queue.clear();
    c.sent = 0;
  } else if (c.sent > (1u << 20)) {
    // Erasing shifts all that still waits, so it is put off until more than 1 MiB of sent bytes
    // has gathered.
    c.queue.erase(0, c.sent);
    c.sent = 0;
  }
  bool stalled = c.waiting() > 0 && Clock::now() - c.last_progress >= kClientStall;
  if (stalled || c.waiting() > c.backlog_limit) {
    drop_lagging_client();
    return false;
  }
  watch_client(c.waiting() > 0);
  if (paused_ && c.waiting() <= kResumeBacklog) pause_reading(false);
  return true;
}

bool Serving::send(FrameKind kind, std::span<const std::byte> payload) {
  if (!client_) return false;
  // An empty queue had nothing to send, so the stall clock starts with this frame; otherwise a
  // quiet hour would count as an hour's stall.
  if (client_->waiting() == 0) client_->last_progress = Clock::now();
  QueueSink sink(client_->queue);
  if (!write_frame(sink, kind, payload)) return false;
  return flush_client();
}

// The ring goes straight into the queue behind the frame's header: a
// replay of its own first would make and fault in a second buffer of the
// ring's size.
bool Serving::send_replay() {
  if (!client_) return false;
  Client& c = *client_;
  if (c.waiting() == 0) c.last_progress = Clock::now();
  const std::size_t at = c.queue.size();
  // The length is not known until the ring has been appended, so a header with length 0 holds the
  // place and is overwritten below.
  const auto header = frame_header(FrameKind::Replay, 0);
  c.queue.append(reinterpret_cast<const char*>(header.data()), header.size());
  ring_.append_replay(c.queue);
  const std::size_t payload = c.queue.size() - at - kHeaderSize;
  if (payload > kMaxPayload) {
    c.queue.resize(at);
    return false;
  }
  const auto length = frame_header(FrameKind::Replay, static_cast<std::uint32_t>(payload));
  std::memcpy(c.queue.data() + at, length.data(), length.size());
  // The replay's own size comes on top of the usual allowance, or a large ring could get a new
  // client dropped at once.
  c.backlog_limit = payload + kClientBacklog;
  return flush_client();
}

void Serving::stop_reading() {
  reading_ = false;
  (void)update_interest();
}

// While paused the client's socket wakes the loop, and the child's end waits
// until the output before it has gone out.
void Serving::pause_reading(bool pause) {
  if (paused_ == pause) return;
  paused_ = pause;
  // Paused, the exit descriptor reports once instead of on every wait, since look_for_exit does
  // not reap then. Resuming sets plain EPOLLIN again, which reports an end that came meanwhile.
  if (child_watched_)
    (void)epoll_set(epoll_, EPOLL_CTL_MOD, pty_.exit_fd(), EPOLLIN | (pause ? std::uint32_t{EPOLLONESHOT} : 0u),
                    kChildKey);
  (void)update_interest();
}

// Reads until the terminal has nothing more, its other side is closed, or the client's backlog
// pauses reading. Without a client the output still enters the ring and nothing pauses.
void Serving::read_output(std::vector<char>& buffer) {
  while (reading_ && !paused_) {
    ssize_t n = ::read(pty_.master(), buffer.data(), buffer.size());
    if (n > 0) {
      std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
      ring_.push(bytes);
      send(FrameKind::Output, as_bytes(bytes));
      if (client_ && client_->waiting() >= kPauseBacklog) pause_reading(true);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    stop_reading();  // the end, or the child closed its side (EIO)
  }
}

void Serving::apply_size(std::uint16_t rows) {
  // Clamped to 16 bits: 2000 columns of 40 pixels are 80000, which would wrap to 14464 but is
  // reported as 65535.
  auto pixels = [](unsigned cells, unsigned cell) {
    return static_cast<std::uint16_t>(std::min<unsigned>(cells * cell, 0xFFFF));
  };
  (void)pty_.resize({rows, columns_, pixels(columns_, cell_width_), pixels(rows, cell_height_)});
}

Foreground Serving::foreground() const {
  if (exit_) return {};
  auto group = pty_.foreground_group();
  if (!group || *group == 0) return {};
  if (*group == child_pid_) return {Foreground::Front::Shell, std::nullopt};
  return {Foreground::Front::Other, foreground::process_name(*group)};
}

void Serving::take(Request& request) {
  // A replaced client's thread may still post; its id no longer matches, so these late requests
  // are ignored.
  const auto current = [&](ClientId id) { return client_ && client_->id == id; };
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::Attach>) {
          // A new client takes over from the one before. Ring and frames are handled on this one
          // thread, so the replay holds all output read so far, and the Output frames queued after
          // it go on without a gap or a repeat.
          drop_client();
          client_ = Client{.connection = std::move(r.connection), .id = r.id};
          idle_since_.reset();
          Hello hello{kProtocolVersion, static_cast<std::uint32_t>(::getpid()),
                      static_cast<std::uint32_t>(child_pid_), columns_, lines_, key_};
          auto hello_bytes = hello.encode();
          if (!send(FrameKind::Hello, hello_bytes)) return;
          if (!send_replay()) return;
          if (exit_ && send(FrameKind::Exit, exit_->encode())) exit_sent_at_ = Clock::now();
        } else if constexpr (std::is_same_v<R, request::Gone>) {
          if (current(r.id)) {
            drop_client();
            idle_since_ = Clock::now();
          }
        } else if constexpr (std::is_same_v<R, request::Input>) {
          if (current(r.id))
            for (std::byte b : r.bytes) pending_input_.push_back(static_cast<char>(b));
        } else if constexpr (std::is_same_v<R, request::Resize>) {
          if (current(r.id)) {
            columns_ = r.size.columns;
            lines_ = r.size.lines;
            cell_width_ = r.size.cell_width;
            cell_height_ = r.size.cell_height;
            apply_size(lines_);
          }
        } else if constexpr (std::is_same_v<R, request::Repaint>) {
          // A terminal set to the size it already has sends no SIGWINCH, so the height goes down
          // by one and back: 24 lines become 23, then 24. With 0 lines the subtraction would wrap
          // to 65535.
          if (current(r.id) && lines_ >= 2) {
            apply_size(static_cast<std::uint16_t>(lines_ - 1));
            apply_size(lines_);
          }
        } else if constexpr (std::is_same_v<R, request::ForegroundQuery>) {
          if (current(r.id)) send(FrameKind::Foreground, foreground().encode());
        }
      },
      request);
}

void Serving::write_input() {
  while (!pending_input_.empty()) {
    // The deque's first contiguous block.
    char block[4096];
    std::size_t n = std::min(pending_input_.size(), sizeof block);
    std::copy_n(pending_input_.begin(), n, block);
    ssize_t w = ::write(pty_.master(), block, n);
    if (w > 0) {
      pending_input_.erase(pending_input_.begin(), pending_input_.begin() + w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return;
    // On other errors the input is thrown away rather than tried again on each turn.
    pending_input_.clear();
    return;
  }
}

std::uint32_t Serving::master_events() const {
  const std::uint32_t out = pending_input_.empty() ? 0u : std::uint32_t{EPOLLOUT};
  // The poller reports a hang-up whatever the mask says. One-shot makes it do so once, so that a
  // closed child side does not spin the loop.
  if (!reading_) return EPOLLONESHOT | out;
  // Input still goes in on every turn of the loop, which the client wakes.
  if (paused_) return EPOLLONESHOT;
  return EPOLLIN | out;
}

base::IoResult<void> Serving::update_interest() {
  const std::uint32_t events = master_events();
  if (events == master_events_) return {};
  master_events_ = events;
  return epoll_set(epoll_, EPOLL_CTL_MOD, pty_.master(), events, kMasterKey);
}

// Works in two steps that may be turns apart. First the child is reaped into reaped_; then the
// output still in the terminal is read. If that pauses, exit_ stays unset and a later call goes on
// from reaped_ once the client has caught up.
void Serving::look_for_exit(std::vector<char>& buffer) {
  if (exit_) return;
  if (!reaped_) {
    if (paused_) return;
    auto end = pty_.try_wait();
    if (!end || !*end) return;
    // A reaped child's pidfd stays readable: it leaves the poller.
    if (child_watched_) {
      (void)epoll_set(epoll_, EPOLL_CTL_DEL, pty_.exit_fd(), 0, kChildKey);
      child_watched_ = false;
    }
    reaped_ = ExitRecord{(*end)->code};
  }
  read_output(buffer);
  // The output before the end goes out first.
  if (paused_) return;
  pending_input_.clear();
  exit_ = reaped_;
  if (send(FrameKind::Exit, exit_->encode())) exit_sent_at_ = Clock::now();
}

bool Serving::should_end() const {
  auto now = Clock::now();
  // A client that was sent the Exit gets kAfterExit to leave by itself; if it is already gone the
  // host ends at once. An exit nobody was told of waits for an Attach or the grace time.
  if (exit_sent_at_ && (!client_ || now - *exit_sent_at_ >= kAfterExit)) return true;
  if (idle_since_ && now - *idle_since_ >= grace_) return true;
  return false;
}

// One turn does everything in a fixed order, whichever events came. Output is read before requests
// are taken, so that an Attach gets it in its replay; input and the poller's mask follow the
// requests that may change them.
base::IoResult<void> Serving::run() {
  std::vector<char> buffer(kReadBuffer);
  std::vector<epoll_event> events(1024);
  for (;;) {
    int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                         static_cast<int>(timeout().count()));
    if (n < 0 && errno != EINTR) return base::errno_error("wait on the poller");
    std::uint64_t count;
    // Emptied before the requests are taken. A request posted after this makes the descriptor
    // readable again and ends the next wait at once; emptied later, its wake-up could be lost.
    while (::read(wake_.get(), &count, sizeof count) > 0) {
    }

    read_output(buffer);
    bool kill = false;
    while (auto request = requests_.try_recv()) {
      if (std::holds_alternative<request::Kill>(*request))
        kill = true;
      else
        take(*request);
    }
    if (kill) return {};
    write_input();
    if (auto ok = update_interest(); !ok) return ok;
    look_for_exit(buffer);
    if (client_) flush_client();
    if (should_end()) return {};
  }
}

// Blocks the three ending signals in the calling thread, before any thread
// of ours starts, so that every thread inherits the mask and only the signal
// thread sees them.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Turns each ending signal into a Kill request, so that the host leaves through the loop's normal
// way out. The thread is detached and owns its descriptor and its Post; it ends when a post fails.
base::IoResult<void> forward_signals(Post post) {
  sigset_t set = ending_signals();
  UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!fd) return base::errno_error("read signals");
  try {
    std::thread([fd = std::move(fd), post = std::move(post)]() mutable {
      base::set_current_thread_name("quibc-terminal-signals");
      for (;;) {
        signalfd_siginfo info;
        ssize_t n = ::read(fd.get(), &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof info)) return;
        if (!post.post(request::Kill{})) return;
      }
    }).detach();
  } catch (const std::system_error& e) {
    return base::io_error(IoErrorKind::Other, fmt::format("start the signal thread: {}", e.what()));
  }
  return {};
}

// Tells the first client to attach within ten seconds why there is no terminal: a Hello with child
// pid 0, then a Failure frame. The deadline is fixed once, so other requests in between do not
// extend it.
void no_pty(const HostOptions& options, const base::IoError& error, base::Receiver<Request>& requests) {
  Hello hello{kProtocolVersion, static_cast<std::uint32_t>(::getpid()), 0, options.columns, options.lines,
              options.key};
  auto deadline = Clock::now() + kNoPtyWait;
  for (;;) {
    auto request = requests.recv_until(deadline);
    if (!request) return;
    if (auto* attach = std::get_if<request::Attach>(&*request)) {
      SocketStream out(attach->connection->fd.get());
      auto bytes = hello.encode();
      if (write_frame(out, FrameKind::Hello, bytes)) (void)write_frame(out, FrameKind::Failure, error.message);
      return;
    }
    if (std::holds_alternative<request::Kill>(*request)) return;
  }
}

void remove_files(const ipc::endpoint::Endpoint& endpoint) {
  ::unlink(endpoint.socket_path.c_str());
  ::unlink(endpoint.lock_path.c_str());
}

}  // namespace

// Queues first, wakes second: the other way round the loop could wake, find nothing and sleep
// again. A full counter would refuse the write, but it is already readable and wakes the loop by
// itself.
bool Post::post(Request request) {
  bool sent = sender_.send(std::move(request)).has_value();
  std::uint64_t one = 1;
  (void)!::write(wake_->get(), &one, sizeof one);
  return sent;
}

// Posts one client's frames until it detaches, its stream ends or a read fails. Attach goes first,
// so that the loop knows the id before another request carries it. When a post fails nobody takes
// requests any more, so no Gone follows.
void serve_client(std::shared_ptr<Connection> connection, ClientId id, Post post) {
  if (!post.post(request::Attach{connection, id})) return;
  SocketStream in(connection->fd.get());
  std::vector<std::byte> buffer;
  for (;;) {
    auto kind = read_frame_up_to(in, buffer, kClientFrameLimit, kClientFrameDeadline);
    if (!kind || !*kind || **kind == FrameKind::Detach) {
      post.post(request::Gone{id});
      return;
    }
    bool posted = true;
    switch (**kind) {
      case FrameKind::Input: posted = post.post(request::Input{std::exchange(buffer, {}), id}); break;
      case FrameKind::Resize:
        if (auto size = SizeRecord::decode(buffer)) posted = post.post(request::Resize{*size, id});
        break;
      case FrameKind::Repaint: posted = post.post(request::Repaint{id}); break;
      case FrameKind::Foreground: posted = post.post(request::ForegroundQuery{id}); break;
      case FrameKind::Kill: posted = post.post(request::Kill{}); break;
      default: break;
    }
    if (!posted) return;
  }
}

base::IoResult<void> run_host(const HostOptions& options) {
  // signalfd only receives signals that are blocked; unblocked, they would end the process before
  // end_service removes the socket and lock files.
  sigset_t ending = ending_signals();
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  auto bound = ipc::server::bind(options.endpoint);
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (!*bound) return base::io_error(IoErrorKind::AddrInUse, "another terminal host holds this endpoint");
  ipc::server::InstanceListener listener = std::move(**bound);

  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll) return base::errno_error("make the poller");

  auto [sender, requests] = base::unbounded<Request>();
  auto wake = std::make_shared<UniqueFd>(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!*wake) return base::errno_error("make the wake-up");
  if (auto ok = epoll_set(epoll.get(), EPOLL_CTL_ADD, wake->get(), EPOLLIN, kWakeKey); !ok) return ok;
  Post post(sender, wake);

  auto next_id = std::make_shared<std::atomic<ClientId>>(1);
  // Clients may connect from here on, before there is a pty. Their requests wait in the queue
  // until Serving or no_pty takes them.
  auto server = ipc::server::serve_streams(
      options.endpoint, std::move(listener.listener), std::move(listener.lock),
      [post, next_id](UniqueFd fd, const ipc::server::Shutdown&) {
        ClientId id = next_id->fetch_add(1, std::memory_order_relaxed);
        serve_client(std::make_shared<Connection>(Connection{std::move(fd)}), id, post);
      },
      [](UniqueFd) {});

  auto end_service = [&] {
    std::move(server).shutdown();
    remove_files(options.endpoint);
  };

  if (auto ok = forward_signals(post); !ok) return ok;

  pty::Spawn spawn{.program = options.program,
                   .args = options.args,
                   .cwd = options.cwd,
                   .size = {options.lines, options.columns, 0, 0}};
  std::optional<pty::Pty> pty;
  base::IoError last{};
  // Up to six tries with 20 ms between them, at most 100 ms of pausing. A missing program or a
  // refused permission is not expected to change by waiting, so these two break off at once.
  for (int attempt = 1; attempt <= kPtyAttempts; ++attempt) {
    auto made = pty::Pty::spawn(spawn);
    if (made) {
      pty = std::move(*made);
      break;
    }
    last = made.error();
    if (last.kind == IoErrorKind::NotFound || last.kind == IoErrorKind::PermissionDenied ||
        attempt == kPtyAttempts)
      break;
    std::fprintf(stderr, "quibc-terminal: no pty (%s); trying again\n", last.message.c_str());
    std::this_thread::sleep_for(kPtyRetryPause);
  }
  if (!pty) {
    no_pty(options, last, requests);
    end_service();
    return std::unexpected(last);
  }

  if (auto ok = epoll_set(epoll.get(), EPOLL_CTL_ADD, pty->master(), EPOLLIN, kMasterKey); !ok) {
    pty->release();
    end_service();
    return ok;
  }
  if (auto ok = epoll_set(epoll.get(), EPOLL_CTL_ADD, pty->exit_fd(), EPOLLIN, kChildKey); !ok) {
    pty->release();
    end_service();
    return ok;
  }

  auto serving = std::make_unique<Serving>(options, std::move(*pty), epoll.get(), *wake, requests);
  auto result = serving->run();

  // The ending.
  pty::Pty closing = serving->take_pty();
  (void)::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, closing.master(), nullptr);
  (void)::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, closing.exit_fd(), nullptr);
  serving->drop_client();
  std::promise<void> closed;
  auto closed_future = closed.get_future();
  // release() gets its own thread so that a slow close cannot hold up the ending for more than the
  // two seconds waited below. The thread owns the pty and the promise, so it can outlast this
  // function.
  std::thread([p = std::move(closing), done = std::move(closed)]() mutable {
    base::set_current_thread_name("quibc-terminal-close");
    p.release();
    done.set_value();
  }).detach();
  (void)closed_future.wait_for(kCloseWait);
  // Goes before requests is moved away below, as it holds a reference to it.
  serving.reset();
  { auto closing_queue = std::move(requests); }  // connection threads' posts fail from here on
  end_service();
  return result;
}

}  // namespace quibra::terminal::host
