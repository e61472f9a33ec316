// Open files: which are read, which take over their identical counterpart's
// content, which are analysed and highlighted, and what their results, the
// user's edits, saves, treat-as choices and re-reads do to the hosts and the
// session. All of it runs on the coordinator thread; the jobs are spawned in
// run_content_jobs.cpp.
#include <fmt/format.h>

#include "core/session/run.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {

namespace {

// Joins several lambdas into one object whose call operator is overloaded on the argument type,
// the form std::visit wants. refuse_edit and apply_remapped build it with one lambda for each
// outcome. An outcome that no lambda accepts fails to compile, so a new alternative cannot go
// unhandled.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The side's value indexes the tables kept per side, such as hosts and file_paths, so the apply
// methods ask this before they touch one.
bool is_side(SideId side) { return side.value < 2; }
// Maps 0 to 1 and 1 to 0. It needs a side that is_side accepted: for 2 the subtraction names no
// side.
SideId other(SideId side) { return SideId(1 - side.value); }

// The flag is set before the entry goes, because the entry's token is the coordinator's hold on
// the running job, which sees the flag through its own copy. With the entry erased alone, the job
// would run on and post its result. A file with no entry is left as it is.
void cancel_entry(std::map<FileId, InflightHighlight>& jobs, FileId file) {
  auto it = jobs.find(file);
  if (it == jobs.end()) return;
  it->second.cancel.cancel();
  jobs.erase(it);
}

}  // namespace

// ---- Identity and readings.

std::optional<std::pair<SideId, FileId>> proven_counterpart(const model::Session& session, SideId side, FileId file) {
  // A pairing alone does not prove equal bytes; the two must also be the same file on disk.
  // Callers rely on this to give one file the content read for the other.
  if (!is_side(side)) return std::nullopt;
  const auto& of = session.file_align_of[side.index()];
  // The table is indexed by file id. An id past its end and an empty slot both mean that the file
  // has no pairing.
  if (file.index() >= of.size() || !of[file.index()]) return std::nullopt;
  const model::FileAlign& fa = session.file_align(*of[file.index()]);
  const SideId o = other(side);
  const std::optional<FileId> counterpart = fa.sides[o.index()];
  if (!counterpart) return std::nullopt;
  // When both roots are the same folder, a pairing with two sides is proof enough. Otherwise both
  // identities must be present and equal, as for two hard links to one file. An identity missing
  // on either side proves nothing, and the files are then read separately.
  if (!session.roots_identical) {
    const auto& mine = session.side(side).file(file).identity;
    const auto& theirs = session.side(o).file(*counterpart).identity;
    if (!mine || !theirs || !(*mine == *theirs)) return std::nullopt;
  }
  return std::pair{o, *counterpart};
}

std::optional<HighlightReading> highlight_reading(const model::FileStat& stat) {
  // Until the first analysis lands the file name decides, so main.rs can be highlighted as soon as
  // its content is there. Afterwards the analysis decides alone, even when it gives nothing: a .rs
  // file found to be binary does not fall back to its name.
  if (!stat.analysis) {
    if (auto language = highlight::Language::of_file_name(stat.name)) return HighlightReading{*language};
    return std::nullopt;
  }
  return analysis_reading(*stat.analysis);
}

// Asks in order of precedence: content that is not text has no reading, then comes the user's
// choice, then the detected language, then a log format. An empty answer means that no highlight
// job is made. A comma-separated file, for example, has a line format but no language, and falls
// through to the end.
std::optional<HighlightReading> analysis_reading(const vanguard::FileAnalysis& a) {
  using vanguard::TreatAs;
  const line_format::LineFormat log = line_format::LineFormat::Log;
  if (!a.is_text) return std::nullopt;
  if (a.treat_as) {
    switch (a.treat_as->kind) {
      case TreatAs::kLanguage:
        // The detail is a bare number whose meaning depends on the kind. It is held against COUNT
        // before the cast, so that a number beyond the known languages gives no reading instead of
        // a made-up Language.
        if (a.treat_as->detail >= highlight::Language::COUNT) return std::nullopt;
        return HighlightReading{highlight::Language(static_cast<highlight::Language::Value>(a.treat_as->detail))};
      case TreatAs::kLineFormat:
        // Log is the one line format with a highlight reading. Choosing another, such as Comma,
        // leaves the file without highlights, and the detected language is not tried in its place.
        if (a.treat_as->detail != static_cast<uint8_t>(log.value())) return std::nullopt;
        return HighlightReading{log};
      default:
        return std::nullopt;  // plain text
    }
  }
  if (a.language) return HighlightReading{*a.language};
  if (a.line_format == log) return HighlightReading{log};
  return std::nullopt;
}

// Picks one of three jobs: Sections for a line format, Extract when the buffer already holds a
// tree of this very language, and Parse for the rest. Each carries a snapshot taken here, on the
// coordinator thread, so that the job need not look at the live buffer.
highlight::HighlightJob highlight_job_for(const content::FileContent& content, const HighlightReading& reading) {
  content::ContentSnapshot snapshot = content.snapshot();
  if (const auto* format = std::get_if<line_format::LineFormat>(&reading))
    return {highlight::HighlightJob::Sections{std::move(snapshot), *format}};
  const highlight::Language language = std::get<highlight::Language>(reading);
  // Content that was read and not edited is not editable and brings no tree, so it goes to Parse.
  // The language is compared as well, since a tree built for another language says nothing about
  // this reading.
  const content::FileContentEditable* editable = content.as_editable();
  // The edited buffer's tree matches its revision's positions; the job
  // re-parses it when edits came since its last parse.
  if (editable && editable->syntax && editable->syntax->language == language && editable->syntax->tree)
    return {highlight::HighlightJob::Extract{std::move(snapshot), editable->syntax->copy()}};
  return {highlight::HighlightJob::Parse{std::move(snapshot), editable != nullptr, language}};
}

// Only the parity of swap_generation enters the key: 0 and 2 give the same key, 1 a different one.
// Lookups, inserts and removals must all build their keys here, or they would miss each other's
// entries.
highlight::HighlightKey Coordinator::highlight_key(SideId side, FileId file, FileContentRevision revision) const {
  return highlight::HighlightKey{side, file, revision, swap_generation % 2 == 1};
}

// ---- What reconcile collects for open files.

void Coordinator::collect_reads(ContentWork& work) const {
  // Sorts each open file that still lacks content into reads, shares or waiting, and starts
  // nothing itself. The session is dereferenced unchecked, so the load must be ready when this is
  // called.
  const model::Session& session = *load.ready()->session;
  // Files put into reads earlier in this pass are not marked as requested yet; that happens in
  // start_reads_and_analyses. Without this look at the list, two identical files opened together
  // would both be read: the left goes to reads, and the right must find it there to wait.
  auto among_reads = [&](SideId side, FileId file) {
    return std::ranges::any_of(work.reads, [&](const ContentWork::Read& r) { return r.side == side && r.file == file; });
  };
  for (uint32_t s = 0; s < 2; ++s) {
    const SideId side(s);
    const content_host::ContentHost& host = hosts[s];
    for (FileId file : host.open_files()) {
      // A file is passed over when a read is under way, when it has content, or when its last read
      // failed. The unreadable set keeps a failed file from being read again, and warned about
      // again, on each reconcile.
      const content_host::HostedFile* hosted = host.hosted(file);
      if (!hosted || hosted->requested || hosted->content || unreadable[s].contains(file) ||
          file.index() >= file_paths[s].size())
        continue;
      const Path& path = file_paths[s][file.index()];
      const auto counterpart = proven_counterpart(session, side, file);
      if (!counterpart) {
        work.reads.push_back({side, file, path});
        continue;
      }
      const auto [o, cf] = *counterpart;
      const content_host::HostedFile* theirs = hosts[o.index()].hosted(cf);
      if (theirs && theirs->content) {
        if (const auto* loaded = theirs->content->as_loaded())
          work.shares.push_back({side, file, *loaded});
        else
          work.reads.push_back({side, file, path});  // an edited buffer is not what is on disk
      } else if (theirs && (theirs->requested || among_reads(o, cf))) {
        work.waiting.push_back({side, file, path});
      } else {
        work.reads.push_back({side, file, path});
      }
    }
  }
}

// Takes a plan from each host for the files that need an analysis and counts how much of the
// earlier chunking the plan builds on. A job without a plan counts as unchunked, like a plan whose
// basis is neither a window nor a reuse.
void Coordinator::collect_analyses(ContentWork& work) {
  const content_host::AnalysisParams params = analysis_limits.params();
  for (uint32_t s = 0; s < 2; ++s) {
    for (FileId file : hosts[s].open_files()) {
      auto job = hosts[s].analysis_plan(file, params);
      if (!job) continue;
      using Basis = content_host::RechunkBasis;
      if (!job->plan)
        stats::CoordinatorStats::add(stats->analyses_unchunked);
      else if (std::holds_alternative<Basis::Window>(job->plan->basis.value))
        stats::CoordinatorStats::add(stats->analyses_extended);
      else if (std::holds_alternative<Basis::Reuse>(job->plan->basis.value))
        stats::CoordinatorStats::add(stats->analyses_same_chunks);
      else
        stats::CoordinatorStats::add(stats->analyses_unchunked);
      // An older analysis of this file would describe a past revision, so it is stopped before the
      // new job takes its slot.
      cancel_entry(inflight_analyses[s], file);
      work.analyses.push_back({SideId(s), file, std::move(*job)});
    }
  }
}

void Coordinator::collect_highlights(ContentWork& work) {
  const model::Session& session = *load.ready()->session;
  for (uint32_t s = 0; s < 2; ++s) {
    const SideId side(s);
    for (FileId file : hosts[s].open_files()) {
      const content_host::HostedFile* hosted = hosts[s].hosted(file);
      // An open file may still be waiting for its read, and its id may lie beyond the session's
      // file list; neither can be highlighted now. A later pass looks again.
      if (!hosted || !hosted->content || file.index() >= session.sides[s].files.size()) continue;
      const auto reading = highlight_reading(session.sides[s].file(file));
      if (!reading) continue;
      const FileContentRevision revision = hosted->content->revision();
      if (session.highlights.get(highlight_key(side, file, revision))) continue;
      // A job already running for the current revision is left to finish. With an entry at
      // revision 5 and the buffer at 6, the job for 5 is cancelled. Its entry stays until
      // start_highlights writes over it.
      if (auto it = inflight_highlights[s].find(file); it != inflight_highlights[s].end()) {
        if (it->second.revision == revision) continue;
        it->second.cancel.cancel();  // the new job replaces it
      }
      highlight::HighlightJob job = highlight_job_for(*hosted->content, *reading);
      work.highlights.push_back({side, file, revision, std::move(job)});
    }
  }
}

// Carries out what the two collect steps decided. The result is true when a share put content into
// a host, which can be shown at once; reads and analyses show up later, through the results
// channel.
bool Coordinator::start_reads_and_analyses(ContentWork& work) {
  bool shared = false;
  // The |= calls share_content for each share. A short-circuiting || would stop calling it after
  // the first success and leave the other files without content.
  for (ContentWork::Share& share : work.shares) shared |= share_content(share.side, share.file, std::move(share.content));
  // Marked as requested, a waiting file is skipped by the next collect_reads. Its content comes
  // from apply_content_opened when the counterpart's read lands, or that method drops the request
  // when the read fails.
  for (const ContentWork::Read& w : work.waiting) hosts[w.side.index()].mark_requested(w.file, w.path);
  for (const ContentWork::Read& r : work.reads) {
    auto job = hosts[r.side.index()].read_job(r.file, r.path);
    if (!job) continue;
    stats::CoordinatorStats::add(stats->open_jobs_started);
    spawn_open_job(std::move(*job), disk_side_of(r.side), results_tx, cancel, stats);
  }
  for (ContentWork::Analysis& a : work.analyses) {
    // One flag with two holders: the copy in inflight_analyses lets the coordinator cancel, and
    // the copy given to the job lets it notice.
    CancellationToken flag;
    debug_line(debug::DebugCategory::Job,
               [&] { return fmt::format("analysis spawned: {} (side {})", file_label(a.side, a.file), a.side.value); });
    // The revision is copied here because the spawn below moves the job away. apply_analysed
    // compares it to tell this job's result from that of a job it replaced.
    inflight_analyses[a.side.index()].insert_or_assign(
        a.file, InflightHighlight{a.job.revision, flag, std::chrono::steady_clock::now()});
    spawn_analysis_job(std::move(a.job), disk_side_of(a.side), a.file, flag, results_tx, stats);
  }
  return shared;
}

void Coordinator::start_highlights(ContentWork& work) {
  for (ContentWork::Highlight& h : work.highlights) {
    CancellationToken flag;
    debug_line(debug::DebugCategory::Job,
               [&] { return fmt::format("highlight spawned: {} (side {})", file_label(h.side, h.file), h.side.value); });
    // Writes over the entry of a cancelled job that collect_highlights left in place; a plain
    // insert would keep the old revision and the old token.
    inflight_highlights[h.side.index()].insert_or_assign(
        h.file, InflightHighlight{h.revision, flag, std::chrono::steady_clock::now()});
    stats::CoordinatorStats::add(stats->highlight_jobs_started);
    spawn_highlight_job(std::move(h.job), disk_side_of(h.side), h.file, h.revision, flag, results_tx, stats);
  }
}

// ---- Results of reads, analyses and highlights.

Applied Coordinator::apply_content_opened(SideId side, FileId file,
                                          base::IoResult<content::FileContentReadonly> result) {
  if (!is_side(side)) return Applied::Unchanged;
  // The host consumes the result, so a copy is set aside first for a counterpart that may be
  // waiting for the same content.
  std::optional<content::FileContentReadonly> copy;
  if (result) copy = *result;  // shares the bytes
  // Three answers come back: an error when the read failed, false when the file no longer wants
  // the content, and true when the content was installed.
  auto taken = hosts[side.index()].opened(file, std::move(result));
  const auto* ready = load.ready();
  const auto counterpart = ready ? proven_counterpart(*ready->session, side, file) : std::nullopt;
  if (!taken) {
    // Keeps collect_reads from asking for this file again on the next pass.
    unreadable[side.index()].insert(file);
    // A counterpart that waited for this read is read on its own later.
    if (counterpart && !hosts[counterpart->first.index()].is_loaded(counterpart->second))
      hosts[counterpart->first.index()].drop_request(counterpart->second);
    // A file gone from disk leaves the tree instead of warning.
    const auto& paths = file_paths[side.index()];
    if (ready && file.index() < paths.size() && !providers[side.index()]->metadata(paths[file.index()])) {
      ModifiedList ignored;
      if (resolve_removed(side, Path(paths[file.index()]), ignored)) {
        recompute_statuses_and_retint();
        return Applied::Changed;
      }
    }
    push_warning(fmt::format("failed to open file {} on side {}: {}", file.value, side.value, taken.error().message));
    return Applied::Changed;
  }
  if (!*taken) return Applied::Unchanged;  // closed or served meanwhile
  // Reached only after the host took the content, so the result held a value and the copy is set.
  if (counterpart) share_content(counterpart->first, counterpart->second, std::move(*copy));
  return Applied::Changed;
}

Applied Coordinator::apply_analysed(SideId side, FileId file, FileContentRevision revision, AnalysisResult result) {
  if (!is_side(side)) return Applied::Unchanged;
  auto& running = inflight_analyses[side.index()];
  // Only the entry of this very revision is removed. If the result for revision 5 arrives while
  // the job for 6 runs, the entry for 6 must stay, or that job could no longer be cancelled.
  if (auto it = running.find(file); it != running.end() && it->second.revision == revision) running.erase(it);
  // Copied before the next statement moves the analysis into the host; this copy goes on to the
  // session.
  vanguard::FileAnalysis analysis = result.analysis;
  if (!hosts[side.index()].analysed(
          file, revision, content_host::AnalysisOutcome{std::move(result.analysis), result.chunks, result.digest}))
    return Applied::Unchanged;
  const auto* ready = load.ready();
  if (!ready || file.index() >= ready->session->sides[side.index()].files.size()) return Applied::Changed;
  const auto& was = ready->session->sides[side.index()].files[file.index()].analysis;
  // The user's choice outlives a new analysis; a first analysis has none.
  if (was) analysis.treat_as = was->treat_as;
  else analysis.treat_as.reset();
  // A key seldom changes what a file is: a model held by a snapshot is not
  // copied only to hold the same analysis.
  if (was == analysis) return Applied::Changed;
  // The write goes into the session that own_ready hands over, and load must be set again with it
  // afterwards. A snapshot that shares the former session goes on showing the former analysis.
  Owned owned = own_ready();
  owned.session->sides[side.index()].files.mut(file.index()).analysis = std::move(analysis);
  load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
  return Applied::Changed;
}

Applied Coordinator::apply_highlighted(SideId side, FileId file, FileContentRevision revision,
                                       std::shared_ptr<const highlight::FileHighlights> highlights,
                                       std::optional<highlight::SyntaxState> syntax) {
  if (!is_side(side)) return Applied::Unchanged;
  auto& running = inflight_highlights[side.index()];
  if (auto it = running.find(file); it != running.end() && it->second.revision == revision) running.erase(it);
  content_host::ContentHost& host = hosts[side.index()];
  const auto* ready = load.ready();
  // The revision must still be the current one: highlights computed before an edit have positions
  // that no longer fit the text. A file that was closed, or a job without highlights, is ignored
  // too.
  if (!ready || !host.is_open(file) || host.revision(file) != revision || !host.is_loaded(file) || !highlights)
    return Applied::Unchanged;
  // The tree keeps the highlights it gave, so that the next extraction
  // after an edit redoes only what the edit reached.
  if (syntax) {
    syntax->extracted = highlights;
    host.install_syntax(file, std::move(*syntax), revision);
  }
  // Comes after the syntax step because it moves the pointer away, and the tree above needs its
  // own share of it.
  ready->session->highlights.insert(highlight_key(side, file, revision), std::move(highlights));
  if (debug) debug_event(fmt::format("cache insert: highlights for {} (side {})", file_label(side, file), side.value));
  return Applied::Changed;
}

// ---- Edits.

Applied Coordinator::apply_edit(SideId side, FileId file, FileContentRevision revision,
                                std::span<const cmd::TextEdit> edits) {
  // An empty batch ends here, before the host sees it, so it counts neither as applied nor as
  // refused.
  if (!is_side(side) || edits.empty()) return Applied::Unchanged;
  std::vector<content_host::TextEdit> batch;
  batch.reserve(edits.size());
  for (const cmd::TextEdit& e : edits) batch.push_back(content_host::TextEdit{e.start, e.end, e.text});
  const content_host::HostedFile* hosted = hosts[side.index()].hosted(file);
  // The snapshot must be taken before the edit: provisional_rows needs the text as it was to
  // relate the batch to it.
  const std::optional<content::ContentSnapshot> before =
      hosted && hosted->content ? std::optional(hosted->content->snapshot()) : std::nullopt;
  auto applied = hosts[side.index()].edit(file, revision, batch);
  if (!applied) return refuse_edit(side, file, applied.error());
  stats::CoordinatorStats::add(stats->edits_applied);
  cancel_stale_vanguard(side, file);
  if (before && applied->changed) provisional_rows(side, file, applied->from, *before, batch);
  return Applied::Changed;
}

Applied Coordinator::refuse_edit(SideId side, FileId file, const content_host::EditRefusal& refusal) {
  using R = content_host::EditRefusal;
  // Each refusal is counted, even that of a file that is not open, which gives no warning. Changed
  // is returned only when a warning was pushed, since otherwise there is nothing new to show.
  stats::CoordinatorStats::add(stats->edits_refused);
  std::optional<std::string> warning = std::visit(
      Overloaded{
          [](const R::NotOpen&) -> std::optional<std::string> { return std::nullopt; },
          [&](const R::RevisionMoved&) -> std::optional<std::string> {
            std::string name;
            if (const auto* ready = load.ready(); ready && file.index() < ready->session->sides[side.index()].files.size())
              name = ready->session->side(side).file(file).name;
            return fmt::format(
                "An edit to {} was not applied: the file changed while it was being typed (in another view of this "
                "comparison, or on disk). Type it again.",
                name);
          },
          [&](const R::ReadOnly&) -> std::optional<std::string> {
            return fmt::format("cannot edit file {} on side {}: the {} side is read-only", file.value, side.value,
                               side.value == 0 ? "left" : "right");
          },
          [&](const R::Promote& p) -> std::optional<std::string> {
            return fmt::format("cannot edit file {} on side {}: {}", file.value, side.value, content::message(p.error));
          },
          [&](const R::Malformed&) -> std::optional<std::string> {
            return fmt::format("malformed edit batch for file {} on side {} dropped", file.value, side.value);
          },
      },
      refusal.value);
  if (!warning) return Applied::Unchanged;
  push_warning(std::move(*warning));
  return Applied::Changed;
}

// ---- Saves.

void Coordinator::apply_save(SideId side, FileId file, cmd::IoReply reply) {
  // A bad side, a file that is not open and a clean buffer all end without a job. The reply is
  // still sent, as a success, so that the asker does not wait for a save that will not happen.
  std::optional<content_host::SaveJob> job = is_side(side) ? hosts[side.index()].save(file) : std::nullopt;
  if (!job) {
    (void)std::move(reply).send(base::IoResult<void>{});  // nothing unsaved
    return;
  }
  stats::CoordinatorStats::add(stats->save_jobs_started);
  spawn_save_job(std::move(*job), disk_side_of(side), std::move(reply), results_tx, stats);
}

void Coordinator::apply_save_all(cmd::SaveAllReply reply) {
  // Filled left side first, and the job saves in this order, so the reply lists the left files
  // before the right ones. The whole batch is one job and adds one to save_jobs_started, however
  // many files it holds.
  std::vector<std::pair<SideId, content_host::SaveJob>> jobs;
  for (uint32_t s = 0; s < 2; ++s)
    for (content_host::SaveJob& job : hosts[s].save_all()) jobs.emplace_back(disk_side_of(SideId(s)), std::move(job));
  if (jobs.empty()) {
    (void)std::move(reply).send(std::vector<cmd::SavedFile>{});
    return;
  }
  stats::CoordinatorStats::add(stats->save_jobs_started);
  spawn_save_all_job(std::move(jobs), std::move(reply), results_tx, stats);
}

Applied Coordinator::mark_revision_saved(SideId side, FileId file, FileContentRevision revision,
                                         std::optional<content::DiskIdentity> stamp) {
  // The revision is the one that was written, not the current one, so text typed while the save
  // ran remains unsaved.
  if (!is_side(side)) return Applied::Unchanged;
  return hosts[side.index()].mark_revision_saved(file, revision, std::move(stamp)) ? Applied::Changed
                                                                                   : Applied::Unchanged;
}

// ---- Treat-as.

Applied Coordinator::apply_treat_as(SideId side, FileId file, std::optional<vanguard::TreatAs> choice) {
  if (!is_side(side)) return Applied::Unchanged;
  content_host::ContentHost& host = hosts[side.index()];
  // Without loaded content there is no revision, and so no highlight key to remove further down.
  const std::optional<FileContentRevision> revision = host.is_loaded(file) ? host.revision(file) : std::nullopt;
  const auto* ready = load.ready();
  if (!ready || file.index() >= ready->session->sides[side.index()].files.size()) return Applied::Unchanged;
  const model::FileStat& current = ready->session->side(side).file(file);
  // The choice is stored inside the analysis, so a file not yet analysed cannot take one.
  // Repeating the present choice changes nothing and keeps the highlights.
  if (!current.analysis || current.analysis->treat_as == choice) return Applied::Unchanged;

  Owned owned = own_ready();
  owned.session->sides[side.index()].files.mut(file.index()).analysis->treat_as = choice;
  load = LoadProgress{LoadProgress::Ready{std::move(owned.session), std::move(owned.statuses)}};
  if (revision) {
    // A choice does not move the revision. Left in the cache, the old highlights would still match
    // the key, and collect_highlights would start no job for the new reading.
    load.ready()->session->highlights.remove(highlight_key(side, file, *revision));
    host.drop_syntax(file);
  }
  // The running job has the old reading but the current revision, so apply_highlighted would
  // accept its result. It has to be cancelled here.
  cancel_entry(inflight_highlights[side.index()], file);
  if (inflight_analyses[side.index()].contains(file)) {
    cancel_entry(inflight_analyses[side.index()], file);
    host.analysis_cancelled(file);  // else the revision would never be analysed
  }
  return Applied::Changed;
}

// ---- Reloads.

void Coordinator::run_remap(SideId side, FileId file, content_host::FsModifiedOutcome decision) {
  using D = content_host::FsModifiedOutcome;
  // Acts on the host's decision: a reload is started, a conflict with unsaved edits is reported
  // the first time it is found, and other decisions need nothing.
  if (auto* reload = std::get_if<D::Reload>(&decision.value)) {
    spawn_reload_job(std::move(reload->job), disk_side_of(side), results_tx, cancel, stats);
  } else if (auto* conflict = std::get_if<D::Conflict>(&decision.value); conflict && conflict->newly) {
    stats::CoordinatorStats::add(stats->disk_conflicts);
    const auto& paths = file_paths[side.index()];
    const std::string name = file.index() < paths.size() ? vfs::lossy_text(paths[file.index()].native())
                                                         : fmt::format("file {}", file.value);
    push_warning(fmt::format(
        "{} changed on disk while it has unsaved edits; keeping the buffer — saving will overwrite the disk copy",
        name));
  }
}

Applied Coordinator::apply_remapped(SideId side, FileId file, FileContentRevision revision,
                                    base::IoResult<content::FileContentReadonly> result) {
  using R = content_host::RemapOutcome;
  if (!is_side(side)) return Applied::Unchanged;
  content_host::ContentHost& host = hosts[side.index()];
  R outcome = host.remapped(file, revision, std::move(result));
  // Asks the host afresh, as if the disk had just changed. It is used when a change arrived during
  // the reload that has just landed, whose bytes may already be out of date.
  auto again = [&] {
    if (file.index() < file_paths[side.index()].size()) run_remap(side, file, host.fs_modified(file));
  };
  return std::visit(Overloaded{
                        [&](R::Reloaded& r) {
                          // The content was replaced, so vanguard work on the former text is
                          // stale.
                          cancel_stale_vanguard(side, file);
                          stats::CoordinatorStats::add(stats->reloads_applied);
                          if (r.again) again();
                          return Applied::Changed;
                        },
                        [&](R::Superseded& r) {
                          if (r.again) again();
                          return Applied::Unchanged;
                        },
                        [](R::Ignored&) { return Applied::Unchanged; },
                        [&](R::Failed& f) {
                          push_warning(fmt::format("failed to reload file {} on side {} after a disk change: {}",
                                                   file.value, side.value, f.error.message));
                          return Applied::Changed;
                        },
                    },
                    outcome.value);
}

bool Coordinator::keeps_buffer(SideId side, FileId file) const {
  if (!is_side(side)) return false;
  const content_host::HostedFile* hosted = hosts[side.index()].hosted(file);
  // Only an editable buffer with unsaved edits is worth keeping; a clean one can be read again
  // from disk.
  if (!hosted || !hosted->content || !hosted->content->as_editable() || !hosted->dirty()) return false;
  const auto& paths = file_paths[side.index()];
  // Without a path the file cannot be matched against a transfer, so the unsaved edits are kept.
  if (file.index() >= paths.size()) return true;
  const Path& path = paths[file.index()];
  // Paths compare component by component: "a//b" names what "a/b" names.
  for (const ActiveTransfer& t : active_transfers)
    for (const auto& [s, p] : t.discarded)
      if (s == side && p == path) return false;
  return true;
}

}  // namespace quibra::core::coordinator::run
