// Transfers started from the session: their claims keep the watcher's echoes
// of their writes out of live refresh, and their reports show what they did
// before the watcher does.
#include <fmt/format.h>

#include "base/invariant.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The watcher's late echoes of a transfer still fall under its claims this long.
constexpr auto kClaimLapse = std::chrono::seconds(2);
// A report may touch this many entries in one go: a large copy is applied
// change by change instead of being refused as too much at once.
constexpr uint64_t kTransferSpliceBudget = 1'048'576;
constexpr uint64_t kSpliceBudget = 4096;

// A copied file whose source's digest is known.
struct CopyRecord {
  FileId source;
  uint64_t size = 0;
  model::Timestamp modified;
  model::Digest digest{};
  Path destination;
};

}  // namespace

void Coordinator::apply_transfer_started(SessionCmd::TransferStarted started) {
  const auto [source, destination] = started.sides;
  if (source.value > 1 || destination.value > 1) return;
  ActiveTransfer t;
  t.job = started.job;
  t.sides = {source, destination};
  t.claims.reserve(started.claims.size());
  for (cmd::Claim& claim : started.claims)
    t.claims.emplace_back(claim.end == transfer::End::Source ? source : destination, std::move(claim.path));
  for (Path& path : started.discarded) t.discarded.emplace_back(source, std::move(path));
  active_transfers.push_back(std::move(t));
}

std::optional<Instant> Coordinator::next_claim_lapse() const {
  std::optional<Instant> out;
  for (const ActiveTransfer& t : active_transfers)
    if (t.lapse_at && (!out || *t.lapse_at < *out)) out = t.lapse_at;
  return out;
}

Applied Coordinator::apply_transfer_report(uint64_t job, transfer::Report report) {
  auto it = std::ranges::find(active_transfers, job, &ActiveTransfer::job);
  if (it == active_transfers.end()) return Applied::Unchanged;
  // The lapse has a deadline of its own: the disk-event batches keep their pace.
  if (report.last) it->lapse_at = clock->now() + kClaimLapse;
  if (report.changes.empty()) return Applied::Unchanged;
  const SideId source = it->sides[0], destination = it->sides[1];
  const size_t si = source.index(), di = destination.index();

  transfer_seen = true;
  splice_budget = kTransferSpliceBudget;
  bool changed = false;
  ModifiedList modified;
  std::vector<CopyRecord> copies;
  using Change = transfer::Change;
  for (Change& change : report.changes) {
    std::visit(Overloaded{
                   [&](Change::FolderMade& c) { changed |= resolve_created(destination, c.path, modified); },
                   [&](Change::Landed& c) {
                     if (load.ready())
                       if (auto f = file_ids_by_path[si].find(c.from); f != file_ids_by_path[si].end()) {
                         const model::FileStat& stat = load.ready()->session->side(source).file(f->second);
                         if (stat.digest && stat.size)
                           copies.push_back(CopyRecord{f->second, *stat.size, stat.modified, *stat.digest, c.to});
                       }
                     changed |= resolve_created(destination, c.to, modified);
                   },
                   [&](Change::Removed& c) {
                     changed |= resolve_removed(c.end == transfer::End::Destination ? destination : source, c.path,
                                                modified);
                   },
                   [&](Change::Moved& c) {
                     if (source == destination) {
                       changed |= resolve_renamed(source, c.from, c.to, modified);
                     } else {
                       changed |= resolve_removed(source, c.from, modified);
                       changed |= resolve_created(destination, c.to, modified);
                     }
                   },
                   [&](Change::TimesSet& c) {
                     if (!load.ready()) return;
                     for (const auto& [path, time] : c.folders) {
                       auto f = folder_ids_by_path[di].find(path);
                       if (f == folder_ids_by_path[di].end()) continue;
                       const model::Timestamp stamp = model::Timestamp::from(time);
                       if (load.ready()->session->side(destination).folder(f->second).modified == stamp) continue;
                       writable_session().sides[di].folders.mut(f->second.index()).modified = stamp;
                       changed = true;
                     }
                   },
               },
               change.value);
  }
  // The resolvers may add to the list while it is walked.
  for (size_t i = 0; i < modified.files.size(); ++i) {
    const auto [side, file] = modified.files[i];
    changed |= apply_fs_modified(side, file);
  }

  // What was copied from a file of known digest carries that digest, unless
  // either file changed meanwhile or the copy is being edited.
  for (const CopyRecord& copy : copies) {
    if (!load.ready()) break;
    auto f = file_ids_by_path[di].find(copy.destination);
    if (f == file_ids_by_path[di].end() || hosts[di].is_dirty(f->second)) continue;
    const model::Session& session = *load.ready()->session;
    const model::FileStat& from = session.side(source).file(copy.source);
    const model::FileStat& to = session.side(destination).file(f->second);
    if (from.size != copy.size || from.modified != copy.modified || to.size != copy.size ||
        to.modified != copy.modified)
      continue;
    model::Session& writable = writable_session();
    writable.sides[si].files.mut(copy.source.index()).digest = copy.digest;
    writable.sides[di].files.mut(f->second.index()).digest = copy.digest;
    const auto& pairing = writable.file_align_of[di][f->second.index()];
    if (pairing) {
      const model::FileAlign& fa = writable.file_align(*pairing);
      if (fa.sides[0] && fa.sides[1] && writable.sides[0].file(*fa.sides[0]).digest &&
          writable.sides[1].file(*fa.sides[1]).digest)
        rearguard.drop_pair(*pairing);
    }
    changed = true;
  }
  transfer_seen = false;
  splice_budget = kSpliceBudget;

  if (!changed) return Applied::Unchanged;
  recompute_statuses_and_retint();
  restart_move_detection();
  return Applied::Changed;
}

}  // namespace quibra::core::coordinator::run
