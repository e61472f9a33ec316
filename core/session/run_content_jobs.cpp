// The jobs of open files: first reads, analyses, highlights, saves and
// re-reads. Each owns copies of what it needs and posts one result.
#include "core/session/run.h"
#include "core/session/spawn.h"
#include "core/text/snapshot_zeros.h"

namespace quibra::core::coordinator::run {

namespace {

// The common end of a job: a set flag drops the result and counts it.
bool dropped(const CancellationToken& cancel, stats::CoordinatorStats& stats) {
  // Asked after the work is done and before the result is sent. A job cancelled at any earlier
  // point therefore posts no content, and its loss is counted once.
  if (!cancel.is_cancelled()) return false;
  stats::CoordinatorStats::add(stats.discarded_results);
  return true;
}

// Pairs the outcome with the revision the job was made from, which lets the coordinator mark just
// that revision as saved. An error is passed on as the result, so the asker learns of it.
base::IoResult<SaveDone> run_save(const content_host::SaveJob& job) {
  auto written = job.run();
  if (!written) return std::unexpected(std::move(written.error()));
  return SaveDone{job.revision, std::move(*written)};
}

}  // namespace

void spawn_open_job(content_host::OpenJob job, SideId side, base::Sender<JobResult> results, CancellationToken cancel,
                    std::shared_ptr<stats::CoordinatorStats> stats) {
  spawn_owned([job = std::move(job), side, results = std::move(results), cancel = std::move(cancel),
                              stats = std::move(stats)]() mutable {
    // A failed read is posted like a good one. apply_content_opened needs the error to clear the
    // request and to release a waiting counterpart.
    auto content = job.run();
    if (dropped(cancel, *stats)) return;
    (void)results.send(JobResult::Opened{std::move(content), side, job.file});
  });
}

void spawn_analysis_job(content_host::AnalysisJob job, SideId side, FileId file, CancellationToken cancel,
                        base::Sender<JobResult> results, std::shared_ptr<stats::CoordinatorStats> stats) {
  spawn_owned([job = std::move(job), side, file, results = std::move(results),
                              cancel = std::move(cancel), stats = std::move(stats)]() mutable {
    // The token goes into the run, so a cancelled analysis can stop midway and return nothing.
    // That case is counted here and leaves at once; the check after it covers a flag set when the
    // analysis was already complete.
    auto outcome = job.run(cancel);
    if (!outcome) {
      stats::CoordinatorStats::add(stats->discarded_results);
      return;
    }
    if (dropped(cancel, *stats)) return;
    (void)results.send(JobResult::Analysed{
        AnalysisResult{std::move(outcome->analysis), std::move(outcome->chunks), outcome->digest}, side, file,
        job.revision});
  });
}

void spawn_highlight_job(highlight::HighlightJob job, SideId side, FileId file, FileContentRevision revision,
                         CancellationToken cancel, base::Sender<JobResult> results,
                         std::shared_ptr<stats::CoordinatorStats> stats) {
  spawn_owned([job = std::move(job), side, file, revision, results = std::move(results),
                              cancel = std::move(cancel), stats = std::move(stats)]() mutable {
    // The job gets the flag as well, and whatever it returns after the flag was set is thrown away
    // by the next check.
    highlight::HighlightJobResult out = highlight::compute_highlight_job(std::move(job), &cancel);
    if (dropped(cancel, *stats)) return;
    (void)results.send(JobResult::Highlighted{
        std::make_shared<const highlight::FileHighlights>(std::move(out.highlights)), std::move(out.state), side, file,
        revision});
  });
}

void spawn_save_job(content_host::SaveJob job, SideId side, cmd::IoReply reply, base::Sender<JobResult> results,
                    std::shared_ptr<stats::CoordinatorStats> stats) {
  (void)stats;
  spawn_owned(
      [job = std::move(job), side, reply = std::move(reply), results = std::move(results)]() mutable {
        // A save is never dropped: the asker waits for its reply.
        (void)results.send(JobResult::Saved{std::move(reply), run_save(job), side, job.file});
      });
}

void spawn_save_all_job(std::vector<std::pair<SideId, content_host::SaveJob>> jobs, cmd::SaveAllReply reply,
                        base::Sender<JobResult> results, std::shared_ptr<stats::CoordinatorStats> stats) {
  (void)stats;
  spawn_owned([jobs = std::move(jobs), reply = std::move(reply), results = std::move(results)]() mutable {
    std::vector<FileSaveOutcome> outcomes;
    outcomes.reserve(jobs.size());
    // The files are saved one after another in the order given. A failed save becomes that file's
    // outcome and does not stop the others, and one message carries them all.
    for (const auto& [side, job] : jobs) outcomes.push_back(FileSaveOutcome{side, job.file, run_save(job)});
    (void)results.send(JobResult::SavedAll{std::move(reply), std::move(outcomes)});
  });
}

void spawn_vanguard_job(vanguard::VanguardInput input, uint8_t identity_hint, uint64_t job,
                        base::Sender<JobResult> results, CancellationToken cancel,
                        std::shared_ptr<stats::CoordinatorStats> stats) {
  spawn_owned([input = std::move(input), identity_hint, job, results = std::move(results), cancel = std::move(cancel),
               stats = std::move(stats)]() mutable {
    const FileAlignId pair = input.pair;
    // Each way out of this job posts a message. A null patch reports that the job has ended
    // without a result, and the pair and job number say which one it was.
    const auto ended = [&] { (void)results.send(JobResult::Vanguard{nullptr, pair, job}); };
    // The hint is only a presumption. Both contents are hashed before it is believed; with
    // different digests the comparison starts from unknown, as if nothing had been presumed.
    if (identity_hint != kHintNone) {
      // What the facts presume is taken only when both contents hash alike.
      auto digest = [&](const content::ContentSnapshot& c) {
        return content::blake3_sparse(c.contiguous_bytes().view(), content::zero_runs(c));
      };
      const base::Blake3Digest left = digest(input.sides[0].content);
      const base::Blake3Digest right = digest(input.sides[1].content);
      input.known_identical = base::digests_equal(left, right) ? vanguard::KnownIdentical::with_hash(left)
                                                                : vanguard::KnownIdentical::unknown();
    }
    // A missing patch is counted as discarded here, while a complete patch whose flag is set is
    // counted by dropped, so one job adds at most one.
    auto patch = vanguard::compute_vanguard(input, cancel);
    if (!patch) {
      stats::CoordinatorStats::add(stats->discarded_results);
      return ended();
    }
    if (dropped(cancel, *stats)) return ended();
    (void)results.send(JobResult::Vanguard{std::make_unique<vanguard::VanguardPatch>(std::move(*patch)), pair, job});
  });
}

void spawn_reload_job(content_host::OpenJob job, SideId side, base::Sender<JobResult> results,
                      CancellationToken cancel, std::shared_ptr<stats::CoordinatorStats> stats) {
  // The revision is copied out before the capture below moves the job, after which this pointer
  // must not be used. It travels with the result so that the host can tell whether the content has
  // moved on meanwhile.
  const auto* reload = std::get_if<content_host::OpenJob::Reload>(&job.kind);
  const FileContentRevision revision = reload ? reload->revision : FileContentRevision{};
  spawn_owned([job = std::move(job), side, revision, results = std::move(results),
                              cancel = std::move(cancel), stats = std::move(stats)]() mutable {
    auto content = job.run();
    if (dropped(cancel, *stats)) return;
    (void)results.send(JobResult::Remapped{std::move(content), side, job.file, revision});
  });
}

}  // namespace quibra::core::coordinator::run
