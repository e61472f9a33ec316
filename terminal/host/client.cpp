/*
 * Connects to a terminal host over a local socket and keeps an emulated terminal in step with it.
 * Opening checks the peer's user, then the key in its hello, and waits for the replay, which is
 * left for the caller. Starting uses up the connection and runs three detached threads: one turns
 * frames into messages, one feeds output to the terminal under its lock and raises events, and one
 * writes queued requests. They stop through their queues: when the reader ends, the parser sees
 * its queue close and asks the writer to detach.
 */
#include "terminal/host/client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "base/utf8.h"
#include "ipc/client.h"

namespace quibra::terminal::host::client {

namespace {

using base::IoErrorKind;

// Reads that give up at a deadline of their own as well as the caller's.
class BoundedSource final : public FrameSource {
 public:
  BoundedSource(FrameSource& inner, Clock::time_point until) : inner_(inner), until_(until) {}
  base::IoResult<std::size_t> read_some(std::span<std::byte> buf, std::optional<Clock::time_point> until) override {
    // The earlier deadline wins, so a caller can shorten a wait but never push it past `until_`.
    // That caps the whole handshake however many frames arrive. The inner source is held by
    // reference and must outlive this object.
    return inner_.read_some(buf, until ? std::min(*until, until_) : until_);
  }

 private:
  FrameSource& inner_;
  Clock::time_point until_;
};

// Each kind's limit is checked against the length prefix before anything is
// read into the buffer: output frames may hold 64 KiB, every other kind 4 KiB.
std::uint64_t linked_limit(FrameKind kind) {
  return kind == FrameKind::Output ? kOutputFrameLimit : kSmallFrameLimit;
}

// While the handshake waits for the replay, which may hold the whole ring,
// and for a failure text; other kinds keep their limits from after it.
std::uint64_t handshake_limit(FrameKind kind) {
  return kind == FrameKind::Replay || kind == FrameKind::Failure ? kMaxPayload : linked_limit(kind);
}

// The next frame, or none at the end of the stream; a frame past its limit is
// a read error.
base::IoResult<std::optional<FrameKind>> read_limited(FrameSource& source, std::vector<std::byte>& buffer) {
  return read_frame_within(source, buffer, &linked_limit, kFrameDeadline);
}

// Each alternative of Outgoing needs its own branch here: for a new one without a branch, the
// lambda would reach its end without returning a value. Kinds without data send an empty payload.
base::IoResult<void> write_outgoing(SocketStream& stream, const Outgoing& message) {
  return std::visit(
      [&](const auto& m) -> base::IoResult<void> {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, outgoing::Input>) return write_frame(stream, FrameKind::Input, m.bytes);
        if constexpr (std::is_same_v<T, outgoing::Resize>) return write_frame(stream, FrameKind::Resize, m.bytes);
        if constexpr (std::is_same_v<T, outgoing::Repaint>)
          return write_frame(stream, FrameKind::Repaint, std::string_view{});
        if constexpr (std::is_same_v<T, outgoing::ForegroundQuery>)
          return write_frame(stream, FrameKind::Foreground, std::string_view{});
        if constexpr (std::is_same_v<T, outgoing::Kill>) return write_frame(stream, FrameKind::Kill, std::string_view{});
        if constexpr (std::is_same_v<T, outgoing::Detach>)
          return write_frame(stream, FrameKind::Detach, std::string_view{});
      },
      message);
}

// Runs until the stream ends, a read fails or the parser no longer takes messages. Returning
// destroys `in`, and the closed queue is how the parser learns that the host is gone. Frames of
// other kinds, and exit or foreground frames that do not decode, are passed over.
void read_loop(base::UniqueFd fd, base::Sender<Incoming> in, std::shared_ptr<Answers> answers) {
  SocketStream stream(fd.get());
  std::vector<std::byte> buffer;
  for (;;) {
    auto kind = read_limited(stream, buffer);
    if (!kind || !*kind) break;
    switch (**kind) {
      case FrameKind::Output: {
        // The bytes move into the message without a copy, and the exchange leaves an empty vector
        // for the next frame.
        incoming::Output message{std::exchange(buffer, {})};
        if (!in.send(std::move(message))) return;
        break;
      }
      case FrameKind::Exit:
        if (auto exit = read_exit(buffer))
          if (!in.send(*exit)) return;
        break;
      case FrameKind::Foreground:
        if (auto fg = read_foreground(buffer)) {
          {
            // Value, time and counter change together under the lock. The counter lets a waiter
            // notice a new answer even if it equals the previous one.
            std::lock_guard lock(answers->mutex);
            answers->value = std::move(*fg);
            answers->at = std::chrono::steady_clock::now();
            ++answers->counter;
          }
          answers->changed.notify_all();
        }
        break;
      default:
        break;
    }
  }
}

// Ends when every sender is gone, when a write fails, or after a kill or detach, which are the
// last things sent; whatever is queued behind them is dropped.
void write_loop(base::UniqueFd fd, base::Receiver<Outgoing> out, std::shared_ptr<std::atomic<bool>> done) {
  SocketStream stream(fd.get());
  for (;;) {
    auto message = out.recv();
    if (!message) break;
    if (!write_outgoing(stream, *message)) break;
    if (std::holds_alternative<outgoing::Kill>(*message) || std::holds_alternative<outgoing::Detach>(*message)) break;
  }
  ::shutdown(fd.get(), SHUT_WR);
  // The reader holds a duplicate of this socket, so closing this descriptor alone would not signal
  // the end to the host; the shutdown does. The flag is set last, once this half is closed.
  fd.reset();
  done->store(true, std::memory_order_release);
}

// The callers take the events under the terminal's lock but call this after releasing it, so a
// listener may lock the terminal itself.
void send_all(emulator::Listener& listener, std::vector<emulator::Event> events) {
  for (auto& e : events) listener.send_event(std::move(e));
}

// QUIBRA_FRAME_TRACE: each new longest hold of a terminal's lock by the
// parse, on standard error, for the flood benchmark.
bool hold_trace_on() {
  static const bool on = std::getenv("QUIBRA_FRAME_TRACE") != nullptr;
  return on;
}

void trace_hold(std::chrono::steady_clock::duration held, std::size_t bytes) {
  // One maximum is shared by all terminals in the process.
  static std::atomic<long long> longest{0};
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(held).count();
  long long seen = longest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop tries again only while this hold is still the
  // longest. With 500 ns stored, a hold of 800 is stored and printed, and one of 700 after it
  // prints nothing.
  while (ns > seen)
    if (longest.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
      std::fprintf(stderr, "terminal-hold-trace %lld %zu\n", ns, bytes);
      break;
    }
}

// The loop ends on an exit message or a closed queue, each time with an event for the listener,
// and then queues a detach so that the writer stops as well.
void parse_loop(base::Receiver<Incoming> in, std::shared_ptr<emulator::Listener> listener, base::Sender<Outgoing> out,
                std::shared_ptr<emulator::SharedTerminal> shared, std::shared_ptr<ShellTracker> tracker,
                std::shared_ptr<const std::function<void()>> wake) {
  emulator::Processor processor;
  for (;;) {
    std::expected<Incoming, base::RecvError> message;
    // While a synchronized update is open, the wait is limited: a program that never closes it
    // would otherwise freeze the display. On a timeout the held output is applied and shown; any
    // other error falls through to the closed-queue handling below.
    if (auto deadline = processor.sync_deadline()) {
      message = in.recv_until(*deadline);
      if (!message && message.error() == base::RecvError::Timeout) {
        std::vector<emulator::Event> events;
        {
          std::lock_guard lock(shared->mutex);
          processor.end_sync(shared->terminal);
          events = processor.take_events();
        }
        send_all(*listener, std::move(events));
        listener->send_event(emulator::event::WakeUp{});
        continue;
      }
    } else {
      message = in.recv();
    }
    // The last screen shows what a synchronized update still held.
    if ((!message || std::holds_alternative<incoming::Exit>(*message)) && processor.sync_pending()) {
      std::vector<emulator::Event> events;
      {
        std::lock_guard lock(shared->mutex);
        processor.end_sync(shared->terminal);
        events = processor.take_events();
      }
      send_all(*listener, std::move(events));
    }
    // The stream ended without an exit frame, so there is no status to report.
    if (!message) {
      listener->send_event(emulator::event::Exit{});
      break;
    }
    if (auto* exit = std::get_if<incoming::Exit>(&*message)) {
      // The code is packed as a wait status for a normal exit: 3 becomes 0x0300, or 768, and
      // WEXITSTATUS gives 3 again. Only the low 8 bits survive.
      if (exit->known)
        listener->send_event(emulator::event::ChildExit{(exit->code & 0xFF) << 8});
      else
        listener->send_event(emulator::event::Exit{});
      break;
    }
    auto& bytes = std::get<incoming::Output>(*message).bytes;
    // A view into the message's own bytes, valid until the next turn of the loop.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The tracker sees the output before the terminal does and outside the terminal's lock. Both
    // it and the wake callback are optional.
    if (tracker && tracker->feed_at(text, std::chrono::steady_clock::now()) && wake && *wake) (*wake)();
    std::vector<emulator::Event> events;
    {
      std::lock_guard lock(shared->mutex);
      // Taken after the lock is acquired, so the trace measures how long it is held and not the
      // wait for it.
      const auto held_from = std::chrono::steady_clock::now();
      processor.advance(shared->terminal, text);
      events = processor.take_events();
      if (hold_trace_on()) trace_hold(std::chrono::steady_clock::now() - held_from, bytes.size());
    }
    send_all(*listener, std::move(events));
    // If the open update holds back at least as many bytes as this chunk brought, nothing new
    // reached the screen and no redraw is asked for. With 100 bytes in and 40 held, 60 were
    // applied, so the listener is woken.
    if (processor.synced_bytes() < bytes.size()) listener->send_event(emulator::event::WakeUp{});
  }
  (void)out.send(outgoing::Detach{});
}

}  // namespace

base::IoError not_a_host(std::string_view reason) {
  return base::IoError{IoErrorKind::InvalidData, fmt::format("no terminal host answered: {}", reason)};
}

std::optional<Foreground> read_foreground(std::span<const std::byte> payload) { return Foreground::decode(payload); }

// The first byte says whether the code is known, and the next four hold it with the lowest byte
// first: 01 03 00 00 00 is a known 3, and four FF bytes give -1. A short payload gives nothing;
// extra bytes are ignored.
std::optional<incoming::Exit> read_exit(std::span<const std::byte> payload) {
  if (payload.size() < kExitSize) return std::nullopt;
  std::uint32_t code = 0;
  for (int i = 3; i >= 0; --i) code = (code << 8) | std::to_integer<std::uint8_t>(payload[1 + i]);
  return incoming::Exit{payload[0] != std::byte{0}, static_cast<std::int32_t>(code)};
}

// Cuts the input into frames of at most kInputFrameMax bytes, in order: two and a half times that
// size makes three frames, and empty input makes none. It stops quietly once the queue is closed.
void HostLink::input(std::span<const std::byte> bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kInputFrameMax) {
    auto piece = bytes.subspan(at, std::min(kInputFrameMax, bytes.size() - at));
    if (!out_.send(outgoing::Input{{piece.begin(), piece.end()}})) return;
  }
}

// The lock is held from noting the counter until the wait releases it. The reader needs the same
// lock to store an answer, so one that arrives at once cannot slip in before the count is noted
// and be missed. Any new answer ends the wait, even one to an earlier query.
std::optional<Foreground> HostLink::foreground() {
  std::unique_lock lock(answers_->mutex);
  const std::uint64_t noted = answers_->counter;
  // A writer that has ended takes nothing more, though its queue may still be open.
  if (writer_finished() || !out_.send(outgoing::ForegroundQuery{})) return std::nullopt;
  if (!answers_->changed.wait_for(lock, kForegroundWait, [&] { return answers_->counter != noted; }))
    return std::nullopt;
  return answers_->value;
}

// Never sends a query or waits. A counter of 0 means that no answer has come yet, so the stored
// time means nothing and is not looked at.
std::optional<Foreground> HostLink::recent_foreground(std::chrono::milliseconds max_age) const {
  std::lock_guard lock(answers_->mutex);
  if (answers_->counter == 0 || std::chrono::steady_clock::now() - answers_->at > max_age) return std::nullopt;
  return answers_->value;
}

std::uint64_t HostLink::foreground_answers() const {
  std::lock_guard lock(answers_->mutex);
  return answers_->counter;
}

// True means the message was queued, not that it reached the host.
bool HostLink::post(Outgoing message) {
  if (writer_finished()) return false;
  return out_.send(std::move(message)).has_value();
}

base::IoResult<Connection> Connection::open(const ipc::endpoint::Endpoint& endpoint, const HostKey& key) {
  // One deadline for hello and replay together, counted from before the connect.
  const auto until = Clock::now() + kOpenDeadline;
  auto fd = ipc::client::connect(endpoint);
  if (!fd) return std::unexpected(std::move(fd.error()));
  // The socket sits in our private folder, but a link there can lead to
  // another user's host: nothing is read from or sent to it.
  if (!ipc::client::check_peer_user(fd->get(), ::getuid())) return std::unexpected(not_a_host("it runs as another user"));

  SocketStream stream(fd->get());
  BoundedSource source(stream, until);
  auto timed_out = [](base::IoError e) -> base::IoError {
    if (e.kind == IoErrorKind::TimedOut)
      return base::IoError{IoErrorKind::TimedOut, "no terminal host answered: it sent no replay in time"};
    return e;
  };

  std::vector<std::byte> buffer;
  // The hello has a limit of its own, so a peer whose key is not yet checked cannot make the
  // buffer grow to replay size.
  auto first = read_frame_up_to(source, buffer, kHelloFrameLimit);
  if (!first) return std::unexpected(timed_out(std::move(first.error())));
  if (!*first) return std::unexpected(not_a_host("it hung up"));
  if (**first != FrameKind::Hello) return std::unexpected(not_a_host("it did not start with a hello"));
  auto hello = Hello::decode(buffer);
  if (!hello) return std::unexpected(not_a_host("a short hello"));
  if (hello->key != key) return std::unexpected(not_a_host("its hello does not carry this terminal's key"));

  // Frames of other kinds that come before the replay are read and discarded.
  for (;;) {
    auto kind = read_frame_within(source, buffer, &handshake_limit);
    if (!kind) return std::unexpected(timed_out(std::move(kind.error())));
    if (!*kind) return std::unexpected(not_a_host("it hung up before the replay"));
    if (**kind == FrameKind::Failure) {
      // The text comes from another process and may hold broken UTF-8, so it is repaired before it
      // goes into an error.
      std::string_view raw(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      return std::unexpected(base::IoError{IoErrorKind::Other, base::to_valid_utf8(raw)});
    }
    if (**kind == FrameKind::Replay) break;
  }

  // Reader and writer each own a descriptor for the same socket, so either can close its own
  // without pulling it away from the other.
  base::UniqueFd second(::dup(fd->get()));
  if (!second) return base::errno_error("split the connection");
  Connection c;
  c.replay = std::move(buffer);
  c.hello = *hello;
  c.read_half_ = std::move(*fd);
  c.write_half_ = std::move(second);
  return c;
}

// Callable only on an rvalue, since both halves of the socket move into threads. `replay` is not
// touched here, so the caller has to deal with it separately.
base::IoResult<HostLink> Connection::start(std::shared_ptr<emulator::SharedTerminal> terminal,
                                           std::shared_ptr<emulator::Listener> listener,
                                           std::shared_ptr<ShellTracker> tracker,
                                           std::shared_ptr<const std::function<void()>> wake) && {
  // Output waiting for the parser is capped at eight messages, while requests to the host have no
  // cap, so queueing one does not wait for room.
  auto [in_tx, in_rx] = base::bounded<Incoming>(8);
  auto [out_tx, out_rx] = base::unbounded<Outgoing>();
  auto answers = std::make_shared<Answers>();
  auto writer_done = std::make_shared<std::atomic<bool>>(false);

  auto reader = base::start_thread("quibc-terminal-read",
                                   [fd = std::move(read_half_), in = std::move(in_tx), answers]() mutable {
                                     read_loop(std::move(fd), std::move(in), std::move(answers));
                                   });
  if (!reader) return std::unexpected(std::move(reader.error()));
  reader->detach();

  auto writer = base::start_thread("quibc-terminal-write",
                                   [fd = std::move(write_half_), out = std::move(out_rx), writer_done]() mutable {
                                     write_loop(std::move(fd), std::move(out), std::move(writer_done));
                                   });
  if (!writer) return std::unexpected(std::move(writer.error()));
  // The link watches the writer through its flag; a join would wait on the
  // parse thread's sender.
  writer->detach();

  // The parser gets a copy of the sender and the link keeps the original, so the writer's queue
  // closes only when both are gone. The detach that the parser sends at its end is what stops the
  // writer while a link still exists.
  auto parser = base::start_thread("quibc-terminal-parse", [in = std::move(in_rx), listener, out = out_tx, terminal,
                                                            tracker, wake]() mutable {
    parse_loop(std::move(in), std::move(listener), std::move(out), std::move(terminal), std::move(tracker),
               std::move(wake));
  });
  if (!parser) return std::unexpected(std::move(parser.error()));
  parser->detach();

  return HostLink(std::move(out_tx), std::move(writer_done), std::move(answers));
}

}  // namespace quibra::terminal::host::client
