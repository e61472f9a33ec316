/*
 * Wakes whoever blocks on a channel: a change made under the channel's mutex signals receivers and
 * registered selects. A select registers one waiter with its channels, sleeps on it and polls them
 * again after each wakeup. Locks nest channel first, then waiter.
 */
#include "base/channel.h"

#include <algorithm>
#include <random>

namespace quibra::base {
namespace detail {

void Waiter::notify() {
  std::lock_guard lock(mutex);
  signaled = true;
  cv.notify_one();
}

void ChannelCore::wake_locked() {
  not_empty.notify_one();
  for (Waiter* w : waiters) w->notify();
}

void ChannelCore::add_sender() {
  std::lock_guard lock(mutex);
  ++senders;
}

void ChannelCore::drop_sender() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex);
    QUIBRA_INVARIANT(senders > 0, "channel: more senders dropped than made");
    if (--senders == 0) {
      // Every blocked receiver must see the disconnection, not just one.
      not_empty.notify_all();
      for (Waiter* w : waiters) w->notify();
      // Taken under the lock so it runs once, called after unlocking because it may lock this
      // channel.
      hook = std::exchange(ready_hook, nullptr);
    }
  }
  if (hook) hook();
}

}  // namespace detail

std::optional<std::size_t> Select::wait(std::optional<Deadline> deadline) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  detail::Waiter waiter;
  std::vector<std::size_t> ready;
  auto poll = [&](bool registering) {
    ready.clear();
    for (std::size_t i = 0; i < cores_.size(); ++i) {
      std::lock_guard lock(cores_[i]->mutex);
      // Registering and checking under one lock leaves no gap: an earlier send is seen here, a
      // later one signals the waiter.
      if (registering) cores_[i]->waiters.push_back(&waiter);
      if (cores_[i]->ready_locked()) ready.push_back(i);
    }
  };
  auto unregister = [&] {
    for (auto* core : cores_) {
      std::lock_guard lock(core->mutex);
      std::erase(core->waiters, &waiter);
    }
  };

  poll(true);
  while (ready.empty()) {
    {
      std::unique_lock lock(waiter.mutex);
      auto signaled = [&] { return waiter.signaled; };
      if (deadline) {
        waiter.cv.wait_until(lock, *deadline, signaled);
      } else {
        waiter.cv.wait(lock, signaled);
      }
      // Cleared before polling, so a send during the poll sets it again.
      waiter.signaled = false;
    }
    poll(false);
    if (ready.empty() && deadline && SteadyClock::now() >= *deadline) break;
  }
  // Notifiers hold the channel's mutex, so after this none can reach the waiter on this stack.
  unregister();
  if (ready.empty()) return std::nullopt;
  return ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(rng)];
}

}  // namespace quibra::base
