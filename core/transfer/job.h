#pragma once
// One submitted file operation: its switches, counters, failures, Trash
// record and the batching of its reports.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "core/transfer/report.h"

namespace quibra::core::transfer {

struct JobId {
  uint64_t value = 0;
  auto operator<=>(const JobId&) const = default;
};

// "JobId(7)".
std::string debug_text(JobId id);

enum class JobKind : uint8_t { Copy = 0, Move = 1, Mirror = 2, Delete = 3 };
enum class JobState : uint8_t { Running = 0, Paused = 1, Done = 2, Cancelled = 3 };

struct Failure {
  std::filesystem::path path;
  std::string message;
  bool operator==(const Failure&) const = default;
};

// The pause and cancel switch of one job.
class Control {
 public:
  // Blocks while paused; false once cancelled. Every loop of a job's work
  // asks before each item.
  bool proceed();
  void cancel();
  void set_paused(bool paused);
  bool paused() const;
  bool cancelled() const { return cancelled_.load(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Written under the mutex; read without it on the way past an unpaused job.
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancelled_{false};
};

// Batches a job's changes for its sink: a batch goes out at 256 changes or
// once its first change is 50 ms old (checked on push; no timer), the rest at
// the end. One thread delivers at a time, outside the lock, so a slow sink
// holds back only the thread delivering; pushes wait only when this many
// changes are pending.
class Outbox {
 public:
  static constexpr size_t kBatch = 256;
  static constexpr std::chrono::milliseconds kBatchAge{50};
  static constexpr size_t kMaxPending = 16384;

  explicit Outbox(std::shared_ptr<JobSink> sink);

  void push(Change change);
  // Delivers what is left as the last report, even when nothing is.
  void end();
  bool closed() const { return closed_.load(); }

 private:
  bool due(std::chrono::steady_clock::time_point now) const;
  // Called with the lock held and `delivering_` set by this thread.
  void deliver_due(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<JobSink> sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> pending_;
  std::chrono::steady_clock::time_point first_{};
  bool delivering_ = false;
  std::atomic<bool> closed_{false};
};

struct JobSnapshot {
  std::string label;
  std::optional<std::filesystem::path> current;
  std::chrono::nanoseconds elapsed{0};
  JobId id;
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t done_bytes = 0;
  uint64_t total_bytes = 0;
  uint64_t landed = 0;
  uint64_t folders_created = 0;
  uint64_t same = 0;
  uint64_t kept = 0;
  uint64_t removed = 0;
  uint64_t failed = 0;
  uint64_t verified = 0;
  uint64_t cloned = 0;
  uint64_t unlisted_failures = 0;
  bool counted = false;
  JobKind kind = JobKind::Copy;
  JobState state = JobState::Running;
};

using TrashedList = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

class Job {
 public:
  static constexpr size_t kMaxFailures = 1000;
  static constexpr size_t kMaxTrashed = 10000;

  Job(JobId id, std::string label, JobKind kind, std::unique_ptr<Outbox> outbox);

  const std::string label;
  const std::chrono::steady_clock::time_point started;
  const JobId id;
  Control control;

  std::atomic<uint64_t> done{0}, total{0}, done_bytes{0}, total_bytes{0}, landed{0}, folders_created{0}, same{0},
      kept{0}, removed{0}, failed{0}, verified{0}, cloned{0};
  const JobKind kind;
  std::atomic<bool> counted{false};
  std::atomic<bool> work_over{false};

  static void add(std::atomic<uint64_t>& counter, uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }

  void set_current(std::filesystem::path path);
  std::optional<std::filesystem::path> current() const;
  void fail(const std::filesystem::path& path, std::string message);
  void fail(const std::filesystem::path& path, const base::IoError& error) { fail(path, error.message); }
  // Builds and pushes the change only when the job reports to a sink.
  template <class Make>
  void report(Make&& make) {
    if (outbox_) outbox_->push(make());
  }
  bool reports() const { return outbox_ != nullptr; }
  void trashed_to(const std::filesystem::path& old_path, std::optional<std::filesystem::path> place);
  std::optional<TrashedList> trashed() const;
  std::vector<Failure> failures() const;
  JobSnapshot snapshot() const;
  bool finished() const;
  // Ends the job once: final totals unless cancelled, the last report, then
  // wakes the waiters.
  void finish();
  void wait() const;

 private:
  mutable std::mutex current_mutex_;
  std::optional<std::filesystem::path> current_;
  mutable std::mutex failures_mutex_;
  std::vector<Failure> failures_;
  mutable std::mutex trashed_mutex_;
  std::optional<TrashedList> trashed_{TrashedList{}};
  mutable std::mutex finished_mutex_;
  mutable std::condition_variable done_signal_;
  std::optional<std::chrono::nanoseconds> finished_;
  std::unique_ptr<Outbox> outbox_;
};

// Finishes the job when it goes out of scope, on every path.
class Finish {
 public:
  explicit Finish(std::shared_ptr<Job> job) : job_(std::move(job)) {}
  Finish(const Finish&) = delete;
  Finish& operator=(const Finish&) = delete;
  ~Finish() { job_->finish(); }

 private:
  std::shared_ptr<Job> job_;
};

}  // namespace quibra::core::transfer
