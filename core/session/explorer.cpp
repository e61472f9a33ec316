// The explorer coordinator's thread: its start, the loop, the commands and
// the publication. Jobs and their results are in explorer_jobs.cpp.
#include "core/session/explorer.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/session/spawn.h"
#include "core/text/editable.h"
#include "core/vfs/vfs_path.h"

namespace quibra::core::coordinator::explorer {

namespace {

// Merges several lambdas into one overload set for `std::visit`. With no catch-all lambda in the
// set, a new command alternative fails to compile until it gets a handler.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Must pass before a command's panel number indexes any of the per-panel arrays.
bool is_panel(uint32_t panel) { return panel < kPanels; }

content_host::ContentHost host_on(vfs::SharedVfs provider, const content::SharedClock& clock) {
  // Hashing on: every analysis also gives the content's digest.
  return content_host::ContentHost(std::move(provider), clock, true);
}

// The first event of a batch may be a result; the rest are taken in order.
using Event = std::variant<ExplorerCmd, JobResult>;

}  // namespace

// ---- The handle.

ExplorerHandle::ExplorerHandle(base::Sender<ExplorerCmd> cmds, std::shared_ptr<SnapshotSlot> snapshot,
                               std::thread thread)
    : cmds_(std::move(cmds)), snapshot_(std::move(snapshot)), thread_(std::move(thread)) {}

ExplorerHandle::~ExplorerHandle() {
  (void)cmds_.try_send(ExplorerCmd::Shutdown{});
  // Destroying a joinable `std::thread` ends the process, and joining could block the interface.
  // Detaching works because the coordinator owns its record and shares the snapshot slot.
  if (thread_.joinable()) thread_.detach();
}

bool ExplorerHandle::send(ExplorerCmd cmd) { return cmds_.send(std::move(cmd)).has_value(); }

// ---- Starting.

ExplorerCoordinator::ExplorerCoordinator(ExplorerParts parts)
    : commands(std::move(parts.commands)),
      hosts{host_on(parts.providers[0], content::SystemClock::shared()),
            host_on(parts.providers[1], content::SystemClock::shared())},
      published(std::move(parts.published)),
      wake(std::move(parts.wake)),
      clock(content::SystemClock::shared()) {
  // The record keeps both ends of the result queue, so the queue has a sender even while no job
  // runs.
  auto [tx, rx] = base::unbounded<JobResult>();
  results_tx = std::move(tx);
  results = std::move(rx);
}

std::unique_ptr<ExplorerHandle> ExplorerCoordinator::spawn(PerPanel<vfs::SharedVfs> providers, WakeFn wake) {
  auto [tx, rx] = base::bounded<ExplorerCmd>(kCommandQueueCapacity);
  // The slot starts with a default picture, so the handle can load version 0 before the first
  // publication.
  auto slot = std::make_shared<SnapshotSlot>(std::make_shared<const ExplorerContentSnapshot>());
  ExplorerParts parts{std::move(rx), slot, std::move(providers), std::move(wake)};
  // The lambda carries the parts rather than a finished record, because the hosts must be made on
  // the thread that uses them. It is `mutable` so that it can move the parts out.
  std::thread thread =
      start_or_die("quibra-explorer", "spawn the explorer coordinator thread",
                   [parts = std::move(parts)]() mutable { run(ExplorerCoordinator(std::move(parts))); });
  return std::make_unique<ExplorerHandle>(std::move(tx), std::move(slot), std::move(thread));
}

std::pair<ExplorerCoordinator, base::Sender<ExplorerCmd>> ExplorerCoordinator::for_test(
    PerPanel<vfs::SharedVfs> providers, WakeFn wake) {
  auto [tx, rx] = base::bounded<ExplorerCmd>(kCommandQueueCapacity);
  auto slot = std::make_shared<SnapshotSlot>(std::make_shared<const ExplorerContentSnapshot>());
  return {ExplorerCoordinator(ExplorerParts{std::move(rx), std::move(slot), std::move(providers), std::move(wake)}),
          std::move(tx)};
}

// ---- The loop.

void ExplorerCoordinator::run(ExplorerCoordinator c) {
  base::Select select;
  const size_t kCommands = select.add(c.commands);
  select.add(c.results);

  // Each wake-up drains both queues into one batch, so a burst of edits costs one publication.
  // Apart from a first event that may be a result, commands come before results, so a result is
  // judged against the state those commands left.
  for (bool leave = false; !leave;) {
    const std::optional<size_t> ready = select.wait();
    std::vector<Event> batch;
    if (ready == kCommands) {
      auto first = c.commands.try_recv();
      // Disconnected on the first receive means that no command is left to apply, so the loop ends
      // without a last batch.
      if (!first && first.error() == base::RecvError::Disconnected) break;
      if (first) batch.emplace_back(std::move(*first));
    } else if (auto first = c.results.try_recv()) {
      batch.emplace_back(std::move(*first));
    }
    for (;;) {
      auto cmd = c.commands.try_recv();
      if (!cmd) {
        // The handle is gone and every command it left is in this batch.
        leave = cmd.error() == base::RecvError::Disconnected;
        break;
      }
      batch.emplace_back(std::move(*cmd));
    }
    while (auto result = c.results.try_recv()) batch.emplace_back(std::move(*result));

    bool changed = false;
    bool stop = false;
    for (Event& event : batch) {
      if (const auto* cmd = std::get_if<ExplorerCmd>(&event); cmd && cmd->is<ExplorerCmd::Shutdown>()) {
        stop = true;
        // Closed before the commands behind the stop die with the batch,
        // as in the session's loop.
        { auto closed = std::move(c.commands); }
        break;
      }
      // `|=` does not short-circuit: each event is applied even when an earlier one already
      // changed the picture.
      changed |= std::visit([&](auto& e) { return c.apply(std::move(e)); }, event);
    }
    // A stop skips reconciling and publishing, even for the events applied before it in this
    // batch. A mere disconnect, by contrast, finishes its batch first.
    if (stop) break;
    c.reconcile();
    if (changed) {
      // Published before the wake-up, so an interface that reacts at once finds the new picture.
      // `wake` may be empty, as it is by default in `for_test`.
      c.publish();
      if (c.wake) c.wake();
    }
  }
  // What running jobs post goes nowhere once the record is gone.
  c.stop_jobs();
}

void ExplorerCoordinator::stop_jobs() {
  cancel.cancel();
  // Highlight jobs have tokens of their own, so that one can be cancelled alone; each is set here
  // beside the record's token.
  for (auto& panel : inflight)
    for (auto& [file, job] : panel) job.cancel.cancel();
}

// ---- Commands.

bool ExplorerCoordinator::apply(ExplorerCmd command) {
  using C = ExplorerCmd;
  // The handlers take the command by reference so that they can move replies and texts out of it.
  // In the one-line handlers, `&&` keeps the panel check ahead of `hosts[c.panel]`.
  return std::visit(
      Overloaded{
          [&](C::SetVfs& c) { return set_vfs(std::move(c)); },
          [&](C::OpenFile& c) {
            if (!is_panel(c.panel)) return false;
            const bool changed = hosts[c.panel].mark_open(c.file);
            // The answer covers only the open mark. If the host asks for a read, it runs as a job
            // and its content comes with a later result.
            if (auto job = hosts[c.panel].read_job(c.file, c.path)) spawn_open(c.panel, std::move(*job));
            return changed;
          },
          [&](C::CloseFile& c) {
            if (!is_panel(c.panel)) return false;
            content_host::ContentHost& host = hosts[c.panel];
            const content_host::HostedFile* hosted = host.hosted(c.file);
            if (!hosted || !hosted->open) return false;
            // A refused close returns before any cleanup, so a file with unsaved edits keeps its
            // buffer, highlights and running jobs.
            if (host.close(c.file) == content_host::CloseOutcome::UnsavedEdits) return false;
            // `false` keeps the user's chosen reading, so it still applies if the file is opened
            // again.
            drop_file_work(c.panel, c.file, false);
            forget_jobs(c.panel, c.file);
            return true;
          },
          [&](C::Edit& c) {
            if (!is_panel(c.panel) || c.edits.empty()) return false;
            std::vector<content_host::TextEdit> batch;
            batch.reserve(c.edits.size());
            for (cmd::TextEdit& e : c.edits) batch.push_back({e.start, e.end, std::move(e.text)});
            auto applied = hosts[c.panel].edit(c.file, c.revision, batch);
            if (applied) return true;
            // An edit to a file that is not open is dropped silently. Other refusals leave a
            // warning, and since warnings are part of the picture the answer is then true.
            if (std::holds_alternative<content_host::EditRefusal::NotOpen>(applied.error().value)) return false;
            push_warning(fmt::format("An edit to {} was not applied: {}", file_label(c.panel, c.file),
                                     applied.error().message()));
            return true;
          },
          [&](C::Undo& c) { return is_panel(c.panel) && hosts[c.panel].history(c.file, false).has_value(); },
          [&](C::Redo& c) { return is_panel(c.panel) && hosts[c.panel].history(c.file, true).has_value(); },
          [&](C::Discard& c) {
            return is_panel(c.panel) && run_remap(c.panel, c.file, hosts[c.panel].discard(c.file));
          },
          [&](C::Save& c) {
            // There is no panel check here, because even a save that names no panel owes its
            // caller a reply. The answer is false because the picture can change only once the
            // save's result is applied.
            start_save(c.panel, c.file, std::move(c.reply));
            return false;
          },
          [&](C::AutoSave& c) {
            // An automatic save must not overwrite a disk version the user has not dealt with, so
            // it answers with an error. The explicit `Save` above has no such check.
            if (is_panel(c.panel) && hosts[c.panel].in_conflict(c.file)) {
              (void)std::move(c.reply).send(
                  base::io_error(base::IoErrorKind::Other, "it changed on disk while it had unsaved edits"));
              return false;
            }
            start_save(c.panel, c.file, std::move(c.reply));
            return false;
          },
          [&](C::SaveAll& c) {
            start_save_all(std::move(c.reply));
            return false;
          },
          [&](C::FsModified& c) {
            if (!is_panel(c.panel)) return false;
            // A closed file's memory of the disk no longer holds.
            hosts[c.panel].forget_reopen_identity(c.file);
            return run_remap(c.panel, c.file, hosts[c.panel].fs_modified(c.file));
          },
          [&](C::Rekey& c) { return is_panel(c.panel) && rekey(c.panel, c.from, c.to); },
          [&](C::Forget& c) { return is_panel(c.panel) && forget(c.panel, c.file); },
          [&](C::TreatAs& c) { return is_panel(c.panel) && choose_reading(c.panel, c.file, c.treat_as); },
          [](C::Shutdown&) { return false; },
      },
      command.value);
}

bool ExplorerCoordinator::set_vfs(ExplorerCmd::SetVfs c) {
  if (!is_panel(c.panel) || !c.vfs) return false;
  content_host::ContentHost& host = hosts[c.panel];
  // A non-empty `save_all` means unsaved edits. The refusal still answers true, so that its
  // warning gets published.
  if (!host.save_all().empty() && !c.discard_unsaved) {
    push_warning(
        fmt::format("panel {} has unsaved edits; save or discard them before changing its folder", c.panel));
    return true;
  }
  // Replacing the host drops the panel's contents, undo history and open marks in one step.
  hosts[c.panel] = host_on(std::move(c.vfs), clock);
  // Whatever the old root's jobs bring back is another file's now.
  ++generations[c.panel];
  jobs[c.panel].clear();
  highlights[c.panel].clear();
  treat_as[c.panel].clear();
  // Cancel before clearing: the map holds the tokens, and once it is empty these jobs can no
  // longer be reached.
  for (auto& [file, job] : inflight[c.panel]) job.cancel.cancel();
  inflight[c.panel].clear();
  return true;
}

bool ExplorerCoordinator::rekey(uint32_t panel, FileId from, FileId to) {
  // The host decides first; unless it moved the file, none of the maps below is touched.
  if (hosts[panel].rekey(from, to) != content_host::RekeyOutcome::Moved) return false;
  // The file held under `to` went with it.
  drop_file_work(panel, to, true);
  // Must come before the tickets of `from` are renamed below. Afterwards both files' jobs would
  // carry the id `to`, and this call would forget the moved ones too.
  forget_jobs(panel, to);

  PanelHighlights& cached = highlights[panel];
  // A map key cannot be changed in place, so the nodes are taken out, given the new id and put
  // back, without copying the highlights. `it++` steps past a node before it is extracted.
  std::vector<PanelHighlights::node_type> moved;
  for (auto it = cached.lower_bound(HighlightKey{from, {}}); it != cached.end() && it->first.file == from;)
    moved.push_back(cached.extract(it++));
  for (auto& node : moved) {
    node.key().file = to;
    cached.insert(std::move(node));
  }
  // The running highlight job goes on under the new id; its token and ticket stay the same.
  if (auto node = inflight[panel].extract(from)) {
    node.key() = to;
    inflight[panel].insert(std::move(node));
  }
  if (auto node = treat_as[panel].extract(from)) {
    node.key() = to;
    treat_as[panel].insert(std::move(node));
  }
  // Running jobs still carry the old id in their tag, but results are matched by ticket. If ticket
  // 7 stood for `from`, it now leads to `to`.
  for (auto& [ticket, file] : jobs[panel])
    if (file == from) file = to;
  return true;
}

bool ExplorerCoordinator::forget(uint32_t panel, FileId file) {
  content_host::ContentHost& host = hosts[panel];
  if (host.is_dirty(file)) {
    // Unsaved edits win over the disk: the buffer stays, in conflict.
    if (!host.note_conflict(file)) return false;
    // Reached only when `note_conflict` answers true; otherwise there is neither a warning nor a
    // publication.
    push_warning(fmt::format(
        "{} was deleted on disk while it has unsaved edits; keeping the buffer — saving will recreate it",
        file_label(panel, file)));
    return true;
  }
  (void)host.forget(file);
  // Unlike a close, this also drops the chosen reading, since the listing no longer holds the
  // file.
  drop_file_work(panel, file, true);
  forget_jobs(panel, file);
  return true;
}

bool ExplorerCoordinator::choose_reading(uint32_t panel, FileId file, std::optional<vanguard::TreatAs> choice) {
  content_host::ContentHost& host = hosts[panel];
  const content_host::HostedFile* hosted = host.hosted(file);
  if (!hosted || !hosted->content) return false;
  // The analysis must belong to the current revision. After an edit, a choice is refused until the
  // new text has been analysed.
  if (!hosted->analysis || hosted->analysis->first != hosted->content->revision()) return false;
  auto& chosen = treat_as[panel];
  if (!choice) {
    // Nothing erased means that the reading was automatic already, so nothing changes.
    if (chosen.erase(file) == 0) return false;
  } else {
    auto it = chosen.find(file);
    if (it != chosen.end() && it->second == *choice) return false;
    chosen.insert_or_assign(file, *choice);
  }
  // Existing highlights were made under the previous reading. `false` matters here: `true` would
  // erase the choice stored just above. The `reconcile` after this batch can then start fresh
  // work.
  drop_file_work(panel, file, false);
  host.drop_syntax(file);
  return true;
}

void ExplorerCoordinator::drop_file_work(uint32_t panel, FileId file, bool with_reading) {
  erase_highlights(highlights[panel], file);
  cancel_highlight(panel, file);
  if (with_reading) treat_as[panel].erase(file);
}

void erase_highlights(PanelHighlights& cached, FileId file) {
  // Keys sort by file and then by revision, so one file's entries are adjacent and the search
  // starts at the first of them.
  auto it = cached.lower_bound(HighlightKey{file, {}});
  while (it != cached.end() && it->first.file == file) it = cached.erase(it);
}

void ExplorerCoordinator::cancel_highlight(uint32_t panel, FileId file) {
  auto it = inflight[panel].find(file);
  if (it == inflight[panel].end()) return;
  // The entry is erased last, because its token and ticket are read through `it`.
  it->second.cancel.cancel();
  jobs[panel].erase(it->second.ticket);  // it posts nothing now
  inflight[panel].erase(it);
}

void ExplorerCoordinator::forget_jobs(uint32_t panel, FileId file) {
  // This does not stop the jobs. They may run on, but their tickets no longer lead to a file. The
  // map is keyed by ticket and a file can have several, hence the full scan.
  std::erase_if(jobs[panel], [&](const auto& entry) { return entry.second == file; });
}

// ---- Publishing.

void ExplorerCoordinator::publish() {
  ++version;
  ExplorerContentSnapshot next;
  for (uint32_t p = 0; p < kPanels; ++p) {
    const content_host::ContentHost& host = hosts[p];
    PanelContents& panel = next.panels[p];
    // Filled first, because the pruning, analyses and hashes below all go by the revisions in
    // `contents`.
    for (auto& [file, snapshot] : host.snapshots()) panel.contents.emplace(file, std::move(snapshot));
    // Highlights of revisions no longer shown are of no use to anyone.
    std::erase_if(highlights[p], [&](const auto& entry) {
      auto it = panel.contents.find(entry.first.file);
      return it == panel.contents.end() || it->second.revision != entry.first.revision;
    });
    for (const auto& [file, snapshot] : panel.contents) {
      // An analysis or digest of another revision is left out rather than shown beside newer text,
      // so a loaded file can be missing from these maps.
      if (auto analysis = analysis_of(p, file, snapshot.revision)) panel.analyses.emplace(file, std::move(*analysis));
      if (auto digest = host.hash_at(file, snapshot.revision)) panel.hashes.emplace(file, *digest);
    }
    // Copies the map but shares the highlights themselves, so the record can go on changing its
    // own map.
    panel.highlights = highlights[p];
    panel.open = host.open_files();
    std::ranges::sort(panel.open);
  }
  next.warnings = warnings;
  next.version = version;
  // Replaces the whole picture at once; a reader still holding the previous one keeps it
  // unchanged.
  published->store(std::move(next));
}

void ExplorerCoordinator::push_warning(std::string text) {
  // Published pictures share the current list, so a warning goes into a copy and they keep the
  // list they were given.
  auto next = std::make_shared<std::vector<std::string>>(*warnings);
  next->push_back(std::move(text));
  warnings = std::move(next);
}

std::string ExplorerCoordinator::file_label(uint32_t panel, FileId file) const {
  // Checks the panel itself, so any number may be passed. Without a hosted file the label falls
  // back to the numbers, such as "file 12 (panel 1)".
  if (is_panel(panel))
    if (const content_host::HostedFile* hosted = hosts[panel].hosted(file))
      return vfs::lossy_text(hosted->path.native());
  return fmt::format("file {} (panel {})", file.value, panel);
}

}  // namespace quibra::core::coordinator::explorer
