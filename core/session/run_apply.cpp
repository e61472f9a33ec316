// Coordinator::apply: every command, disk event, job result and wake-up
// reaches the model here, on the coordinator thread, in the order the loop
// took them. Commands and results whose handlers are not built are dropped
// unchanged; a dropped reply sender leaves its asker with a disconnection.
#include <fmt/format.h>

#include "base/invariant.h"
#include "core/session/run.h"
#include "core/vfs/path_text.h"

namespace quibra::core::coordinator::run {

namespace {

// Gathers the call operators of several lambdas in one object, so that std::visit picks the one
// matching the held alternative. A lambda taking auto& catches the alternatives without one of
// their own, as an exact non-template match is preferred over it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

constexpr std::string_view kChangedWhileDirty = "it changed on disk while it had unsaved edits";

// The per-side arrays have two entries, so a side of 2 or more would index past their end.
// Handlers that use the side as an index ask this first.
bool is_side(SideId side) { return side.value < 2; }

}  // namespace

// The debug line is recorded before the visit, because the handlers move the contents out of the
// event.
Applied Coordinator::apply(Event event) {
  if (debug) record_event_line(event);
  return std::visit(Overloaded{
                        [&](Event::Cmd& e) { return apply_command(std::move(e.cmd)); },
                        [&](Event::Fs& e) { return apply_fs_event(std::move(e.event)); },
                        [&](Event::Job& e) { return apply_job(std::move(e.result)); },
                        [&](Event::Wake&) { return apply_wake(); },
                    },
                    event.value);
}

// ---- Commands.

Applied Coordinator::apply_command(SessionCmd cmd) {
  using C = SessionCmd;
  // cmd is owned by this call, so handlers may move replies, seeds and reports out of it. The
  // value returned tells the loop whether there is something new to publish.
  return std::visit(
      Overloaded{
          [&](C::OpenFile& c) {
            if (!is_side(c.side)) return Applied::Unchanged;
            return hosts[c.side.index()].mark_open(c.file) ? Applied::Changed : Applied::Unchanged;
          },
          [&](C::CloseFile& c) { return is_side(c.side) ? close_file(c.side, c.file) : Applied::Unchanged; },
          [&](C::Undo& c) {
            // The reply names the generation in which the asker will see the result. At generation
            // 7 a successful undo answers 8, the next publication; one with nothing to undo
            // answers 7.
            const Applied a = is_side(c.side) ? history_step(c.side, c.file, false) : Applied::Unchanged;
            (void)std::move(c.reply).send(a == Applied::Changed ? generation + 1 : generation);
            return a;
          },
          [&](C::Redo& c) {
            const Applied a = is_side(c.side) ? history_step(c.side, c.file, true) : Applied::Unchanged;
            (void)std::move(c.reply).send(a == Applied::Changed ? generation + 1 : generation);
            return a;
          },
          [&](C::Edit& c) {
            const Applied a = apply_edit(c.side, c.file, c.revision, c.edits);
            // A change is shown by the batch's publication, the next one.
            (void)std::move(c.reply).send(a == Applied::Changed ? generation + 1 : generation);
            return a;
          },
          [&](C::Save& c) {
            // The reply goes along with the save, which is why this returns Unchanged: marking the
            // revision as saved, and the answer to a finished write, come with the Saved result in
            // apply_saved.
            apply_save(c.side, c.file, std::move(c.reply));
            return Applied::Unchanged;
          },
          [&](C::AutoSave& c) {
            // An automatic save is refused while the file is in conflict, with an error in place
            // of a write. The Save command above goes to apply_save without this test, so a save
            // the user asks for isn't stopped here.
            if (is_side(c.side) && hosts[c.side.index()].in_conflict(c.file))
              (void)std::move(c.reply).send(base::io_error(base::IoErrorKind::Other, std::string(kChangedWhileDirty)));
            else
              apply_save(c.side, c.file, std::move(c.reply));
            return Applied::Unchanged;
          },
          [&](C::SaveAll& c) {
            // The reply is answered in apply_saved_all, once for the whole group and not once per
            // file.
            apply_save_all(std::move(c.reply));
            return Applied::Unchanged;
          },
          [&](C::TreatAs& c) { return apply_treat_as(c.side, c.file, c.treat_as); },
          // The re-read publishes; the discard itself shows nothing yet.
          [&](C::Discard& c) {
            if (is_side(c.side)) run_remap(c.side, c.file, hosts[c.side.index()].discard(c.file));
            return Applied::Unchanged;
          },
          [&](C::Align& c) { return apply_align(c); },
          [&](C::Unalign& c) { return apply_unalign(c.align); },
          [&](C::SeedOverrides& c) { return apply_seed_overrides(std::move(c.seeds)); },
          [&](C::SwapSides&) { return apply_swap_sides(); },
          [&](C::OutriderStop&) {
            apply_outrider_stop();
            return Applied::Changed;
          },
          [&](C::OutriderContinue& c) {
            apply_outrider_continue(c.lift);
            return Applied::Changed;
          },
          [&](C::FsOp& c) {
            apply_fs_op(std::move(c.op), std::move(c.reply));
            return Applied::Unchanged;
          },
          [&](C::TransferStarted& c) {
            apply_transfer_started(std::move(c));
            return Applied::Unchanged;
          },
          [&](C::TransferReport& c) { return apply_transfer_report(c.job, std::move(c.report)); },
          [&](C::Shutdown&) { return Applied::Stop; },
          [&](auto&) { return Applied::Unchanged; },
      },
      cmd.value);
}

// Closes a file in its host, stops the work running for it and returns its row to the status on
// disk. A file that isn't open, or one with unsaved edits, gives Unchanged.
Applied Coordinator::close_file(SideId side, FileId file) {
  content_host::ContentHost& host = hosts[side.index()];
  if (!host.is_open(file)) return Applied::Unchanged;
  unreadable[side.index()].erase(file);
  // Unsaved edits keep the file open as it is; a file without content is
  // no longer wanted, and goes on like a closed one.
  if (host.close(file) == content_host::CloseOutcome::UnsavedEdits) return Applied::Unchanged;
  // Highlighting and analysis are kept in separate maps by file, and either may have no job. A job
  // is cancelled before its entry is erased, because the cancel handle lives in the entry.
  for (auto* jobs : {&inflight_highlights[side.index()], &inflight_analyses[side.index()]}) {
    auto it = jobs->find(file);
    if (it == jobs->end()) continue;
    it->second.cancel.cancel();
    jobs->erase(it);
  }
  if (const auto* ready = load.ready()) {
    const auto& of = ready->session->file_align_of[side.index()];
    // The table may be shorter than the id, and an entry may be empty for a file without a row;
    // both are checked before the dereference.
    if (file.index() < of.size() && of[file.index()]) {
      // The pair shows what the disk says again, not what its loaded contents said.
      const FileAlignId pair = *of[file.index()];
      const model::PairStatus status =
          align::file_pair_disk_status(*ready->session, ready->session->file_align(pair).sides);
      // erase returns 1 only if the pair had a status taken from loaded contents. Without one the
      // row isn't showing such a status, and nothing is set.
      if (live_statuses.erase(pair) > 0) set_file_statuses(std::span(&pair, 1), status);
    }
  }
  return Applied::Changed;
}

Applied Coordinator::history_step(SideId side, FileId file, bool redo) {
  // When the host has no step to take in that direction, the running comparison and the typing
  // pause are left as they are.
  if (!hosts[side.index()].history(file, redo)) return Applied::Unchanged;
  cancel_stale_vanguard(side, file);
  // An undo or redo is a key of the run as much as a typed one: the pause
  // starts again, and a comparison held for the revision left is stale.
  if (const auto* ready = load.ready()) {
    const auto& of = ready->session->file_align_of[side.index()];
    if (file.index() < of.size() && of[file.index()]) {
      // Both entries are kept by pair, not by file, so a step on either side restarts the pause
      // for the row and drops its held comparison.
      typed_at[*of[file.index()]] = clock->now();
      held_landings.erase(*of[file.index()]);
    }
  }
  return Applied::Changed;
}

// ---- Disk events and wake-ups.

Applied Coordinator::apply_wake() {
  // The clock is read once, so all deadlines below are judged against the same instant. A deadline
  // that isn't set is not due. Each part can raise out to Changed, and a later part doesn't lower
  // it again.
  const Instant now = clock->now();
  auto due = [&](const std::optional<Instant>& at) { return at && *at <= now; };
  Applied out = Applied::Unchanged;
  // The batch is flushed before claims lapse, so a claim running out at this moment is still in
  // place while the batch is handled. Without a batch due, claims lapse by their own deadline.
  if (due(fs_flush_at)) {
    flush_fs_batch(out);
    lapse_transfer_claims(now);
  } else if (due(next_claim_lapse())) {
    lapse_transfer_claims(now);
  }
  if (due(rearguard_flush_at) && apply_rearguard_batch() == Applied::Changed) out = Applied::Changed;
  if (due(debug_flush_at)) {
    // Cleared before publishing, because publish_debug may set the next deadline; clearing it
    // afterwards would wipe that out and end the republishing.
    debug_flush_at.reset();
    publish_debug();  // sets the next republish while recording
  }
  if (due(scan.listing_publish_at)) {
    scan.listing_publish_at.reset();
    // The deadline is cleared in any case, but a publication follows only if the listing changed
    // since the last one. The exchange reads and resets that flag in one step.
    if (std::exchange(scan.listing_dirty, false)) out = Applied::Changed;
  }
  // The keys paused: the turn's reconcile restores the held comparisons.
  std::erase_if(held_landings, [&](const auto& held) { return held.second <= now; });
  return out;
}

// ---- Job results.

Applied Coordinator::apply_job(JobResult result) {
  using J = JobResult;
  // A job carries the side it was started for, and the sides may have been swapped since.
  // model_side_of turns that into the side the file is on now, so results with a side pass through
  // it before they reach the model.
  return std::visit(Overloaded{
                        [&](J::Pioneer& r) { return apply_pioneer(std::move(r.result)); },
                        [&](J::Listing& r) { return apply_listing(std::move(r.result)); },
                        [&](J::Opened& r) {
                          return apply_content_opened(model_side_of(r.side), r.file, std::move(r.result));
                        },
                        [&](J::Analysed& r) {
                          return apply_analysed(model_side_of(r.side), r.file, r.revision, std::move(r.result));
                        },
                        [&](J::Highlighted& r) {
                          return apply_highlighted(model_side_of(r.side), r.file, r.revision,
                                                   std::move(r.highlights), std::move(r.syntax));
                        },
                        [&](J::Remapped& r) {
                          return apply_remapped(model_side_of(r.side), r.file, r.revision, std::move(r.result));
                        },
                        [&](J::Vanguard& r) {
                          // The job is noted as ended before its patch is applied, and this
                          // happens whatever the patch turns out to do.
                          vanguard_ended(r.pair, r.job);
                          return apply_vanguard(std::move(r.patch));
                        },
                        [&](J::Phalanx& r) { return apply_phalanx(std::move(r.patch)); },
                        [&](J::Rearguard& r) {
                          // The outcome is just collected. Its effect on the statuses comes
                          // through apply_rearguard_batch, when a wake finds rearguard_flush_at
                          // due, so there is nothing to publish yet.
                          receive_rearguard(std::move(r.outcome));
                          return Applied::Unchanged;
                        },
                        [&](J::Saved& r) {
                          r.side = model_side_of(r.side);
                          return apply_saved(std::move(r));
                        },
                        [&](J::SavedAll& r) { return apply_saved_all(std::move(r)); },
                        [&](J::WatcherInstalled& r) { return apply_watcher_installed(std::move(r.guard)); },
                        [&](J::Outrider& r) {
                          apply_outrider(std::move(r));
                          return Applied::Changed;
                        },
                        [&](J::OutriderReads& r) {
                          apply_outrider_reads(std::move(r));
                          return Applied::Changed;
                        },
                        [&](J::FsOpDone& r) {
                          // The operation is mapped to the present swap generation first, so that
                          // one begun before a swap is applied to the right sides.
                          return apply_fs_op_done(map_fs_op(swap_generation, std::move(r.op)), std::move(r.result),
                                                  std::move(r.reply));
                        },
                        [&](auto&) { return Applied::Unchanged; },
                    },
                    result.value);
}

// Turns the first scan into the ready session: rows, path tables and id lookups are filled before
// load becomes Ready, then a waiting swap and waiting seeds are applied. A failed scan sets Failed
// and touches none of those tables.
Applied Coordinator::apply_pioneer(base::IoResult<std::unique_ptr<PioneerScan>> result) {
  if (!result) {
    // There is no session to swap, so the request is dropped and can't act on a later scan.
    swap_pending = false;
    load = LoadProgress{LoadProgress::Failed{std::make_shared<const std::string>(result.error().message)}};
    return Applied::Changed;
  }
  restart_move_detection();
  // scanned and o refer into result, and their parts are moved out piece by piece. The statuses
  // must stay whole until load is set, since building the roll reads them first.
  PioneerScan& scanned = **result;
  align::PioneerOutcome& o = scanned.outcome;
  model::Session session = std::move(o.session);

  // The roll goes into the session and its index into rows. Both come from one build and have to
  // be replaced together, or row numbers would point at other rows.
  aligned::BuiltRoll built = aligned::build_aligned_roll(session, scanned.statuses);
  session.roll = std::move(built.roll);
  rows = std::move(built.index);
  expanded.clear();

  providers = o.vfs;
  sync_host_providers();
  refresh_side_caps();
  for (size_t s = 0; s < 2; ++s) file_paths[s] = o.paths[s].table();
  roots = o.roots;
  // Asked after providers and roots have been replaced, so that the answer is about this scan's
  // folders.
  session.roots_identical = roots_identical();

  // Changes made before the watcher runs may have come without an event. Each folder is therefore
  // listed here, to be checked by verify_prelive_folders once the watcher is installed; with a
  // live watcher there is nothing to catch up on.
  if (!watcher_live) {
    for (size_t s = 0; s < 2; ++s) {
      const size_t count = session.sides[s].folders.size();
      prelive_folders[s].clear();
      prelive_folders[s].reserve(count);
      for (size_t f = 0; f < count; ++f) prelive_folders[s].push_back(FolderId(static_cast<uint32_t>(f)));
    }
  }

  for (size_t s = 0; s < 2; ++s) {
    // The position in file_paths is the file's id, so entry 5 belongs to FileId 5. This is the way
    // back from path to id; if a path occurred twice, the later id would win.
    PathIndex<FileId> files;
    files.reserve(file_paths[s].size());
    for (size_t f = 0; f < file_paths[s].size(); ++f)
      files.insert_or_assign(file_paths[s].bytes(f), FileId(static_cast<uint32_t>(f)));
    file_ids_by_path[s] = std::move(files);

    const model::SessionSide& side = session.sides[s];
    scan::PathTable folders;
    std::string path;
    // A folder's path is its parent's path plus its own name, so a parent must have a lower id
    // than its children: its path has to be in the table already. With root l as 0 and d as 1
    // below it, entry 1 is made from entry 0 and "d".
    for (size_t f = 0; f < side.folders.size(); ++f) {
      const model::FolderStat& stat = side.folder(FolderId(static_cast<uint32_t>(f)));
      // The name's own bytes: a name that is not UTF-8 is shown repaired.
      if (stat.parent) {
        // The parent's bytes are copied into a buffer of its own, since the table they come from
        // grows in the same loop.
        path.assign(folders.bytes(stat.parent->index()));
        vfs::append_name(path, stat.name_bytes());
      } else {
        // A folder without a parent is the root, whose path comes from the scan and not from a
        // name.
        path = roots[s].native();
      }
      folders.push_back(path);
    }
    PathIndex<FolderId> by_path;
    by_path.reserve(folders.size());
    for (size_t f = 0; f < folders.size(); ++f)
      by_path.insert_or_assign(folders.bytes(f), FolderId(static_cast<uint32_t>(f)));
    // Moved into place after by_path has been filled from it.
    folder_paths[s] = std::move(folders);
    folder_ids_by_path[s] = std::move(by_path);
  }

  // The local session and the statuses are moved from here on. Both become shared const objects,
  // so a snapshot can hold them while the coordinator goes on.
  load = LoadProgress{LoadProgress::Ready{std::make_shared<const model::Session>(std::move(session)),
                                          std::make_shared<const align::SessionStatuses>(std::move(scanned.statuses))}};
  // Replaces the list, so warnings given during the scan are not kept beside the scan's own
  // errors.
  warnings = std::make_shared<const std::vector<std::string>>(std::move(o.errors));
  for (size_t s = 0; s < 2; ++s) filter_tallies[s] = snapshot::FilterTally{o.files_filtered[s], o.folders_filtered[s]};
  // What the filter left out of each folder: a folder paired again later
  // (a splice) hides the same names on the other side as the scan did.
  for (size_t s = 0; s < 2; ++s) scan.filtered[s] = std::move(o.filtered[s]);
  // A swap asked for during the scan waits until here, when paths, tallies and filtered names are
  // all in place to be swapped with the session. The exchange clears the request so that it runs
  // once. Seeds come after it and are applied to the swapped sides.
  if (std::exchange(swap_pending, false)) swap_sides_now();
  // A pair of files has no listing to wait for: seeds sent meanwhile apply now.
  apply_seeds_if_ready();
  return Applied::Changed;
}

// Records a finished write and answers the asker. On failure the error is passed on and the
// revision isn't marked as saved, so the model stays as it was.
Applied Coordinator::apply_saved(JobResult::Saved saved) {
  if (!is_side(saved.side)) return Applied::Unchanged;
  if (!saved.result) {
    (void)std::move(saved.reply).send(std::unexpected(std::move(saved.result.error())));
    return Applied::Unchanged;
  }
  // Marked before the reply is sent, so an asker who acts on the answer finds the coordinator up
  // to date. The write may succeed without changing anything here; the reply is then still a
  // success.
  const bool recorded =
      mark_revision_saved(saved.side, saved.file, saved.result->revision, saved.result->stamp) == Applied::Changed;
  (void)std::move(saved.reply).send(base::IoResult<void>{});
  return recorded ? Applied::Changed : Applied::Unchanged;
}

// Handles the files of one group separately: a failure is reported for its own file and the others
// are still marked as saved. An outcome without a valid side is left out, so there may be fewer
// replies than outcomes.
Applied Coordinator::apply_saved_all(JobResult::SavedAll saved) {
  std::vector<cmd::SavedFile> replies;
  bool recorded = false;
  for (FileSaveOutcome& o : saved.outcomes) {
    SideId side = model_side_of(o.side);
    if (!is_side(side)) continue;
    if (o.result) {
      // The |= evaluates its right side for each file. A short-circuiting || would stop marking
      // files after the first one recorded.
      recorded |= mark_revision_saved(side, o.file, o.result->revision, o.result->stamp) == Applied::Changed;
      replies.push_back(cmd::SavedFile{side, o.file, {}});
    } else {
      replies.push_back(cmd::SavedFile{side, o.file, std::unexpected(std::move(o.result.error()))});
    }
  }
  (void)std::move(saved.reply).send(std::move(replies));
  return recorded ? Applied::Changed : Applied::Unchanged;
}

Applied Coordinator::apply_watcher_installed(vfs::WatchGuardBox guard) {
  // The guard is kept in a member so that it outlives this call.
  watcher = std::move(guard);
  watcher_live = true;
  watcher_live_since = std::chrono::steady_clock::now();
  stats->watcher_live.store(1, std::memory_order_release);
  // Runs after the watcher is live. Later changes come as events, and this check covers what
  // happened to the listed folders between their scan and now. In the other order a change could
  // fall between the two.
  verify_prelive_folders();
  return Applied::Unchanged;
}

}  // namespace quibra::core::coordinator::run
