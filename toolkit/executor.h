#pragma once
// Work off the interface thread and back: background jobs on the shared
// pool whose results are handed to the main loop, and timers. Dropping the
// handle cancels: the result is then thrown away and the job's token is set.
#include <chrono>
#include <functional>
#include <memory>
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

class Executor {
 public:
  explicit Executor(Platform& platform, base::Pool& pool = base::Pool::shared())
      : platform_(platform), pool_(pool) {}

  // `work` runs on the pool with a token it may poll; `done` runs on the main
  // loop with the result, unless the handle was dropped before.
  template <class T>
  [[nodiscard]] TaskHandle background(std::function<T(const base::CancellationToken&)> work,
                                      std::function<void(T)> done) {
    base::CancellationToken token;
    Platform* platform = &platform_;
    pool_.spawn([token, platform, work = std::move(work), done = std::move(done)]() mutable {
      if (token.is_cancelled()) return;
      auto result = std::make_shared<T>(work(token));
      if (token.is_cancelled()) return;
      platform->post([token, result, done = std::move(done)] {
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

  // Runs `f` on the main loop soon; callable from any thread.
  void foreground(std::function<void()> f) { platform_.post(std::move(f)); }

 private:
  Platform& platform_;
  base::Pool& pool_;
};

}  // namespace quibra::toolkit
