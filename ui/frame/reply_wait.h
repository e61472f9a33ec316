#pragma once
// Waiting for a coordinator's reply without a thread that waits: the reply
// channel says when it is ready, the main loop takes the reply, and a limit,
// when there is one, is a timer on the window's clock. A coordinator that
// never answers pins nothing but this wait's own few bytes.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/channel.h"
#include "toolkit/executor.h"

namespace quibra::ui {

// How a wait ended: the reply, the limit ran out, or the channel closed
// without a reply (the coordinator went).
enum class ReplyEnd : uint8_t { Answered, TimedOut, Closed };

template <class T>
struct ReplyOutcome {
  ReplyEnd end = ReplyEnd::Closed;
  std::optional<T> reply;  // with Answered only
};

// `done` runs once, on the main loop. Without a limit the wait lasts until
// the coordinator answers or drops the channel.
template <class T>
void await_reply(toolkit::Executor& executor, base::Receiver<T> reply, std::optional<std::chrono::milliseconds> limit,
                 std::function<void(ReplyOutcome<T>)> done) {
  struct Wait {
    base::Receiver<T> reply;
    std::function<void(ReplyOutcome<T>)> done;
    toolkit::TaskHandle timer;
    bool settled = false;
    void settle(ReplyOutcome<T> outcome) {
      if (settled) return;
      settled = true;
      timer.cancel();
      std::function<void(ReplyOutcome<T>)> d = std::exchange(done, nullptr);
      // A late reply has nobody to hear it.
      reply = base::Receiver<T>();
      d(std::move(outcome));
    }
  };
  auto wait = std::make_shared<Wait>(Wait{std::move(reply), std::move(done), {}, false});
  if (limit)
    wait->timer = executor.timer(*limit, [wait] { wait->settle({ReplyEnd::TimedOut, std::nullopt}); });
  base::Receiver<T>& rx = wait->reply;
  // The reply can land after the window and its executor are gone.
  rx.on_ready([post = executor.foreground_poster(), wait] {
    post([wait] {
      if (wait->settled) return;
      std::expected<T, base::RecvError> got = wait->reply.try_recv();
      if (got) return wait->settle({ReplyEnd::Answered, std::move(*got)});
      if (got.error() == base::RecvError::Disconnected) wait->settle({ReplyEnd::Closed, std::nullopt});
    });
  });
}

}  // namespace quibra::ui
