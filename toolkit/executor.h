#pragma once
// Work off the interface thread and back: background jobs on the shared
// pool whose results are handed to the main loop, and timers. Dropping the
// handle cancels: the result is then thrown away and the job's token is set.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/cancel.h"
#include "base/pool.h"
#include "toolkit/platform.h"

namespace quibra::toolkit {

class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(base::CancellationToken token) : token_(std::move(token)) {}
  TaskHandle(TaskHandle&& o) noexcept : token_(std::exchange(o.token_, std::nullopt)) {}
  TaskHandle& operator=(TaskHandle&& o) noexcept {
    if (this != &o) {
      cancel();
      token_ = std::exchange(o.token_, std::nullopt);
    }
    return *this;
  }
  ~TaskHandle() { cancel(); }
  void cancel() {
    if (token_) token_->cancel();
    token_.reset();
  }
  // Lets the task run to its end with nobody holding it.
  void detach() { token_.reset(); }

 private:
  std::optional<base::CancellationToken> token_;
};

// A value that arrives once, from any thread. The receiving side polls it
// (a frame takes it when ready) and may ask to be woken when it lands, for
// example with a window's waker. A sender dropped without sending closes it.
template <class T>
class OneshotReceiver;

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&&) noexcept = default;
  ~OneshotSender() {
    if (s_) finish(std::nullopt);
  }
  void send(T value) {
    if (s_) finish(std::move(value));
  }

  struct State {
    std::mutex mu;
    std::optional<T> value;
    bool closed = false;
    std::function<void()> wake;
  };

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(std::shared_ptr<State> s) : s_(std::move(s)) {}
  void finish(std::optional<T> v) {
    std::function<void()> wake;
    {
      std::lock_guard lock(s_->mu);
      s_->value = std::move(v);
      s_->closed = true;
      wake = std::move(s_->wake);
    }
    s_.reset();
    if (wake) wake();
  }
  std::shared_ptr<State> s_;
};

template <class T>
class OneshotReceiver {
 public:
  // Whether the sender is done: sent, or dropped without sending.
  bool done() const {
    std::lock_guard lock(s_->mu);
    return s_->closed;
  }
  // The value once sent; none before, and none again after a take.
  std::optional<T> take() {
    std::lock_guard lock(s_->mu);
    return std::exchange(s_->value, std::nullopt);
  }
  // `wake` runs once, on the sending thread, when the sender is done (now,
  // when it already is).
  void on_done(std::function<void()> wake) {
    {
      std::lock_guard lock(s_->mu);
      if (!s_->closed) {
        s_->wake = std::move(wake);
        return;
      }
    }
    wake();
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(std::shared_ptr<typename OneshotSender<T>::State> s) : s_(std::move(s)) {}
  std::shared_ptr<typename OneshotSender<T>::State> s_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<typename OneshotSender<T>::State>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

class Executor {
 public:
  explicit Executor(Platform& platform, base::Pool& pool = base::Pool::shared())
      : platform_(platform), pool_(pool), gate_(std::make_shared<Gate>(&platform)) {}
  // A job still running on the shared pool must not post to a loop that is gone.
  ~Executor() {
    std::lock_guard lock(gate_->mutex);
    gate_->platform = nullptr;
  }
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // `work` runs on the pool with a token it may poll; `done` runs on the main
  // loop with the result, unless the handle was dropped before.
  template <class T>
  [[nodiscard]] TaskHandle background(std::function<T(const base::CancellationToken&)> work,
                                      std::function<void(T)> done) {
    base::CancellationToken token;
    pool_.spawn([token, gate = gate_, work = std::move(work), done = std::move(done)]() mutable {
      // `done` belongs to the main loop: even unused, it is let go there, as
      // what it holds may be the last hold on interface state.
      auto release = [&] { gate->post([d = std::move(done)] {}); };
      if (token.is_cancelled()) return release();
      auto result = std::make_shared<T>(work(token));
      if (token.is_cancelled()) return release();
      gate->post([token, result, done = std::move(done)] {
        if (!token.is_cancelled()) done(std::move(*result));
      });
    });
    return TaskHandle(token);
  }

  // `f` runs on the main loop after `delay`, unless the handle was dropped.
  [[nodiscard]] TaskHandle timer(std::chrono::milliseconds delay, std::function<void()> f) {
    base::CancellationToken token;
    platform_.post_after(delay, [token, f = std::move(f)] {
      if (!token.is_cancelled()) f();
    });
    return TaskHandle(token);
  }

  // `work` on the pool; its result lands in the returned receiver, which a
  // frame polls. `wake` (a window's waker, say) runs when it lands.
  template <class T>
  OneshotReceiver<T> spawn(std::function<T()> work, std::function<void()> wake = nullptr) {
    auto [tx, rx] = oneshot<T>();
    if (wake) rx.on_done(std::move(wake));
    auto sender = std::make_shared<OneshotSender<T>>(std::move(tx));
    pool_.spawn([sender, work = std::move(work)] { sender->send(work()); });
    return rx;
  }

  // Runs `f` on the main loop soon; callable from any thread while the
  // executor lives.
  void foreground(std::function<void()> f) { platform_.post(std::move(f)); }

  // A poster that may outlive the executor: what it posts after the executor
  // went never runs. For callbacks fired on other threads, such as a
  // channel's readiness, that nobody can cancel in time.
  std::function<void(std::function<void()>)> foreground_poster() const {
    return [gate = gate_](std::function<void()> f) { gate->post(std::move(f)); };
  }

 private:
  // What pool jobs post through; emptied when the executor goes.
  struct Gate {
    explicit Gate(Platform* p) : platform(p) {}
    void post(std::function<void()> f) {
      std::lock_guard lock(mutex);
      if (platform) platform->post(std::move(f));
    }
    std::mutex mutex;
    Platform* platform;
  };
  Platform& platform_;
  base::Pool& pool_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace quibra::toolkit
