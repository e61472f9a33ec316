#pragma once
// The shared pool: a queue of spawned jobs and batches of indices, on
// threads of its own that sleep soon after they run out of work.
//
//   Pool::shared().spawn([=] { ... });          // fire and forget
//   pool.join(left_half, right_half);            // fork-join; returns when both ran
//   pool.for_each(n, [&](std::size_t i) { ... });
//
// join and for_each may be called from any thread, including from inside a
// pool job (nested fork-join): a thread that waits runs other pool work
// meanwhile, so nesting never deadlocks. Jobs must not block on each other
// through channels or locks; that is what a dedicated thread is for.
//
// A body of join or for_each that throws (out of memory, mostly) stops the
// indices nobody began; once no thread runs one, the first exception is
// rethrown in the caller, so nothing a body uses is freed under another
// thread. A spawned job that throws ends there: its captures are dropped.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quibra::base {

class Pool {
 public:
  // A pool of `threads` workers (at least 1) named `name` ("quibra-pool").
  explicit Pool(unsigned threads, std::string name = "quibra-pool");
  ~Pool();  // waits for spawned jobs
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The process-wide pool, one worker per core (at least 2).
  static Pool& shared();

  unsigned thread_count() const;

  // Runs the job on a pool thread some time later.
  void spawn(std::function<void()> job);

  // Runs every job, in parallel where threads are free; returns when all ran.
  void join(std::span<const std::function<void()>> jobs);
  void join(const std::function<void()>& a, const std::function<void()>& b);

  // body(i) for every i in [0, n), split across the pool.
  void for_each(std::size_t n, const std::function<void(std::size_t)>& body);

  // Waits until every job spawned so far (and those they spawned) finished.
  void wait_idle();

  // Every worker, once out of work, runs `farewell` and ends, and a new
  // thread takes its place: what a thread keeps for itself (its heap's
  // cache of freed blocks) goes only when it ends. Once every worker is
  // new, `then` runs like a spawned job. Either may be empty. A call while
  // a renewal is under way adds its `then` to that one.
  void renew(std::function<void()> farewell, std::function<void()> then);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quibra::base
