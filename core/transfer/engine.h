#pragma once
// The transfer engine: one per application, shared by every window. Each
// accepted job runs on a thread of its own, with a counting thread beside
// it, and stays listed after it ends until dismissed.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/transfer/job.h"
#include "core/transfer/spec.h"

namespace quibra::core::transfer {

struct TransferSnapshot {
  std::vector<JobSnapshot> jobs;
  bool is_busy() const;
};

// Keeps its job alive after the engine dismissed it.
class JobWatch {
 public:
  explicit JobWatch(std::shared_ptr<Job> job) : job_(std::move(job)) {}
  JobSnapshot snapshot() const { return job_->snapshot(); }
  // Where each trashed item went, or none once the job gave the list up.
  std::optional<TrashedList> trashed() const { return job_->trashed(); }

 private:
  std::shared_ptr<Job> job_;
};

// The kind of job a JobSpec makes.
JobKind kind_of(const JobSpec& spec);

// The job thread's body: the work, then the job's end. Every exception
// ends as one failure of the current path.
void run(std::shared_ptr<Job> job, JobSpec spec, size_t workers);

class TransferEngine {
 public:
  static constexpr size_t kWorkers = 4;

  // An engine with no jobs; clones share it.
  TransferEngine();

  // Checks what the job would touch, then starts it. A refused job uses up no id.
  base::IoResult<JobId> submit_reporting(JobSpec spec, std::shared_ptr<JobSink> sink);
  base::IoResult<JobId> submit(JobSpec spec) { return submit_reporting(std::move(spec), nullptr); }

  std::optional<JobWatch> watch(JobId id) const;
  void pause(JobId id) const;
  void resume(JobId id) const;
  void cancel(JobId id) const;
  void cancel_all() const;
  // Removes a finished job; a running one stays.
  void dismiss(JobId id) const;
  std::vector<Failure> failures(JobId id) const;
  TransferSnapshot snapshot() const;
  // Waits for every job listed now. The application calls cancel_all and
  // then this before it exits.
  void wait_all() const;

 private:
  struct State;
  std::shared_ptr<Job> find(JobId id) const;
  std::shared_ptr<State> state_;
};

// The refusal of a spec, if any, in the order the checks run.
std::optional<base::IoError> check_spec(const JobSpec& spec);

}  // namespace quibra::core::transfer
