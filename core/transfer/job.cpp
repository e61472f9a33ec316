/*
 * Carries one transfer job from the threads doing its work to whoever watches it. Work loops pass
 * through Control, raise relaxed counters and push changes into an Outbox, which hands them to the
 * sink in batches. State is split over several small mutexes, so a snapshot is not one atomic
 * picture. finish() sends the last report before it marks the job finished, so a thread returning
 * from wait() knows that report has been delivered.
 */
#include "core/transfer/job.h"

#include <fmt/format.h>

#include <algorithm>

namespace quibra::core::transfer {

using Clock = std::chrono::steady_clock;

std::string debug_text(JobId id) { return fmt::format("JobId({})", id.value); }

bool Control::proceed() {
  if (cancelled_.load()) return false;
  if (!paused_.load()) return true;
  std::unique_lock lock(mutex_);
  // Cancel ends the wait too, so a paused worker does not sleep through it; the flag is read again
  // below to tell a resume from a cancel.
  wake_.wait(lock, [&] { return !paused_ || cancelled_.load(); });
  return !cancelled_.load();
}

void Control::cancel() {
  cancelled_.store(true);
  // Under the lock, so a worker between its check and its wait is not missed.
  std::lock_guard lock(mutex_);
  wake_.notify_all();
}

void Control::set_paused(bool paused) {
  {
    // Without the lock, the change could fall between a waiter's test and its sleep, and the
    // notification would be lost.
    std::lock_guard lock(mutex_);
    paused_.store(paused);
  }
  wake_.notify_all();
}

bool Control::paused() const {
  return paused_.load();
}

Outbox::Outbox(std::shared_ptr<JobSink> sink) : sink_(std::move(sink)), first_(Clock::now()) {}

bool Outbox::due(Clock::time_point now) const {
  return !pending_.empty() && (pending_.size() >= kBatch || now - first_ >= kBatchAge);
}

// Loops because other threads queue changes while the lock is released; they leave at the
// `delivering_` check in push(), so a batch that came due meanwhile must go out here.
void Outbox::deliver_due(std::unique_lock<std::mutex>& lock) {
  while (!closed_.load() && due(Clock::now())) {
    std::vector<Change> batch = std::move(pending_);
    // A moved-from vector has no promised content, so it is emptied before the lock is released.
    pending_.clear();
    lock.unlock();
    bool listening = sink_->deliver(Report{std::move(batch), false});
    lock.lock();
    if (!listening) {
      closed_.store(true);
      pending_.clear();
    }
    changed_.notify_all();
  }
}

void Outbox::push(Change change) {
  if (closed_.load()) return;
  std::unique_lock lock(mutex_);
  // Waits only while another thread delivers: with nobody draining the queue, this wait could last
  // forever.
  changed_.wait(lock, [&] { return pending_.size() < kMaxPending || !delivering_ || closed_.load(); });
  if (closed_.load()) return;
  if (pending_.empty()) first_ = Clock::now();
  pending_.push_back(std::move(change));
  if (delivering_ || !due(Clock::now())) return;
  delivering_ = true;
  deliver_due(lock);
  delivering_ = false;
  changed_.notify_all();
}

void Outbox::end() {
  std::unique_lock lock(mutex_);
  // The last report must not overtake a batch still being delivered.
  changed_.wait(lock, [&] { return !delivering_; });
  std::vector<Change> rest = std::move(pending_);
  pending_.clear();
  if (closed_.load()) return;
  delivering_ = true;
  lock.unlock();
  bool listening = sink_->deliver(Report{std::move(rest), true});
  lock.lock();
  if (!listening) closed_.store(true);
  delivering_ = false;
  changed_.notify_all();
}

Job::Job(JobId id_, std::string label_, JobKind kind_, std::unique_ptr<Outbox> outbox)
    : label(std::move(label_)), started(Clock::now()), id(id_), kind(kind_), outbox_(std::move(outbox)) {}

void Job::set_current(std::filesystem::path path) {
  std::lock_guard lock(current_mutex_);
  current_ = std::move(path);
}

std::optional<std::filesystem::path> Job::current() const {
  std::lock_guard lock(current_mutex_);
  return current_;
}

void Job::fail(const std::filesystem::path& path, std::string message) {
  // Counted even when the list is full: 1003 failures leave 1000 listed and 3 unlisted in the
  // snapshot.
  add(failed);
  std::lock_guard lock(failures_mutex_);
  if (failures_.size() < kMaxFailures) failures_.push_back(Failure{path, std::move(message)});
}

void Job::trashed_to(const std::filesystem::path& old_path, std::optional<std::filesystem::path> place) {
  std::lock_guard lock(trashed_mutex_);
  if (!trashed_) return;
  // The record is complete or absent. One unknown place, or one entry past the limit, drops it for
  // good.
  if (!place || trashed_->size() >= kMaxTrashed) {
    trashed_.reset();
    return;
  }
  trashed_->emplace_back(old_path, std::move(*place));
}

std::optional<TrashedList> Job::trashed() const {
  std::lock_guard lock(trashed_mutex_);
  return trashed_;
}

std::vector<Failure> Job::failures() const {
  std::lock_guard lock(failures_mutex_);
  return failures_;
}

bool Job::finished() const {
  std::lock_guard lock(finished_mutex_);
  return finished_.has_value();
}

JobSnapshot Job::snapshot() const {
  JobSnapshot s;
  std::optional<std::chrono::nanoseconds> took;
  {
    std::lock_guard lock(finished_mutex_);
    took = finished_;
  }
  bool cancelled = control.cancelled();
  if (took)
    s.state = cancelled ? JobState::Cancelled : JobState::Done;
  else
    s.state = control.paused() && !cancelled ? JobState::Paused : JobState::Running;
  auto load = [](const std::atomic<uint64_t>& c) { return c.load(std::memory_order_relaxed); };
  s.failed = load(failed);
  size_t listed;
  {
    std::lock_guard lock(failures_mutex_);
    listed = failures_.size();
  }
  // The count was read before the list, so a failure added in between can make the list longer;
  // the test keeps the unsigned subtraction from wrapping.
  s.unlisted_failures = s.failed > listed ? s.failed - listed : 0;
  s.done = load(done);
  // Keeps done from exceeding total: 12 done of 10 counted shows a total of 12.
  s.total = std::max(load(total), s.done);
  s.done_bytes = load(done_bytes);
  s.total_bytes = std::max(load(total_bytes), s.done_bytes);
  s.landed = load(landed);
  s.folders_created = load(folders_created);
  s.same = load(same);
  s.kept = load(kept);
  s.removed = load(removed);
  s.verified = load(verified);
  s.cloned = load(cloned);
  s.counted = counted.load(std::memory_order_acquire);
  s.kind = kind;
  s.id = id;
  s.label = label;
  s.current = current();
  s.elapsed = took ? *took : std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  return s;
}

void Job::finish() {
  if (finished()) return;
  // A cancelled job keeps its planned totals, so it still shows how much was left.
  if (!control.cancelled()) {
    total.store(done.load(std::memory_order_relaxed), std::memory_order_relaxed);
    total_bytes.store(done_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    counted.store(true, std::memory_order_release);
  }
  {
    std::lock_guard lock(current_mutex_);
    current_.reset();
  }
  if (outbox_) outbox_->end();
  {
    std::lock_guard lock(finished_mutex_);
    finished_ = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  }
  done_signal_.notify_all();
}

void Job::wait() const {
  std::unique_lock lock(finished_mutex_);
  done_signal_.wait(lock, [&] { return finished_.has_value(); });
}

}  // namespace quibra::core::transfer
