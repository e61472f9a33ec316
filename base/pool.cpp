#include "base/pool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/invariant.h"
#include "base/thread_name.h"

namespace quibra::base {
namespace {

class Namer final : public tbb::task_scheduler_observer {
 public:
  Namer(tbb::task_arena& arena, std::string name) : tbb::task_scheduler_observer(arena), name_(std::move(name)) {
    observe(true);
  }
  ~Namer() override { observe(false); }
  void on_scheduler_entry(bool worker) override {
    if (worker) set_current_thread_name(name_);
  }

 private:
  std::string name_;
};

// Workers take the pool's name as they enter its arena. One woken for a job
// that another worker took first goes back to sleep unnamed, keeping for good
// the name of the thread whose job woke it (a coordinator's, say). So every
// worker is asked for here, from a thread of the pool's name, and held until
// all of them came in and took that name.
void start_every_worker(tbb::task_arena& arena, unsigned threads, const std::string& name) {
  struct Gathering {
    std::mutex mutex;
    std::condition_variable cv;
    unsigned arrived = 0;
    bool over = false;
  };
  auto gathering = std::make_shared<Gathering>();
  {
    auto asker = start_thread(name, [&arena, threads, gathering] {
      for (unsigned i = 0; i < threads; ++i)
        arena.enqueue([gathering, threads] {
          std::unique_lock lock(gathering->mutex);
          ++gathering->arrived;
          gathering->cv.notify_all();
          gathering->cv.wait(lock, [&] { return gathering->over || gathering->arrived >= threads; });
        });
    });
    // Without it the workers still take the name, each as it first enters.
    if (!asker) return;
  }
  std::unique_lock lock(gathering->mutex);
  // Only a hang guard, for workers this machine will not give the arena.
  gathering->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gathering->arrived >= threads; });
  gathering->over = true;
  gathering->cv.notify_all();
}

}  // namespace

struct Pool::Impl {
  Impl(unsigned threads, std::string name)
      : threads(threads),
        // No slot is kept for outside threads: every worker may run spawned
        // jobs, and an outside thread that joins waits for a free slot.
        arena(static_cast<int>(threads), 0) {
    // TBB sizes its worker set to the machine; a pool asked for more threads
    // (2 on a 1-core runner) must raise that limit or its jobs would queue.
    auto available = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    if (threads + 1 > available)
      limit.emplace(tbb::global_control::max_allowed_parallelism, threads + 1);
    arena.initialize();
    namer.emplace(arena, name);
    start_every_worker(arena, threads, name);
  }

  unsigned threads;
  std::optional<tbb::global_control> limit;
  tbb::task_arena arena;
  std::optional<Namer> namer;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t pending = 0;
};

Pool::Pool(unsigned threads, std::string name) {
  QUIBRA_INVARIANT(threads > 0, "pool: a pool needs a thread");
  impl_ = std::make_unique<Impl>(threads, std::move(name));
}

Pool::~Pool() {
  wait_idle();
  impl_->namer.reset();
}

Pool& Pool::shared() {
  // Never destroyed: exit must not wait for background jobs.
  static Pool* pool = new Pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

unsigned Pool::thread_count() const { return impl_->threads; }

void Pool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->pending;
  }
  impl_->arena.enqueue([impl = impl_.get(), job = std::move(job)] {
    job();
    // Notify under the lock: once wait_idle sees zero, no job touches impl.
    std::lock_guard lock(impl->mutex);
    if (--impl->pending == 0) impl->idle.notify_all();
  });
}

void Pool::join(std::span<const std::function<void()>> jobs) {
  if (jobs.empty()) return;
  impl_->arena.execute([&] {
    tbb::task_group group;
    for (std::size_t i = 1; i < jobs.size(); ++i) group.run([&, i] { jobs[i](); });
    // The caller takes the first job itself instead of idling.
    jobs[0]();
    group.wait();
  });
}

void Pool::join(const std::function<void()>& a, const std::function<void()>& b) {
  const std::function<void()> jobs[] = {a, b};
  join(jobs);
}

void Pool::for_each(std::size_t n, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  impl_->arena.execute([&] {
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) { body(i); });
  });
}

void Pool::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [&] { return impl_->pending == 0; });
}

}  // namespace quibra::base
