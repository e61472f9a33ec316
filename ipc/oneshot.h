#pragma once
// A channel that carries at most one value from one sender to one receiver.
// The receiver learns when the sender went away unanswered, and can ask for an
// eventfd to be signalled so it can wait on the channel and a socket at once.
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quibra::ipc {

enum class RecvError { Timeout, Closed };

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  int wake_fd = -1;

  // Called with the mutex held.
  void wake() {
    ready.notify_all();
    if (wake_fd >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }
  }
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // False when the receiver is gone; the value is dropped then.
  bool send(T value) && {
    auto state = std::move(state_);
    if (!state) return false;
    std::optional<T> dropped;
    {
      std::lock_guard lock(state->mutex);
      state->sender_gone = true;
      if (state->receiver_gone) {
        dropped.emplace(std::move(value));
      } else {
        state->value.emplace(std::move(value));
      }
      state->wake();
    }
    return !dropped;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_gone;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
      state_->wake();
    }
    state_.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  std::expected<T, RecvError> wait() { return wait_until(std::nullopt); }

  std::expected<T, RecvError> wait_for(std::chrono::steady_clock::duration limit) {
    return wait_until(std::chrono::steady_clock::now() + limit);
  }

  std::expected<T, RecvError> try_take() {
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  // Signals the eventfd once the value is there or the sender is gone (at
  // once when that has happened already). Pass -1 to detach before closing it.
  void set_wake_fd(int fd) {
    std::lock_guard lock(state_->mutex);
    state_->wake_fd = fd;
    if (fd >= 0 && (state_->value || state_->sender_gone)) state_->wake();
  }

 private:
  std::expected<T, RecvError> wait_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(state_->mutex);
    auto done = [&] { return state_->value.has_value() || state_->sender_gone; };
    if (deadline) {
      state_->ready.wait_until(lock, *deadline, done);
    } else {
      state_->ready.wait(lock, done);
    }
    return take_locked();
  }

  std::expected<T, RecvError> take_locked() {
    if (state_->value) {
      T v = std::move(*state_->value);
      state_->value.reset();
      return v;
    }
    return std::unexpected(state_->sender_gone ? RecvError::Closed : RecvError::Timeout);
  }

  void close() {
    if (!state_) return;
    std::optional<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->wake_fd = -1;
      dropped = std::move(state_->value);
      state_->value.reset();
    }
    state_.reset();
    // `dropped` may own further channels; it goes out of scope unlocked.
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace quibra::ipc
