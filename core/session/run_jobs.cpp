// The jobs whose spawners live with the coordinator: the pioneer's whole-tree
// first scan on a thread of its own, and folder listings on the shared pool.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/pool.h"
#include "base/thread_name.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

// Gets the mounted sides and hands over to run_listing_tasks(). If mounting fails, the job still
// answers, because the coordinator keeps the request on its books until a result arrives.
void run_listing_job(ListingRequest request, const ScanDriver& driver,
                     const std::shared_ptr<const filter::FileFilter>& filter, base::Sender<JobResult> results,
                     const CancellationToken& cancel, stats::CoordinatorStats& stats) {
  auto mounted = driver.mounts->get();
  if (!mounted) {
    auto result = std::make_unique<ListingResult>();
    // One error per task, since apply_listing() matches results to tasks by position.
    for (size_t i = 0; i < request.tasks.size(); ++i) result->results.push_back(std::unexpected(mounted.error()));
    // Moved only now, because the loop above still reads the number of tasks.
    result->request = std::move(request);
    (void)results.send(JobResult::Listing{std::move(result)});
    return;
  }
  run_listing_tasks(std::move(request), *mounted, driver.budget, filter, std::move(results), cancel, stats);
}

// Lists the tasks in order under one shared budget and sends a single result with one batch per
// task, in task order.
void run_listing_tasks(ListingRequest request, const vfs::SideMounts::Both& mounted, uint64_t budget,
                       const std::shared_ptr<const filter::FileFilter>& filter, base::Sender<JobResult> results,
                       const CancellationToken& cancel, stats::CoordinatorStats& stats) {
  auto result = std::make_unique<ListingResult>();
  uint64_t remaining = budget;
  auto cancelled = [&cancel] { return cancel.is_cancelled(); };
  for (const ListingTask& task : request.tasks) {
    PerSide<std::optional<scan::ListingTarget>> targets = task.targets;
    // A root request takes its targets from the mounts, whose paths are known only once mounting
    // has succeeded.
    if (request.root)
      for (size_t s = 0; s < 2; ++s) targets[s] = scan::ListingTarget{mounted.paths[s], std::string()};
    // A spent budget is passed as 1 and not 0, so later tasks are still attempted.
    auto batch = scan::list_folder_pair(mounted.providers, filter, mounted.paths, targets,
                                        std::max<uint64_t>(remaining, 1), cancelled);
    // The subtraction is capped because the type is unsigned: with 10 left and 12 used, the rest
    // becomes 0 instead of wrapping to a huge number. A failed batch costs nothing.
    if (batch) remaining -= std::min(remaining, batch->used);
    result->results.push_back(std::move(batch));
    // Cancelling drops the whole result, including batches already finished, and sends no message.
    if (cancel.is_cancelled()) {
      stats::CoordinatorStats::add(stats.discarded_results);
      return;
    }
  }
  // apply_root_listing() fails the load if either of these is absent.
  if (request.root) {
    result->providers = mounted.providers;
    result->roots = mounted.paths;
  }
  result->request = std::move(request);
  (void)results.send(JobResult::Listing{std::move(result)});
}

void spawn_listing_job(ListingRequest request, ScanDriver driver, std::shared_ptr<const filter::FileFilter> filter,
                       base::Sender<JobResult> results, CancellationToken cancel,
                       std::shared_ptr<stats::CoordinatorStats> stats) {
  // The closure owns all it needs, as this function returns without waiting for the job; the
  // references that run_listing_job() takes point into the closure.
  base::Pool::shared().spawn([request = std::move(request), driver = std::move(driver), filter = std::move(filter),
                              results = std::move(results), cancel = std::move(cancel),
                              stats = std::move(stats)]() mutable {
    run_listing_job(std::move(request), driver, filter, results, cancel, *stats);
  });
}

void spawn_pioneer_job(ScanFunction scan, base::Sender<JobResult> results, CancellationToken cancel,
                       std::shared_ptr<stats::CoordinatorStats> stats) {
  auto body = [scan = std::move(scan), results = std::move(results), cancel = std::move(cancel),
               stats = std::move(stats)]() mutable {
    base::IoResult<std::unique_ptr<PioneerScan>> posted = std::unexpected(base::IoError{});
    auto outcome = scan(cancel);
    if (outcome) {
      auto done = std::make_unique<PioneerScan>();
      // Computed before the outcome is moved into the result on the next line, since it reads the
      // session there.
      done->statuses = align::compute_statuses_with_overrides(
          outcome->session, align::unreadable_settled(outcome->session, outcome->unreadable));
      done->outcome = std::move(*outcome);
      posted = std::move(done);
    } else {
      posted = std::unexpected(std::move(outcome.error()));
    }
    // Checked once the scan and its statuses are done, so a cancelled scan is counted and not
    // delivered.
    if (cancel.is_cancelled()) {
      stats::CoordinatorStats::add(stats->discarded_results);
      return;
    }
    (void)results.send(JobResult::Pioneer{std::move(posted)});
  };
  try {
    // The thread is detached and nobody joins it, so the body has to own its captures.
    std::thread([body = std::move(body)]() mutable {
      base::set_current_thread_name("quibra-pioneer");
      body();
    }).detach();
  } catch (const std::system_error& e) {
    // The std::thread constructor throws when no thread can be started. Without the scan no result
    // would ever be sent, so the process ends here.
    std::fprintf(stderr, "spawn the pioneer worker thread: %s\n", e.what());
    std::abort();
  }
}

}  // namespace quibra::core::coordinator::run
