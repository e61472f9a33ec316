/*
 * Runs posted refreshes one after another on a single detached thread. post() claims the ticket's
 * flag, and the queue starts its thread on the first push. The thread drops the flag, runs the
 * task without the lock and then counts it as finished, so a ticket can be queued again while its
 * task is still running.
 */
#include "core/vfs/fsreload.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/thread_name.h"

namespace quibra::core::fsreload {

namespace {

struct Item {
  std::shared_ptr<Ticket> ticket;
  std::function<void()> task;
};

class Queue {
 public:
  // False, leaving `item` as it was, when there is no thread to run it.
  bool push(Item& item) {
    {
      std::lock_guard lock(mu_);
      // Only the first push tries to start the thread. After a failure started_ stays true and
      // running_ false, so later pushes return false at once.
      if (!started_) start_locked();
      if (!running_) return false;
      items_.push_back(std::move(item));
    }
    // Test waiters share this condition variable with the worker, so waking a single thread might
    // miss the worker.
    cv_.notify_all();
    return true;
  }

  void hold(bool held) {
    {
      std::lock_guard lock(mu_);
      held_ = held;
    }
    cv_.notify_all();
  }

  bool wait_queued(std::size_t n, int patience_ms) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(patience_ms), [&] { return items_.size() >= n; });
  }

  bool move_to_front(std::string_view label) {
    std::lock_guard lock(mu_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->ticket->label != label) continue;
      Item item = std::move(*it);
      items_.erase(it);
      items_.push_front(std::move(item));
      return true;
    }
    return false;
  }

  uint64_t finished() {
    std::lock_guard lock(mu_);
    return finished_;
  }

  bool wait_finished(uint64_t n, int patience_ms) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(patience_ms), [&] { return finished_ >= n; });
  }

 private:
  void start_locked() {
    started_ = true;
    auto thread = base::start_thread("quibra-fsreload", [this] { run(); });
    if (!thread) return;
    thread->detach();
    running_ = true;
  }

  void run() {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return !held_ && !items_.empty(); });
      Item item = std::move(items_.front());
      items_.pop_front();
      item.ticket->queued.store(false, std::memory_order_release);
      // The task runs unlocked, so it may post again and other threads can queue meanwhile.
      lock.unlock();
      item.task();
      item = Item{};  // what the task held goes before the count says it finished
      lock.lock();
      ++finished_;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  bool started_ = false;
  bool running_ = false;
  bool held_ = false;
  uint64_t finished_ = 0;
};

// Never destroyed: the detached thread may still wait on it at exit.
Queue& queue() {
  static Queue* q = new Queue();
  return *q;
}

}  // namespace

void post(const std::shared_ptr<Ticket>& ticket, std::function<void()> task) {
  // Of several callers at once, only the one that changes the flag from false to true goes on.
  if (ticket->queued.exchange(true, std::memory_order_acq_rel)) return;
  Item item{ticket, std::move(task)};
  if (queue().push(item)) return;
  // The flag drops before the task here too, as on the thread, so a change seen during the task
  // can be posted.
  ticket->queued.store(false, std::memory_order_release);
  item.task();
}

#ifndef NDEBUG
namespace testing {
void hold(bool held) { queue().hold(held); }
bool wait_queued(std::size_t n, int patience_ms) { return queue().wait_queued(n, patience_ms); }
bool move_to_front(std::string_view label) { return queue().move_to_front(label); }
uint64_t finished() { return queue().finished(); }
bool wait_finished(uint64_t n, int patience_ms) { return queue().wait_finished(n, patience_ms); }
}  // namespace testing
#endif

}  // namespace quibra::core::fsreload
