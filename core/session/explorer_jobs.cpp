// The explorer coordinator's jobs on the shared pool, the scheduling pass
// that starts analyses and highlights, and what each result does. Jobs own
// their inputs and touch nothing of the record; they only post results.
#include <fmt/format.h>

#include <limits>

#include "core/session/explorer.h"
#include "core/session/run.h"
#include "core/session/spawn.h"
#include "core/text/highlight_job.h"

namespace quibra::core::coordinator::explorer {

namespace {

// Folds several lambdas into one visitor for std::visit. With no catch-all arm in the visits
// below, a new alternative in a variant does not compile until it gets its own lambda.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A job's flag set meanwhile drops what it made.
void post_unless(const base::CancellationToken& cancel, base::Sender<JobResult>& results, JobResult result) {
  // The flag is read once, just before sending. If it is set any later the result still arrives,
  // so apply has to turn stale results away by itself.
  if (!cancel.is_cancelled()) (void)results.send(std::move(result));
}

// Carries the revision the job was made from, so note_saved marks that one as saved and not
// whatever the buffer became while the job wrote.
SaveOutcome run_save(const content_host::SaveJob& job, JobTag tag) { return {tag, job.revision, job.run()}; }

base::IoResult<void> without_value(const SaveOutcome& save) {
  if (!save.outcome) return std::unexpected(save.outcome.error());
  return {};
}

}  // namespace

content_host::AnalysisParams explorer_analysis_params() {
  // Explorer files are hashed and analysed, never chunked.
  constexpr run::AnalysisLimits limits{4096, 8192, 32768, std::numeric_limits<uint64_t>::max(), 1048576, 1048576};
  return limits.params();
}

// ---- Tickets.

JobTag ExplorerCoordinator::tag(uint32_t panel, FileId file) {
  // One counter serves both panels, so a ticket names a single job. The jobs table, not the tag,
  // holds the id the result will land under. `panel` must be below kPanels, as it indexes
  // unchecked.
  const uint64_t ticket = next_ticket++;
  jobs[panel].emplace(ticket, file);
  return JobTag{panel, generations[panel], ticket, file};
}

// Lets a result in at most once: its generation must still be the panel's and its ticket must
// still be in the table, from which it is then erased. The id comes from the table because a Rekey
// may have changed it since the tag was made. The panel test stands first, as the generation is
// looked up by it.
std::optional<FileId> ExplorerCoordinator::claim(const JobTag& tag) {
  if (tag.panel >= kPanels || tag.generation != generations[tag.panel]) return std::nullopt;
  auto it = jobs[tag.panel].find(tag.ticket);
  if (it == jobs[tag.panel].end()) return std::nullopt;
  const FileId file = it->second;
  jobs[tag.panel].erase(it);
  return file;
}

// ---- Starting jobs.

void ExplorerCoordinator::spawn_open(uint32_t panel, content_host::OpenJob job) {
  // The pointer reaches into `job`, so the revision is copied out before the job moves into the
  // lambda.
  const auto* reload = std::get_if<content_host::OpenJob::Reload>(&job.kind);
  const std::optional<FileContentRevision> base =
      reload ? std::optional<FileContentRevision>(reload->revision) : std::nullopt;
  const JobTag t = tag(panel, job.file);
  spawn_owned([job = std::move(job), base, tag = t, cancel = cancel, results = results_tx]() mutable {
    auto content = job.run();
    if (base)
      post_unless(cancel, results, JobResult::Remapped{tag, *base, std::move(content)});
    else
      post_unless(cancel, results, JobResult::Opened{tag, std::move(content)});
  });
}

void ExplorerCoordinator::start_save(uint32_t panel, FileId file, IoReply reply) {
  // A panel out of range takes the same way out as a file with nothing to save: success at once,
  // with no job and no ticket.
  std::optional<content_host::SaveJob> job = panel < kPanels ? hosts[panel].save(file) : std::nullopt;
  if (!job) {
    (void)std::move(reply).send(base::IoResult<void>{});  // nothing unsaved
    return;
  }
  // A save is never cancelled: the asker waits for its answer.
  const JobTag t = tag(panel, file);
  // The reply travels with the job and comes back in the result, so apply can mark the file saved
  // before the asker hears of it.
  spawn_owned([job = std::move(*job), tag = t, reply = std::move(reply), results = results_tx]() mutable {
    (void)results.send(JobResult::Saved{run_save(job, tag), std::move(reply)});
  });
}

void ExplorerCoordinator::start_save_all(SaveAllReply reply) {
  std::vector<std::pair<JobTag, content_host::SaveJob>> list;
  // Files of panel 0 come before those of panel 1, and within a panel the order of save_all is
  // kept; the answer comes out in this order.
  for (uint32_t p = 0; p < kPanels; ++p)
    for (content_host::SaveJob& job : hosts[p].save_all()) list.emplace_back(tag(p, job.file), std::move(job));
  if (list.empty()) {
    (void)std::move(reply).send(std::vector<SavedFile>{});
    return;
  }
  // One job writes the whole list, file after file, and a failed write does not stop the next. The
  // answers go out together in a single result.
  spawn_owned([list = std::move(list), reply = std::move(reply), results = results_tx]() mutable {
    std::vector<SaveOutcome> saves;
    saves.reserve(list.size());
    for (const auto& [tag, job] : list) saves.push_back(run_save(job, tag));
    (void)results.send(JobResult::SavedAll{std::move(saves), std::move(reply)});
  });
}

void ExplorerCoordinator::start_analyses(uint32_t panel) {
  const content_host::AnalysisParams params = explorer_analysis_params();
  for (FileId file : hosts[panel].open_files()) {
    auto job = hosts[panel].analysis_plan(file, params);
    if (!job) continue;
    const JobTag t = tag(panel, file);
    spawn_owned([job = std::move(*job), tag = t, cancel = cancel, results = results_tx]() mutable {
      auto outcome = job.run(cancel);
      if (!outcome) return;
      (void)results.send(JobResult::Analysed{tag, job.revision, std::move(*outcome)});
    });
  }
}

// Collects what is due, then starts it. A file is due when its current revision is loaded and
// analysed, the analysis has a reading that can be highlighted, and highlights for that revision
// are neither stored nor being made.
void ExplorerCoordinator::start_highlights() {
  struct Due {
    uint32_t panel;
    FileId file;
    FileContentRevision revision;
    highlight::HighlightJob job;
  };
  std::vector<Due> due;
  for (uint32_t p = 0; p < kPanels; ++p) {
    for (FileId file : hosts[p].open_files()) {
      const content_host::HostedFile* hosted = hosts[p].hosted(file);
      if (!hosted || !hosted->content) continue;
      const FileContentRevision revision = hosted->content->revision();
      const std::optional<vanguard::FileAnalysis> analysis = analysis_of(p, file, revision);
      if (!analysis) continue;
      const std::optional<run::HighlightReading> reading = run::analysis_reading(*analysis);
      if (!reading) continue;
      if (highlights[p].contains(HighlightKey{file, revision})) continue;
      // A job for the same revision is left to finish; one for another revision is cancelled. With
      // revision A running and B now analysed, A is cancelled and B becomes due.
      if (auto it = inflight[p].find(file); it != inflight[p].end()) {
        if (it->second.revision == revision) continue;  // running already
        cancel_highlight(p, file);
      }
      due.push_back({p, file, revision, run::highlight_job_for(*hosted->content, *reading)});
    }
  }
  for (Due& d : due) {
    // Each job gets a flag of its own, so cancelling one file's highlights leaves the others
    // alone. The copy in `inflight` has to be made before the flag moves into the lambda; the
    // ticket beside it lets apply_highlighted tell this job from a later one.
    base::CancellationToken flag;
    const JobTag t = tag(d.panel, d.file);
    inflight[d.panel].insert_or_assign(d.file, InflightHighlight{flag, d.revision, t.ticket});
    spawn_owned([job = std::move(d.job), tag = t, revision = d.revision, flag = std::move(flag),
                 results = results_tx]() mutable {
      highlight::HighlightJobResult out = highlight::compute_highlight_job(std::move(job), &flag);
      post_unless(flag, results,
                  JobResult::Highlighted{tag, revision,
                                         std::make_shared<const highlight::FileHighlights>(std::move(out.highlights)),
                                         std::move(out.state)});
    });
  }
}

void ExplorerCoordinator::reconcile() {
  for (uint32_t p = 0; p < kPanels; ++p) start_analyses(p);
  // Analyses started just above have not landed yet, so a fresh revision gets its highlights on a
  // later pass, after apply has taken its analysis.
  start_highlights();
}

// ---- Results.

bool ExplorerCoordinator::apply(JobResult result) {
  using R = JobResult;
  // The two save arms go on even when claim finds nothing, because somebody waits for the reply;
  // the other arms drop such a result and return false.
  return std::visit(
      Overloaded{
          [&](R::Opened& r) {
            const std::optional<FileId> file = claim(r.tag);
            if (!file) return false;
            auto taken = hosts[r.tag.panel].opened(*file, std::move(r.result));
            if (taken) return taken->has_value();
            push_warning(fmt::format("failed to open {}: {}", file_label(r.tag.panel, *file), taken.error().message));
            return true;
          },
          [&](R::Remapped& r) {
            const std::optional<FileId> file = claim(r.tag);
            return file && apply_remapped(r.tag, *file, r.base, std::move(r.result));
          },
          [&](R::Saved& r) {
            note_saved(r.save, claim(r.save.tag));
            (void)std::move(r.reply).send(without_value(r.save));
            return true;
          },
          [&](R::SavedAll& r) {
            std::vector<SavedFile> answer;
            answer.reserve(r.saves.size());
            for (const SaveOutcome& save : r.saves) {
              const std::optional<FileId> file = claim(save.tag);
              note_saved(save, file);
              // A save whose ticket is gone is answered under the id it was started with. Started
              // as file 3 and rekeyed to 5, it answers 5; after a change of root it answers 3.
              answer.push_back({save.tag.panel, file.value_or(save.tag.file), without_value(save)});
            }
            (void)std::move(r.reply).send(std::move(answer));
            return true;
          },
          [&](R::Highlighted& r) { return apply_highlighted(std::move(r)); },
          [&](R::Analysed& r) {
            const std::optional<FileId> file = claim(r.tag);
            return file && hosts[r.tag.panel].analysed(*file, r.revision, std::move(r.outcome));
          },
      },
      result.value);
}

bool ExplorerCoordinator::apply_remapped(const JobTag& tag, FileId file, FileContentRevision base,
                                         base::IoResult<content::FileContentReadonly> result) {
  using R = content_host::RemapOutcome;
  const uint32_t panel = tag.panel;
  content_host::ContentHost& host = hosts[panel];
  R outcome = host.remapped(file, base, std::move(result));
  return std::visit(Overloaded{
                        [](R::Ignored&) { return false; },
                        [&](R::Failed& f) {
                          push_warning(fmt::format("failed to reload {} after a disk change: {}",
                                                   file_label(panel, file), f.error.message));
                          return true;
                        },
                        [&](R::Superseded& s) { return s.again && run_remap(panel, file, host.fs_modified(file)); },
                        [&](R::Reloaded& r) {
                          erase_highlights(highlights[panel], file);
                          // The disk changed again while this read ran, so the host decides anew.
                          // What that decision returns is not needed: the reload alone makes the
                          // answer true.
                          if (r.again) run_remap(panel, file, host.fs_modified(file));
                          return true;
                        },
                    },
                    outcome.value);
}

bool ExplorerCoordinator::apply_highlighted(JobResult::Highlighted r) {
  const std::optional<FileId> file = claim(r.tag);
  if (!file) return false;
  const uint32_t panel = r.tag.panel;
  // The entry may already belong to a later job for the same file, which only the ticket tells.
  // This comes before the checks below, so that a result they reject does not leave the file
  // looking busy to start_highlights.
  if (auto it = inflight[panel].find(*file); it != inflight[panel].end() && it->second.ticket == r.tag.ticket)
    inflight[panel].erase(it);
  content_host::ContentHost& host = hosts[panel];
  if (!r.highlights || !host.is_loaded(*file) || host.revision(*file) != r.revision) return false;
  if (r.syntax) {
    // The syntax state shares the highlights, so it takes its pointer before the map below is
    // given the original by move.
    r.syntax->extracted = r.highlights;
    host.install_syntax(*file, std::move(*r.syntax), r.revision);
  }
  highlights[panel].insert_or_assign(HighlightKey{*file, r.revision}, std::move(r.highlights));
  return true;
}

void ExplorerCoordinator::note_saved(const SaveOutcome& save, std::optional<FileId> file) {
  if (!file || !save.outcome) return;
  hosts[save.tag.panel].mark_revision_saved(*file, save.revision, *save.outcome);
}

// ---- Decisions of the hosts.

bool ExplorerCoordinator::run_remap(uint32_t panel, FileId file, content_host::FsModifiedOutcome outcome) {
  using D = content_host::FsModifiedOutcome;
  return std::visit(Overloaded{
                        [&](D::Reload& r) {
                          spawn_open(panel, std::move(r.job));
                          return false;
                        },
                        [](D::Deferred&) { return false; },
                        [&](D::Conflict& c) {
                          // Once until a save clears the note.
                          if (!c.newly) return false;
                          push_warning(fmt::format("{} changed on disk while it has unsaved edits; keeping the "
                                                   "buffer — saving will overwrite the disk copy",
                                                   file_label(panel, file)));
                          return true;
                        },
                        [](D::NotHosted&) { return false; },
                    },
                    outcome.value);
}

std::optional<vanguard::FileAnalysis> ExplorerCoordinator::analysis_of(uint32_t panel, FileId file,
                                                                       FileContentRevision revision) const {
  QUIBRA_INVARIANT(panel < kPanels, "an explorer panel is 0 or 1");
  const content_host::HostedFile* hosted = hosts[panel].hosted(file);
  if (!hosted || !hosted->analysis || hosted->analysis->first != revision) return std::nullopt;
  // The override goes into a copy, so the stored analysis keeps its automatic reading and dropping
  // the override brings that back.
  vanguard::FileAnalysis analysis = hosted->analysis->second;
  if (auto it = treat_as[panel].find(file); it != treat_as[panel].end()) analysis.treat_as = it->second;
  return analysis;
}

}  // namespace quibra::core::coordinator::explorer
