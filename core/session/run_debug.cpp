// The debug log's line for each command and job result.
#include <fmt/format.h>

#include <algorithm>

#include "core/session/run.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::run {

namespace {

// Inherits from the given lambdas and merges their call operators into one overload set, so
// std::visit picks a branch by the type of the alternative. An alternative that no lambda accepts
// fails to compile, which means a new command or result kind must get its line here. With no
// deduction guide, writing Overloaded{...} relies on C++20 aggregate deduction.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// publish_debug() sets debug_flush_at this far past the moment it began.
constexpr auto kDebugRepublish = std::chrono::milliseconds(250);

std::string_view ok(bool good) { return good ? "ok" : "failed"; }

// The doubled braces are fmt escapes that print as single ones, giving text shaped like
// "Some(TreatAs { kind: ..., detail: ... })"; an empty optional prints "None".
std::string treat_as_text(const std::optional<vanguard::TreatAs>& t) {
  if (!t) return "None";
  return fmt::format("Some(TreatAs {{ kind: {}, detail: {} }})", t->kind, t->detail);
}

// Every lift other than ReadBudget prints as PairLimit, so a new enumerator would be logged under
// that name until it gets its own branch.
std::string_view lift_text(model::OutriderLift lift) {
  return lift == model::OutriderLift::ReadBudget ? "ReadBudget" : "PairLimit";
}

// Sides in a command are used as they come, both for the label lookup and for the printed number,
// unlike in job_text(), which maps them first.
std::string command_text(const SessionCmd& cmd, const EventLabels& l) {
  using C = SessionCmd;
  auto file = [&](std::string_view name, SideId side, FileId f) {
    return fmt::format("{}: {} (side {})", name, l.file(side, f), side.value);
  };
  // std::visit needs the same return type from all branches. That is why the fixed texts are
  // wrapped in std::string instead of being returned as literals.
  return std::visit(
      Overloaded{
          [&](const C::OpenFile& c) { return file("OpenFile", c.side, c.file); },
          [&](const C::CloseFile& c) { return file("CloseFile", c.side, c.file); },
          [&](const C::Edit& c) {
            // Sums only the text put in. An edit without text adds nothing to the bytes but still
            // counts as an edit: one edit with five bytes and one without text give "2 edit(s), 5
            // byte(s) inserted".
            uint64_t inserted = 0;
            for (const auto& e : c.edits) inserted += e.text ? e.text->size() : 0;
            return fmt::format("Edit: {} (side {}), {} edit(s), {} byte(s) inserted", l.file(c.side, c.file),
                               c.side.value, c.edits.size(), inserted);
          },
          [&](const C::Undo& c) { return file("Undo", c.side, c.file); },
          [&](const C::Redo& c) { return file("Redo", c.side, c.file); },
          [&](const C::Discard& c) { return file("Discard", c.side, c.file); },
          [&](const C::Save& c) { return file("Save", c.side, c.file); },
          [&](const C::AutoSave& c) { return file("AutoSave", c.side, c.file); },
          [&](const C::SaveAll&) { return std::string("SaveAll"); },
          [&](const C::FsOp& c) {
            using F = cmd::FsOperation;
            // The operation is itself a variant, so a second visit picks its line; its branches
            // must also cover all alternatives and return std::string.
            return std::visit(
                Overloaded{
                    [&](const F::RenameFile& o) {
                      return fmt::format("FsOp RenameFile: {} → {} (side {})", l.file(o.side, o.file), o.new_name,
                                         o.side.value);
                    },
                    [&](const F::CreateFolder& o) {
                      return fmt::format("FsOp CreateFolder: {} (side {})", o.name, o.side.value);
                    },
                    [&](const F::CreateFile& o) {
                      return fmt::format("FsOp CreateFile: {} (side {})", o.name, o.side.value);
                    },
                    [&](const F::RenameFolder& o) {
                      // Only the new name is printed, so the text before the arrow stays blank.
                      return fmt::format("FsOp RenameFolder: → {} (side {})", o.new_name, o.side.value);
                    },
                },
                c.op.value);
          },
          [&](const C::SwapSides&) { return std::string("SwapSides"); },
          [&](const C::TreatAs& c) {
            return fmt::format("TreatAs {}: {}", l.file(c.side, c.file), treat_as_text(c.treat_as));
          },
          [&](const C::Align& c) { return fmt::format("Align: {} ↔ {}", c.left.debug(), c.right.debug()); },
          [&](const C::Unalign& c) { return fmt::format("Unalign: {}", c.align.debug()); },
          [&](const C::SeedOverrides& c) { return fmt::format("SeedOverrides: {} manual pair(s)", c.seeds.size()); },
          [&](const C::OutriderStop&) { return std::string("OutriderStop"); },
          [&](const C::OutriderContinue& c) { return fmt::format("OutriderContinue: {}", lift_text(c.lift)); },
          [&](const C::TransferStarted& c) {
            return fmt::format("TransferStarted: #{}, {} claim(s)", c.job, c.claims.size());
          },
          [&](const C::TransferReport& c) {
            return fmt::format("TransferReport: #{}, {} change(s){}", c.job, c.report.changes.size(),
                               c.report.last ? ", the last" : "");
          },
          [&](const C::Shutdown&) { return std::string("Shutdown"); },
      },
      cmd.value);
}

// Job results name a side by its disk position, while labels are looked up by model side. The
// helpers below do that translation, so branches should pass r.side on unchanged; mapping it
// beforehand would apply the translation twice.
std::string job_text(const JobResult& result, const EventLabels& l) {
  using J = JobResult;
  // The mapping depends on the swap generation carried by the labels, so the labels must belong to
  // the state the line is meant to describe.
  auto side_of = [&](SideId disk) { return model_side(disk, l.swap_generation); };
  auto file = [&](std::string_view what, SideId disk, FileId f) {
    SideId side = side_of(disk);
    return fmt::format("{}: {} (side {})", what, l.file(side, f), side.value);
  };
  auto file_ok = [&](std::string_view what, SideId disk, FileId f, bool good) {
    return fmt::format("{} — {}", file(what, disk, f), ok(good));
  };
  return std::visit(
      Overloaded{
          [&](const J::Pioneer& r) {
            if (r.result) return std::string("pioneer done: scan + pairing complete");
            return fmt::format("pioneer done: failed: {}", r.result.error().message);
          },
          [&](const J::Listing& r) {
            // A null folder result is skipped in the entry sum but still counted as a folder:
            // results with 4 used, null and 6 used give "3 folder(s), 10 entries".
            uint64_t entries = 0;
            for (const auto& b : r.result->results)
              if (b) entries += b->used;
            return fmt::format("listing job #{} done: {} folder(s), {} entries", r.result->request.job,
                               r.result->results.size(), entries);
          },
          [&](const J::Opened& r) { return file_ok("content opened", r.side, r.file, r.result.has_value()); },
          [&](const J::Vanguard& r) {
            // Without a patch the pair comes from the result itself, so a run that produced
            // nothing can still be identified in the log.
            return r.patch ? fmt::format("vanguard done: {}", l.pair(r.patch->pair))
                           : fmt::format("vanguard ended without a result: {}", l.pair(r.pair));
          },
          [&](const J::Analysed& r) { return file("analysis done", r.side, r.file); },
          [&](const J::Saved& r) { return file_ok("save done", r.side, r.file, r.result.has_value()); },
          [&](const J::SavedAll& r) { return fmt::format("save-all done: {} file(s)", r.outcomes.size()); },
          [&](const J::Rearguard& r) {
            return fmt::format("rearguard done: {} of {} pair(s)", r.outcome.outcomes.size(), r.outcome.ids.size());
          },
          [&](const J::Outrider& r) {
            return fmt::format("Outrider round {}: {} pair(s){}", r.outcome.round, r.outcome.overrides.size(),
                               r.outcome.pair_limit_hit ? ", unscored" : "");
          },
          [&](const J::OutriderReads& r) {
            return fmt::format("Outrider reads: {} of {} file(s)", r.outcome.reads.size(), r.outcome.files.size());
          },
          [&](const J::Phalanx& r) {
            return fmt::format("phalanx window done: {} align #{}", l.pair(r.patch->pair), r.patch->region_align.value);
          },
          [&](const J::Remapped& r) { return file_ok("remap done", r.side, r.file, r.result.has_value()); },
          [&](const J::Highlighted& r) { return file("highlight done", r.side, r.file); },
          [&](const J::FsOpDone& r) {
            return fmt::format("fs-op done: {} — {}", r.op.debug(), ok(r.result.has_value()));
          },
          [&](const J::WatcherInstalled&) { return std::string("watcher installed"); },
      },
      result.value);
}

}  // namespace

// Gives nullopt for an event that is neither a command nor a job result, and record_event_line()
// then writes no line.
std::optional<std::string> event_debug_text(const Event& event, const EventLabels& labels) {
  if (const auto* c = std::get_if<Event::Cmd>(&event.value)) return command_text(c->cmd, labels);
  if (const auto* j = std::get_if<Event::Job>(&event.value)) return job_text(j->result, labels);
  return std::nullopt;
}


// ---- Recording.

void Coordinator::record_debug(debug::DebugCategory category, std::string text) {
  // An empty debug means no recording is running, and the text is dropped.
  if (debug) debug->event(category, std::move(text));
}

// The view is copied into an owned string only when a recording will take it, so a call outside a
// recording costs no allocation.
void Coordinator::debug_event(std::string_view text) {
  if (debug) debug->event(debug::DebugCategory::Cache, std::string(text));
}

// Call this only while a recording is running: debug is used here without the test that the two
// methods above make.
void Coordinator::record_event_line(const Event& event) {
  // Anything that is not a job falls to Cmd. For events that are not commands either, the choice
  // has no effect, because they yield no text.
  const auto category = std::holds_alternative<Event::Job>(event.value) ? debug::DebugCategory::Job
                                                                        : debug::DebugCategory::Cmd;
  if (auto text = event_debug_text(event, labels())) debug->event(category, std::move(*text));
}

// Acts only when the shared flag and the recording state differ, so repeated calls with an
// unchanged flag do nothing.
void Coordinator::debug_switch() {
  // A relaxed load is enough to read the flag's own value, but it orders no other memory. Don't
  // rely on it to make data written before the flag visible.
  const bool on = debug_hub.active->load(std::memory_order_relaxed);
  if (on && !debug) {
    // The opening event is logged before publishing, so the first snapshot already contains it.
    debug.emplace(std::chrono::steady_clock::now());
    debug->event(debug::DebugCategory::Publish, std::string(debug::kRecordingStarted));
    publish_debug();
  } else if (!on && debug) {
    // Ends the recording, clears the pending flush time that belonged to it, and replaces the last
    // live snapshot so that readers of the slot see an inactive one.
    debug.reset();
    debug_flush_at.reset();
    debug_slot->store(debug::DebugSnapshot::inactive());
  }
}

void Coordinator::debug_note_hint_sample(const std::shared_ptr<const hints::SchedulerHints>& hints) {
  if (!debug || !hints) return;
  // Compares contents, not pointers, so a new object with equal hints adds no line. The last
  // sample is kept inside the recording and goes away with it.
  if (debug->last_hints && *debug->last_hints == *hints) return;
  debug->last_hints = hints;
  std::string samples;
  for (const hints::StageHint& stage : hints->stages) {
    if (!samples.empty()) samples += ' ';
    // For a stage with 40 rows, two pairs and widths 80 and 60 this appends "{rows=40 expanded=2
    // widths=[80, 60]}"; "expanded" is the number of pairs.
    samples += fmt::format("{{rows={} expanded={} widths=[{}, {}]}}", stage.rows, stage.pairs.size(),
                           stage.widths[0], stage.widths[1]);
  }
  debug->event(debug::DebugCategory::Hint, fmt::format("hints changed: {} stage(s) {}", hints->stages.size(), samples));
}

// ---- The debug snapshot.

std::vector<debug::DebugJobInfo> Coordinator::collect_debug_jobs() const {
  std::vector<debug::DebugJobInfo> jobs;
  // The fields are filled by position, so this must follow the declaration order of DebugJobInfo.
  auto job = [&](std::string_view kind, uint8_t scope, std::string target, Instant since, bool cancelled) {
    jobs.push_back(debug::DebugJobInfo{std::nullopt, since, kind, std::make_shared<const std::string>(std::move(target)),
                                       cancelled, scope});
  };
  // This job has no record of its own here, so its start time and cancel state are those of the
  // coordinator.
  if (load.scanning())
    job("pioneer", 0, fmt::format("{} ↔ {}", vfs::lossy_text(roots[0].native()), vfs::lossy_text(roots[1].native())),
        started, cancel.is_cancelled());
  for (const auto& [pair, v] : vanguards) job("vanguard", 1, pair_label(pair), v.started, v.cancel.is_cancelled());
  for (const auto& [pair, pending] : phalanx.pairs())
    for (const phalanx::PhalanxWindow& w : pending.windows)
      if (w.running)
        job("phalanx", 2, fmt::format("{} align #{}", pair_label(pair), w.region_align.value), w.started,
            w.running->is_cancelled());
  // A batch may have no cancel flag, in which case it is reported as not cancelled.
  for (const auto& [id, batch] : rearguard.batches) {
    job("rearguard", 3, fmt::format("{} pair(s)", batch.ids.size()), batch.started,
        batch.cancel && batch.cancel->load(std::memory_order_relaxed));
    // Relies on the call just above having appended this batch's entry; nothing may be added to
    // jobs in between.
    jobs.back().extra = batch.bytes;
  }
  // The same number serves as array index, as SideId for labels and as the printed side.
  for (uint32_t s = 0; s < 2; ++s) {
    const SideId side(s);
    auto target = [&](FileId f) { return fmt::format("{} (side {})", file_label(side, f), s); };
    for (const auto& [f, h] : inflight_highlights[s]) job("highlight", 4, target(f), h.started, h.cancel.is_cancelled());
    for (const auto& [f, a] : inflight_analyses[s]) job("analysis", 4, target(f), a.started, a.cancel.is_cancelled());
    // Re-reads are stopped only with the session.
    for (FileId f : hosts[s].open_files())
      if (const auto* hosted = hosts[s].hosted(f); hosted && hosted->reading_since)
        job("remap", 4, target(f), *hosted->reading_since, cancel.is_cancelled());
  }
  return jobs;
}

std::vector<debug::DebugOpenFile> Coordinator::collect_debug_open_files() const {
  std::vector<debug::DebugOpenFile> out;
  for (uint32_t s = 0; s < 2; ++s) {
    const SideId side(s);
    std::vector<FileId> files = hosts[s].open_files();
    // Sorting by id makes the list independent of the order in which open_files() returns the
    // files.
    std::stable_sort(files.begin(), files.end());
    for (FileId f : files) {
      // A file whose content is not there yet is still listed, with its label and side; revision,
      // editable and dirty keep their defaults.
      debug::DebugOpenFile o;
      o.label = std::make_shared<const std::string>(fmt::format("{} (side {})", file_label(side, f), s));
      o.side = static_cast<uint8_t>(s);
      if (const auto* hosted = hosts[s].hosted(f); hosted && hosted->content) {
        o.revision = hosted->content->revision();
        o.editable = hosted->content->as_editable() != nullptr;
        // Only editable content is asked whether it is dirty, so read-only content is never marked
        // as such.
        o.dirty = o.editable && hosted->content->dirty();
      }
      out.push_back(std::move(o));
    }
  }
  return out;
}

// Builds a complete snapshot from the current state, stores it in the slot and schedules the next
// flush. Does nothing without a recording.
void Coordinator::publish_debug() {
  if (!debug) return;
  // Taken once at the start, so the publish time and the next flush time share one base and the
  // time spent collecting does not push the flush back.
  const Instant now = std::chrono::steady_clock::now();
  debug::DebugSnapshot s;
  // Engaged in all cases; while the load is neither ready nor failed, its value stays at the
  // default.
  s.load.emplace();
  if (const auto* ready = load.ready()) {
    const model::Session& session = *ready->session;
    debug::DebugLoad::Ready counts;
    counts.file_pairs = session.file_aligns.size();
    for (size_t side = 0; side < 2; ++side) {
      counts.files[side] = session.sides[side].files.size();
      counts.folders[side] = session.sides[side].folders.size();
    }
    s.load->value = counts;
    // The rich cache can be absent, which is shown as zero entries.
    s.rich_cache_entries = session.rich_cache ? session.rich_cache->size() : 0;
    s.highlight_cache_entries = session.highlights.size();
  } else if (const auto* failed = load.failed()) {
    s.load->value = debug::DebugLoad::Failed{failed->reason};
  }
  s.work = work_counts();
  s.jobs = collect_debug_jobs();
  s.open_files = collect_debug_open_files();
  s.structure_cache_entries = pair_structures ? pair_structures->size() : 0;
  s.structure_cache_hits = stats->structure_cache_hits.load(std::memory_order_acquire);
  s.structure_cache_inserts = stats->structure_cache_inserts.load(std::memory_order_acquire);
  s.reverified_folders = stats->folders_reverified.load(std::memory_order_acquire);
  s.watching = watching;
  // Reported as live only while watching is on, even if watcher_live is still set.
  s.watcher_live = watching && watcher_live;
  // Clamped at zero before the cast to unsigned: 1500 ms after the start gives 1500, while a time
  // 5 ms before it gives 0 instead of wrapping to a huge number. Without a live time the field is
  // left alone.
  if (watcher_live_since)
    s.watcher_live_after_ms = static_cast<uint64_t>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(*watcher_live_since - started).count()));
  s.events = debug->frozen_log();
  s.recording_since = debug->started;
  s.generation = generation;
  s.hints = stats->hints.load();
  s.published_at = now;
  s.active = true;
  // Stored last, once all fields are set, so the slot receives a finished snapshot; s is moved
  // from here and must not be read afterwards.
  debug_slot->store(std::move(s));
  debug_flush_at = now + kDebugRepublish;
}

}  // namespace quibra::core::coordinator::run
