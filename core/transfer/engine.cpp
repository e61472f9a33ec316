/*
 * Checks a spec, starts a thread for it and keeps the job listed until it is dismissed. A
 * submission is refused before an id is drawn; an accepted one gets a detached thread that does
 * the work while a second thread counts the totals. The work ends first, then counting is told to
 * stop and joined, and then the job finishes. Callers reach a job by id through a list guarded by
 * one mutex, and share ownership of it, so a job outlives its dismissal for whoever still holds
 * it.
 */
#include "core/transfer/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "base/path.h"
#include "base/thread_name.h"
#include "core/transfer/copy.h"
#include "core/transfer/deletion.h"

namespace quibra::core::transfer {

namespace fs = std::filesystem;
using base::IoErrorKind;

namespace {

base::IoError refusal(IoErrorKind kind, const char* text) { return base::IoError{kind, text}; }

// The canonical form of a path that may not exist yet: the nearest existing
// ancestor's, with the remaining components.
std::optional<fs::path> canonical_ahead(const vfs::Vfs& provider, const fs::path& path) {
  fs::path rest;
  // With /d/link leading to /src, the path /d/link/new/deeper fails twice, collecting
  // "new/deeper", then /d/link resolves and the result is /src/new/deeper. The parent of a bare
  // relative name is empty, which stands for the current folder. An empty `rest` is never joined,
  // as that would add a trailing separator and make equal paths differ.
  for (fs::path p = path;;) {
    if (auto c = provider.canonical(p.empty() ? fs::path(".") : p)) return rest.empty() ? *c : *c / rest;
    if (!p.has_relative_path()) return std::nullopt;
    rest = rest.empty() ? p.filename() : p.filename() / rest;
    p = p.parent_path();
  }
}

bool has_volume_ahead(const vfs::Vfs& provider, const fs::path& path) {
  for (fs::path p = path;;) {
    // Climbs like canonical_ahead, since a destination that is yet to be created has no volume of
    // its own but an ancestor may.
    if (provider.volume(p.empty() ? fs::path(".") : p)) return true;
    if (!p.has_relative_path()) return false;
    p = p.parent_path();
  }
}

// Paths of two providers mean something to each other only when both lie on volumes. Otherwise
// "/a" and "/a/b" may name unrelated things, and comparing them would refuse a valid copy.
bool comparable(const CopySpec& spec, const fs::path& from, const fs::path& to) {
  if (spec.source == spec.destination) return true;
  return spec.source->volume(from.empty() ? fs::path(".") : from) && has_volume_ahead(*spec.destination, to);
}

std::optional<base::IoError> check_delete(const DeleteSpec& spec) {
  vfs::VfsCaps caps = spec.provider->caps();
  if (caps.read_only) return refusal(IoErrorKind::Unsupported, "nothing can be deleted here: it is read-only");
  // Without a Trash the job is refused rather than turned into a permanent deletion; the caller
  // has to ask for that explicitly.
  if (!caps.trash && !spec.permanently)
    return refusal(IoErrorKind::Unsupported, "there is no Trash here; deleting would be permanent");
  return std::nullopt;
}

std::optional<base::IoError> check_copy(const CopySpec& spec) {
  if (spec.destination->caps().read_only) return refusal(IoErrorKind::Unsupported, "the destination is read-only");
  if (spec.is_move && spec.source->caps().read_only)
    return refusal(IoErrorKind::Unsupported, "nothing can be moved out of a read-only place");
  // `mirror` has three states: unset is no mirror, false prunes to the Trash, true prunes for
  // good. Only the middle one needs a Trash, so a plain negation would be wrong here.
  if (spec.mirror == false && !spec.destination->caps().trash)
    return refusal(IoErrorKind::Unsupported, "the destination has no Trash; a mirror would delete for good");
  for (const auto& [from, to] : spec.items) {
    if (!comparable(spec, from, to)) continue;
    // The text of a path is not trusted: a link may lead one into the other.
    std::vector<std::pair<fs::path, fs::path>> forms{{from, to}};
    auto from_real = spec.source->canonical(from);
    auto to_real = canonical_ahead(*spec.destination, to);
    // The resolved pair joins the written one instead of replacing it, so a path that cannot be
    // resolved is still compared by its text.
    if (from_real && to_real) forms.emplace_back(*from_real, *to_real);
    // A keep-both copy onto its own path makes a second item next to the first. A move has nothing
    // to gain from that and stays refused.
    bool beside_itself = spec.existing == Existing::KeepBoth && !spec.is_move;
    bool same = std::ranges::any_of(forms, [](const auto& f) { return f.first == f.second; });
    if (same && !beside_itself)
      return refusal(IoErrorKind::InvalidInput, "the source and the destination are the same");
    // An equal pair gets this far only as a keep-both copy, which must not be mistaken for a copy
    // into itself.
    if (!same && std::ranges::any_of(forms, [](const auto& f) { return base::has_leading_components(f.second, f.first); }))
      return refusal(IoErrorKind::InvalidInput, "a folder cannot be copied into itself");
    // Its prune would remove the source itself.
    if (spec.mirror &&
        std::ranges::any_of(forms, [](const auto& f) { return base::has_leading_components(f.first, f.second); }))
      return refusal(IoErrorKind::InvalidInput, "the source lies inside the destination; a mirror would delete it");
  }
  return std::nullopt;
}

// Turns the exception std::thread throws when no thread can be started into an error value. The
// new thread names itself before the body runs. Linux keeps 15 bytes of a name, so "qc-xfer-"
// leaves room for seven digits, or five with the "-c" of the counting thread.
template <class F>
std::expected<std::thread, base::IoError> start_named(std::string full, std::string os, F&& body) {
  try {
    return std::thread([full = std::move(full), os = std::move(os), body = std::forward<F>(body)]() mutable {
      base::set_current_thread_name(full, os);
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(base::IoError{base::kind_of_errno(e.code().value()), base::errno_text(e.code().value())});
  }
}

void internal_error(Job& job, const char* what) {
  // The exception carries no path, so the item the job was on is blamed, or an empty path when
  // there was none.
  job.fail(job.current().value_or(fs::path()), fmt::format("internal error: {}", what));
}

void work(Job& job, const JobSpec& spec, size_t workers) {
  if (const auto* d = std::get_if<DeleteSpec>(&spec)) {
    for (const fs::path& path : d->paths) {
      // The point between two top paths where a pause holds the job and a cancel ends it.
      if (!job.control.proceed()) break;
      if (!d->permanently) {
        deletion::trash(*d->provider, path, job, End::Source, d->keep);
        continue;
      }
      auto m = d->provider->entry_metadata(path);
      if (!m) {
        job.fail(path, m.error());
        // The failure alone does not advance progress; without this the path would be missing from
        // done.
        Job::add(job.done);
        continue;
      }
      deletion::remove(*d->provider, path, m->kind, m->through_link, job, End::Source, d->keep);
    }
    return;
  }
  copy::run(job, std::get<CopySpec>(spec), workers);
}

void count(Job& job, const JobSpec& spec) {
  if (const auto* d = std::get_if<DeleteSpec>(&spec))
    deletion::count(job, *d);
  else
    copy::count(job, std::get<CopySpec>(spec));
}

}  // namespace

bool TransferSnapshot::is_busy() const {
  return std::ranges::any_of(jobs, [](const JobSnapshot& j) {
    return j.state == JobState::Running || j.state == JobState::Paused;
  });
}

JobKind kind_of(const JobSpec& spec) {
  if (std::holds_alternative<DeleteSpec>(spec)) return JobKind::Delete;
  const auto& c = std::get<CopySpec>(spec);
  // Tests whether `mirror` is set, not its value: a mirror that prunes to the Trash holds false.
  // It also comes before is_move, so a spec with both is a mirror.
  if (c.mirror) return JobKind::Mirror;
  return c.is_move ? JobKind::Move : JobKind::Copy;
}

std::optional<base::IoError> check_spec(const JobSpec& spec) {
  if (const auto* d = std::get_if<DeleteSpec>(&spec)) return check_delete(*d);
  return check_copy(std::get<CopySpec>(spec));
}

void run(std::shared_ptr<Job> job, JobSpec spec, size_t workers) {
  // Declared first so that it is destroyed last, after the counting thread has been joined and can
  // no longer change the totals.
  Finish finish(job);
  std::optional<std::thread> counter;
  try {
    // The counting thread gets its own copy of the spec and shares the job, so it depends on
    // nothing in this function's frame.
    auto started = start_named(fmt::format("quibc-transfer-{}-count", job->id.value),
                               fmt::format("qc-xfer-{}-c", job->id.value), [job, copy = spec]() {
                                 // Dropped at the join, as a counting thread's failure only costs the totals.
                                 try {
                                   count(*job, copy);
                                 } catch (...) {
                                 }
                               });
    // A counting thread that could not start is no failure of the job: the work goes on without
    // totals known ahead.
    if (started) counter = std::move(*started);
    work(*job, spec, workers);
  } catch (const std::exception& e) {
    internal_error(*job, e.what());
  } catch (...) {
    internal_error(*job, "unknown exception");
  }
  // Must precede the join. Counting stops when it sees this flag; without it the join could wait
  // for a walk through a large tree whose work is already over. The catches above let every path
  // reach this point, as destroying a thread that was not joined ends the process.
  job->work_over.store(true, std::memory_order_release);
  if (counter) counter->join();
}

// The mutex guards the list of jobs. The ids come from an atomic, so drawing one needs no lock.
struct TransferEngine::State {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Job>> jobs;
  std::atomic<uint64_t> next_id{1};
  size_t workers = kWorkers;
};

TransferEngine::TransferEngine() : state_(std::make_shared<State>()) {}

base::IoResult<JobId> TransferEngine::submit_reporting(JobSpec spec, std::shared_ptr<JobSink> sink) {
  if (auto refused = check_spec(spec)) return std::unexpected(std::move(*refused));
  JobId id{state_->next_id.fetch_add(1, std::memory_order_relaxed)};
  auto outbox = sink ? std::make_unique<Outbox>(std::move(sink)) : nullptr;
  // The label, and the kind below, are taken from the spec here because it is moved into the
  // thread afterwards.
  std::string label = std::visit([](const auto& s) { return s.label; }, spec);
  auto job = std::make_shared<Job>(id, std::move(label), kind_of(spec), std::move(outbox));
  size_t workers = state_->workers;
  // The thread shares ownership of the job and holds no reference to the engine, so dismissing the
  // job or destroying the engine does not pull anything from under it.
  auto thread = start_named(fmt::format("quibc-transfer-{}", id.value), fmt::format("qc-xfer-{}", id.value),
                            [job, spec = std::move(spec), workers]() mutable {
                              try {
                                run(job, std::move(spec), workers);
                              } catch (...) {
                                // run finishes the job on every path.
                              }
                            });
  if (!thread) return std::unexpected(thread.error());
  {
    std::lock_guard lock(state_->mutex);
    // Listed before the id is returned, so the caller can look the job up at once, even if it has
    // already finished. A job whose thread did not start is never listed.
    state_->jobs.push_back(job);
  }
  thread->detach();
  return id;
}

// Returns shared ownership, so the lock is released before the caller acts on the job. Null means
// an unknown or dismissed id, which the callers treat as nothing to do.
std::shared_ptr<Job> TransferEngine::find(JobId id) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& job : state_->jobs)
    if (job->id == id) return job;
  return nullptr;
}

std::optional<JobWatch> TransferEngine::watch(JobId id) const {
  if (auto job = find(id)) return JobWatch(std::move(job));
  return std::nullopt;
}

void TransferEngine::pause(JobId id) const {
  if (auto job = find(id)) job->control.set_paused(true);
}

void TransferEngine::resume(JobId id) const {
  if (auto job = find(id)) job->control.set_paused(false);
}

void TransferEngine::cancel(JobId id) const {
  if (auto job = find(id); job && !job->finished()) job->control.cancel();
}

void TransferEngine::cancel_all() const {
  std::lock_guard lock(state_->mutex);
  for (const auto& job : state_->jobs)
    if (!job->finished()) job->control.cancel();
}

void TransferEngine::dismiss(JobId id) const {
  std::lock_guard lock(state_->mutex);
  // Both conditions are tested under the lock; a job still running stays listed, so wait_all and
  // cancel_all keep reaching it.
  std::erase_if(state_->jobs, [&](const auto& job) { return job->id == id && job->finished(); });
}

std::vector<Failure> TransferEngine::failures(JobId id) const {
  if (auto job = find(id)) return job->failures();
  return {};
}

TransferSnapshot TransferEngine::snapshot() const {
  TransferSnapshot out;
  std::lock_guard lock(state_->mutex);
  out.jobs.reserve(state_->jobs.size());
  for (const auto& job : state_->jobs) out.jobs.push_back(job->snapshot());
  return out;
}

void TransferEngine::wait_all() const {
  std::vector<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard lock(state_->mutex);
    // The wait happens on a copy, with the mutex free. Holding it would block resume and cancel,
    // and a paused job would then never end.
    jobs = state_->jobs;
  }
  for (const auto& job : jobs) job->wait();
}

}  // namespace quibra::core::transfer
