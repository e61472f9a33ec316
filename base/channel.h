#pragma once
// Multi-producer channels, bounded or unbounded, with select over several
// receivers and a deadline, and one-shot reply channels.
//
//   auto [tx, rx] = bounded<Cmd>(256);   // or unbounded<Cmd>()
//   tx.send(cmd);                        // waits while full; fails (value back) once rx is gone
//   auto c = rx.recv();                  // waits; Disconnected only when empty and every sender is gone
//
//   Select sel;                          // a coordinator turn
//   std::size_t cmds = sel.add(cmd_rx), results = sel.add(result_rx);
//   auto ready = sel.wait(next_deadline);   // index of a ready receiver, nullopt at the deadline
//   ... then drain each receiver with try_recv() in a fixed order.
//
//   auto [reply, answer] = reply_channel<IoResult<void>>();
//   std::move(reply).send(result);       // fails harmlessly when the asker is gone
//
// Senders are copyable (each copy counts as a sender); receivers move only.
// Values a dropped receiver still held are destroyed outside the channel's
// lock, so a queued value may itself own a sender of the same channel.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/invariant.h"

namespace quibra::base {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

enum class RecvError {
  Empty,         // try_recv: nothing queued, a sender still exists
  Timeout,       // recv_until: the deadline passed first
  Disconnected,  // nothing queued and every sender is gone
};

// The receiver is gone; the value comes back.
template <class T>
struct SendError {
  T value;
};

// try_send failed: the channel was full (full = true) or the receiver is gone.
template <class T>
struct TrySendError {
  bool full;
  T value;
};

namespace detail {

struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool signaled = false;
  void notify();
};

class ChannelCore {
 public:
  virtual ~ChannelCore() = default;

  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::vector<Waiter*> waiters;  // selects blocked on this channel
  // Runs once, outside the lock, when the channel next becomes ready.
  std::function<void()> ready_hook;

  virtual bool has_items_locked() const = 0;
  bool ready_locked() const { return has_items_locked() || senders == 0; }
  // Wakes one receiver and every select; call with the mutex held.
  void wake_locked();
  void add_sender();
  void drop_sender();
};

template <class T>
class Channel final : public ChannelCore {
 public:
  explicit Channel(std::size_t capacity) : capacity(capacity) {}
  bool has_items_locked() const override { return !queue.empty(); }
  bool full_locked() const { return capacity != 0 && queue.size() >= capacity; }

  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
};

}  // namespace detail

template <class T>
class Receiver;
class Select;

template <class T>
class Sender {
 public:
  Sender() = default;  // sends nothing: every send fails
  Sender(const Sender& o) : ch_(o.ch_) {
    if (ch_) ch_->add_sender();
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender o) noexcept {
    std::swap(ch_, o.ch_);
    return *this;
  }
  ~Sender() {
    if (ch_) ch_->drop_sender();
  }

  // Queues the value, waiting while a bounded channel is full.
  std::expected<void, SendError<T>> send(T value) {
    if (!ch_) return std::unexpected(SendError<T>{std::move(value)});
    std::unique_lock lock(ch_->mutex);
    ch_->not_full.wait(lock, [&] { return !ch_->receiver_alive || !ch_->full_locked(); });
    if (!ch_->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
    ch_->queue.push_back(std::move(value));
    ch_->wake_locked();
    std::function<void()> hook = std::exchange(ch_->ready_hook, nullptr);
    lock.unlock();
    if (hook) hook();
    return {};
  }

  // Queues the value only if there is room now.
  std::expected<void, TrySendError<T>> try_send(T value) {
    if (!ch_) return std::unexpected(TrySendError<T>{false, std::move(value)});
    std::unique_lock lock(ch_->mutex);
    if (!ch_->receiver_alive) return std::unexpected(TrySendError<T>{false, std::move(value)});
    if (ch_->full_locked()) return std::unexpected(TrySendError<T>{true, std::move(value)});
    ch_->queue.push_back(std::move(value));
    ch_->wake_locked();
    std::function<void()> hook = std::exchange(ch_->ready_hook, nullptr);
    lock.unlock();
    if (hook) hook();
    return {};
  }

  // False once the receiver is gone.
  bool is_connected() const {
    if (!ch_) return false;
    std::lock_guard lock(ch_->mutex);
    return ch_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  explicit Sender(std::shared_ptr<detail::Channel<T>> ch) : ch_(std::move(ch)) {}
  std::shared_ptr<detail::Channel<T>> ch_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver o) noexcept {
    std::swap(ch_, o.ch_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for a value; Disconnected when none is queued and no sender is left.
  std::expected<T, RecvError> recv() { return recv_impl(std::nullopt); }
  // As recv, but gives up with Timeout at the deadline.
  std::expected<T, RecvError> recv_until(Deadline deadline) { return recv_impl(deadline); }
  std::expected<T, RecvError> try_recv() {
    if (!ch_) return std::unexpected(RecvError::Disconnected);
    std::lock_guard lock(ch_->mutex);
    return take_locked();
  }

  // `hook` runs once, on whichever thread makes the channel ready (a value
  // queued, or the last sender gone), or at once when it already is. It must
  // not wait on this channel; one hook at a time, a later one replaces it.
  void on_ready(std::function<void()> hook) {
    if (!ch_) return hook();
    {
      std::lock_guard lock(ch_->mutex);
      if (!ch_->ready_locked()) {
        ch_->ready_hook = std::move(hook);
        return;
      }
    }
    hook();
  }

  std::size_t size() const {
    if (!ch_) return 0;
    std::lock_guard lock(ch_->mutex);
    return ch_->queue.size();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
  friend class Select;
  explicit Receiver(std::shared_ptr<detail::Channel<T>> ch) : ch_(std::move(ch)) {}

  std::expected<T, RecvError> take_locked() {
    if (!ch_->queue.empty()) {
      T v = std::move(ch_->queue.front());
      ch_->queue.pop_front();
      if (ch_->capacity) ch_->not_full.notify_one();
      return v;
    }
    return std::unexpected(ch_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
  }

  std::expected<T, RecvError> recv_impl(std::optional<Deadline> deadline) {
    if (!ch_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(ch_->mutex);
    auto ready = [&] { return ch_->ready_locked(); };
    if (deadline) {
      if (!ch_->not_empty.wait_until(lock, *deadline, ready)) return std::unexpected(RecvError::Timeout);
    } else {
      ch_->not_empty.wait(lock, ready);
    }
    return take_locked();
  }

  void close() {
    if (!ch_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(ch_->mutex);
      ch_->receiver_alive = false;
      dropped.swap(ch_->queue);
      ch_->not_full.notify_all();
    }
    ch_.reset();
    // `dropped` dies here, after the lock.
  }

  std::shared_ptr<detail::Channel<T>> ch_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto ch = std::make_shared<detail::Channel<T>>(capacity);
  return {Sender<T>(ch), Receiver<T>(ch)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  return make_channel<T>(0);
}

// A channel holding at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  QUIBRA_INVARIANT(capacity > 0, "channel: a bounded channel needs room for one value");
  return make_channel<T>(capacity);
}

// Waits on several receivers at once. The receivers must outlive the wait.
class Select {
 public:
  // Returns the index that wait() reports for this receiver.
  template <class T>
  std::size_t add(const Receiver<T>& r) {
    QUIBRA_INVARIANT(r.ch_ != nullptr, "select: an empty receiver");
    cores_.push_back(r.ch_.get());
    return cores_.size() - 1;
  }

  // Blocks until a receiver holds a value or is disconnected, or the deadline
  // passes (nullopt). When several are ready, one is picked at random so no
  // source starves; callers drain the rest in their own order afterwards.
  std::optional<std::size_t> wait(std::optional<Deadline> deadline = std::nullopt);

 private:
  std::vector<detail::ChannelCore*> cores_;
};

// The sending end of a one-shot reply: sends once, from any thread.
template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(Sender<T> inner) : inner_(std::move(inner)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;

  // Fails, handing the value back, when the receiver is gone.
  std::expected<void, SendError<T>> send(T value) && {
    Sender<T> once = std::move(inner_);
    auto r = once.try_send(std::move(value));
    if (!r) return std::unexpected(SendError<T>{std::move(r.error().value)});
    return {};
  }

 private:
  Sender<T> inner_;
};

// The receiver reports Disconnected when the sender was dropped unsent.
template <class T>
std::pair<ReplySender<T>, Receiver<T>> reply_channel() {
  auto [tx, rx] = bounded<T>(1);
  return {ReplySender<T>(std::move(tx)), std::move(rx)};
}

}  // namespace quibra::base
