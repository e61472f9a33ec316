#include "base/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/cores.h"
#include "base/invariant.h"
#include "base/thread_name.h"

namespace quibra::base {
namespace {

// How long a thread whose batch is out in other hands watches for its end
// before it sleeps: the last chunks often end within it, and waking the
// caller costs both threads a system call. Short enough that an idle pool
// costs nothing between an editor's keystrokes. A worker out of work sleeps
// at once: printing a large pair, over 95 % of its watches saw no work come,
// each taking a core for its whole length.
constexpr auto kSpin = std::chrono::microseconds(50);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A sleeping thread, woken by whoever hands it a reason to look again.
struct Sleeper {
  std::condition_variable cv;
  std::atomic<bool> woken{false};  // written under the mutex; a spinner reads it without
};

// One join or for_each: body(i) for i in [0, n), claimed in chunks under the
// pool's mutex. Lives on its caller's stack; the caller returns only once
// every index finished, seen under the mutex, so no runner touches it after.
struct Batch {
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t n = 0;
  std::size_t next = 0;                 // the first index nobody claimed
  std::atomic<std::size_t> finished{0};  // written under the mutex
  Sleeper* waiter = nullptr;            // the caller while it sleeps
  // The first body that threw (out of memory, mostly), for the caller to
  // rethrow once no thread runs a body; written under the mutex.
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
};

}  // namespace

struct Pool::Impl {
  Impl(unsigned threads, std::string name) : threads(threads), name(std::move(name)) {
    // Each worker stands in at most one of these at a time: once reserved,
    // a wait never allocates, so it cannot fail while a batch is out.
    for (auto* list : {&spin_helpers, &idle_workers, &idle_helpers}) list->reserve(threads);
  }

  unsigned threads;
  std::mutex mutex;
  // Batches with indices left to claim, newest last: the newest is the
  // deepest nesting, whose caller is waiting on it.
  std::vector<Batch*> open;
  std::deque<std::function<void()>> queue;  // spawned jobs, oldest first
  // Workers asleep, and workers out of work inside a join of their own,
  // spinning or asleep: helpers take batch work, never a spawned job (that
  // could hold their join's caller for as long as the job runs).
  std::vector<Sleeper*> spin_helpers, idle_workers, idle_helpers;
  std::size_t pending = 0;  // spawned jobs not finished
  unsigned started = 0;     // workers that named themselves
  std::condition_variable idle;
  bool stopping = false;
  std::vector<std::jthread> workers;
  std::string name;
  // Renewal: a worker born before `generation` ends once out of work, its
  // thread handle left in `predecessors` for the new thread to join.
  unsigned generation = 0;
  unsigned renewing = 0;  // workers still to end
  std::shared_ptr<const std::function<void()>> farewell;
  // Counted in `pending`; the first `due` of them run once renewed.
  std::deque<std::function<void()>> after_renewal;
  std::size_t due = 0;
  std::vector<std::jthread> predecessors;

  // Hands new work to up to `count` threads out of work, spinning helpers
  // first (they need no system call). Batch work may go to a helper.
  void wake(std::size_t count, bool batch) {
    const auto take = [&](std::vector<Sleeper*>& from) {
      for (; count > 0 && !from.empty(); --count) {
        Sleeper* s = from.back();
        from.pop_back();
        s->woken.store(true, std::memory_order_release);
        s->cv.notify_one();
      }
    };
    if (batch) take(spin_helpers);
    if (batch) take(idle_helpers);
    take(idle_workers);
  }

  // Claims the next chunk of `b` (it has indices left): smaller as the batch
  // runs down, so a few slow indices at the end still spread out.
  std::pair<std::size_t, std::size_t> claim(Batch& b) {
    const std::size_t left = b.n - b.next;
    const std::size_t take = std::max<std::size_t>(1, left / (4 * (std::size_t{threads} + 1)));
    const std::size_t begin = b.next;
    b.next += take;
    if (b.next == b.n) std::erase(open, &b);
    return {begin, b.next};
  }

  // Runs a claimed chunk outside the lock, then counts it finished. After a
  // body threw, the batch's other indices are counted without running.
  void run(std::unique_lock<std::mutex>& lock, Batch& b, std::pair<std::size_t, std::size_t> chunk) noexcept {
    lock.unlock();
    std::exception_ptr thrown;
    for (std::size_t i = chunk.first; i < chunk.second && !b.failed.load(std::memory_order_relaxed); ++i) {
      try {
        (*b.body)(i);
      } catch (...) {
        thrown = std::current_exception();
        break;
      }
    }
    lock.lock();
    std::size_t count = chunk.second - chunk.first;
    if (thrown && !b.failure) {
      b.failure = std::move(thrown);
      b.failed.store(true, std::memory_order_relaxed);
      if (b.next < b.n) {
        count += b.n - b.next;
        b.next = b.n;
        std::erase(open, &b);
      }
    }
    const std::size_t done = b.finished.load(std::memory_order_relaxed) + count;
    b.finished.store(done, std::memory_order_release);
    if (done == b.n && b.waiter) {
      std::erase(idle_helpers, b.waiter);
      b.waiter->woken.store(true, std::memory_order_release);
      b.waiter->cv.notify_one();
    }
  }

  // Spins outside the lock until `stop()` holds, work is handed to `me`
  // (when `list` is given) or the spin is over.
  template <class Stop>
  void spin(std::unique_lock<std::mutex>& lock, Sleeper& me, std::vector<Sleeper*>* list, Stop stop) {
    me.woken.store(false, std::memory_order_relaxed);
    if (list) list->push_back(&me);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 1;; ++i) {
      if (me.woken.load(std::memory_order_acquire) || stop()) break;
      if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      relax();
    }
    lock.lock();
    if (list && !me.woken.load(std::memory_order_relaxed)) std::erase(*list, &me);
  }

  void sleep(std::unique_lock<std::mutex>& lock, Sleeper& me, std::vector<Sleeper*>* list) {
    me.woken.store(false, std::memory_order_relaxed);
    if (list) list->push_back(&me);
    me.cv.wait(lock, [&] { return me.woken.load(std::memory_order_relaxed); });
  }

  void serve(std::size_t index, unsigned born) noexcept {
    Sleeper me;
    std::unique_lock lock(mutex);
    for (;;) {
      if (!open.empty()) {
        Batch& b = *open.back();
        run(lock, b, claim(b));
      } else if (!queue.empty() || due > 0) {
        std::deque<std::function<void()>>& from = queue.empty() ? after_renewal : queue;
        if (&from == &after_renewal) --due;
        std::function<void()> job = std::move(from.front());
        from.pop_front();
        lock.unlock();
        // Nobody waits for a spawned job but through what it captured: one
        // that throws (out of memory) ends here, and dropping its captures
        // tells whoever waits on them.
        try {
          job();
        } catch (...) {
        }
        // Its captures go before it counts as done, and outside the lock
        // (their destructors may spawn).
        job = nullptr;
        lock.lock();
        if (--pending == 0) idle.notify_all();
      } else if (stopping) {
        return;
      } else if (born != generation) {
        if (const auto last = farewell) {
          lock.unlock();
          try {
            (*last)();
          } catch (...) {
          }
          lock.lock();
          if (stopping) return;
        }
        if (hand_over(index)) return;
        // No new thread: this one stays.
        born = generation;
        renewed();
      } else {
        sleep(lock, me, &idle_workers);
      }
    }
  }

  // Under the mutex: starts the thread that takes worker `index`'s place.
  bool hand_over(std::size_t index) noexcept {
    std::optional<IoResult<std::jthread>> next;
    try {
      next.emplace(start_thread(name, [this, index, born = generation] { succeed(index, born); }));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!*next) return false;
    predecessors[index] = std::move(workers[index]);
    workers[index] = **std::move(next);
    return true;
  }

  // A new worker: it waits for the one it replaces to have ended whole.
  void succeed(std::size_t index, unsigned born) noexcept;

  // Under the mutex: one more worker is new; the last one lets what waited
  // run. Allocates nothing: a worker cannot fail here.
  void renewed() noexcept {
    if (--renewing > 0) return;
    farewell.reset();
    due = after_renewal.size();
    if (due > 0) wake(due, false);
  }

  // body(i) for i in [0, n) with the calling thread taking part. A worker of
  // this pool also runs other batches while its own is out in other hands
  // (so nesting keeps every thread busy); any other thread runs only its own.
  void run_batch(std::size_t n, const std::function<void(std::size_t)>& body);
};

namespace {
// The pool whose worker the calling thread is, if any.
thread_local const void* worker_of = nullptr;
}  // namespace

void Pool::Impl::succeed(std::size_t index, unsigned born) noexcept {
  worker_of = this;
  std::jthread before;
  {
    std::lock_guard lock(mutex);
    before = std::move(predecessors[index]);
  }
  if (before.joinable()) before.join();
  {
    std::lock_guard lock(mutex);
    renewed();
  }
  serve(index, born);
}

void Pool::Impl::run_batch(std::size_t n, const std::function<void(std::size_t)>& body) {
  Batch b;
  b.body = &body;
  b.n = n;
  const bool helper = worker_of == this;
  Sleeper me;
  bool spun = false;
  std::unique_lock lock(mutex);
  open.push_back(&b);
  wake(std::min<std::size_t>(n - 1, threads), true);
  while (b.finished.load(std::memory_order_relaxed) < n) {
    if (b.next < n) {
      run(lock, b, claim(b));
    } else if (helper && !open.empty()) {
      Batch& other = *open.back();
      run(lock, other, claim(other));
      spun = false;
    } else if (!spun) {
      spin(lock, me, helper ? &spin_helpers : nullptr,
           [&] { return b.finished.load(std::memory_order_acquire) == n; });
      spun = true;
    } else {
      b.waiter = &me;
      sleep(lock, me, helper ? &idle_helpers : nullptr);
      b.waiter = nullptr;
      spun = false;
    }
  }
  if (b.failure) std::rethrow_exception(b.failure);
}

Pool::Pool(unsigned threads, std::string name) {
  QUIBRA_INVARIANT(threads > 0, "pool: a pool needs a thread");
  impl_ = std::make_unique<Impl>(threads, name);
  Impl* impl = impl_.get();
  // Before any thread starts: a failure after would leave them running.
  impl->workers.reserve(threads);
  impl->predecessors.resize(threads);
  for (unsigned i = 0; i < threads; ++i) {
    // Out of memory for the name's copy: the workers started so far serve.
    std::optional<IoResult<std::jthread>> started;
    try {
      started.emplace(start_thread(name, [impl, i] {
      worker_of = impl;
      {
        std::lock_guard lock(impl->mutex);
        ++impl->started;
      }
      impl->idle.notify_all();
      impl->serve(i, 0);
      }));
    } catch (const std::bad_alloc&) {
      break;
    }
    if (!*started) break;
    impl->workers.push_back(**std::move(started));  // reserved: never throws
  }
  // With fewer threads than asked the pool still works; with none (out of
  // threads or memory) callers run their batches alone and spawned jobs run
  // where they are spawned.
  impl->threads = static_cast<unsigned>(impl->workers.size());
  // Every worker shows under the pool's name once the pool exists.
  std::unique_lock lock(impl->mutex);
  impl->idle.wait(lock, [&] { return impl->started == impl->threads; });
}

Pool::~Pool() {
  wait_idle();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake(impl_->threads, false);
  }
  impl_->workers.clear();  // joins
}

Pool& Pool::shared() {
  // Never destroyed: exit must not wait for background jobs. One worker per
  // core the process may run on: fifteen workers pinned to two cores took
  // turns on them, spinning and preempted in the middle of batches.
  static Pool* pool = new Pool(std::max(2u, usable_cores()));
  return *pool;
}

unsigned Pool::thread_count() const { return std::max(1u, impl_->threads); }

void Pool::spawn(std::function<void()> job) {
  if (impl_->threads == 0) {
    job();
    return;
  }
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::move(job));  // may throw: counted only once queued
  ++impl_->pending;
  impl_->wake(1, false);
}

void Pool::join(std::span<const std::function<void()>> jobs) {
  if (jobs.empty()) return;
  if (jobs.size() == 1) return jobs[0]();
  // The caller claims first, so it takes the first job itself.
  impl_->run_batch(jobs.size(), [&](std::size_t i) { jobs[i](); });
}

void Pool::join(const std::function<void()>& a, const std::function<void()>& b) {
  const std::function<void()> jobs[] = {a, b};
  join(jobs);
}

void Pool::for_each(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  if (n == 1) return body(0);
  impl_->run_batch(n, body);
}

void Pool::renew(std::function<void()> farewell, std::function<void()> then) {
  if (impl_->threads == 0) {
    if (then) then();
    return;
  }
  auto last = farewell ? std::make_shared<const std::function<void()>>(std::move(farewell)) : nullptr;
  std::lock_guard lock(impl_->mutex);
  if (then) {
    impl_->after_renewal.push_back(std::move(then));  // may throw: counted only once kept
    ++impl_->pending;
  }
  // A renewal under way takes this one's `then` too.
  if (impl_->renewing > 0) return;
  ++impl_->generation;
  impl_->farewell = std::move(last);
  impl_->renewing = impl_->threads;
  impl_->wake(impl_->threads, false);
}

void Pool::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [&] { return impl_->pending == 0; });
}

}  // namespace quibra::base
